// What the tests of the scripted armies share: units made where a test wants
// them, procedures run as the engine runs them (spatial groups rebuilt first),
// action lists written by index, and whether an action was triggered.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_definitions.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/unit_procedure_fixture.h"

class ScriptedArmyTest : public ProcedureTest
{
  protected:
	void SetUp() override
	{
		ProcedureTest::SetUp();
		reset_attack_ai_requests();
		// The sample's soldiers weigh nothing in the spatial groups' sums; an
		// army's types have a strength (and the archers a reach), as the
		// battle map's have.
		for (int16_t unit : units_of_team(NONE))
		{
			monster_definition *type = get_monster_definition(get_monster_data(unit)->monster_definition_index);
			type->strength = int16_t(unit_team(unit) == 0 ? WARRIOR_STRENGTH : ARCHER_STRENGTH);
			type->value_496 = int16_t(unit_team(unit) == 0 ? 0 : ARCHER_REACH);
		}
	}

	enum
	{
		WARRIOR_STRENGTH = 10,
		ARCHER_STRENGTH = 6,
		ARCHER_REACH = 2000
	};

	static int16_t unit_team(int16_t unit)
	{
		return get_monster_data(unit)->team_index;
	}

	// A unit of the palette entry (0 warriors of team 0, 1 archers of team 1) there.
	int16_t add_unit(int16_t palette_index, int32_t x, int32_t y)
	{
		marker_data marker = unit_marker(palette_index, x, y);
		int16_t unit = new_monster_from_marker(&marker);
		EXPECT_NE(unit, NONE);
		return unit;
	}

	// Every unit of a team moved into a tight block around the point.
	static void gather_team(int16_t team, int32_t x, int32_t y)
	{
		int32_t n = 0;
		for (int16_t unit : units_of_team(team))
		{
			move_unit_body(unit, x + 200 * (n % 4), y + 200 * (n / 4));
			++n;
		}
	}

	static std::vector<int16_t> identifiers_of(const std::vector<int16_t> &units)
	{
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		return identifiers;
	}

	static std::vector<int16_t> action_identifiers(const std::vector<int16_t> &actions)
	{
		std::vector<int16_t> identifiers;
		for (int16_t action : actions) identifiers.push_back(get_map_action_identifier(action));
		return identifiers;
	}

	static void set_actions(int16_t index, tag field_name, const std::vector<int16_t> &actions)
	{
		set_elements<int16_t>(index, field_name, _parameter_action_identifier, action_identifiers(actions));
	}

	static int32_t run(int32_t (*procedure)(int16_t), int16_t action, bool first = false)
	{
		build_spatial_groups();
		return execute_unit_procedure(procedure, action, first);
	}

	// An action whose execution activates a watch, so that a test sees it triggered.
	int16_t add_watched_action(const char *name, int16_t *watch)
	{
		*watch = add_plain_action("watch");
		int16_t action = add_plain_action(name, four_cc("null"));
		set_actions(action, MAP_ACTION_ACTIVATE_ON_EXECUTION, {*watch});
		return action;
	}

	static bool active(int16_t action)
	{
		return (get_map_action(action)->flags & _map_action_active_flag) != 0;
	}

	static int32_t integer_of(int16_t action, tag field_name)
	{
		int32_t value = -12345;
		get_map_action_long_parameter(action, field_name, _parameter_integer, &value, 0);
		return value;
	}
};
