// A played game of the sample map with the game's procedures registered, for
// the tests of the action procedures: actions are added to the map's script
// with the store's own operations, the procedures are called as the engine
// calls them, and every line the loggers show is kept (debugging is on).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/simulation/unit_game_fixture.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/game_action_procedures.h"

class MapActionProcedureTest : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		register_game_map_action_procedures();
		open_map();
		set_map_action_debugging(_map_action_debugging_on);
		shown_lines().clear();
		set_map_action_line_listener(keep_line);
	}

	void TearDown() override
	{
		set_map_action_line_listener(nullptr);
		UnitGameTest::TearDown();
	}

	static std::vector<std::string> &shown_lines(void)
	{
		static std::vector<std::string> lines;
		return lines;
	}
	static void keep_line(int16_t, const char *line)
	{
		shown_lines().push_back(line);
	}
	// Whether a line shown since the last clear holds the text.
	static bool shown(const std::string &text)
	{
		for (const std::string &line : shown_lines())
			if (line.find(text) != std::string::npos) return true;
		return false;
	}

	static int16_t add_action(const char *name, tag type)
	{
		int16_t index = new_map_action(int16_t(NONE));
		EXPECT_NE(index, NONE);
		EXPECT_TRUE(set_map_action_name(index, name));
		set_map_action_type(index, type);
		return index;
	}
	// `count` actions of a type that does nothing.
	static std::vector<int16_t> add_null_actions(int count)
	{
		std::vector<int16_t> indices;
		for (int i = 0; i < count; ++i) indices.push_back(add_action("listed", four_cc("null")));
		return indices;
	}
	template <typename T> static void set(int16_t index, const char *field, int16_t type, const std::vector<T> &values)
	{
		ASSERT_EQ(sizeof(T), size_t(get_parameter_definition(type)->size));
		ASSERT_TRUE(set_map_action_parameter(index, string_to_tag(field), type, int16_t(values.size()), values.data()));
	}
	static void set_flag(int16_t index, const char *field)
	{
		ASSERT_TRUE(set_map_action_parameter(index, string_to_tag(field), _parameter_flag, 0, nullptr));
	}
	// Deletes the action's own parameters of that name and type.
	static void delete_map_action_parameter_named(int16_t index, const char *field, int16_t type)
	{
		map_action_parameter parameter;
		while (find_map_action_parameter(&parameter, index,
			_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, string_to_tag(field), type))
			delete_map_action_parameter(&parameter);
	}
	static int16_t id(int16_t index)
	{
		return get_map_action_identifier(index);
	}
	static std::vector<int16_t> ids(const std::vector<int16_t> &indices)
	{
		std::vector<int16_t> identifiers;
		for (int16_t index : indices) identifiers.push_back(id(index));
		return identifiers;
	}
	static bool active(int16_t index)
	{
		return (get_map_action(index)->flags & _map_action_active_flag) != 0;
	}
	// An action that turns active when `index`'s error lists run.
	static int16_t add_error_witness(int16_t index)
	{
		int16_t witness = add_action("error witness", four_cc("null"));
		set(index, "acer", _parameter_action_identifier, std::vector<int16_t>{id(witness)});
		return witness;
	}
	// An identifier no action has.
	static int16_t missing_identifier(void)
	{
		int16_t identifier = 0x7000;
		while (find_map_action_by_identifier(identifier) != NONE) ++identifier;
		return identifier;
	}
};
