// The input task's work: one poll (devices, the 52 bindings of the set in
// force, the 100 keys, the typed-key ring) with a few keys held, and one drain
// of a full queue (30 entries: derived flags, the owner's hook, the camera
// step, here a procedure that only reads the axes). At 30 polls a second the
// task's share of one core is the poll's time × 30 per second.
#include <benchmark/benchmark.h>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/keyboard.h"
#include "engine/interface/keyboard_configurations.h"
#include "platform/platform_keyboard.h"
#include "sample_data.h"

namespace
{
float axis_sum = 0;

void read_axes(const action_movement_axes *axes)
{
	axis_sum += axes->forward + axes->turn;
}

void no_update(const action_queue_entry *)
{
}

const action_camera_procedures reading_camera = {read_axes, no_update};

void start_input(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	get_system_version();
	initialize_error_manager("benchmark");
	open_tag_store_in_temporary_folder("input-benchmark");
	initialize_game_data();
	initialize_keyboard_configurations();
	// The editor's or the game's engine start, run by an earlier benchmark of
	// the process, may have made the queue already.
	if (!action_queue_exists()) initialize_action_queue();
	set_action_camera_procedures(&reading_camera);
	for (int16_t key : {_key_w, _key_shift, _key_a}) platform_set_key_down(key, true);
	platform_set_mouse_button_down(_platform_left_mouse_button, true);
}
}

static void BM_poll_input(benchmark::State &state)
{
	start_input();
	action_queue_entry entry = {};
	for (auto _ : state)
	{
		poll_input(&entry);
		benchmark::DoNotOptimize(entry);
	}
}
BENCHMARK(BM_poll_input);

static void BM_drain_thirty_entries(benchmark::State &state)
{
	start_input();
	action_queue_entry entry = {};
	poll_input(&entry);
	for (auto _ : state)
	{
		state.PauseTiming();
		for (int i = 0; i < MAXIMUM_QUEUE_SIZE; ++i) queue_action(&entry);
		state.ResumeTiming();
		benchmark::DoNotOptimize(process_queued_actions());
	}
	benchmark::DoNotOptimize(axis_sum);
}
BENCHMARK(BM_drain_thirty_entries);
