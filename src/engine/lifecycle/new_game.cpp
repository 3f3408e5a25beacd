/*
 * Checks the record that starts a game, fills the running game's data from it, and answers
 * questions about that game's type and patch level. A record from outside goes through validation
 * first, which reports an error and returns false; the filling step only asserts the same ranges,
 * so an unchecked record would stop the program there. The byte swapping converts records between
 * host order and their stored form, and the defaults give callers a complete set of parameters to
 * start from.
 */
#include "engine/lifecycle/new_game.h"

#include "engine/errors/error_manager.h"
#include "engine/services/network_services.h"

namespace
{
// Indexed by game type, so the order follows the type values and a new type needs its own entry
// here.
const int16_t default_maximum_ticks_per_frame[NUMBER_OF_GAME_TYPES] = {4, 30, 4, 4};

const new_game_parameter_data default_new_game_parameters = {
	.type = _game_type_local,
	.net_game_type = 2,
	.option_flags = 0x6034,
	.time_limit = 18000,
	.scenario_tag = four_cc("l01 "),
	.difficulty_level = 2,
	.maximum_players = 16,
	.team_setup_value = -8531,
	.team_setup_limit = -1,
	.random_seed = 0xDEADBEEF,
	.placement_time = 0,
	.carried = {},
	.unused_40 = 0,
	.unused_42 = 0,
	.encoded_plugin_list = {},
};

game_data *game(void)
{
	// The game data must already exist. Callers use the result without a test of their own.
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}
} // namespace

bool game_type_is_valid(int32_t type)
{
	return type >= 0 && type < NUMBER_OF_GAME_TYPES;
}

// Stops at the first field that fails, so one refused record gives one error report.
bool validate_new_game_data(const new_game_data *new_game)
{
	const new_game_parameter_data &parameters = new_game->parameters;
	if (!game_type_is_valid(parameters.type))
	{
		report_error_here(_error_data_corrupted, "new game refused: game type %d is not 0..%d.", parameters.type,
			NUMBER_OF_GAME_TYPES - 1);
		return false;
	}
	if (parameters.difficulty_level < 0 || parameters.difficulty_level >= NUMBER_OF_DIFFICULTY_LEVELS)
	{
		report_error_here(_error_data_corrupted, "new game refused: difficulty level %d is not 0..%d.",
			parameters.difficulty_level, NUMBER_OF_DIFFICULTY_LEVELS - 1);
		return false;
	}
	if (new_game->player_count < 1 || new_game->player_count > MAXIMUM_PLAYERS_PER_GAME)
	{
		report_error_here(_error_data_corrupted, "new game refused: player count %d is not 1..%d.",
			new_game->player_count, MAXIMUM_PLAYERS_PER_GAME);
		return false;
	}
	// NONE means that no player is local. Otherwise the index must name one of the record's
	// players: with a player count of 3, indices 0 to 2 pass and 3 is refused. The count itself
	// was checked just before.
	if (new_game->local_player_index != NONE &&
		(new_game->local_player_index < 0 || new_game->local_player_index >= new_game->player_count))
	{
		report_error_here(_error_data_corrupted, "new game refused: local player %d of %d players.",
			new_game->local_player_index, new_game->player_count);
		return false;
	}
	return true;
}

void initialize_game_data_for_new_game(const new_game_data *new_game)
{
	game_data *data = game();
	const new_game_parameter_data *parameters = &new_game->parameters;
	vassert(
		game_type_is_valid(parameters->type), "data->parameters.type>=0 && data->parameters.type<NUMBER_OF_GAME_TYPES");

	data->flags.store(0);
	data->type = parameters->type;
	data->net_game_type = parameters->net_game_type;
	data->team_setup_value = parameters->team_setup_value;
	data->team_setup_limit = parameters->team_setup_limit;
	data->option_flags = parameters->option_flags;
	data->local_time.store(0);
	data->game_time = 0;
	data->target_time = 0;
	data->waiting_for_commands = 0;
	data->stall_count = 0;
	data->stall_window_start = 0;
	data->endgame_state = 0;
	data->last_synchronization_verification_time = 0;
	data->ticks_elapsed = 0;
	data->stall_threshold = DEFAULT_STALL_THRESHOLD;
	data->winning_team_index = int16_t(NONE);
	data->random_seed = parameters->random_seed;
	data->speed_index = NORMAL_GAME_SPEED_INDEX;
	data->maximum_ticks_per_frame = default_maximum_ticks_per_frame[parameters->type];

	vassert(parameters->difficulty_level >= 0 && parameters->difficulty_level < NUMBER_OF_DIFFICULTY_LEVELS,
		"data->parameters.difficulty_level>=0 && data->parameters.difficulty_level<NUMBER_OF_DIFFICULTY_LEVELS");
	data->difficulty_level = parameters->difficulty_level;

	// The time limit is tested first, so a placement time has no effect in a game without a limit.
	if (parameters->time_limit < 1)
	{
		data->game_phase = _game_phase_untimed;
	}
	else if (parameters->placement_time < 1)
	{
		data->game_phase = _game_phase_timed;
		// The countdown starts at the full limit: the default of 18000 ticks is ten minutes at 30
		// ticks a second.
		data->phase_countdown = data->time_limit = parameters->time_limit;
	}
	else
	{
		data->game_phase = _game_phase_placement;
		// Placement is counted down first, while the limit of the game proper is kept aside in
		// time_limit.
		data->phase_countdown = parameters->placement_time;
		data->time_limit = parameters->time_limit;
	}
}

void dispose_game_data(void)
{
}

int16_t get_game_type(void)
{
	return game()->type;
}

int16_t get_new_game_patch_level(const new_game_parameter_data *parameters)
{
	return patch_level_from_options(parameters->option_flags);
}

bool new_game_opens_restricted(const new_game_parameter_data *parameters)
{
	return parameters->type == _game_type_network && connected_to_metaserver();
}

int16_t get_game_patch_level(void)
{
	return patch_level_from_options(game()->option_flags);
}

bool game_patch_level_at_least(int16_t level)
{
	// The two sides widen differently. A patch level of -1 sign-extends to 0xFFFFFFFF and so
	// passes for any level asked, while a level of -1 becomes 65535.
	return uint32_t(get_game_patch_level()) >= uint32_t(uint16_t(level));
}

void set_maximum_ticks_per_frame(int16_t ticks)
{
	game_data *data = game();
	vassert(game_type_is_valid(data->type), "get_game_type()>=0 && get_game_type()<NUMBER_OF_GAME_TYPES");
	// Only NONE selects the default of the type. Zero or another negative number trips the
	// assertion below.
	data->maximum_ticks_per_frame = ticks == NONE ? default_maximum_ticks_per_frame[data->type] : ticks;
	vassert(data->maximum_ticks_per_frame > 0, "maximum_ticks_per_frame>0");
}

// The new-game record ---------------------------------------------------------------

void byte_swap_new_game_parameter_data(new_game_parameter_data *parameters)
{
	byte_swap_data(
		"new game parameter data", parameters, int32_t(sizeof(*parameters)), 1, new_game_parameter_data_bs_data);
}

// The record is its parameters, the two 16-bit player fields, the player
// entries and the carried bytes, with nothing between them.
static_assert(sizeof(new_game_data) ==
	sizeof(new_game_parameter_data) + 2 * sizeof(int16_t) + sizeof(new_game_data::players) +
		sizeof(new_game_data::carried));

// The same call serves reading and writing, as swapping twice gives the bytes back. The carried
// words are not touched.
void byte_swap_new_game_data(new_game_data *new_game)
{
	byte_swap_new_game_parameter_data(&new_game->parameters);
	byte_swap_memory("new game player count", &new_game->player_count, 2, _2byte);
	for (new_player_data &player : new_game->players) byte_swap_new_player_data(&player);
}

// Sets every field, so the parameters may be uninitialized on entry. The type is stored without a
// check.
void set_default_new_game_data(new_game_parameter_data *parameters, int16_t type, tag scenario_tag)
{
	*parameters = default_new_game_parameters;
	parameters->type = type;
	parameters->scenario_tag = scenario_tag;
	// The remaining types keep this flag as the defaults have it.
	if (type == _game_type_playback || type == _game_type_local)
		parameters->option_flags &= ~_game_option_cleared_at_end_flag;
}
