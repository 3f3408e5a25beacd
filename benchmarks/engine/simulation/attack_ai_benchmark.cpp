// The attack AI over a full unit array: 400 units of the sample map's two
// teams (asked for 500, the host makes what fits), every one of them in one
// request, spread over the other team's spatial groups and ordered against
// their members. One iteration is one map-action update's run: the request
// filed, the assignment, the target choice and the target commands.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "game_host.h"
#include "sample_game_folder.h"

namespace
{
void BM_AttackAiRun(benchmark::State &state)
{
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, benchmark_sample_map());
	if (!start_game_host(&new_game)) std::abort();
	if (get_monster_count() < state.range(0)) add_game_host_units(int32_t(state.range(0)) - get_monster_count());
	build_spatial_groups();
	int32_t groups = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next) ++groups;
	for (auto _ : state)
	{
		reset_attack_ai_requests();
		add_attack_ai_request_for_team(int16_t(NONE));
		run_attack_ai();
	}
	int32_t targeting = 0;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			targeting += (unit->flags & _monster_has_target_flag) != 0;
	state.counters["units"] = get_monster_count();
	state.counters["groups"] = groups;
	state.counters["targeting"] = targeting;
	state.SetItemsProcessed(int64_t(state.iterations()) * get_monster_count());
	stop_game_host();
}
BENCHMARK(BM_AttackAiRun)->Arg(500)->Unit(benchmark::kMicrosecond);
}
