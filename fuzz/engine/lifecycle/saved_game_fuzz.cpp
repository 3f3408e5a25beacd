// A 'save' tag: whatever its bytes, reading its snapshot (as the saved-game
// picture control does) and reading it as a saved game to restore either
// refuses it with the error reported or yields a snapshot whose size is the
// one its block holds. Nothing may halt.
#include <cstdint>
#include <cstdlib>

#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "fuzz_support.h"
#include "recording_seeds.h"
#include "sample_data.h"

namespace
{
const char *const FUZZ_SAVED_GAME_NAME = "fuzz saved game";
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> saved = make_seed_recording(true);
	add_fuzz_seed("saved game", saved.data(), saved.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size > 1 << 20) return 0;
	start_recording_fuzz_engine("saved-game-fuzz");
	clear_error();
	tag id = replace_fuzz_tag(SAVED_GAME_TAG_GROUP, FUZZ_SAVED_GAME_NAME, RECORDING_VERSION, bytes, int32_t(size));
	tag_index index = tag_file_find(SAVED_GAME_TAG_GROUP, id);
	int16_t width = -1, height = -1, encoding = 0;
	uint16_t *pixels = read_saved_game_snapshot(index, &width, &height, &encoding);
	if (pixels)
	{
		if (width <= 0 || height <= 0 ||
			RECORDING_HEADER_SIZE + SAVED_GAME_HEADER_SIZE + width * height * 2 > int64_t(size))
			std::abort();
		dispose_checked_pointer_here(pixels);
	}
	else if (width != 0 || height != 0)
		std::abort();
	new_game_data record;
	saved_game_state state;
	if (read_saved_game(index, &record, &state))
	{
		if (state.console_history_count < 0 || state.console_history_count > NUMBER_OF_CONSOLE_HISTORY_LINES)
			std::abort();
		advance_recording_state();
		advance_recording_state();
	}
	if (get_recording_state() != _state_uninitialized) std::abort();
	forget_last_saved_game();
	return 0;
}
