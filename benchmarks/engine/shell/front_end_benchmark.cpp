// One pass of the game's heartbeat in play: the scripted map with 400 units
// fighting, one input tick queued as the input task queues it, and
// `main_idle_procedure` run on it: the pending states, the input procedure,
// the game's tick, the world's frame, the dialogs over it and the sound.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchmark_support.h"
#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/action_queue.h"
#include "engine/shell/front_end.h"
#include "engine/shell/game_controls.h"
#include "engine/simulation/units/monsters.h"
#include "game_host.h"
#include "map_actions/procedures/game_action_procedures.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "world_drawing/world_drawing.h"

namespace
{
tag start_front_end_in_sample_folder(void)
{
	static tag map = tag(NONE);
	if (map != tag(NONE)) return map;
	std::string folder = (std::filesystem::temp_directory_path() / "front-end-benchmark-XXXXXX").string();
	if (!mkdtemp(folder.data())) std::abort();
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("benchmarks");
	initialize_tag_files();
	if (!build_sample_application_folder()) std::abort();
	map = build_sample_scripted_map();
	if (map == tag(NONE)) std::abort();
	tag_files_close();
	// The game draws: the renderer joins before the engine starts.
	install_engine_drawing();
	if (!start_game_host_engine(nullptr)) std::abort();
	register_game_control_types();
	install_unit_marker_procedures();
	register_game_map_action_procedures();
	initialize_front_end();
	return map;
}

void queue_one_tick(void)
{
	action_queue_entry entry = {};
	entry.character = entry.key_code = int16_t(NONE);
	entry.mouse_x = 320;
	entry.mouse_y = 200;
	queue_action(&entry);
}

void BM_MainIdlePassInPlay(benchmark::State &state)
{
	tag map = start_front_end_in_sample_folder();
	if (!start_new_single_player_game(map, true)) std::abort();
	main_idle_procedure();
	if (get_front_end_state() != _game_in_progress_state) std::abort();
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (get_monster_data_if_used(i)) delete_monster(i, false);
	add_game_host_units(int32_t(state.range(0)));
	for (auto _ : state)
	{
		queue_one_tick();
		main_idle_procedure();
	}
	state.counters["units"] = get_monster_count();
	state.SetItemsProcessed(int64_t(state.iterations()));
	set_next_state(_main_menu_state);
	main_idle_procedure();
}
BENCHMARK(BM_MainIdlePassInPlay)->Arg(400)->Unit(benchmark::kMicrosecond);
}
