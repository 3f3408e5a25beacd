// Unit-adjustment records from peers: whatever counts a team's trade names,
// the trade is refused unchanged or remakes the team's units within the
// counts and points its markers allow; nothing halts or reads past the list.
// The game is the sample map with both unit kinds tradable on team 0. Each
// input is the sending player (one byte) and then the counts, big-endian i16.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/data/game_data.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/markers.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/units/unit_definitions.h"
#include "fuzz_sample_game.h"
#include "game_host.h"
#include "sample_data.h"
#include "sample_map.h"

namespace
{
enum
{
	MAXIMUM_FUZZED_COUNTS = 40
};

void start_game(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	tag map = enter_fuzz_sample_folder("unit-trading-fuzz");
	// Its answer is that of leaving the map it never opened.
	initialize_vorn();
	install_unit_marker_procedures();
	static new_game_data new_game;
	fill_game_host_new_game_data(&new_game, map);
	if (!initialize_vorn_for_new_map(&new_game)) std::abort();
	for (int16_t palette = 0; palette < 2; ++palette)
	{
		marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, palette);
		if (!entry || entry->definition_index == NONE) std::abort();
		entry->team_index = 0;
		entry->flags |= _unit_palette_tradable_flag;
		get_monster_definition(get_unit_definition(entry->definition_index)->monster_definition_index)->value_412 =
			int16_t(3 - palette);
	}
	get_game_data()->option_flags |= _game_option_unit_trading_flag;
	get_game_data()->game_phase = _game_phase_placement;
}
}

void write_fuzz_seeds(void)
{
	const uint8_t fair[] = {0, 0, 4, 0, 1};
	add_fuzz_seed("captain trades", fair, sizeof(fair));
	const uint8_t greedy[] = {0, 0, 4, 0, 3};
	add_fuzz_seed("too dear", greedy, sizeof(greedy));
	const uint8_t stranger[] = {1, 0, 0, 0, 3};
	add_fuzz_seed("not the captain", stranger, sizeof(stranger));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size < 1) return 0;
	start_game();
	int16_t count = int16_t(std::min<size_t>((size - 1) / 2, MAXIMUM_FUZZED_COUNTS));
	int16_t values[MAXIMUM_FUZZED_COUNTS];
	for (int16_t i = 0; i < count; ++i) values[i] = int16_t(uint16_t(bytes[1 + 2 * i] << 8 | bytes[2 + 2 * i]));

	command_buffer buffer;
	command_cursor cursor;
	int16_t flags = 0;
	begin_command_encoding(&cursor, &buffer, _unit_adjustment_command);
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	encode_command_array(&cursor, count, 2, values, identifier_bs_data);
	buffer.header()->player_index = bytes[0];
	execute_command(buffer.header(), PLAYER_COMMAND_ISSUER);

	// The team never holds more units than its markers.
	int16_t units = 0;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (get_monster_data_if_used(i)) ++units;
	if (units > 7) std::abort();
	clear_error();
	return 0;
}
