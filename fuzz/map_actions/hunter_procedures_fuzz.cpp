// The script's hunting and escorting procedures on whatever a map's action
// section holds: the assassin, attack, harass, rout, follow, meander and lead
// actions of the "scripted hunters" map (beside its pursuit, suicide, surround,
// test, modification and gate actions) with any parameters and any state
// records ('#glo' of the assassin, the skirmishers and the wanderers, '!glb'
// of the followers, the leader's '#' values), run by the engine for a few
// hundred updates with the game host's procedures; nothing halts, overflows or
// reads outside a record. Each input is a two-byte big-endian action count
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
#include "map_actions/procedures/assassin_action_proc.h"
#include "map_actions/procedures/follow_action_proc.h"
#include "map_actions/procedures/harass_action_proc.h"
#include "map_actions/procedures/meander_action_proc.h"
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
	start_procedure_fuzz_game("hunter-procedures-fuzz", build_sample_hunters_map);
}
} // namespace

void write_fuzz_seeds(void)
{
	start_game();
	add_map_actions_fuzz_seed("hunters map");
	// The script part-way, its records written, and those records damaged.
	run_script(0, 3);
	start_every_action();
	add_map_actions_fuzz_seed("hunters with records");
	damage_record<assassin_globals>(four_cc("assa"), four_cc("#glo"),
		[](assassin_globals *g)
		{
			g->unit_count = 12;
			g->units[0].monster_index = 30000;
		});
	damage_record<meander_globals>(four_cc("mean"), four_cc("#glo"),
		[](meander_globals *g)
		{
			g->waypoint_count = 0;
			g->units[0].countdown = -1000;
		});
	damage_record<harass_globals>(four_cc("hara"), four_cc("#glo"),
		[](harass_globals *g)
		{
			g->units[0].state = 9;
			g->unit_count = 70;
		});
	damage_record<follow_globals>(four_cc("foll"), four_cc("!glb"), [](follow_globals *g) { g->flags = -1; });
	int16_t lead = find_action_of_type(four_cc("lead"));
	const int32_t far_index = 3000, no_mode = 7;
	set_map_action_parameter(lead, four_cc("#way"), _parameter_integer, 1, &far_index);
	set_map_action_parameter(lead, four_cc("#stt"), _parameter_integer, 1, &no_mode);
	add_map_actions_fuzz_seed("hunters with damaged records");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	start_game();
	play_map_actions_input(data, size, UPDATES_PER_INPUT);
	return 0;
}
