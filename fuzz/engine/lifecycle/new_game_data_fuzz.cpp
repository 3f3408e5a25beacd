// The new-game record as it arrives from a recording or a peer: big-endian
// bytes converted in place, checked, and only then used to fill the game
// data. A bad record is refused with an error; nothing may halt.
#include <cstring>

#include "engine/lifecycle/vorn.h"
#include "fuzz_support.h"

namespace
{
new_game_data big_endian_record(int16_t type, int16_t player_count, int16_t local_player_index)
{
	new_game_data record = {};
	set_default_new_game_data(&record.parameters, type, four_cc("mesh"));
	record.player_count = player_count;
	record.local_player_index = local_player_index;
	byte_swap_new_game_data(&record);
	return record;
}
}

void write_fuzz_seeds(void)
{
	const new_game_data editor = big_endian_record(_game_type_local_synchronized, 2, 0);
	const new_game_data network = big_endian_record(_game_type_network, 16, 15);
	const new_game_data playback = big_endian_record(_game_type_playback, 1, int16_t(NONE));
	add_fuzz_seed("editor", &editor, sizeof(editor));
	add_fuzz_seed("network", &network, sizeof(network));
	add_fuzz_seed("playback", &playback, sizeof(playback));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool initialized = false;
	if (!initialized)
	{
		initialize_game_data();
		initialized = true;
	}
	// A record arrives whole; a short one is padded as a truncated packet would be.
	new_game_data record = {};
	std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
	byte_swap_new_game_data(&record);
	clear_error();
	if (validate_new_game_data(&record))
	{
		initialize_game_data_for_new_game(&record);
		set_maximum_ticks_per_frame(int16_t(NONE));
		get_game_patch_level();
	}
	return 0;
}
