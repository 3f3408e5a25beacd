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
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "fuzz_sample_game.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/invisible_action_proc.h"
#include "map_actions/procedures/suicide_action_proc.h"
#include "map_actions/procedures/surround_action_proc.h"
#include "map_actions/procedures/world_knot_action_proc.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	UPDATES_PER_INPUT = 120
};

tag enter_pursuits_folder(void)
{
	std::string folder = (std::filesystem::temp_directory_path() / "unit-procedures-fuzz-XXXXXX").string();
	if (!mkdtemp(folder.data())) std::abort();
	std::filesystem::current_path(folder);
	initialize_tag_files();
	tag map = build_sample_application_folder() ? build_sample_map() : tag(NONE);
	if (map != tag(NONE)) map = build_sample_pursuits_map();
	tag_files_close();
	if (map == tag(NONE)) std::abort();
	return map;
}

void start_game(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	start_fuzz_game_host(enter_pursuits_folder());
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
	if (size < 2 || size > PARAMETER_BUFFER_SIZE + 64 * 64) return 0;
	start_game();
	int32_t count = int16_t(data[0] << 8 | data[1]);
	if (load_map_actions(count, int32_t(size - 2), data + 2, true)) run_script(0, UPDATES_PER_INPUT);
	clear_error();
	return 0;
}
