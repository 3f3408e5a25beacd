// Recordings, replays and saved games.
//
// A game is reproducible from its new-game record and the stream of commands
// that came due, so a recording is that stream written to a tag: a 2,600-byte
// header with the record, the units' initializers as the game began, then
// command blocks of at most 2,048 bytes, each behind an 8-byte block header,
// every record whole and big-endian. While a recorded game runs, every record
// executed is buffered and written a block at a time to the "last recording"
// ('reco', rewritten for each new game). Playing a recording back feeds its
// blocks into the incoming command queue as the clock needs them. A saved game
// ('save') is the same layout with a saved-game block (camera, console
// history, a 160 x 120 snapshot) after the header: restoring it plays its
// commands back as fast as the game goes, and at the saved moment the game
// goes on live, recording into a new last recording.
//
// Recordings come from outside (players exchange them): every size, offset,
// block and record is checked before use, and a damaged one stops playback at
// its first bad record with the reason reported, never a halt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/interface/console.h"
#include "engine/lifecycle/new_game.h"
#include "engine/simulation/commands.h"
#include "tag_files/tag_files.h"

enum
{
	RECORDING_VERSION = 3,
	RECORDING_HEADER_SIZE = 2600,
	RECORDING_BLOCK_HEADER_SIZE = 8,
	RECORDING_BUFFER_SIZE = 2048,
	SAVED_GAME_HEADER_SIZE = 2608,
	SAVED_GAME_SNAPSHOT_WIDTH = 160,
	SAVED_GAME_SNAPSHOT_HEIGHT = 120,
	// Tag names hold 31 characters and their terminator.
	MAXIMUM_RECORDING_NAME_LENGTH = 31,
	// Entries of the recording names list 'inrf'.
	_last_recording_file_name = 0,
	_saved_game_file_name = 1,
	_kept_replay_file_name = 2
};

inline constexpr tag RECORDING_TAG_GROUP = four_cc("reco");
inline constexpr tag SAVED_GAME_TAG_GROUP = four_cc("save");
inline constexpr tag RECORDING_FILE_NAMES_TAG = four_cc("inrf");

enum : int16_t
{
	_replay_recording_type = 0,
	_saved_game_recording_type = 1
};

// The recorder's states.
enum : int16_t
{
	_state_uninitialized = 0, // idle
	_state_recording,
	_state_opened_for_playback,
	_state_playing,
	_state_all_blocks_read,
	_state_playback_finished, // or failed
	NUMBER_OF_RECORDING_STATES
};

enum : uint32_t
{
	_recording_block_last_flag = 0x1
};

struct recording_header
{
	int16_t version;
	int16_t type;
	int32_t first_block_offset;
	int32_t game_length; // ticks
	int32_t header_size; // also where the saved-game block begins
	int32_t saved_game_block_size;
	int32_t monster_initializers_offset;
	int32_t monster_initializers_size;
	int32_t extra_block_offset;
	int32_t extra_block_size;
	new_game_data new_game;
	int32_t unused[2];
};
static_assert(sizeof(recording_header) == RECORDING_HEADER_SIZE);
static_assert(offsetof(recording_header, first_block_offset) == 4 && offsetof(recording_header, game_length) == 8);
static_assert(offsetof(recording_header, saved_game_block_size) == 16);
static_assert(offsetof(recording_header, monster_initializers_offset) == 20);
static_assert(offsetof(recording_header, extra_block_size) == 32 && offsetof(recording_header, new_game) == 36);
static_assert(offsetof(recording_header, unused) == 2592);

// The new-game record in the middle swaps with its own descriptor.
inline constexpr bs_data recording_header_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _4byte, _4byte,
	_4byte, _4byte, _4byte, _4byte, _4byte, int16_t(sizeof(new_game_data)), _4byte, _4byte, _bs_array_end};

struct recording_block_header
{
	uint32_t flags;
	int16_t size; // bytes of records that follow
	int16_t count; // records
};
static_assert(sizeof(recording_block_header) == RECORDING_BLOCK_HEADER_SIZE);
static_assert(offsetof(recording_block_header, size) == 4 && offsetof(recording_block_header, count) == 6);

inline constexpr bs_data recording_block_header_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _bs_array_end};

struct saved_game_header
{
	int16_t snapshot_width;
	int16_t snapshot_height;
	int32_t camera_x;
	int32_t camera_y;
	int16_t camera_facing;
	int16_t unused_14;
	int16_t snapshot_encoding; // the screen's 16-bit pixel encoding
	int16_t unused_18;
	int32_t camera_zoom;
	console_history_line console_history[NUMBER_OF_CONSOLE_HISTORY_LINES];
	int16_t console_history_count;
	int16_t unused_2606;
};
static_assert(sizeof(saved_game_header) == SAVED_GAME_HEADER_SIZE);
static_assert(offsetof(saved_game_header, camera_facing) == 12 && offsetof(saved_game_header, snapshot_encoding) == 16);
static_assert(offsetof(saved_game_header, camera_zoom) == 20 && offsetof(saved_game_header, console_history) == 24);
static_assert(offsetof(saved_game_header, console_history_count) == 2604);

// Each history line is its player index and its text as it stands.
inline constexpr bs_data saved_game_header_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _4byte, _2byte,
	_2byte, _2byte, _2byte, _4byte, _bs_array_start, NUMBER_OF_CONSOLE_HISTORY_LINES, _2byte, 256, _bs_array_end,
	_2byte, _2byte, _bs_array_end};

// Start-up: the recorder idle, the last saved game forgotten, the recorder put
// in the hooks of the command execution and of unit placement, and stopping
// the recording made an exit procedure.
void initialize_recording(void);

// Recording ------------------------------------------------------------------

// The game start: records network games, and single-player games except on
// the map 'vt00'; never a replay or a demo. False only when a recording was
// due and could not be started (error reported).
bool start_recording(const new_game_data *new_game);
// A record that came due (host-order header, big-endian fields).
void record_command(const command_header *record);
// Closes the recording: the buffered records as the last block and the game
// length in the header. Ends a playback as well.
void stop_recording(void);
void advance_recording_state(void);
int16_t get_recording_state(void);

// Playback -------------------------------------------------------------------

// Opens a 'reco' (replay flag) or 'save' tag by its id and fills the new-game
// record to start the game with; false, with the reason reported, when the tag
// is missing or its header, initializers or record are refused.
bool open_recording_for_playback(tag subgroup_tag, new_game_data *new_game, bool replay);
bool open_replay_for_playback(tag subgroup_tag, new_game_data *new_game);
// The clock's step before each run of ticks while a recording is open: moves
// the target time and feeds the blocks the game needs into the incoming queue.
void read_recording_commands(int16_t ticks);
bool recording_playback_inactive(void);
bool recording_is_single_player(void);
bool playing_single_player_recording(void);
// True once a playback stopped on a damaged recording or a failed read; the
// reason is the error manager's text of that moment.
bool recording_playback_failed(void);
const char *get_recording_playback_failure(void);

// Tags -----------------------------------------------------------------------

bool any_replays_exist(void);
bool any_saved_games_exist(void);
// The tag of the group with that name (compared ignoring case), or NONE.
tag_index find_recording_tag(tag group_tag, const char *name);
// Copies the last recording into the 'reco' tag of that id. Unlike the
// recorder of old, a missing tag or a failed copy is reported and answers false.
bool save_last_recording_as(tag subgroup_tag);
const char *get_recording_name(void);
// Entry n of 'inrf': the last recording's name (0), a new saved game's (1), a
// replay kept by the player (2; "Untitled Replay" when the list has no third).
const char *get_recording_file_name(int16_t n);

bool read_recording_header(tag_index index, recording_header *header);
bool write_recording_header(tag_index *index, int16_t type, const new_game_data *new_game, int32_t game_length,
	int32_t monster_initializers_size, int32_t extra_block_size, int32_t saved_game_block_size);
void byte_swap_recording_header(recording_header *header);
void byte_swap_recording_block_header(recording_block_header *header);
void byte_swap_saved_game_header(saved_game_header *header);

// The checks of outside bytes, on their own for the tests and the fuzz
// targets. Each answers false with the reason in `why` (at least 128 bytes).
// A header in host order against the size of its tag.
bool check_recording_header(const recording_header *header, int32_t tag_size, char *why);
// One block: its header in host order, its `size` bytes of big-endian records;
// each record is read through the checked command reader, and none may come
// before `earliest_time`. The last record's time goes to `last_time`.
bool check_recording_block(
	const recording_block_header *block, const uint8_t *records, int32_t earliest_time, int32_t *last_time, char *why);
// A whole recording as stored (big-endian), from its header to its last block.
bool check_recording_bytes(const uint8_t *bytes, int32_t size, char *why);
// A saved-game block in host order against the header's block size.
bool check_saved_game_header(const saved_game_header *header, int32_t saved_game_block_size, char *why);

// Saved games ----------------------------------------------------------------

bool can_save_game(void);
void forget_last_saved_game(void);
bool last_saved_game_exists(void);
const char *get_last_saved_game_name(void);
void set_last_saved_game_name(const char *name);

// What a saved game brings back besides its commands.
struct saved_game_state
{
	int32_t game_length;
	int32_t camera_x;
	int32_t camera_y;
	int16_t camera_facing;
	int32_t camera_zoom;
	console_history_line console_history[NUMBER_OF_CONSOLE_HISTORY_LINES];
	int16_t console_history_count;
};

// Writes the game so far as the 'save' tag of that name, in one step through
// the tag store's safe write: an older saved game of the name is replaced only
// once the new one is complete. `snapshot` holds width x height big-endian
// pixels (none: width and height 0). False, with the reason reported, and the
// running recording untouched, on any failure.
bool write_saved_game(const char *name, const saved_game_state *state, const uint16_t *snapshot, int16_t width,
	int16_t height, int16_t encoding);
// Opens the saved game for playback and fills the record and the state.
bool read_saved_game(tag_index index, new_game_data *new_game, saved_game_state *state);
bool load_last_saved_game(new_game_data *new_game, saved_game_state *state);
// A new block of the guarded heap (the caller frees it) of width x height
// big-endian pixels, or null: no snapshot, or a saved game refused (reported).
uint16_t *read_saved_game_snapshot(tag_index index, int16_t *width, int16_t *height, int16_t *encoding);
// The end of a saved game's playback: its blocks copied into a fresh last
// recording, which goes on recording the game.
bool continue_recording_from_saved_game(void);
// A single-player replay becomes the player's game from this moment.
bool take_control_of_replay(void);
