// The scripted armies' state records as a map may hold them: the "scripted
// battle" map's melee group ('#glo', 16 bytes) and legion ('#glo', 384 bytes)
// get the input's bytes as their records after their first execution, and the
// script then runs for a number of passes with the game host's procedures;
// nothing halts, overflows or reads outside a record, whatever the counts,
// indices and points inside. Each input is the melee record followed by the
// legion record; a shorter input gives records of other lengths, which are
// rebuilt.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "fuzz_sample_game.h"
#include "procedure_fuzz_support.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/legion_action_proc.h"
#include "map_actions/procedures/melee_action_proc.h"
#include "sample_data.h"
#include "sample_map.h"

namespace
{
enum
{
	PASSES_PER_INPUT = 24
};
constexpr tag STATE_FIELD = four_cc("#glo");

struct stored_section
{
	int32_t count = 0, size = 0;
	std::vector<uint8_t> bytes;
};
stored_section battle_section;

void start_game(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	start_fuzz_game_host(enter_fuzz_sample_folder("scripted-armies-fuzz", build_sample_battle_map));
	uint8_t *block = build_map_actions_for_saving(&battle_section.count, &battle_section.size);
	if (!block) std::abort();
	battle_section.bytes.assign(block, block + battle_section.size);
	dispose_checked_pointer_here(block);
}

// The battle's script afresh, run once so that both records exist.
void restart_battle_script(void)
{
	if (!load_map_actions(battle_section.count, battle_section.size, battle_section.bytes.data(), true)) std::abort();
	initialize_map_action_engine_for_new_map();
	run_map_action_passes(0, 1);
}

std::vector<uint8_t> record_of(tag type, size_t size)
{
	std::vector<uint8_t> bytes(size);
	if (!get_map_action_string_parameter(
			find_action_of_type(type), STATE_FIELD, int32_t(size), reinterpret_cast<char *>(bytes.data())))
		std::abort();
	return bytes;
}

void add_records_seed(const char *name, const melee_state &melee, const legion_state &legion)
{
	std::vector<uint8_t> bytes(sizeof(melee) + sizeof(legion));
	std::memcpy(bytes.data(), &melee, sizeof(melee));
	std::memcpy(bytes.data() + sizeof(melee), &legion, sizeof(legion));
	add_fuzz_seed(name, bytes.data(), bytes.size());
}
} // namespace

void write_fuzz_seeds(void)
{
	start_game();
	restart_battle_script();
	run_map_action_passes(1, 4);
	melee_state melee;
	legion_state legion;
	std::memcpy(&melee, record_of(MELEE_ACTION_TYPE, sizeof(melee)).data(), sizeof(melee));
	std::memcpy(&legion, record_of(LEGION_ACTION_TYPE, sizeof(legion)).data(), sizeof(legion));
	add_records_seed("records after five passes", melee, legion);
	melee_state bad_melee = melee;
	bad_melee.last_decision = 40;
	bad_melee.formation_index = -7;
	legion_state bad_legion = legion;
	bad_legion.group_count = 9;
	bad_legion.groups[0].unit_container = 30000;
	bad_legion.groups[1].guarded_group = 5;
	add_records_seed("damaged counts and indices", bad_melee, bad_legion);
	bad_legion = legion;
	bad_legion.state = 7;
	bad_legion.current_point = {-40000000, 2000000000};
	bad_legion.groups[0].first_unit = 100000;
	bad_legion.groups[0].unit_count = -5;
	add_records_seed("damaged state and points", melee, bad_legion);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > sizeof(melee_state) + sizeof(legion_state) + 64) return 0;
	start_game();
	restart_battle_script();
	const size_t melee_size = size < sizeof(melee_state) ? size : sizeof(melee_state);
	const size_t legion_size = size - melee_size;
	if (!set_map_action_parameter(
			find_action_of_type(MELEE_ACTION_TYPE), STATE_FIELD, _parameter_string, int16_t(melee_size), data) ||
		!set_map_action_parameter(find_action_of_type(LEGION_ACTION_TYPE), STATE_FIELD, _parameter_string,
			int16_t(legion_size), data + melee_size))
		std::abort();
	run_map_action_passes(1, PASSES_PER_INPUT);
	clear_error();
	return 0;
}
