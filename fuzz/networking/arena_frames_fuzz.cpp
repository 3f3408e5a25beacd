// The arena service's bytes, as our arena client reads them: frames cut
// anywhere, lengths of any size, fields short or long. Whatever arrives, the
// reader takes only whole frames, every hook gets zero-ended texts within
// their limits and data inside the frame, and nothing halts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/platform_arena.h"

namespace
{
// Volatile, so the reads made in receive cannot be optimised away. The sum itself is not used.
volatile uint32_t touched = 0;

void check_text(const char *text)
{
	if (!text || std::strlen(text) > MAXIMUM_ARENA_TEXT_LENGTH) std::abort();
}

void game_start(const char *mode, const char *options, const char *a, const char *name, const char *b, const char *c)
{
	for (const char *text : {mode, options, a, name, b, c}) check_text(text);
}

void game_options(const char *options, const char *unused)
{
	check_text(options);
	check_text(unused);
}

void player_leaves(int32_t pid)
{
	if (pid < 0 || pid > 255) std::abort();
}

void player_enters(int32_t pid, int32_t is_self, const char *info, int32_t)
{
	if (pid < 0 || pid > 255 || (is_self != 0 && is_self != 1)) std::abort();
	check_text(info);
}

// A null pointer is accepted only with a length of zero. The length must stay strictly below the
// body's maximum, because the sender's number takes room in the body too.
void receive(int32_t from, const void *data, int32_t length)
{
	if (from < 0 || from > 255 || length < 0 || length >= MAXIMUM_ARENA_FRAME_BODY || (length && !data)) std::abort();
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	// Reading each byte lets the sanitizers notice data that reaches outside the delivered frame.
	for (int32_t i = 0; i < length; ++i) touched = touched + bytes[i];
}

void alert(int32_t, int32_t, const char *text)
{
	check_text(text);
}

void quiet(int32_t, const char *)
{
}

// Builds one frame with the arena frame writer, the head bytes first and the texts after them. The
// result is copied out because the buffer is local.
std::vector<uint8_t> frame(uint8_t kind, const std::vector<std::string> &texts, const std::vector<uint8_t> &head = {})
{
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, kind);
	for (uint8_t byte : head) put_arena_byte(&writer, byte);
	for (const std::string &text : texts) put_arena_text(&writer, text.c_str());
	size_t length = end_arena_frame(&writer);
	return std::vector<uint8_t>(buffer, buffer + length);
}
}

void write_fuzz_seeds(void)
{
	// This first byte is the cut position and not part of a frame. If 102 bytes followed it, 5
	// would give 5 * 102 / 255 = 2, a first delivery that stops after two bytes.
	std::vector<uint8_t> seed = {5};
	for (const std::vector<uint8_t> &part :
		{frame(_arena_game_start_frame, {"create", "name 'game'", "Ann"}), frame(_arena_game_options_frame, {"x 'y'"}),
			frame(_arena_player_enters_frame, {"name 'Ann'"}, {0, 1}), frame(_arena_player_leaves_frame, {}, {3}),
			frame(_arena_receive_frame, {}, {1, 0x00, 0x01, 0x00, 0x08, 0xFF, 0x00, 0x00, 0x00}),
			frame(_arena_alert_frame, {"lost"}, {0, 0, 0, 1, 0, 0, 0, 2})})
		seed.insert(seed.end(), part.begin(), part.end());
	add_fuzz_seed("every_frame", seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// At least one byte is needed for the cut. A value of 0 makes the first delivery empty and 255
	// makes the second empty, so cut stays between 1 and size.
	if (size < 1) return 0;
	tenArSetGameStartHook(game_start);
	tenArSetGameOptionsHook(game_options);
	tenArSetPlayerLeavesHook(player_leaves);
	tenArSetPlayerEntersHook(player_enters);
	tenArSetReceiveHook(receive);
	tenArSetAlertHook(alert);
	tenArSetDebugHook(quiet);
	// The first byte cuts the stream in two deliveries, as reads do.
	size_t cut = 1 + (size_t(data[0]) * (size - 1)) / 255;
	// The second delivery follows only if the first returned true. It starts at the exact byte
	// where the first stopped, so a frame may lie across both.
	if (arena_deliver_service_bytes(data + 1, cut - 1)) arena_deliver_service_bytes(data + cut, size - cut);
	// The reader keeps its stream state between calls. Without the reset, half a frame left by
	// this input would run into the next one.
	arena_reset_service_stream();
	return 0;
}
