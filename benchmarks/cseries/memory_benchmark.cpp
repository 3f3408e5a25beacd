// The editor verifies the whole guarded heap on every turn of its main loop, so
// verification has to stay a cheap linear walk.
#include <benchmark/benchmark.h>

#include <vector>

#include "cseries/memory.h"

static void verify_checked_pointers_over_live_blocks(benchmark::State &state)
{
	std::vector<void *> blocks;
	blocks.reserve(size_t(state.range(0)));
	for (int64_t i = 0; i < state.range(0); ++i)
		blocks.push_back(new_checked_pointer(int32_t(8 + (i * 37) % 1000), "memory_benchmark.cpp", int(i)));

	for (auto _ : state) verify_checked_pointers();

	state.SetItemsProcessed(state.iterations() * state.range(0));
	for (void *data : blocks) dispose_checked_pointer_here(data);
}
BENCHMARK(verify_checked_pointers_over_live_blocks)->Arg(10000);

static void new_and_dispose_checked_pointer(benchmark::State &state)
{
	for (auto _ : state)
	{
		void *data = new_checked_pointer_here(64);
		benchmark::DoNotOptimize(data);
		dispose_checked_pointer_here(data);
	}
}
BENCHMARK(new_and_dispose_checked_pointer);
