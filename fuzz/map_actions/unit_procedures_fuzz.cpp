// The script's unit procedures on whatever a map's action section holds: the
// pursuit, suicide, surround, enemy proximity, test, monster modification,
// random movement and world knot actions of the "scripted pursuits" map with
// any parameters and any state records ('#glo' of the pursuit, the suicide,
// the test and the knot, '#cst' of the surround), run by the engine for a few
// hundred updates with the game host's procedures; nothing halts, overflows
// or reads outside a record. Each input is a two-byte big-endian action count
// followed by the section.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "fuzz_sample_game.h"
#include "procedure_fuzz_support.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/invisible_action_proc.h"
#include "map_actions/procedures/suicide_action_proc.h"
#include "map_actions/procedures/surround_action_proc.h"
#include "map_actions/procedures/world_knot_action_proc.h"
#include "sample_data.h"
#include "sample_map.h"

namespace
{
enum
{
	UPDATES_PER_INPUT = 120
};

void start_game(void)
{
	start_procedure_fuzz_game("unit-procedures-fuzz", build_sample_pursuits_map);
}
} // namespace

void write_fuzz_seeds(void)
{
	start_game();
	add_map_actions_fuzz_seed("pursuits map");
	// The script part-way, its records written, and those records damaged.
	run_script(0, 3);
	start_every_action();
	add_map_actions_fuzz_seed("pursuits with records");
	damage_record<invisible_pursuit_globals>(four_cc("invi"), four_cc("#glo"),
		[](invisible_pursuit_globals *g)
		{
			g->pursuer_count = 40;
			g->waypoint_count = 0;
		});
	damage_record<suicide_globals>(four_cc("suic"), four_cc("#glo"),
		[](suicide_globals *g)
		{
			g->unit_count = 70;
			g->units[0].monster_index = 30000;
		});
	damage_record<surround_state>(four_cc("surr"), four_cc("#cst"), [](surround_state *s) { s->starting_count = -9; });
	damage_record<world_knot_globals>(four_cc("wokn"), four_cc("#glo"),
		[](world_knot_globals *g)
		{
			g->wave_container_count = 20;
			g->model_indices[0] = -4;
		});
	add_map_actions_fuzz_seed("pursuits with damaged records");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	start_game();
	play_map_actions_input(data, size, UPDATES_PER_INPUT);
	return 0;
}
