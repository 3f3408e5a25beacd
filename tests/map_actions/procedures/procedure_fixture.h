// The map action procedures on the sample map played without a window: the
// units its markers made, actions built through the store's own operations,
// the loggers' lines kept, and an action that each procedure's error list
// activates, so that a test sees whether the procedure reported an error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/unit_game_fixture.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "tag_files/tag_files.h"

// Points compare by their coordinates (for the lists the procedures write).
static inline bool operator==(const world_point2d &a, const world_point2d &b)
{
	return a.x == b.x && a.y == b.y;
}

class ProcedureTest : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		log_lines().clear();
		set_map_action_line_listener(keep_line);
		// Progress lines show only while debugging is on.
		set_map_action_debugging(_map_action_debugging_on);
		log_lines().clear();
		error_watch = add_plain_action("error watch");
		stone_tag = subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME);
		stone = load_projectile_definition(stone_tag);
		ASSERT_NE(stone, NONE);
	}

	void TearDown() override
	{
		set_map_action_line_listener(nullptr);
		UnitGameTest::TearDown();
	}

  public:
	// The helpers are public, for the cases' tables.
	static std::vector<std::string> &log_lines(void)
	{
		static std::vector<std::string> lines;
		return lines;
	}

	static void keep_line(int16_t, const char *line)
	{
		log_lines().push_back(line);
	}

	static bool logged(const std::string &text)
	{
		for (const std::string &line : log_lines())
			if (line.find(text) != std::string::npos) return true;
		return false;
	}

	static int16_t add_plain_action(const char *name, tag type = tag(NONE))
	{
		int16_t index = new_map_action(int16_t(NONE));
		EXPECT_NE(index, NONE);
		EXPECT_TRUE(set_map_action_name(index, name));
		set_map_action_type(index, type);
		return index;
	}

	// An action of a procedure whose error list activates the error watch.
	int16_t add_action(const char *name, tag type)
	{
		int16_t index = add_plain_action(name, type);
		int16_t watch = get_map_action_identifier(error_watch);
		EXPECT_TRUE(
			set_map_action_parameter(index, MAP_ACTION_ACTIVATE_ON_ERROR, _parameter_action_identifier, 1, &watch));
		return index;
	}

	bool reported_error(void) const
	{
		return (get_map_action(error_watch)->flags & _map_action_active_flag) != 0;
	}

	template <typename T>
	static void set_elements(int16_t index, tag field_name, int16_t type, const std::vector<T> &elements)
	{
		ASSERT_EQ(sizeof(T), size_t(get_parameter_definition(type)->size));
		ASSERT_TRUE(set_map_action_parameter(index, field_name, type, int16_t(elements.size()), elements.data()));
	}

	static void set_flag(int16_t index, tag field_name)
	{
		ASSERT_TRUE(set_map_action_parameter(index, field_name, _parameter_flag, 0, nullptr));
	}

	// The elements of the action's own parameters of that name and type.
	template <typename T> static std::vector<T> elements_of(int16_t index, tag field_name, int16_t type)
	{
		std::vector<T> elements(1024);
		int32_t count = get_map_action_parameter_array(index, field_name, type, elements.data(), 1024);
		elements.resize(size_t(count));
		return elements;
	}

	// How many own parameters of that name and type the action has, empty ones included.
	static int32_t parameters_named(int16_t index, tag field_name, int16_t type)
	{
		int32_t count = 0;
		map_action_parameter_iterator iterator;
		new_map_action_parameter_iterator(&iterator, index,
			_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, field_name, type);
		map_action_parameter parameter;
		while (map_action_parameter_iterator_next(&iterator, &parameter)) ++count;
		return count;
	}

	// The live units in slot order, of one team or of all (NONE).
	static std::vector<int16_t> units_of_team(int16_t team_index)
	{
		std::vector<int16_t> units;
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i);
				unit && (team_index == NONE || unit->team_index == team_index))
				units.push_back(i);
		return units;
	}

	static int16_t identifier_of(int16_t monster_index)
	{
		return get_monster_data(monster_index)->identifier;
	}

	static world_point3d location_of(int16_t monster_index)
	{
		return get_object(get_monster_data(monster_index)->object_index)->location.location;
	}

	// A stone lying on the ground there, made as its marker makes it; its object.
	static int16_t lay_stone(int32_t x, int32_t y)
	{
		marker_data marker = {};
		marker.type = _marker_projectile;
		marker.palette_index = 0;
		marker.location = {x, y, 0};
		marker.object_index = marker.object_identifier = int16_t(NONE);
		int16_t object = new_projectile_from_marker(&marker);
		EXPECT_NE(object, NONE);
		EXPECT_EQ(get_object(object)->owner, _object_is_dormant_projectile);
		return object;
	}

	// A stone in flight there; its object.
	int16_t throw_stone(int32_t x, int32_t y) const
	{
		new_projectile_data request;
		initialize_new_projectile_data(&request, stone);
		request.location.location = {x, y, 2048};
		int16_t projectile = new_projectile(&request);
		EXPECT_NE(projectile, NONE);
		return projectile == NONE ? int16_t(NONE) : get_projectile(projectile)->object_index;
	}

	int16_t error_watch = int16_t(NONE);
	tag stone_tag = tag(NONE);
	int16_t stone = int16_t(NONE);
};
