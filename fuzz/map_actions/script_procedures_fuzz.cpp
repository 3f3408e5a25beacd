// The script's logic procedures on whatever a map's action section holds:
// activate-others, tutorial test, staggered release, victory, the condition
// tests, null and lock actions with any parameters (types, counts, lists of
// identifiers, the lock's '#sta' record, the release's '#del' times), run by
// the engine for a few hundred updates on the scripted sample map with the
// game host's procedures; nothing halts, overflows or reads outside a
// record. Each input is a two-byte big-endian action count followed by the
// section.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/vorn.h"
#include "fuzz_sample_game.h"
#include "game_host.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/lock_action_proc.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	UPDATES_PER_INPUT = 200
};

void start_game(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	start_fuzz_game_host(enter_fuzz_sample_folder("script-procedures-fuzz", build_sample_scripted_map));
}

// Each input starts from a game nobody has won.
void undecide_game(void)
{
	game_data *game = get_game_data();
	game->winning_team_index = int16_t(NONE);
	game->endgame_state = 0;
	game->game_phase = _game_phase_timed;
	game->flags.fetch_and(~uint32_t(_game_won_flag | _game_ended_flag | _game_next_end_is_victory_flag));
}

void run_script(void)
{
	undecide_game();
	initialize_map_action_engine_for_new_map();
	game_data *game = get_game_data();
	for (int32_t pass = 0; pass < UPDATES_PER_INPUT; ++pass)
	{
		game->game_time = pass * MAP_ACTION_UPDATE_PERIOD;
		update_map_actions();
	}
}
} // namespace

void write_fuzz_seeds(void)
{
	start_game();
	// The scripted map's own script, as it stands on the map.
	add_map_actions_fuzz_seed("scripted map");
	// A lock whose state record says more keys than it may hold.
	int16_t lock = NONE;
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (get_map_action_if_used(index) && get_map_action_type(index) == four_cc("lock")) lock = index;
	if (lock == NONE) std::abort();
	lock_data state = {};
	state.key_count = 9;
	state.last_count = 12;
	set_map_action_parameter(lock, four_cc("#sta"), _parameter_string, int16_t(sizeof(state)), &state);
	get_map_action(lock)->flags |= _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
	add_map_actions_fuzz_seed("damaged lock");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 || size > PARAMETER_BUFFER_SIZE + 64 * 64) return 0;
	start_game();
	int32_t count = int16_t(data[0] << 8 | data[1]);
	if (load_map_actions(count, int32_t(size - 2), data + 2, true)) run_script();
	clear_error();
	return 0;
}
