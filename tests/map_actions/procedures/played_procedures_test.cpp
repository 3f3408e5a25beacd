// The procedures in the program that plays maps: the game's table names each
// under its type, and a script of a geometry filter feeding a general command
// runs from the game clock on the played sample map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/procedures/find_projectiles_action_proc.h"
#include "map_actions/procedures/general_command_action_proc.h"
#include "map_actions/procedures/geometry_filter_action_proc.h"
#include "map_actions/procedures/munger_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"

namespace
{
using PlayedProcedures = ProcedureTest;

TEST_F(PlayedProcedures, TheGamesTableNamesEachProcedureUnderItsType)
{
	struct row
	{
		tag type;
		map_action_procedure procedure;
	};
	// Compares function pointers, so a type registered under another procedure, or under none,
	// fails with its tag in the message.
	const row rows[] = {{FIND_PROJECTILES_ACTION_TYPE, find_projectiles_action_proc},
		{GENERAL_COMMAND_ACTION_TYPE, general_command_action_proc},
		{GEOMETRY_FILTER_ACTION_TYPE, geometry_filter_action_proc}, {MUNGER_ACTION_TYPE, munger_action_proc}};
	for (const row &r : rows) EXPECT_EQ(get_map_action_procedure(r.type), r.procedure) << tag_to_string(r.type);
}

TEST_F(PlayedProcedures, AFilterHandsTheTeamsUnitsToAGeneralCommandAsTheClockRuns)
{
	const uint32_t from_the_start = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
	int16_t filter = add_action("filter", GEOMETRY_FILTER_ACTION_TYPE);
	int16_t command = add_action("command", GENERAL_COMMAND_ACTION_TYPE);
	// Both actions are active from the start without a delay, so the short run below is long
	// enough for the filter to feed the command and for the command to act.
	get_map_action(filter)->flags |= from_the_start;
	get_map_action(command)->flags |= from_the_start;
	get_map_action(filter)->deactivation_mode = _deactivate_on_successful_execution;
	get_map_action(command)->deactivation_mode = _deactivate_on_successful_execution;
	set_elements<int32_t>(filter, four_cc("team"), _parameter_integer, {1});
	// The filter writes the units it finds into a parameter of this name on the action listed in
	// 'resu'. The command is given no subjects here, so it has none until the filter has run.
	set_elements<int32_t>(filter, four_cc("insi"), _parameter_field_name, {int32_t(four_cc("subj"))});
	set_elements<int16_t>(filter, four_cc("resu"), _parameter_action_identifier, {get_map_action_identifier(command)});
	set_elements<int32_t>(command, four_cc("type"), _parameter_integer, {_general_command_stop});

	int32_t end = get_game_data()->game_time + 2 * MAP_ACTION_UPDATE_PERIOD;
	// Steps until two update periods have passed. The guard ends the loop after 1000 calls should
	// the game time stop advancing.
	for (int32_t guard = 0; get_game_data()->game_time < end && guard < 1000; ++guard) update_game_time(1);

	std::vector<int16_t> team = units_of_team(1);
	// An empty team would let the loop below pass without checking anything.
	ASSERT_FALSE(team.empty());
	// A unit that took the order carries the command's identifier, so this shows the command
	// reached the unit, not merely that the filter listed it.
	for (int16_t unit : team)
		EXPECT_EQ(get_monster_data(unit)->map_action_identifier, get_map_action_identifier(command)) << unit;
	for (int16_t unit : units_of_team(0))
		EXPECT_NE(get_monster_data(unit)->map_action_identifier, get_map_action_identifier(command)) << unit;
	// The same size as the team rules out duplicates and units added from elsewhere.
	EXPECT_EQ(elements_of<int16_t>(command, four_cc("subj"), _parameter_monster_identifier).size(), team.size());
	EXPECT_FALSE(get_map_action(filter)->flags & _map_action_active_flag) << "done once it succeeded";
	EXPECT_FALSE(get_map_action(command)->flags & _map_action_active_flag);
	EXPECT_FALSE(reported_error());
}
} // namespace
