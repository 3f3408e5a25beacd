// A map's script run: whatever action section a map holds (types, lists,
// deactivation modes, trigger times and the procedures' state records), the
// loader refuses it or the engine runs it for a few hundred updates with the
// game host's procedure table, on the sample map with its units, and nothing
// halts, recurses without end or reads outside a record. Each input is a
// two-byte big-endian action count followed by the section.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/vorn.h"
#include "engine/simulation/units/monsters.h"
#include "fuzz_sample_game.h"
#include "game_host.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/game_action_procedures.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	UPDATES_PER_INPUT = 200
};

void start_game(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	start_fuzz_game_host(enter_fuzz_sample_folder("map-action-engine-fuzz"));
}

int16_t first_unit_identifier(int16_t skip)
{
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			if (skip-- == 0) return unit->identifier;
	return int16_t(NONE);
}

int16_t add_seed_action(tag type, int16_t mode, uint32_t flags)
{
	int16_t index = new_map_action(int16_t(NONE));
	if (index == NONE) std::abort();
	set_map_action_type(index, type);
	get_map_action(index)->deactivation_mode = mode;
	get_map_action(index)->flags = flags;
	return index;
}

void set_seed_list(int16_t index, tag field, std::vector<int16_t> actions)
{
	for (int16_t &action : actions) action = get_map_action_identifier(action);
	set_map_action_parameter(index, field, _parameter_action_identifier, int16_t(actions.size()), actions.data());
}

void run_script(void)
{
	initialize_map_action_engine_for_new_map();
	game_data *game = get_game_data();
	for (int32_t pass = 0; pass < UPDATES_PER_INPUT; ++pass)
	{
		game->game_time = pass * MAP_ACTION_UPDATE_PERIOD;
		update_map_actions();
		// A procedure's record read back at a size it was not written with.
		for (int16_t index = 0; index < get_map_action_count(); index += 7)
		{
			uint8_t record[24];
			if (get_map_action_if_used(index))
				get_map_action_state_record(index, four_cc("#glo"), sizeof(record), record);
		}
	}
}
} // namespace

void write_fuzz_seeds(void)
{
	start_game();
	static const uint8_t no_actions = 0;
	const uint32_t eager = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
	// The ambient procedures on the map's units.
	if (!load_map_actions(0, 0, &no_actions, true)) std::abort();
	for (tag type : {CHICKEN_ACTION_TYPE, DEER_ACTION_TYPE, PEASANT_ACTION_TYPE, SOARING_ACTION_TYPE})
	{
		int16_t action = add_seed_action(type, _deactivate_on_successful_execution, eager);
		int16_t subjects[] = {first_unit_identifier(0), first_unit_identifier(1)};
		set_map_action_parameter(action, four_cc("subj"), _parameter_monster_identifier, 2, subjects);
	}
	add_map_actions_fuzz_seed("ambient life");
	// Lists that chain, cycle and trigger one another, with state records.
	if (!load_map_actions(0, 0, &no_actions, true)) std::abort();
	int16_t a = add_seed_action(four_cc("wait"), _deactivate_on_execution, eager);
	int16_t b = add_seed_action(CHICKEN_ACTION_TYPE, _deactivate_never, 0);
	int16_t c = add_seed_action(four_cc("grou"), _deactivate_on_failed_execution, eager);
	set_map_action_trigger_time(b, 40, 90);
	set_seed_list(a, four_cc("trsi"), {b, c, a});
	set_seed_list(b, four_cc("acoa"), {a, c});
	set_seed_list(c, four_cc("acof"), {a, b});
	set_seed_list(c, four_cc("inhi"), {b});
	set_seed_list(a, four_cc("deod"), {c});
	uint8_t record[12] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
	set_map_action_parameter(c, four_cc("#glo"), _parameter_string, sizeof(record), record);
	add_map_actions_fuzz_seed("lists");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 || size > PARAMETER_BUFFER_SIZE + 64 * 64) return 0;
	start_game();
	int32_t count = int16_t(data[0] << 8 | data[1]);
	if (load_map_actions(count, int32_t(size - 2), data + 2, true)) run_script();
	clear_error();
	return 0;
}
