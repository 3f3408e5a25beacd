// The "game" preferences record as stored: whatever the bytes, a record the
// load takes has its difficulty in 0..4 and a count of reached entry points
// the array holds, so the entry point queries read nothing past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/shell/game_preferences.h"
#include "fuzz_support.h"

void write_fuzz_seeds(void)
{
	game_preferences record;
	set_game_preferences_to_defaults(&record);
	record.difficulty_level = 7;
	record.reached_entry_points[1] = four_cc("l2  ");
	record.reached_entry_point_count = 2;
	byte_swap_data("game", &record, sizeof(record), 1, game_preferences_bs_data);
	add_fuzz_seed("defaults_out_of_range", &record, sizeof(record));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	game_preferences record = {};
	std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
	byte_swap_data("game", &record, sizeof(record), 1, game_preferences_bs_data);
	if (!validate_game_preferences(&record)) return 0;
	if (record.difficulty_level < 0 || record.difficulty_level > MAXIMUM_DIFFICULTY_LEVEL) abort();
	if (record.reached_entry_point_count < 0 || record.reached_entry_point_count > MAXIMUM_REACHED_ENTRY_POINTS)
		abort();
	if (!(record.flags & _game_preference_static_menu_flag)) abort();
	volatile tag last = 0;
	for (int16_t i = 0; i < record.reached_entry_point_count; ++i) last = record.reached_entry_points[i];
	(void)last;
	return 0;
}
