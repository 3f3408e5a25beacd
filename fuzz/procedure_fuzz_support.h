// What the targets of the script's unit procedures share: the game on their
// sample map, the script run for a number of update passes, an action found by
// its type, every action started at once, a state record read, damaged and
// written back for the seeds, and one input played as a map's action section.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "fuzz_sample_game.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"

// The update passes first_pass .. first_pass + passes - 1, the game's time set
// for each, with no team winning before they are run.
inline void run_map_action_passes(int32_t first_pass, int32_t passes)
{
	game_data *game = get_game_data();
	game->winning_team_index = int16_t(NONE);
	for (int32_t pass = first_pass; pass < first_pass + passes; ++pass)
	{
		game->game_time = pass * MAP_ACTION_UPDATE_PERIOD;
		update_map_actions();
	}
}

// The game host's game on the map the builder adds to the sample folder, once
// per process.
inline void start_procedure_fuzz_game(const char *target, tag (*build_map)(void))
{
	static bool started = false;
	if (started) return;
	started = true;
	start_fuzz_game_host(enter_fuzz_sample_folder(target, build_map));
}

// The script from a fresh start of the map-action engine.
inline void run_script(int32_t first_pass, int32_t passes)
{
	initialize_map_action_engine_for_new_map();
	run_map_action_passes(first_pass, passes);
}

// One input: a two-byte big-endian action count and the section, loaded as a
// map's and, when it loads, run for that many passes.
inline void play_map_actions_input(const uint8_t *data, size_t size, int32_t passes)
{
	if (size < 2 || size > PARAMETER_BUFFER_SIZE + 64 * 64) return;
	int32_t count = int16_t(data[0] << 8 | data[1]);
	if (load_map_actions(count, int32_t(size - 2), data + 2, true)) run_script(0, passes);
	clear_error();
}

// The first action of the type; the seeds are written from a map that has one.
inline int16_t find_action_of_type(tag type)
{
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (get_map_action_if_used(index) && get_map_action_type(index) == type) return index;
	std::abort();
}

// Every action starts at once, so that each record is read on the first pass.
inline void start_every_action(void)
{
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (map_action *action = get_map_action_if_used(index))
			action->flags |= _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
}

template <typename record> void damage_record(tag type, tag field_name, void (*damage)(record *))
{
	int16_t index = find_action_of_type(type);
	char bytes[sizeof(record)];
	record state;
	if (!get_map_action_string_parameter(index, field_name, int32_t(sizeof(bytes)), bytes)) std::abort();
	std::memcpy(&state, bytes, sizeof(state));
	damage(&state);
	set_map_action_parameter(index, field_name, _parameter_string, int16_t(sizeof(state)), &state);
}
