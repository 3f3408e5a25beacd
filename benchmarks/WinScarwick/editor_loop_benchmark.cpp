// The editor's main loop on the offscreen platform, with the whole engine
// started on the sample application folder: one turn (pump, idle, the heap
// check of every guarded block, and with a map the clock and a frame drawn
// into the view) as fast as it goes, and the loop as it runs for a person
// (waiting for events and input ticks), where the figures to read are the
// CPU time against the real time and the frames drawn per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "benchmark_support.h"
#include "cseries/cseries.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "sample_data.h"
#include "scarwick/document/commands.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "world_drawing/world_drawing.h"
#include "WinScarwick/scarwick_application.h"
#include "WinScarwick/scarwick_frame.h"
#include "WinScarwick/scarwick_input.h"
#include "scarwick/scarwick_shell.h"
#include "WinScarwick/screen_layer.h"

namespace
{
struct editor_setup
{
	std::unique_ptr<QApplication> application;
	std::unique_ptr<CScarwickFrameWnd> frame;
	tag map;
};

editor_setup &benchmark_editor_setup(void)
{
	static editor_setup setup;
	return setup;
}

// The frame and the toolkit end before the process's static state does.
void close_benchmark_editor(void)
{
	editor_setup &setup = benchmark_editor_setup();
	dispose_editor_screen_layer();
	setup.frame.reset();
	setup.application.reset();
}

// The sample application folder written in a temporary folder, the engine
// started on it as the editor starts it, and the frame made.
editor_setup &benchmark_editor(void)
{
	editor_setup &setup = benchmark_editor_setup();
	if (setup.frame) return setup;
	setenv("QT_QPA_PLATFORM", "offscreen", 1);
	std::filesystem::path folder = std::filesystem::temp_directory_path() / "scarwick-editor-loop-benchmark";
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	// The toolkit keeps its runtime files there too, which only the owner may read.
	std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
	std::filesystem::current_path(folder);
	setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

	get_system_version();
	initialize_error_manager("editor_loop_benchmark");
	initialize_tag_files();
	if (!build_sample_application_folder()) std::abort();
	setup.map = build_sample_map();
	if (setup.map == tag(NONE)) std::abort();
	tag_files_close();

	static int argc = 1;
	static char name[] = "editor_loop_benchmark";
	static char *argv[] = {name, nullptr};
	setup.application = std::make_unique<QApplication>(argc, argv);
	SetSplashEnabled(false);
	setup.frame = std::make_unique<CScarwickFrameWnd>();
	setup.frame->LoadMenuAndAccelerators();
	initialize_editor_screen_layer(setup.frame->view());
	// As the editor starts: the engine with its drawing.
	install_engine_drawing();
	initialize_vorn();
	set_input_action_hook(editor_handles_input_action);
	update_menus();
	setup.frame->show();
	setup.frame->CreateToolBar();
	register_benchmark_process_cleanup(close_benchmark_editor);
	return setup;
}

void open_sample_map(editor_setup &setup)
{
	new_game_data new_game = {};
	set_default_new_game_data(&new_game.parameters, _game_type_local, setup.map);
	new_game.player_count = 1;
	new_game.local_player_index = 0;
	if (!initialize_vorn_for_new_map(&new_game)) std::abort();
	get_game_data()->front_end_state = _editor_game_state_editing;
	open_document_count = 1;
	set_keyboard_queue_enabled(true);
}

void close_sample_map(void)
{
	set_keyboard_queue_enabled(false);
	dispose_vorn_for_map();
	open_document_count = 0;
}

int32_t one_tick_each_turn(void)
{
	return 1;
}

// Turns as fast as they go: nothing waits.
void run_turns(benchmark::State &state, editor_setup &setup)
{
	editor_loop_state loop = {open_document_count > 0};
	int64_t rendered = 0;
	for (auto _ : state)
	{
		editor_loop_turn turn = run_editor_loop_turn(setup.frame.get(), &loop, false);
		rendered += turn.rendered;
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["frames"] = benchmark::Counter(double(rendered), benchmark::Counter::kIsRate);
}

void BM_editor_loop_turn_without_a_map(benchmark::State &state)
{
	editor_setup &setup = benchmark_editor();
	set_editor_input_drain(process_queued_actions);
	run_turns(state, setup);
}

void BM_editor_loop_turn_with_the_sample_map(benchmark::State &state)
{
	editor_setup &setup = benchmark_editor();
	open_sample_map(setup);
	// Every turn advances one tick and draws one frame.
	set_editor_input_drain(one_tick_each_turn);
	run_turns(state, setup);
	close_sample_map();
}

// One second of the loop as it runs in the editor: it waits for events or
// the next input tick. A timer ends the second (without a map nothing else
// would wake the loop).
void run_one_second(editor_setup &setup, int64_t *turns, int64_t *rendered)
{
	editor_loop_state loop = {open_document_count > 0};
	bool second_over = false;
	QTimer::singleShot(1000, [&] { second_over = true; });
	while (!second_over)
	{
		editor_loop_turn turn = run_editor_loop_turn(setup.frame.get(), &loop, true);
		*turns += 1;
		*rendered += turn.rendered;
	}
}

void run_seconds(benchmark::State &state, editor_setup &setup)
{
	int64_t turns = 0, rendered = 0;
	for (auto _ : state) run_one_second(setup, &turns, &rendered);
	double seconds = double(state.iterations());
	state.counters["turns_per_second"] = double(turns) / seconds;
	state.counters["frames_per_second"] = double(rendered) / seconds;
}

void BM_editor_idle_without_a_map(benchmark::State &state)
{
	editor_setup &setup = benchmark_editor();
	set_editor_input_drain(process_queued_actions);
	run_seconds(state, setup);
}

void BM_editor_running_with_the_sample_map(benchmark::State &state)
{
	editor_setup &setup = benchmark_editor();
	open_sample_map(setup);
	set_editor_input_drain(process_queued_actions);
	flush_queued_actions();
	run_seconds(state, setup);
	close_sample_map();
}
}

BENCHMARK(BM_editor_loop_turn_without_a_map);
BENCHMARK(BM_editor_loop_turn_with_the_sample_map)->Unit(benchmark::kMillisecond);
// CPU time of the whole process (the input task's thread included) against
// the real time: the share of a core the loop uses.
BENCHMARK(BM_editor_idle_without_a_map)
	->Iterations(3)
	->MeasureProcessCPUTime()
	->UseRealTime()
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_editor_running_with_the_sample_map)
	->Iterations(3)
	->MeasureProcessCPUTime()
	->UseRealTime()
	->Unit(benchmark::kMillisecond);
