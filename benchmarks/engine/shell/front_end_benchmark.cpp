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
#include "engine/shell/overhead_map.h"
#include "engine/shell/selection.h"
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

namespace
{
// The scripted map in play with `count` units around the map's middle and the
// camera over them, a frame drawn there (picking matches the last frame).
void start_play_with_units(int32_t count)
{
	tag map = start_front_end_in_sample_folder();
	if (!start_new_single_player_game(map, true)) std::abort();
	main_idle_procedure();
	if (get_front_end_state() != _game_in_progress_state) std::abort();
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (get_monster_data_if_used(i)) delete_monster(i, false);
	add_game_host_units(count);
	monster_list middle = {};
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && middle.count < MAXIMUM_NUMBER_OF_SELECTED_MONSTERS; ++i)
		if (get_monster_data_if_used(i)) middle.monsters[middle.count++] = i;
	center_observer_on_monsters(&middle);
	for (int i = 0; i < 3; ++i)
	{
		queue_one_tick();
		main_idle_procedure();
	}
}

action_queue_entry band_entry(int16_t x, int16_t y, bool held, bool pressed)
{
	action_queue_entry entry = {};
	entry.character = entry.key_code = int16_t(NONE);
	entry.mouse_x = x;
	entry.mouse_y = y;
	set_action_flag(&entry, _left_button_action_flag, held);
	set_action_flag(&entry, _left_button_pressed_action_flag, pressed);
	return entry;
}
} // namespace

// One band drawn over the whole view with 400 units in play: the press, one
// drag (a rectangle pick over the frame's surfaces, the units toggled in) and
// the release.
void BM_BandSelectionOver400Units(benchmark::State &state)
{
	start_play_with_units(int32_t(state.range(0)));
	int32_t time = 100000;
	int16_t selected = 0;
	for (auto _ : state)
	{
		deselect_all_monsters();
		action_queue_entry press = band_entry(8, 408, true, true), drag = band_entry(632, 8, true, false),
						   release = band_entry(632, 8, false, false);
		press.time = time;
		drag.time = time + 1;
		release.time = time + 2;
		time += 40;
		update_selection(&press);
		update_selection(&drag);
		update_selection(&release);
		selected = get_selection_count();
	}
	state.counters["units"] = get_monster_count();
	state.counters["selected"] = selected;
	set_next_state(_main_menu_state);
	main_idle_procedure();
}
BENCHMARK(BM_BandSelectionOver400Units)->Arg(400)->Unit(benchmark::kMicrosecond);

// The overhead map's working bitmap drawn again with 400 units: the picture
// copied, the unit dots sorted and plotted, the flags and the sketch.
void BM_OverheadMapRedraw(benchmark::State &state)
{
	start_play_with_units(int32_t(state.range(0)));
	if (!get_overhead_map_globals() || !get_overhead_map_globals()->initialized) std::abort();
	for (auto _ : state) redraw_overhead_map_bitmap();
	state.counters["dots"] = get_overhead_map_globals()->dot_count;
	set_next_state(_main_menu_state);
	main_idle_procedure();
}
BENCHMARK(BM_OverheadMapRedraw)->Arg(400)->Unit(benchmark::kMicrosecond);
