// A 'reco' tag as players exchange them: whatever its bytes, the checks the
// playback makes (header, sizes and offsets against the tag, every block and
// every record through the checked command reader) either refuse it with a
// reason or pass a recording whose blocks all fit, and opening it for
// playback, which reads its header and initializers, refuses or opens it.
// Nothing may halt.
#include <cstdint>
#include <cstdlib>

#include "engine/data/game_data.h"
#include "fuzz_support.h"
#include "recording_seeds.h"
#include "sample_data.h"

namespace
{
const char *const FUZZ_RECORDING_NAME = "fuzz recording";
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> replay = make_seed_recording(false);
	add_fuzz_seed("replay", replay.data(), replay.size());
	std::vector<uint8_t> saved = make_seed_recording(true);
	add_fuzz_seed("saved game", saved.data(), saved.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size > 1 << 20) return 0;
	start_recording_fuzz_engine("recording-fuzz");
	clear_error();
	char why[128];
	bool whole = check_recording_bytes(bytes, int32_t(size), why);
	if (!whole && !why[0]) std::abort(); // a refusal always says why
	tag id = replace_fuzz_tag(RECORDING_TAG_GROUP, FUZZ_RECORDING_NAME, RECORDING_VERSION, bytes, int32_t(size));
	new_game_data record;
	bool opened = open_replay_for_playback(id, &record);
	// A recording that passes every check opens.
	if (whole && !opened) std::abort();
	if (opened)
	{
		if (record.parameters.type != _game_type_playback) std::abort();
		advance_recording_state();
		advance_recording_state();
	}
	if (get_recording_state() != _state_uninitialized) std::abort();
	return 0;
}
