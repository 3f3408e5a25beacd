#include "map_actions/procedures/victory_action_proc.h"

#include "engine/data/game_data.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
enum : int16_t
{
	_endgame_light_victory = 1,
	_endgame_light_victory_failed = 2
};

constexpr tag LIGHT_WINS_FIELD = four_cc("ligh");
constexpr tag FAILED_FIELD = four_cc("fail");
constexpr tag NO_CELEBRATION_FIELD = four_cc("noce");

const map_action_parameter_expectation victory_rules[] = {{LIGHT_WINS_FIELD, _parameter_flag, int16_t(NONE)},
	{FAILED_FIELD, _parameter_flag, int16_t(NONE)}, {NO_CELEBRATION_FIELD, _parameter_flag, int16_t(NONE)}};

// The game ends now, as a win: the lifecycle's end of game, reached through
// the statistics, which end the game the same way.
void end_game_as_victory(void)
{
	get_game_data()->flags.fetch_or(_game_next_end_is_victory_flag);
	if (get_player_statistics_hooks()->end_game) get_player_statistics_hooks()->end_game();
}

// The winners never start the victory celebration.
void keep_team_from_celebrating(int16_t team_index)
{
	data_array *monsters = get_monster_data_array();
	for (int16_t i = 0; monsters && i < monsters->count; ++i)
	{
		monster_data *monster = get_monster_data_if_used(i);
		if (monster && monster->team_index == team_index) monster->flags |= _monster_has_celebrated_flag;
	}
}
}

int32_t victory_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, victory_rules, int32_t(number_of_elements(victory_rules)))) return 0;
	game_data *game = get_game_data();
	if (game->winning_team_index == LIGHT_TEAM_INDEX) return 0;
	const bool light = map_action_has_flag(index, LIGHT_WINS_FIELD);
	const int16_t winner = light ? int16_t(LIGHT_TEAM_INDEX) : int16_t(DARK_TEAM_INDEX);
	// A map whose script names a side the game lacks is refused: nobody could
	// be told they won.
	if (winner >= get_team_count())
	{
		report_map_action_parameter_error(
			index, "%s victory, but the game has %d teams", light ? "light" : "dark", int(get_team_count()));
		return 0;
	}
	game->winning_team_index = winner;
	force_player_statistics_score_update();
	end_game_as_victory();
	if (light)
		game->endgame_state =
			map_action_has_flag(index, FAILED_FIELD) ? _endgame_light_victory_failed : _endgame_light_victory;
	if (map_action_has_flag(index, NO_CELEBRATION_FIELD)) keep_team_from_celebrating(winner);
	map_action_debug_message(
		index, "%s victory (endgame_state==#%d", light ? "light" : "dark", int(game->endgame_state));
	return 0;
}
