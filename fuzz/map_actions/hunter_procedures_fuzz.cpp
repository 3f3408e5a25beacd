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
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "fuzz_sample_game.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/assassin_action_proc.h"
#include "map_actions/procedures/follow_action_proc.h"
#include "map_actions/procedures/harass_action_proc.h"
#include "map_actions/procedures/meander_action_proc.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	UPDATES_PER_INPUT = 120
};

tag enter_hunters_folder(void)
{
	std::string folder = (std::filesystem::temp_directory_path() / "hunter-procedures-fuzz-XXXXXX").string();
	if (!mkdtemp(folder.data())) std::abort();
	std::filesystem::current_path(folder);
	initialize_tag_files();
	tag map = build_sample_application_folder() ? build_sample_map() : tag(NONE);
	if (map != tag(NONE)) map = build_sample_hunters_map();
	tag_files_close();
	if (map == tag(NONE)) std::abort();
	return map;
}

void start_game(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	start_fuzz_game_host(enter_hunters_folder());
}

void run_script(int32_t first_pass, int32_t passes)
{
	initialize_map_action_engine_for_new_map();
	game_data *game = get_game_data();
	game->winning_team_index = int16_t(NONE);
	for (int32_t pass = first_pass; pass < first_pass + passes; ++pass)
	{
		game->game_time = pass * MAP_ACTION_UPDATE_PERIOD;
		update_map_actions();
	}
}

int16_t find_action_of_type(tag type)
{
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (get_map_action_if_used(index) && get_map_action_type(index) == type) return index;
	std::abort();
}

// Every action starts at once, so that each record is read on the first pass.
void start_every_action(void)
{
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (map_action *action = get_map_action_if_used(index))
			action->flags |= _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
}

template <typename record> void damage_record(tag type, tag field_name, void (*damage)(record *))
{
	int16_t index = find_action_of_type(type);
	char bytes[sizeof(record)];
	record state;
	if (!get_map_action_string_parameter(index, field_name, int32_t(sizeof(bytes)), bytes)) std::abort();
	std::memcpy(&state, bytes, sizeof(state));
	damage(&state);
	set_map_action_parameter(index, field_name, _parameter_string, int16_t(sizeof(state)), &state);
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
	if (size < 2 || size > PARAMETER_BUFFER_SIZE + 64 * 64) return 0;
	start_game();
	int32_t count = int16_t(data[0] << 8 | data[1]);
	if (load_map_actions(count, int32_t(size - 2), data + 2, true)) run_script(0, UPDATES_PER_INPUT);
	clear_error();
	return 0;
}
