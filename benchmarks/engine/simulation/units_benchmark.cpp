// The simulation's hot paths on the sample map played without a window: game
// ticks with 0, 100 and 400 units (the unit array's capacity; asked for 500,
// the host makes what fits), and one sight cycle: 500 sight stamps on the
// map's mesh and the swap that ends the cycle. Moving groups: 500 units asked
// for (400 made, the array's capacity), walking as one grid on routes that go back
// and forth, so every unit walks, steers and collides in every tick.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_visibility.h"
#include "engine/simulation/units/monsters.h"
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

void BM_MovingGroupsTick(benchmark::State &state)
{
	open_map_with_units(int32_t(state.range(0)));
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
	{
		monster_data *unit = get_monster_data_if_used(i);
		if (!unit) continue;
		const object_data *body = get_object(unit->object_index);
		// Every unit crosses 3000 world units and back, keeping its place in
		// the host's 700-unit grid, so the grid walks as one block.
		const world_point2d route[2] = {{body->location.location.x + 3000, body->location.location.y + 1500},
			{body->location.location.x, body->location.location.y}};
		set_monster_waypoints(
			i, 2, route, _movement_facings_follow_incoming_leg_flag | _movement_goes_back_and_forth_flag, 0);
	}
	run_game_host_ticks(64, nullptr);
	for (auto _ : state) run_game_host_ticks(1, nullptr);
	int32_t moving = 0;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i)) moving += unit->action == _monster_action_moving;
	state.counters["units"] = get_monster_count();
	state.counters["moving"] = moving;
	state.SetItemsProcessed(int64_t(state.iterations()));
	stop_game_host();
}
BENCHMARK(BM_MovingGroupsTick)->Arg(500)->Unit(benchmark::kMicrosecond);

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
