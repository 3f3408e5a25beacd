/*
 * Compares the number of teams, and the number of players whose entry value is 0, with integers
 * read from the action's parameters. The parameters are checked first, then the team comparisons
 * run, and the players are counted only if those hold. Both rounds go through one helper that
 * walks a table of field tags, so a single piece of code serves both counts. A result of 0 stands
 * for a failed parameter check as well as for a comparison that does not hold.
 */
#include "map_actions/procedures/player_count_test_action_proc.h"

#include "engine/simulation/players/players.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
// These values index both tag tables below, so their order and the order of the tags must change
// together.
enum comparison
{
	_equal,
	_less,
	_greater,
	NUMBER_OF_COMPARISONS
};

constexpr tag TEAM_COUNT_FIELDS[NUMBER_OF_COMPARISONS] = {four_cc("tc_="), four_cc("tc_<"), four_cc("tc_>")};
constexpr tag PLAYER_COUNT_FIELDS[NUMBER_OF_COMPARISONS] = {four_cc("pc_="), four_cc("pc_<"), four_cc("pc_>")};

const map_action_parameter_expectation player_count_test_rules[] = {
	{TEAM_COUNT_FIELDS[0], _parameter_integer, int16_t(NONE)},
	{TEAM_COUNT_FIELDS[1], _parameter_integer, int16_t(NONE)},
	{TEAM_COUNT_FIELDS[2], _parameter_integer, int16_t(NONE)},
	{PLAYER_COUNT_FIELDS[0], _parameter_integer, int16_t(NONE)},
	{PLAYER_COUNT_FIELDS[1], _parameter_integer, int16_t(NONE)},
	{PLAYER_COUNT_FIELDS[2], _parameter_integer, int16_t(NONE)}};

bool compare(int32_t count, int comparison, int32_t value)
{
	switch (comparison)
	{
	case _equal: return count == value;
	case _less: return count < value;
	default: return count > value;
	}
}

// Every comparison present holds (none present holds too).
bool comparisons_hold(int16_t index, const tag *fields, int32_t count)
{
	bool holds = true;
	for (int comparison = 0; comparison < NUMBER_OF_COMPARISONS; ++comparison)
	{
		// An absent field is skipped and cannot fail the test. With 'tc_<' 4 and 'tc_>' 1, a count
		// of 3 passes both, while a count of 4 fails the first.
		int32_t value;
		if (!get_map_action_long_parameter(index, fields[comparison], _parameter_integer, &value, 0)) continue;
		holds &= compare(count, comparison, value);
	}
	return holds;
}

int32_t count_players_with_entry_value_zero(void)
{
	int32_t count = 0;
	for (int16_t i = 0; i < get_player_count(); ++i)
	{
		// An index without player data is passed over, not counted.
		const player_data *player = get_player_data(i);
		if (player && player->entry_value == 0) ++count;
	}
	return count;
}
}

int32_t player_count_test_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, player_count_test_rules, int32_t(number_of_elements(player_count_test_rules))))
		return 0;
	// The players are compared only once the teams are.
	if (!comparisons_hold(index, TEAM_COUNT_FIELDS, get_team_count())) return 0;
	return comparisons_hold(index, PLAYER_COUNT_FIELDS, count_players_with_entry_value_zero())
		? _map_action_execution_succeeded_flag
		: 0;
}
