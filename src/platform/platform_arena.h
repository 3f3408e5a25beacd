// Our client of the online arena: the service that sets up a game of several
// players, starts the game program for each of them, tells each program when
// the game starts and who enters and leaves, relays data between the players
// and takes the result report at the end. The arena software starts the
// program with ARENA_SERVICE_VARIABLE naming the service ("a.b.c.d:port") and
// ARENA_TICKET_VARIABLE the arena player the program plays for.
//
// The program installs its hooks, initialises, then calls tenArIdleArena on
// every pass: the hooks run from inside that call, on the calling thread.
//
// The wire: length-checked frames over one TCP connection, each a 4-byte
// big-endian body length then the body (a kind byte and its fields). Texts
// are a 2-byte big-endian length and their bytes; numbers are big-endian.
// Everything the service sends is outside data: a frame that cannot be read
// ends the connection with an alert, never the program.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char *ARENA_SERVICE_VARIABLE = "VORN_ARENA_SERVICE";
inline constexpr const char *ARENA_TICKET_VARIABLE = "VORN_ARENA_TICKET";
// The arena program the game hands over to (launch_ten).
inline constexpr const char *ARENA_LAUNCHER_VARIABLE = "VORN_ARENA_LAUNCHER";

enum
{
	MAXIMUM_ARENA_SERVICE_NAME_LENGTH = 32,
	MAXIMUM_ARENA_TEXT_LENGTH = 10240,
	// The most data one send carries.
	MAXIMUM_ARENA_DATA_LENGTH = 8192,
	// A frame's body: a kind, a player number and the data, or a kind and
	// the longest text.
	MAXIMUM_ARENA_FRAME_BODY = MAXIMUM_ARENA_TEXT_LENGTH + 16,
	ARENA_FRAME_HEADER_SIZE = 4,
	// Arena player numbers are one byte; this one is nobody.
	ARENA_NO_PLAYER = 255,
	// What a send to player ARENA_HOST_PLAYER reaches: the player that
	// created the game.
	ARENA_HOST_PLAYER = 254
};

// Results of the calls: 0 is success.
enum : int32_t
{
	_arena_no_error = 0,
	_arena_name_too_long_error = -1,
	_arena_not_launched_error = -2,
	_arena_connect_error = -3,
	_arena_connection_lost_error = -4,
	_arena_not_initialized_error = -5,
	_arena_too_long_error = -6
};

// Results of the launcher: 0 when the arena program was started.
enum : int32_t
{
	_arena_launcher_missing_error = 3801,
	_arena_launcher_failed_error = 3802
};

// Alert types the client raises itself.
enum : int32_t
{
	_arena_alert_connection = 1,
	_arena_alert_protocol = 2
};

// Frame kinds. From the program to the service:
enum : uint8_t
{
	_arena_hello_frame = 1, // ticket (1), service name (text)
	_arena_register_game_frame = 2, // options (text)
	_arena_register_player_frame = 3, // player info (text)
	_arena_send_frame = 4, // to (1), data (the rest)
	_arena_broadcast_frame = 5, // data (the rest)
	_arena_report_frame = 6, // results (text)
	// From the service to the program:
	_arena_game_start_frame = 16, // mode, options, player name (texts)
	_arena_game_options_frame = 17, // options (text)
	_arena_player_enters_frame = 18, // player (1), is self (1), info (text)
	_arena_player_leaves_frame = 19, // player (1)
	_arena_receive_frame = 20, // from (1), data (the rest)
	_arena_alert_frame = 21 // type (4), code (4), text
};

// The hooks. Texts are zero-ended and live only for the call.
typedef void (*arena_game_start_procedure)(const char *mode, const char *options, const char *unused_1,
	const char *player_name, const char *unused_2, const char *unused_3);
typedef void (*arena_game_options_procedure)(const char *options, const char *unused);
typedef void (*arena_player_leaves_procedure)(int32_t pid);
typedef void (*arena_player_enters_procedure)(int32_t pid, int32_t is_self, const char *info, int32_t unused);
typedef void (*arena_receive_procedure)(int32_t from_pid, const void *data, int32_t length);
typedef void (*arena_alert_procedure)(int32_t type, int32_t code, const char *text);
typedef void (*arena_debug_procedure)(int32_t level, const char *text);

int32_t tenArSetGameStartHook(arena_game_start_procedure hook);
int32_t tenArSetGameOptionsHook(arena_game_options_procedure hook);
int32_t tenArSetPlayerLeavesHook(arena_player_leaves_procedure hook);
int32_t tenArSetPlayerEntersHook(arena_player_enters_procedure hook);
int32_t tenArSetReceiveHook(arena_receive_procedure hook);
int32_t tenArSetAlertHook(arena_alert_procedure hook);

// True when the arena software started this program for one of its games
// (the environment names the service).
bool arena_game_was_launched(void);
// Connects to the service the environment names; names over 32 characters
// are refused.
int32_t tenArInitArena(const char *service_name);
// The timer resolution and the debug options mean nothing here.
void tenArSetTimerResolution(int32_t milliseconds);
void tenArReleaseTimerResolution(int32_t milliseconds);
void tenArSetDebugOptions(uint32_t options);
// From then on tenArDebugPrint calls the hook (level 1) instead of writing
// to standard error.
void tenArSetDebugHook(arena_debug_procedure hook);
void tenArDebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

int32_t tenArRegisterGame(const char *options);
int32_t tenArRegisterPlayer(const char *info);
// Reads what the service sent and runs the hooks.
int32_t tenArIdleArena(void);
int32_t tenArSendToPlayer(int32_t pid, const void *data, int32_t length);
// The sender receives its own broadcast too.
int32_t tenArSendToAll(const void *data, int32_t length);
int32_t tenArReportResults(const char *text);
// Closes the connection and forgets the hooks' state; 0, or the error that
// ended the connection before.
int32_t tenArStopArena(void);

// The value of `key` in an options text of key 'value' pairs ("name 'Ann'
// team 'red'"), cut to fit `size` with its zero; 0 when found.
int32_t getStringParam(const char *text, const char *key, char *buffer, int32_t size);

// The launcher: the finder names the arena program; running it starts that
// program (no shell) and answers 0, or a launcher error.
typedef const char *(*arena_setup_program_finder)(void);
void tenLaunchSetSetupFinder(arena_setup_program_finder finder);
int32_t tenLaunchRun(void);

// Frames, shared by the client and the tests' service.
struct arena_frame
{
	uint8_t kind;
	const uint8_t *fields; // after the kind
	int32_t length; // of the fields
};
enum
{
	_arena_frame_incomplete = 0,
	_arena_frame_ready,
	_arena_frame_corrupt
};
// Reads one frame from the front of `bytes`: ready (with the bytes it takes
// in `*consumed`), incomplete, or corrupt (a body length of 0 or above
// MAXIMUM_ARENA_FRAME_BODY: the stream cannot be read on).
int arena_read_frame(const uint8_t *bytes, size_t available, arena_frame *frame, size_t *consumed);

// Builds a frame into a buffer of ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY
// bytes; a field that does not fit marks it failed.
struct arena_frame_writer
{
	uint8_t *buffer;
	size_t length;
	bool failed;
};
void begin_arena_frame(arena_frame_writer *writer, uint8_t *buffer, uint8_t kind);
void put_arena_byte(arena_frame_writer *writer, uint8_t value);
void put_arena_long(arena_frame_writer *writer, int32_t value);
void put_arena_text(arena_frame_writer *writer, const char *text);
void put_arena_bytes(arena_frame_writer *writer, const void *data, size_t length);
// The whole frame's length, or 0 when it failed.
size_t end_arena_frame(arena_frame_writer *writer);

// Reads a frame's fields in order; a field past the end marks it failed.
struct arena_field_reader
{
	const uint8_t *fields;
	int32_t length;
	int32_t offset;
	bool failed;
};
void begin_arena_fields(arena_field_reader *reader, const arena_frame *frame);
uint8_t get_arena_byte(arena_field_reader *reader);
int32_t get_arena_long(arena_field_reader *reader);
// Copies a text into a buffer of `size` bytes (cut to fit, zero-ended).
void get_arena_text(arena_field_reader *reader, char *text, size_t size);
// The bytes left.
const uint8_t *get_arena_rest(arena_field_reader *reader, int32_t *length);

// Runs the service's bytes through the client's frame reader and hooks, as
// tenArIdleArena does with what arrives: for the fuzz target and tests.
// False when the stream is corrupt.
bool arena_deliver_service_bytes(const uint8_t *bytes, size_t length);
// Empties what the client holds of a stream.
void arena_reset_service_stream(void);
