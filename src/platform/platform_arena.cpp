/*
 * Talks to the arena service over one TCP connection whose bytes are cut into length-prefixed
 * frames. Incoming bytes gather in the stream buffer of arena_globals, are split into frames, and
 * each known kind is read field by field and passed to the hook installed for it. Outgoing calls
 * build a frame in a local buffer and send it whole. Hooks run inside the caller's own call: from
 * tenArIdleArena, from arena_deliver_service_bytes, or from a send that finds the connection lost.
 * A game sets its hooks, calls tenArInitArena, then idles regularly until tenArStopArena; hooks
 * outlive both calls.
 */
#include "platform/platform_arena.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform_process.h"

namespace
{
enum
{
	ARENA_CONNECT_MILLISECONDS = 5000,
	// A send that cannot go out for this long has lost the service.
	ARENA_SEND_MILLISECONDS = 5000,
	// Room for two of the largest frames. What is left after a run is less than one whole frame,
	// so a read has space for at least one more and is never asked for zero bytes, which would
	// look like a closed connection.
	ARENA_STREAM_BUFFER_SIZE = 2 * (ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY),
	ARENA_DEBUG_TEXT_SIZE = 512
};

// The one state all calls share. It has no lock, so the calls and their hooks belong on one
// thread.
struct arena_globals_data
{
	arena_game_start_procedure game_start;
	arena_game_options_procedure game_options;
	arena_player_leaves_procedure player_leaves;
	arena_player_enters_procedure player_enters;
	arena_receive_procedure receive;
	arena_alert_procedure alert;
	arena_debug_procedure debug;
	arena_setup_program_finder setup_finder;
	// Below zero when there is no connection; zero is a valid descriptor, hence the -1 it starts
	// with.
	int socket;
	// Set while tenArIdleArena runs, so that a hook calling it again returns at once instead of
	// moving the stream under the frame being handled.
	bool idling;
	// This program's arena player, once the service said so; told it left
	// when the connection ends.
	int32_t own_player;
	// Why the last connection ended, or 0. It lets later calls tell a lost connection from one
	// never made, and lasts until the next init or stop.
	int32_t lost_error;
	// Bytes waiting in stream. Closing sets it to 0, which is also how run_service_frames notices
	// that a hook closed the connection.
	size_t stream_length;
	uint8_t stream[ARENA_STREAM_BUFFER_SIZE];
	// The texts of one frame; the hooks get them zero-ended.
	char texts[3][MAXIMUM_ARENA_TEXT_LENGTH + 1];
};
arena_globals_data arena_globals = {
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, false, ARENA_NO_PLAYER, 0, 0, {}, {}};

void raise_alert(int32_t type, int32_t code, const char *text)
{
	if (arena_globals.alert)
		arena_globals.alert(type, code, text);
	else
		tenArDebugPrint("arena alert %d (%d): %s", int(type), int(code), text);
}

// "a.b.c.d:port", nothing more.
bool parse_service_address(const char *text, uint32_t *address, uint16_t *port)
{
	unsigned a = 0, b = 0, c = 0, d = 0, number = 0;
	char end = 0;
	if (!text || std::sscanf(text, "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &number, &end) != 5 || a > 255 || b > 255 ||
		c > 255 || d > 255 || number < 1 || number > 65535)
		return false;
	*address = (a << 24) | (b << 16) | (c << 8) | d;
	*port = uint16_t(number);
	return true;
}

bool parse_ticket(const char *text, int32_t *ticket)
{
	if (!text || !*text) return false;
	char *end = nullptr;
	// The whole text must be a number: "12a" stops at the a and is refused. A value too large for
	// a long comes back clamped and fails the upper bound.
	long value = std::strtol(text, &end, 10);
	if (*end || value < 0 || value >= ARENA_HOST_PLAYER) return false;
	*ticket = int32_t(value);
	return true;
}

// Returns a connected socket, or -1 with nothing left open. The socket stays non-blocking, which
// tenArIdleArena needs to stop reading once no data waits.
int connect_to_service(uint32_t address, uint16_t port)
{
	int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0) return -1;
	sockaddr_in to = {};
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = htonl(address);
	to.sin_port = htons(port);
	// A non-blocking connect normally reports EINPROGRESS; the outcome is known only after the
	// wait below.
	if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) != 0 && errno != EINPROGRESS)
	{
		::close(fd);
		return -1;
	}
	// The socket turns writable on failure as well as on success, so SO_ERROR has to be read to
	// tell them apart.
	pollfd wait = {fd, POLLOUT, 0};
	int error = 0;
	socklen_t size = sizeof(error);
	if (::poll(&wait, 1, ARENA_CONNECT_MILLISECONDS) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
		error != 0)
	{
		::close(fd);
		return -1;
	}
	int on = 1;
	// Sends small frames at once instead of holding them back to be joined with later ones.
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
	return fd;
}

// Also throws away a half-received frame, so its bytes cannot be joined to those of the next
// connection. May be called with no connection open.
void close_service_connection(void)
{
	if (arena_globals.socket >= 0) ::close(arena_globals.socket);
	arena_globals.socket = -1;
	arena_globals.stream_length = 0;
}

// The connection is gone: this program is out of the game, as the hooks
// hear it.
void lose_service_connection(const char *why)
{
	// Closing and noting the error come before the hooks, so a hook that tries to send gets the
	// lost error and does not come back here.
	close_service_connection();
	arena_globals.lost_error = _arena_connection_lost_error;
	raise_alert(_arena_alert_connection, _arena_connection_lost_error, why);
	// Read after the alert, since an alert hook that calls tenArStopArena clears it and then no
	// leave is reported. It is cleared before the leave hook so the same departure is not told
	// twice.
	int32_t own = arena_globals.own_player;
	arena_globals.own_player = ARENA_NO_PLAYER;
	if (own != ARENA_NO_PLAYER && arena_globals.player_leaves) arena_globals.player_leaves(own);
}

// Sends the whole frame or gives up the connection, because a frame cut short would make the
// service misread what follows. Giving up runs the alert and leave hooks before this returns.
int32_t send_frame(const uint8_t *bytes, size_t length)
{
	if (arena_globals.socket < 0)
		return arena_globals.lost_error ? arena_globals.lost_error : int32_t(_arena_not_initialized_error);
	size_t sent = 0;
	while (sent < length)
	{
		// MSG_NOSIGNAL turns a closed peer into an error return; without it the signal could end
		// the program.
		ssize_t count = ::send(arena_globals.socket, bytes + sent, length - sent, MSG_NOSIGNAL);
		if (count > 0)
		{
			sent += size_t(count);
			continue;
		}
		if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
		{
			// The time limit covers one stall, not the whole frame: each part that goes out starts
			// it afresh.
			pollfd wait = {arena_globals.socket, POLLOUT, 0};
			if (::poll(&wait, 1, ARENA_SEND_MILLISECONDS) == 1) continue;
		}
		lose_service_connection("the arena stopped taking data");
		return _arena_connection_lost_error;
	}
	return _arena_no_error;
}

int32_t send_text_frame(uint8_t kind, const char *text)
{
	// A null text gets the same error as one that is too long.
	if (!text || std::strlen(text) > MAXIMUM_ARENA_TEXT_LENGTH) return _arena_too_long_error;
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, kind);
	put_arena_text(&writer, text);
	size_t length = end_arena_frame(&writer);
	return length ? send_frame(buffer, length) : int32_t(_arena_too_long_error);
}

int32_t send_data_frame(uint8_t kind, int32_t pid, const void *data, int32_t length)
{
	if (length < 0 || length > MAXIMUM_ARENA_DATA_LENGTH || (length && !data)) return _arena_too_long_error;
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, kind);
	// A broadcast has no addressee, so its pid is left out of the frame.
	if (kind == _arena_send_frame) put_arena_byte(&writer, uint8_t(pid));
	put_arena_bytes(&writer, data, size_t(length));
	size_t size = end_arena_frame(&writer);
	return size ? send_frame(buffer, size) : int32_t(_arena_too_long_error);
}

// One frame from the service. A frame whose fields do not read is dropped;
// the stream goes on.
void handle_service_frame(const arena_frame *frame)
{
	arena_field_reader reader;
	begin_arena_fields(&reader, frame);
	// Shared by all frames: a hook that wants to keep a text must copy it, as the next frame
	// writes over it.
	char(&texts)[3][MAXIMUM_ARENA_TEXT_LENGTH + 1] = arena_globals.texts;
	switch (frame->kind)
	{
	case _arena_game_start_frame:
		get_arena_text(&reader, texts[0], sizeof(texts[0]));
		get_arena_text(&reader, texts[1], sizeof(texts[1]));
		get_arena_text(&reader, texts[2], sizeof(texts[2]));
		// One check covers all three reads, because a failed reader stays failed.
		if (!reader.failed && arena_globals.game_start)
			arena_globals.game_start(texts[0], texts[1], "", texts[2], "", "");
		break;
	case _arena_game_options_frame:
		get_arena_text(&reader, texts[0], sizeof(texts[0]));
		if (!reader.failed && arena_globals.game_options) arena_globals.game_options(texts[0], "");
		break;
	case _arena_player_enters_frame:
	{
		int32_t pid = get_arena_byte(&reader);
		int32_t is_self = get_arena_byte(&reader) != 0;
		get_arena_text(&reader, texts[0], sizeof(texts[0]));
		if (reader.failed) break;
		// Remembered even with no hook installed, so that a lost connection can later report this
		// player as gone.
		if (is_self) arena_globals.own_player = pid;
		if (arena_globals.player_enters) arena_globals.player_enters(pid, is_self, texts[0], 0);
		break;
	}
	case _arena_player_leaves_frame:
	{
		int32_t pid = get_arena_byte(&reader);
		if (reader.failed) break;
		// Forgotten once the service reports the departure, so a later loss of connection does not
		// report it again.
		if (pid == arena_globals.own_player) arena_globals.own_player = ARENA_NO_PLAYER;
		if (arena_globals.player_leaves) arena_globals.player_leaves(pid);
		break;
	}
	case _arena_receive_frame:
	{
		int32_t from = get_arena_byte(&reader);
		int32_t length = 0;
		// The data points into the stream buffer itself and holds only until the hook returns.
		const uint8_t *data = get_arena_rest(&reader, &length);
		if (!reader.failed && arena_globals.receive) arena_globals.receive(from, data, length);
		break;
	}
	case _arena_alert_frame:
	{
		int32_t type = get_arena_long(&reader);
		int32_t code = get_arena_long(&reader);
		get_arena_text(&reader, texts[0], sizeof(texts[0]));
		if (!reader.failed) raise_alert(type, code, texts[0]);
		break;
	}
	default: tenArDebugPrint("arena frame of unknown kind %d (dropped)", int(frame->kind)); return;
	}
	if (reader.failed) tenArDebugPrint("arena frame of kind %d too short (dropped)", int(frame->kind));
}

// Runs every whole frame the stream holds; false when it is corrupt.
bool run_service_frames(void)
{
	// Moves start over the handled frames and shifts the remainder to the front once at the end,
	// instead of after each frame.
	size_t start = 0;
	bool corrupt = false;
	while (start < arena_globals.stream_length)
	{
		arena_frame frame;
		size_t consumed = 0;
		int status =
			arena_read_frame(arena_globals.stream + start, arena_globals.stream_length - start, &frame, &consumed);
		if (status == _arena_frame_incomplete) break;
		if (status == _arena_frame_corrupt)
		{
			corrupt = true;
			break;
		}
		// The frame's bytes stay where they are while its hook runs.
		handle_service_frame(&frame);
		// Done after the hook, which may have reset the stream; the check below then leaves
		// without touching the old offsets.
		start += consumed;
		// A hook may have stopped the arena.
		if (arena_globals.stream_length == 0) return true;
	}
	if (corrupt)
	{
		// With a bad length there is no telling where the next frame begins, so everything
		// buffered is dropped.
		arena_globals.stream_length = 0;
		return false;
	}
	std::memmove(arena_globals.stream, arena_globals.stream + start, arena_globals.stream_length - start);
	arena_globals.stream_length -= start;
	return true;
}
}

// Takes one frame off the front of the bytes without copying: its fields point into them. The
// big-endian length counts the kind byte, so 00 00 00 03 means a kind and two bytes of fields. The
// outputs are set only when a frame is ready.
int arena_read_frame(const uint8_t *bytes, size_t available, arena_frame *frame, size_t *consumed)
{
	if (available < ARENA_FRAME_HEADER_SIZE) return _arena_frame_incomplete;
	uint32_t body = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
	// Checked before asking whether the body has arrived, as an oversized one might never fit the
	// buffer and would be waited for without end.
	if (body == 0 || body > MAXIMUM_ARENA_FRAME_BODY) return _arena_frame_corrupt;
	if (available - ARENA_FRAME_HEADER_SIZE < body) return _arena_frame_incomplete;
	frame->kind = bytes[ARENA_FRAME_HEADER_SIZE];
	frame->fields = bytes + ARENA_FRAME_HEADER_SIZE + 1;
	frame->length = int32_t(body - 1);
	*consumed = ARENA_FRAME_HEADER_SIZE + body;
	return _arena_frame_ready;
}

// Leaves the header blank for end_arena_frame, which knows the length. The buffer must hold a
// header and the largest body, since the puts check against that size and not the real one.
void begin_arena_frame(arena_frame_writer *writer, uint8_t *buffer, uint8_t kind)
{
	writer->buffer = buffer;
	writer->length = ARENA_FRAME_HEADER_SIZE;
	writer->failed = false;
	put_arena_byte(writer, kind);
}

void put_arena_bytes(arena_frame_writer *writer, const void *data, size_t length)
{
	// The written length never passes the full size, so the subtraction cannot wrap. A failure
	// sticks: later puts do nothing and end_arena_frame returns 0, which lets callers check once.
	if (writer->failed || length > ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY - writer->length)
	{
		writer->failed = true;
		return;
	}
	if (length) std::memcpy(writer->buffer + writer->length, data, length);
	writer->length += length;
}

void put_arena_byte(arena_frame_writer *writer, uint8_t value)
{
	put_arena_bytes(writer, &value, 1);
}

void put_arena_long(arena_frame_writer *writer, int32_t value)
{
	// High byte first, through unsigned so the shifts are well defined for negatives: -2 goes out
	// as FF FF FF FE.
	uint32_t bits = uint32_t(value);
	const uint8_t bytes[4] = {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
	put_arena_bytes(writer, bytes, sizeof(bytes));
}

void put_arena_text(arena_frame_writer *writer, const char *text)
{
	size_t length = std::strlen(text);
	if (length > 0xFFFF)
	{
		writer->failed = true;
		return;
	}
	// A two-byte length, high byte first, goes ahead of the text and no ending zero follows: 300
	// characters start with 01 2C.
	const uint8_t bytes[2] = {uint8_t(length >> 8), uint8_t(length)};
	put_arena_bytes(writer, bytes, sizeof(bytes));
	put_arena_bytes(writer, text, length);
}

size_t end_arena_frame(arena_frame_writer *writer)
{
	if (writer->failed) return 0;
	// The header is left out of the count and the kind is not, matching what arena_read_frame
	// expects.
	uint32_t body = uint32_t(writer->length - ARENA_FRAME_HEADER_SIZE);
	writer->buffer[0] = uint8_t(body >> 24);
	writer->buffer[1] = uint8_t(body >> 16);
	writer->buffer[2] = uint8_t(body >> 8);
	writer->buffer[3] = uint8_t(body);
	return writer->length;
}

void begin_arena_fields(arena_field_reader *reader, const arena_frame *frame)
{
	reader->fields = frame->fields;
	reader->length = frame->length;
	reader->offset = 0;
	reader->failed = false;
}

namespace
{
// All reads of fields come through here. A read past the end returns null, moves nothing and marks
// the reader failed for good.
const uint8_t *take_arena_bytes(arena_field_reader *reader, int32_t count)
{
	if (reader->failed || count < 0 || count > reader->length - reader->offset)
	{
		reader->failed = true;
		return nullptr;
	}
	const uint8_t *bytes = reader->fields + reader->offset;
	reader->offset += count;
	return bytes;
}
}

uint8_t get_arena_byte(arena_field_reader *reader)
{
	// A failed read gives 0, the same as a real zero byte; reader->failed tells the two apart.
	const uint8_t *bytes = take_arena_bytes(reader, 1);
	return bytes ? bytes[0] : 0;
}

int32_t get_arena_long(arena_field_reader *reader)
{
	const uint8_t *bytes = take_arena_bytes(reader, 4);
	if (!bytes) return 0;
	return int32_t((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3]);
}

void get_arena_text(arena_field_reader *reader, char *text, size_t size)
{
	// Set first so the text is zero-ended on failure too. The size must be at least 1.
	text[0] = 0;
	const uint8_t *prefix = take_arena_bytes(reader, 2);
	if (!prefix) return;
	int32_t length = (int32_t(prefix[0]) << 8) | prefix[1];
	const uint8_t *bytes = take_arena_bytes(reader, length);
	if (!bytes) return;
	// A text too long for the buffer is cut, but all its bytes have been taken, so the next field
	// still starts in the right place. With a size of 4, "castle" is kept as "cas".
	size_t kept = std::min(size_t(length), size - 1);
	std::memcpy(text, bytes, kept);
	text[kept] = 0;
	// A zero inside the text would end it early for the hook: the text ends
	// there, as the hook sees it anyway.
}

// With nothing left this gives a length of 0 and a pointer that is not null; null comes only from
// a failed reader.
const uint8_t *get_arena_rest(arena_field_reader *reader, int32_t *length)
{
	*length = reader->failed ? 0 : reader->length - reader->offset;
	return take_arena_bytes(reader, *length);
}

// Each hook setter puts its hook in place of the one before (null takes it
// away) and never fails.
#define DEFINE_ARENA_HOOK_SETTER(name, procedure, field) \
	int32_t name(procedure hook) \
	{ \
		arena_globals.field = hook; \
		return _arena_no_error; \
	}

DEFINE_ARENA_HOOK_SETTER(tenArSetGameStartHook, arena_game_start_procedure, game_start)
DEFINE_ARENA_HOOK_SETTER(tenArSetGameOptionsHook, arena_game_options_procedure, game_options)
DEFINE_ARENA_HOOK_SETTER(tenArSetPlayerLeavesHook, arena_player_leaves_procedure, player_leaves)
DEFINE_ARENA_HOOK_SETTER(tenArSetPlayerEntersHook, arena_player_enters_procedure, player_enters)
DEFINE_ARENA_HOOK_SETTER(tenArSetReceiveHook, arena_receive_procedure, receive)
DEFINE_ARENA_HOOK_SETTER(tenArSetAlertHook, arena_alert_procedure, alert)

#undef DEFINE_ARENA_HOOK_SETTER

bool arena_game_was_launched(void)
{
	const char *service = std::getenv(ARENA_SERVICE_VARIABLE);
	return service && *service;
}

// The address and ticket come from the environment and are checked before the old connection is
// closed, so a refused call leaves that one running. The hello frame with ticket and name is the
// first thing sent.
int32_t tenArInitArena(const char *service_name)
{
	if (!service_name || std::strlen(service_name) > MAXIMUM_ARENA_SERVICE_NAME_LENGTH)
		return _arena_name_too_long_error;
	uint32_t address = 0;
	uint16_t port = 0;
	int32_t ticket = 0;
	if (!parse_service_address(std::getenv(ARENA_SERVICE_VARIABLE), &address, &port) ||
		!parse_ticket(std::getenv(ARENA_TICKET_VARIABLE), &ticket))
		return _arena_not_launched_error;
	close_service_connection();
	arena_globals.lost_error = 0;
	arena_globals.own_player = ARENA_NO_PLAYER;
	arena_globals.socket = connect_to_service(address, port);
	if (arena_globals.socket < 0) return _arena_connect_error;
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, _arena_hello_frame);
	put_arena_byte(&writer, uint8_t(ticket));
	put_arena_text(&writer, service_name);
	return send_frame(buffer, end_arena_frame(&writer));
}

void tenArSetTimerResolution(int32_t)
{
}

void tenArReleaseTimerResolution(int32_t)
{
}

void tenArSetDebugOptions(uint32_t)
{
}

// Null sends the text back to standard error.
void tenArSetDebugHook(arena_debug_procedure hook)
{
	arena_globals.debug = hook;
}

void tenArDebugPrint(const char *format, ...)
{
	// Longer texts are cut to 511 characters. The hook gets the text without the line end that
	// standard error is given.
	char text[ARENA_DEBUG_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(text, sizeof(text), format, arguments);
	va_end(arguments);
	if (arena_globals.debug)
		arena_globals.debug(1, text);
	else
		std::fprintf(stderr, "%s\n", text);
}

int32_t tenArRegisterGame(const char *options)
{
	return send_text_frame(_arena_register_game_frame, options);
}

int32_t tenArRegisterPlayer(const char *info)
{
	return send_text_frame(_arena_register_player_frame, info);
}

// Reads until no data waits, running the hooks as frames complete. The call that finds the
// connection lost returns the error; later ones return 0, so a game that idles in a loop hears of
// it once.
int32_t tenArIdleArena(void)
{
	if (arena_globals.socket < 0) return arena_globals.lost_error ? 0 : int32_t(_arena_not_initialized_error);
	// The hooks may call back in; they never read.
	if (arena_globals.idling) return _arena_no_error;
	arena_globals.idling = true;
	int32_t result = _arena_no_error;
	for (;;)
	{
		// Taken anew each round, because handled frames free space and an unfinished one holds
		// some.
		size_t room = sizeof(arena_globals.stream) - arena_globals.stream_length;
		ssize_t count = ::recv(arena_globals.socket, arena_globals.stream + arena_globals.stream_length, room, 0);
		if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
		if (count < 0 && errno == EINTR) continue;
		if (count <= 0)
		{
			// The frames that came before the close still count.
			run_service_frames();
			lose_service_connection("the arena closed the connection");
			result = _arena_connection_lost_error;
			break;
		}
		arena_globals.stream_length += size_t(count);
		if (!run_service_frames())
		{
			lose_service_connection("the arena sent a frame that cannot be read");
			result = _arena_connection_lost_error;
			break;
		}
		// A hook closed the connection: reading on would fail and report a deliberate stop as a
		// loss.
		if (arena_globals.socket < 0) break;
	}
	arena_globals.idling = false;
	return result;
}

int32_t tenArSendToPlayer(int32_t pid, const void *data, int32_t length)
{
	// A pid out of range gets the same error as data that is too long.
	if (pid < 0 || pid >= ARENA_NO_PLAYER) return _arena_too_long_error;
	return send_data_frame(_arena_send_frame, pid, data, length);
}

int32_t tenArSendToAll(const void *data, int32_t length)
{
	return send_data_frame(_arena_broadcast_frame, ARENA_NO_PLAYER, data, length);
}

int32_t tenArReportResults(const char *text)
{
	return send_text_frame(_arena_report_frame, text);
}

// Returns the error of a connection lost earlier, or 0, and then forgets it. No hook is called,
// and a hook may call this itself, as the frame loop looks for it.
int32_t tenArStopArena(void)
{
	int32_t result = arena_globals.socket < 0 ? arena_globals.lost_error : int32_t(_arena_no_error);
	close_service_connection();
	arena_globals.lost_error = 0;
	arena_globals.own_player = ARENA_NO_PLAYER;
	return result;
}

// Finds a key in a list of names with quoted values: in "map 'Keep' size '4'" the key size gives
// 4. Returns 0 when found, otherwise -1 with the buffer untouched. The first match wins, and names
// must match in full, including case.
int32_t getStringParam(const char *text, const char *key, char *buffer, int32_t size)
{
	if (!text || !key || !buffer || size < 1) return -1;
	size_t key_length = std::strlen(key);
	const char *cursor = text;
	for (;;)
	{
		while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r') ++cursor;
		if (!*cursor) return -1;
		const char *name = cursor;
		while (*cursor && *cursor != ' ' && *cursor != '\t' && *cursor != '\'') ++cursor;
		size_t name_length = size_t(cursor - name);
		while (*cursor == ' ' || *cursor == '\t') ++cursor;
		// Every value is quoted; a text that is not is read no further.
		if (*cursor != '\'') return -1;
		const char *value = ++cursor;
		while (*cursor && *cursor != '\'') ++cursor;
		if (!*cursor) return -1;
		if (name_length == key_length && !std::strncmp(name, key, key_length))
		{
			// A value longer than the buffer is cut and still counts as found: size 3 keeps "Ke"
			// of "Keep".
			size_t kept = std::min(size_t(cursor - value), size_t(size) - 1);
			std::memcpy(buffer, value, kept);
			buffer[kept] = 0;
			return 0;
		}
		++cursor;
	}
}

void tenLaunchSetSetupFinder(arena_setup_program_finder finder)
{
	arena_globals.setup_finder = finder;
}

int32_t tenLaunchRun(void)
{
	// No finder, a null path and an empty path all count as a missing launcher.
	const char *path = arena_globals.setup_finder ? arena_globals.setup_finder() : nullptr;
	if (!path || !*path) return _arena_launcher_missing_error;
	return platform_start_program(path) == 0 ? int32_t(_arena_no_error) : int32_t(_arena_launcher_failed_error);
}

// Feeds bytes through the same buffer and hooks as tenArIdleArena, with no socket. Input larger
// than the free room goes in pieces. Corrupt data ends it with false and the rest unread, but
// raises no alert and records no lost error.
bool arena_deliver_service_bytes(const uint8_t *bytes, size_t length)
{
	while (length > 0)
	{
		size_t room = sizeof(arena_globals.stream) - arena_globals.stream_length;
		size_t taken = std::min(room, length);
		std::memcpy(arena_globals.stream + arena_globals.stream_length, bytes, taken);
		arena_globals.stream_length += taken;
		bytes += taken;
		length -= taken;
		if (!run_service_frames()) return false;
	}
	return true;
}

// Drops a half-received frame and the known player, leaving the socket, the hooks and any lost
// error as they are.
void arena_reset_service_stream(void)
{
	arena_globals.stream_length = 0;
	arena_globals.own_player = ARENA_NO_PLAYER;
}
