/*
 * Turns three optional parameters (a list of scoring types, a team and a patch level) into one yes
 * or no, returned as the succeeded flag. A test whose parameter is absent is skipped, so an action
 * that gives none of them succeeds. The parameters are checked against the rules table first, and
 * a failed check or a team number outside the game ends the execution without success.
 */
#include "map_actions/procedures/score_test_action_proc.h"

#include <algorithm>

#include "engine/data/game_data.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
enum
{
	MAXIMUM_TESTED_NET_GAME_TYPES = 10
};

constexpr tag NET_GAME_TYPES_FIELD = four_cc("type");
constexpr tag TEAM_FIELD = four_cc("team");
constexpr tag LEAST_SCORE_FIELD = four_cc("scor");
constexpr tag TIES_FIELD = four_cc("ties");
constexpr tag PATCH_LEVEL_FIELD = four_cc("patc");

const map_action_parameter_expectation score_test_rules[] = {{NET_GAME_TYPES_FIELD, _parameter_integer, int16_t(NONE)},
	{TEAM_FIELD, _parameter_integer, int16_t(NONE)}, {LEAST_SCORE_FIELD, _parameter_integer, int16_t(NONE)},
	{TIES_FIELD, _parameter_flag, int16_t(NONE)}, {PATCH_LEVEL_FIELD, _parameter_integer, int16_t(NONE)}};

// An empty list gives false, so the caller asks only when at least one type was read.
bool net_game_type_is_listed(const int32_t *types, int32_t count)
{
	const int16_t type = get_game_data()->net_game_type;
	return std::find(types, types + count, int32_t(type)) != types + count;
}

// The team stands first with at least the least score; other teams sharing
// the first place spoil it unless ties are allowed.
bool team_stands_first(int32_t team_index, int32_t least_score, bool ties)
{
	const score_entry *entries = get_team_score_entries();
	// The cap keeps the loop within MAXIMUM_STATISTICS_TEAMS entries even when the game has more
	// teams.
	const int16_t team_count = std::min<int16_t>(get_team_count(), MAXIMUM_STATISTICS_TEAMS);
	bool holds = false;
	for (int16_t i = 0; i < team_count; ++i)
	{
		// Place 0 is the first place. With a least score of 10, a team at place 0 with 12 points
		// passes; a second team at place 0 turns that into false wherever it comes in the entries,
		// unless ties are allowed.
		if (entries[i].place != 0) continue;
		if (entries[i].index != team_index)
		{
			if (ties) continue;
			return false;
		}
		holds = entries[i].score >= least_score;
	}
	return holds;
}
}

int32_t score_test_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, score_test_rules, int32_t(number_of_elements(score_test_rules)))) return 0;
	bool holds = true;
	int32_t types[MAXIMUM_TESTED_NET_GAME_TYPES];
	int32_t type_count = get_map_action_parameter_array(
		index, NET_GAME_TYPES_FIELD, _parameter_integer, types, MAXIMUM_TESTED_NET_GAME_TYPES);
	if (type_count > 0) holds = net_game_type_is_listed(types, type_count);

	int32_t team;
	if (get_map_action_long_parameter(index, TEAM_FIELD, _parameter_integer, &team, 0))
	{
		if (team < 0 || team >= get_team_count())
		{
			report_map_action_parameter_error(
				index, "team #%d is not one of the game's %d teams", int(team), int(get_team_count()));
			return 0;
		}
		// The bar when the action gives no least score: standing first with a score that is not
		// negative is enough.
		int32_t least_score = 0;
		get_map_action_long_parameter(index, LEAST_SCORE_FIELD, _parameter_integer, &least_score, 0);
		holds = team_stands_first(team, least_score, map_action_has_flag(index, TIES_FIELD));
	}

	int32_t patch_level;
	// The level is compared only after the read has filled it; a game exactly at that level
	// passes.
	if (get_map_action_long_parameter(index, PATCH_LEVEL_FIELD, _parameter_integer, &patch_level, 0) &&
		patch_level_from_options(get_game_data()->option_flags) < patch_level)
		holds = false;
	return holds ? _map_action_execution_succeeded_flag : 0;
}
