// What the tests of the hunting and escorting procedures share: an action of
// a procedure naming units by identifier, a procedure run as the engine runs
// it (spatial groups rebuilt first), where a unit was sent, and units made for
// the test from their own markers, so that each test counts only the units it
// made or named, whatever else the sample map holds.
// (A test that counted every unit of a team would count units another
// script's sample adds to the map.)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_definitions.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/unit_procedure_fixture.h"

class HunterTest : public ProcedureTest
{
  protected:
	void SetUp() override
	{
		ProcedureTest::SetUp();
		// The groups' centres are weighted by strength: the sample's unit types
		// have none, which would put every group's centre at the origin.
		for (int16_t unit : units_of_team(NONE))
			if (monster_definition *definition =
					get_monster_definition(get_monster_data(unit)->monster_definition_index);
				definition->strength == 0)
				definition->strength = UNIT_STRENGTH;
	}

	static constexpr int16_t UNIT_STRENGTH = 100;

	// An action of that type whose monster_identifier list `field` names the units.
	int16_t action_naming(const char *name, tag type, tag field, const std::vector<int16_t> &units)
	{
		int16_t action = add_action(name, type);
		set_units(action, field, units);
		return action;
	}

	static void set_units(int16_t action, tag field, const std::vector<int16_t> &units)
	{
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, field, _parameter_monster_identifier, identifiers);
	}

	static int32_t run(int32_t (*procedure)(int16_t), int16_t action, bool first = false)
	{
		build_spatial_groups();
		return execute_unit_procedure(procedure, action, first);
	}

	// The last point of the unit's route; (NONE, NONE) when it has none.
	static world_point2d goal_of(int16_t unit)
	{
		const monster_data *monster = get_monster_data(unit);
		return monster->waypoint_count > 0 ? monster->waypoints[monster->waypoint_count - 1]
										   : world_point2d{int32_t(NONE), int32_t(NONE)};
	}

	// The unit's route forgotten, so that a test sees whether it is ordered again.
	static void forget_orders(int16_t unit)
	{
		monster_data *monster = get_monster_data(unit);
		monster->waypoint_count = 0;
		monster->flags &= ~uint32_t(_monster_has_waypoints_flag | _monster_has_ordered_target_flag |
			_monster_targets_location_flag | _monster_has_target_flag);
		monster->target_monster_index = int16_t(NONE);
	}

	// A new unit of the palette entry (0 warrior of team 0, 1 archer of team
	// 1) made from a marker of its own; its index.
	int16_t make_unit(int16_t palette_index, int32_t x, int32_t y, int16_t facing = 0)
	{
		marker_data marker = unit_marker(palette_index, x, y, facing);
		int16_t unit = new_monster_from_marker(&marker);
		EXPECT_NE(unit, NONE);
		return unit;
	}

	static int lines_saying(const std::string &text)
	{
		int count = 0;
		for (const std::string &line : log_lines())
			if (line.find(text) != std::string::npos) ++count;
		return count;
	}

	// Takes every unit the map placed off it, for tests whose units must be the
	// only ones about.
	static void remove_map_units(void)
	{
		for (int16_t unit : units_of_team(NONE)) delete_monster(unit, false);
	}

	// Gathers the map's units of each team in a clump of their own in a far
	// corner, where no test's units are: a crowd, never a lone unit.
	static void gather_map_units(void)
	{
		int32_t n[2] = {0, 0};
		for (int16_t unit : units_of_team(NONE))
		{
			const int16_t team = get_monster_data(unit)->team_index == 0 ? 0 : 1;
			move_unit_body(unit, 512 * 4 + 100 * n[team], 512 * (team == 0 ? 110 : 122) + 100 * (n[team] % 2));
			n[team] += 1;
		}
	}

	// The supergroup whose centre lies nearest the point.
	static const spatial_supergroup *supergroup_near(world_point2d point)
	{
		const spatial_supergroup *nearest = nullptr;
		for (const spatial_supergroup *group = get_first_spatial_supergroup(); group; group = group->next)
			if (!nearest ||
				exact_distance(point, {group->x, group->y}) < exact_distance(point, {nearest->x, nearest->y}))
				nearest = group;
		return nearest;
	}

	// Units of team 0 and team 1 that the sample map placed, the first `count` of each.
	static std::vector<int16_t> first_of_team(int16_t team, size_t count)
	{
		std::vector<int16_t> units = units_of_team(team);
		EXPECT_GE(units.size(), count);
		units.resize(std::min(units.size(), count));
		return units;
	}
};
