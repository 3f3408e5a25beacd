// The benchmarks' entry point. All benchmarks run in one process, in the
// order they are registered, each set-up finding what the earlier ones
// started; after the last one, the input task and whatever else a set-up left
// running are ended before the process's static state is torn down, since a
// timer thread still running through torn-down state would crash the exit.
#include <benchmark/benchmark.h>

#include "benchmark_support.h"
#include "engine/interface/keyboard.h"

namespace
{
void end_what_the_benchmarks_left_running(void)
{
	leave_benchmark_setup();
	// The input task first: its thread reaches what the cleanups end.
	if (keyboard_task_installed()) dispose_keyboard();
	std::vector<benchmark_process_cleanup> &cleanups = benchmark_process_cleanups();
	for (auto cleanup = cleanups.rbegin(); cleanup != cleanups.rend(); ++cleanup) (*cleanup)();
	cleanups.clear();
}
}

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	end_what_the_benchmarks_left_running();
	return 0;
}
