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
#include "fuzz_support.h"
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
	std::string folder = (std::filesystem::temp_directory_path() / "script-procedures-fuzz-XXXXXX").string();
	if (!mkdtemp(folder.data())) std::abort();
	std::filesystem::current_path(folder);
	initialize_tag_files();
	tag map =
		build_sample_application_folder() && build_sample_map() != tag(NONE) ? build_sample_scripted_map() : tag(NONE);
	tag_files_close();
	if (map == tag(NONE)) std::abort();
	static new_game_data new_game;
	fill_game_host_new_game_data(&new_game, map);
	if (!start_game_host(&new_game)) std::abort();
}

std::vector<uint8_t> saved_actions(int32_t *count)
{
	int32_t size = 0;
	uint8_t *block = build_map_actions_for_saving(count, &size);
	if (!block) std::abort();
	std::vector<uint8_t> bytes(block, block + size);
	dispose_checked_pointer_here(block);
	return bytes;
}

void add_seed(const char *name)
{
	int32_t count = 0;
	std::vector<uint8_t> bytes = saved_actions(&count);
	bytes.insert(bytes.begin(), {uint8_t(count >> 8), uint8_t(count)});
	add_fuzz_seed(name, bytes.data(), bytes.size());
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
	add_seed("scripted map");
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
	add_seed("damaged lock");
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
