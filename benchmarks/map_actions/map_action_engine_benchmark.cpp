// A script pass of the map-action engine over a full action array: 2,048
// actions on the sample map with 400 units, every one active and due at each
// update (no trigger delay, never deactivated). A quarter are chickens whose
// subject is a unit, a quarter a type without a procedure (executed as a
// failure, running its 'acof' list), a quarter guarded by an inhibitor, and
// a quarter trigger another through 'trsi'. One iteration is one update at a
// multiple of 32 (the spatial groups rebuilt, the script, the attack AI); the
// counters give the microseconds per pass and per tick over the 32 ticks the
// pass stands for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/simulation/sample_game_folder.h"
#include "engine/simulation/units/monsters.h"
#include "game_host.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/game_action_procedures.h"

namespace
{
enum
{
	BENCHMARK_ACTIONS = MAXIMUM_MAP_ACTIONS_PER_MAP,
	BENCHMARK_UNITS = 400
};

void fill_action_array(void)
{
	static const uint8_t no_actions = 0;
	if (!load_map_actions(0, 0, &no_actions, true)) std::abort();
	std::vector<int16_t> units;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i)) units.push_back(unit->identifier);
	if (units.empty()) std::abort();
	for (int32_t n = 0; n < BENCHMARK_ACTIONS; ++n)
	{
		int16_t index = new_map_action(int16_t(NONE));
		if (index == NONE) std::abort();
		map_action *action = get_map_action(index);
		action->deactivation_mode = _deactivate_never;
		action->flags = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
		int16_t other = get_map_action_identifier(int16_t(index > 0 ? index - 1 : 0));
		switch (n % 4)
		{
		case 0:
		{
			set_map_action_type(index, CHICKEN_ACTION_TYPE);
			int16_t subject = units[size_t(n) % units.size()];
			set_map_action_parameter(index, four_cc("subj"), _parameter_monster_identifier, 1, &subject);
			break;
		}
		case 1:
			set_map_action_type(index, four_cc("wait"));
			set_map_action_parameter(index, four_cc("acof"), _parameter_action_identifier, 1, &other);
			break;
		case 2:
			set_map_action_type(index, four_cc("wait"));
			set_map_action_parameter(index, four_cc("inhi"), _parameter_action_identifier, 1, &other);
			break;
		default:
			set_map_action_type(index, four_cc("wait"));
			set_map_action_parameter(index, four_cc("trsi"), _parameter_action_identifier, 1, &other);
			break;
		}
	}
}

void BM_MapActionScriptPass(benchmark::State &state)
{
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, benchmark_sample_map());
	if (!start_game_host(&new_game)) std::abort();
	if (get_monster_count() < BENCHMARK_UNITS) add_game_host_units(BENCHMARK_UNITS - get_monster_count());
	fill_action_array();
	initialize_map_action_engine_for_new_map();
	game_data *game = get_game_data();
	int32_t pass = 0;
	game->game_time = 0;
	update_map_actions();
	double seconds = 0;
	for (auto _ : state)
	{
		game->game_time = ++pass * MAP_ACTION_UPDATE_PERIOD;
		auto start = std::chrono::steady_clock::now();
		update_map_actions();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	double per_pass = state.iterations() ? seconds * 1e6 / double(state.iterations()) : 0;
	state.counters["actions"] = get_map_action_count();
	state.counters["units"] = get_monster_count();
	state.counters["us_per_pass"] = per_pass;
	state.counters["us_per_tick"] = per_pass / double(int32_t(MAP_ACTION_UPDATE_PERIOD));
	stop_game_host();
}
BENCHMARK(BM_MapActionScriptPass)->Unit(benchmark::kMicrosecond);
} // namespace
