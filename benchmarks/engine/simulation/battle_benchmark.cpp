// Two teams of 200 units (the unit array's 400) mixed in one block on the
// sample map, fighting: each tick every unit acts, a 64th of them search
// for targets, and those in range aim, strike and shoot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "engine/map/objects.h"
#include "engine/simulation/units/monsters.h"
#include "game_host.h"
#include "sample_game_folder.h"

namespace
{
void start_battle(int32_t units)
{
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, benchmark_sample_map());
	if (!start_game_host(&new_game)) std::abort();
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (get_monster_data_if_used(i)) delete_monster(i, false);
	add_game_host_units(units);
}

void count_fighters(benchmark::State &state)
{
	int32_t fighting = 0;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			fighting += (unit->flags & _monster_has_valid_target_index_flag) != 0;
	state.counters["units"] = get_monster_count();
	state.counters["fighting"] = fighting;
}

// Every unit's body gets back more vitality than a tick of blows can take, so
// nobody dies and the battle stays as full as it began.
void restore_vitality(void)
{
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			if (object_data *body = get_object_if_used(unit->object_index)) body->vitality = INT16_MAX;
}

// A battle that thins out as units die: the cost averaged over its course.
void BM_BattleTick(benchmark::State &state)
{
	start_battle(int32_t(state.range(0)));
	// One thinking cycle, so that every unit has looked for a target.
	run_game_host_ticks(64, nullptr);
	for (auto _ : state) run_game_host_ticks(1, nullptr);
	count_fighters(state);
	state.SetItemsProcessed(int64_t(state.iterations()));
	stop_game_host();
}
BENCHMARK(BM_BattleTick)->Arg(400)->Unit(benchmark::kMicrosecond);

// A battle that never thins out: units cannot die, so every tick of the run
// costs what a tick of a full battle costs.
void BM_FullBattleTick(benchmark::State &state)
{
	start_battle(int32_t(state.range(0)));
	restore_vitality();
	run_game_host_ticks(64, nullptr);
	for (auto _ : state)
	{
		state.PauseTiming();
		restore_vitality();
		state.ResumeTiming();
		run_game_host_ticks(1, nullptr);
	}
	count_fighters(state);
	state.SetItemsProcessed(int64_t(state.iterations()));
	stop_game_host();
}
BENCHMARK(BM_FullBattleTick)->Arg(400)->Unit(benchmark::kMicrosecond);
}
