// The map-action engine on a played sample map: the engine started as the
// programs start it, the map opened as the game host opens it, and the map's
// own actions removed so each test builds just the script it needs. Test
// procedures are registered under types of their own; their results are
// set per test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/simulation/unit_game_fixture.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/map_actions.h"

inline constexpr tag TEST_PROCEDURE_TYPE = four_cc("tPro");
inline constexpr tag TEST_UNKNOWN_TYPE = four_cc("tUnk");

class MapActionEngineTest : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		for (int16_t i = 0; i < get_map_action_count(); ++i)
			if (get_map_action_if_used(i)) delete_map_action(i);
		ASSERT_TRUE(register_map_action_procedure(TEST_PROCEDURE_TYPE, "test_procedure", test_procedure));
		results().clear();
		executions().clear();
		lines().clear();
		set_map_action_line_listener(collect_line);
		set_map_action_debugging(_map_action_debugging_on);
		lines().clear();
		// The script runs at the next multiple of 32.
		get_game_data()->game_time = 0;
	}

	void TearDown() override
	{
		set_map_action_line_listener(nullptr);
		UnitGameTest::TearDown();
	}

	// What the test procedure answers, by action index (0 when not set).
	static std::vector<int32_t> &results()
	{
		static std::vector<int32_t> values;
		return values;
	}
	// The actions the test procedure ran for, in order.
	static std::vector<int16_t> &executions()
	{
		static std::vector<int16_t> values;
		return values;
	}
	static std::vector<std::string> &lines()
	{
		static std::vector<std::string> values;
		return values;
	}

	static int32_t test_procedure(int16_t index)
	{
		executions().push_back(index);
		return size_t(index) < results().size() ? results()[size_t(index)] : 0;
	}

	static void collect_line(int16_t, const char *line)
	{
		lines().push_back(line);
	}

	static void set_result(int16_t index, int32_t result)
	{
		if (results().size() <= size_t(index)) results().resize(size_t(index) + 1, 0);
		results()[size_t(index)] = result;
	}

	// A new action of the test type with that deactivation mode and no delay.
	static int16_t add_action(
		const char *name, int16_t mode = _deactivate_never, tag type = TEST_PROCEDURE_TYPE, uint32_t flags = 0)
	{
		int16_t index = new_map_action(int16_t(NONE));
		EXPECT_NE(index, NONE);
		EXPECT_TRUE(set_map_action_name(index, name));
		set_map_action_type(index, type);
		map_action *action = get_map_action(index);
		action->deactivation_mode = mode;
		action->flags |= flags;
		return index;
	}

	// Sets a list of the action to the identifiers of those actions.
	static void set_list(int16_t index, tag field_name, const std::vector<int16_t> &targets)
	{
		std::vector<int16_t> identifiers;
		for (int16_t target : targets) identifiers.push_back(get_map_action_identifier(target));
		ASSERT_TRUE(set_map_action_parameter(
			index, field_name, _parameter_action_identifier, int16_t(identifiers.size()), identifiers.data()));
	}

	static uint32_t flags_of(int16_t index)
	{
		return get_map_action(index)->flags;
	}
	static bool is_active(int16_t index)
	{
		return (flags_of(index) & _map_action_active_flag) != 0;
	}
	static bool has_succeeded(int16_t index)
	{
		return (flags_of(index) & _map_action_succeeded_flag) != 0;
	}

	// Runs the update at a game time.
	static void update_at(int32_t time)
	{
		get_game_data()->game_time = time;
		update_map_actions();
	}

	static int count_lines_with(const std::string &text)
	{
		int count = 0;
		for (const std::string &line : lines()) count += line.find(text) != std::string::npos;
		return count;
	}
};
