// Two teams of 200 units (the unit array's 400) mixed in one block on the
// sample map, fighting: each tick every unit acts, a 64th of them search
// for targets, and those in range aim, strike and shoot. Beside it the
// scripted battle: the same ticks on the map whose two scripted armies
// (platoons, a melee group, a legion) fight, with the script's pass every
// 32 ticks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "engine/map/objects.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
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
	// Stopping the clock costs more than a microsecond on some machines:
	// vitality is topped up once a thinking cycle, far more often than a
	// full body could be worn down.
	int32_t ticks = 0;
	for (auto _ : state)
	{
		if (++ticks % MONSTER_THINKING_PERIOD == 0)
		{
			state.PauseTiming();
			restore_vitality();
			state.ResumeTiming();
		}
		run_game_host_ticks(1, nullptr);
	}
	count_fighters(state);
	state.SetItemsProcessed(int64_t(state.iterations()));
	stop_game_host();
}
BENCHMARK(BM_FullBattleTick)->Arg(400)->Unit(benchmark::kMicrosecond);

// The scripted battle map's armies, topped up to the unit count with the
// host's units, nobody dying: one iteration is 32 ticks, one script pass
// (spatial groups, the armies' procedures, the attack AI) among them;
// "per_tick" is the time of a tick averaged over the 32.
void BM_ScriptedBattleTick(benchmark::State &state)
{
	tag battle_map;
	benchmark_sample_map(&battle_map);
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, battle_map);
	if (!start_game_host(&new_game)) std::abort();
	const int32_t scripted = get_monster_count();
	add_game_host_units(int32_t(state.range(0)) - scripted);
	restore_vitality();
	// Up to the first script pass, and the armies' first orders.
	run_game_host_ticks(MAP_ACTION_UPDATE_PERIOD, nullptr);
	for (auto _ : state)
	{
		state.PauseTiming();
		restore_vitality();
		state.ResumeTiming();
		run_game_host_ticks(MAP_ACTION_UPDATE_PERIOD, nullptr);
	}
	count_fighters(state);
	state.counters["scripted"] = scripted;
	state.counters["per_tick"] = benchmark::Counter(
		MAP_ACTION_UPDATE_PERIOD, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	stop_game_host();
}
BENCHMARK(BM_ScriptedBattleTick)->Arg(400)->Unit(benchmark::kMicrosecond);
}
