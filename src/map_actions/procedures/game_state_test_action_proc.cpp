/*
 * Answers a yes-or-no question about the running game from its phase, its clock and its time
 * limit. The parameters are checked first; then the conditions given are combined with AND, so an
 * action that gives none succeeds.
 */
#include "map_actions/procedures/game_state_test_action_proc.h"

#include "engine/data/game_data.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
enum
{
	TICKS_PER_SECOND = 30
};

constexpr tag PLAYING_FIELD = four_cc("plan");
constexpr tag WON_FIELD = four_cc("deth");
constexpr tag OVER_FIELD = four_cc("over");
constexpr tag TIME_LEFT_FIELD = four_cc("time");

const map_action_parameter_expectation game_state_test_rules[] = {{PLAYING_FIELD, _parameter_flag, int16_t(NONE)},
	{WON_FIELD, _parameter_flag, int16_t(NONE)}, {OVER_FIELD, _parameter_flag, int16_t(NONE)},
	{TIME_LEFT_FIELD, _parameter_integer, int16_t(NONE)}};

// At most that many seconds of the time limit are left. A game without a
// limit never runs short of time.
bool time_left_is_at_most(const game_data *game, int32_t seconds)
{
	if (game->time_limit < 1) return false;
	// The seconds are turned into ticks and both sides are 64 bits wide, so a huge parameter
	// cannot overflow. With a limit of 9000 ticks and 8100 played, 900 are left: 30 seconds (900)
	// holds, 29 (870) does not. Once the limit is passed, left is negative and 0 seconds holds
	// too.
	const int64_t left = int64_t(game->time_limit) - game->game_time;
	return int64_t(seconds) * TICKS_PER_SECOND >= left;
}
}

int32_t game_state_test_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, game_state_test_rules, int32_t(number_of_elements(game_state_test_rules))))
		return 0;
	const game_data *game = get_game_data();
	bool holds = true;
	if (map_action_has_flag(index, PLAYING_FIELD)) holds &= game->game_phase != _game_phase_placement;
	if (map_action_has_flag(index, WON_FIELD)) holds &= game->game_phase == _game_phase_won;
	if (map_action_has_flag(index, OVER_FIELD)) holds &= game->game_phase == _game_phase_over;
	int32_t seconds;
	if (get_map_action_long_parameter(index, TIME_LEFT_FIELD, _parameter_integer, &seconds, 0))
		holds &= time_left_is_at_most(game, seconds);
	return holds ? _map_action_execution_succeeded_flag : 0;
}
