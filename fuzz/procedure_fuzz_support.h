// What the targets of the script's unit procedures share: the script run for
// a number of update passes, an action found by its type, every action started
// at once, and a state record read, damaged and written back, for the seeds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/data/game_data.h"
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
