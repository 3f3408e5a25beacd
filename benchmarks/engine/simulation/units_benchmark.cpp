// The simulation's hot paths on the sample map played without a window: game
// ticks with 0, 100 and 400 units (the unit array's capacity; asked for 500,
// the host makes what fits), and one sight cycle: 500 sight stamps on the
// map's mesh and the swap that ends the cycle.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/mesh.h"
#include "engine/simulation/monster_visibility.h"
#include "engine/simulation/monsters.h"
#include "sample_game_folder.h"
#include "game_host.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
tag benchmark_map(void)
{
	return benchmark_sample_map();
}

// Opens the map with `count` units in all (at most the array's capacity).
void open_map_with_units(int32_t count)
{
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, benchmark_map());
	if (!start_game_host(&new_game)) std::abort();
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && get_monster_count() > count; ++i)
		if (get_monster_data_if_used(i)) delete_monster(i, false);
	if (get_monster_count() < count) add_game_host_units(count - get_monster_count());
}

void BM_HostTicks(benchmark::State &state)
{
	open_map_with_units(int32_t(state.range(0)));
	for (auto _ : state) run_game_host_ticks(1, nullptr);
	state.counters["units"] = get_monster_count();
	state.SetItemsProcessed(int64_t(state.iterations()));
	stop_game_host();
}
BENCHMARK(BM_HostTicks)->Arg(0)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_SightCycle(benchmark::State &state)
{
	open_map_with_units(0);
	const int32_t stamps = int32_t(state.range(0));
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	for (auto _ : state)
	{
		for (int32_t i = 0; i < stamps; ++i)
			stamp_visibility(int16_t(i % NUMBER_OF_VISIBILITY_STAMPS), (i * 37) % width, (i * 53) % height, false);
		swap_visibility_buffers();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * stamps);
	stop_game_host();
}
BENCHMARK(BM_SightCycle)->Arg(500)->Unit(benchmark::kMicrosecond);
}
