/*
 * Records a game's executed commands into a tag, block by block, and plays such a tag back through
 * the incoming command queue. A saved game is a recording with camera, console and snapshot data
 * in front; loading one replays it to its end and then goes on recording. All of this shares
 * recording_globals, whose state decides which calls are allowed. initialize_recording must come
 * first, and a recording can be started or opened only from the uninitialized state. Bytes read
 * from a tag are checked before their commands are queued.
 */
#include "engine/lifecycle/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_initializers.h"

namespace
{
enum
{
	WHY_SIZE = 128,
	// Game options the playback reads: the record's local player watches
	// (0x4), and a game that counts as single-player although it is not (0x80).
	_game_option_local_player_watches_flag = 0x4,
	_game_option_counts_as_single_player_flag = 0x80
};

// A single-player game on this map is never recorded.
inline constexpr tag UNRECORDED_MAP_TAG = four_cc("vt00");

// The names the program gives when the game data has no 'inrf' list.
const char *const default_recording_file_names[] = {"Last Recording", "Saved Game", "Untitled Replay"};

// There is one state, one buffer and one offset for both directions, so the program either records
// or plays, never both at once.
struct recording_globals_data
{
	bool initialized;
	int16_t state;
	// While recording, the records not yet written; while playing, the block read last. Record
	// headers are in stored byte order in both cases.
	uint8_t buffer[RECORDING_BUFFER_SIZE];
	int16_t buffer_size;
	int16_t buffered_commands;
	tag group_tag;
	tag subgroup_tag;
	// Where the next block begins in the tag, whether it is to be written or read.
	int32_t offset;
	tag last_saved_game;
	// Also true for a recording whose options make it count as single-player, whereas
	// was_single_player looks only at the recorded game type. Both are set when a recording is
	// opened and stay as they are when it is closed.
	bool single_player;
	bool was_single_player;
	int32_t game_length;
	// The tick of the latest record queued in playback. While blocks remain to be read, the clock
	// gets no target beyond it.
	int32_t last_command_time;
	char last_saved_game_name[MAXIMUM_RECORDING_NAME_LENGTH + 1];
	bool playback_failed;
	char failure[256];
	// Holds the text that get_recording_file_name returns, so each call to it overwrites the
	// previous result.
	char file_name[MAXIMUM_RECORDING_NAME_LENGTH + 1];
	// The map of the game being recorded.
	tag map_tag;
};
recording_globals_data recording_globals;

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

bool recording_opened_or_playing(void)
{
	// A range test, so the states from opened to all blocks read must stay next to each other in
	// the enumeration, with the recording state outside them.
	return recording_globals.state >= _state_opened_for_playback && recording_globals.state <= _state_all_blocks_read;
}

tag_index find_current_tag(void)
{
	// Only the tags are kept, not an index, so the recording is looked up again at each use and
	// one that has gone shows up as NONE.
	return tag_file_find(recording_globals.group_tag, recording_globals.subgroup_tag);
}

const char *current_tag_name(void)
{
	tag_index index = find_current_tag();
	// The subgroup tag replaces the name when the recording cannot be found, so that messages
	// about its loss can still identify it.
	return index == NONE ? tag_to_string(recording_globals.subgroup_tag) : tag_file_get_name(index);
}

// Playback ends on a damaged or unreadable recording: the reason reported
// (error 10 for what the bytes say, 3 for a failed read) and kept.
void fail_playback(error_code code, const char *format, const char *name, const char *why, int32_t offset)
{
	// Each format passed in must take a string, a string and a hexadecimal number, in that order.
	// Callers with no reason to give still pass a string for it.
	char message[sizeof(recording_globals.failure)];
	std::snprintf(message, sizeof(message), format, name, why, unsigned(offset));
	report_error_here(code, "%s", message);
	std::strncpy(recording_globals.failure, message, sizeof(recording_globals.failure) - 1);
	recording_globals.failure[sizeof(recording_globals.failure) - 1] = 0;
	recording_globals.playback_failed = true;
	// The finished state together with playback_failed makes read_recording_commands hold the
	// clock where it is instead of letting the game run on.
	recording_globals.state = _state_playback_finished;
}

void say(char *why, const char *format, int32_t a = 0, int32_t b = 0, int32_t c = 0)
{
	// The buffer must hold WHY_SIZE bytes. Since this returns nothing, the checks use the comma
	// operator to give the reason and return false in one statement.
	std::snprintf(why, WHY_SIZE, format, int(a), int(b), int(c));
}

// Whether a header read and converted stands as a recording can: the sizes
// and offsets agree with each other and with the tag.
bool header_fields_hold(const recording_header *header, int32_t tag_size, char *why)
{
	if (header->version < 0 || header->version > RECORDING_VERSION)
		return say(why, "version %d is not 0..%d", header->version, RECORDING_VERSION), false;
	if (header->type != _replay_recording_type && header->type != _saved_game_recording_type)
		return say(why, "type %d is neither a replay nor a saved game", header->type), false;
	if (header->header_size != RECORDING_HEADER_SIZE)
		return say(why, "header size %d is not %d", header->header_size, RECORDING_HEADER_SIZE), false;
	bool saved = header->type == _saved_game_recording_type;
	// A replay must have no saved-game block at all. A saved game needs at least its fixed header,
	// and the snapshot behind that is optional.
	if (saved ? header->saved_game_block_size < SAVED_GAME_HEADER_SIZE : header->saved_game_block_size != 0)
		return say(why, "saved-game block size %d does not fit type %d", header->saved_game_block_size, header->type),
			   false;
	int32_t initializers_size = header->monster_initializers_size;
	// The size must be a whole number of initializers, no more than a map can have, because the
	// list is later read and set in one piece.
	if (initializers_size < 0 || initializers_size % SIZEOF_STRUCT_MONSTER_INITIALIZER ||
		initializers_size / SIZEOF_STRUCT_MONSTER_INITIALIZER > MAXIMUM_MONSTER_INITIALIZERS_PER_MAP)
		return say(why, "%d bytes are no list of monster initializers", initializers_size), false;
	if (header->extra_block_size < 0) return say(why, "extra block size %d", header->extra_block_size), false;
	// Every offset follows from the sizes, computed in 64 bits.
	int64_t initializers_offset = int64_t(RECORDING_HEADER_SIZE) + header->saved_game_block_size;
	// The sections follow each other without gaps: header, saved-game block, initializers, extra
	// block, command blocks. In a replay with no initializers and no extra block, all three
	// offsets equal RECORDING_HEADER_SIZE.
	int64_t extra_offset = initializers_offset + initializers_size;
	int64_t first_block = extra_offset + header->extra_block_size;
	if (header->monster_initializers_offset != initializers_offset || header->extra_block_offset != extra_offset ||
		header->first_block_offset != first_block)
		return say(why, "offsets %d, %d, %d do not follow from the sizes", header->monster_initializers_offset,
				   header->extra_block_offset, header->first_block_offset),
			   false;
	// Space for one block header is required even when no command was recorded, because a finished
	// recording always closes with a last block.
	if (first_block + RECORDING_BLOCK_HEADER_SIZE > tag_size)
		return say(why, "first block at %d lies beyond the tag's %d bytes", header->first_block_offset, tag_size),
			   false;
	if (header->game_length < 0) return say(why, "game length %d", header->game_length), false;
	return true;
}

// The recording's state once a block is read.
void queue_block(const recording_block_header *block, uint8_t *records)
{
	int32_t offset = 0;
	for (int16_t i = 0; i < block->count; ++i)
	{
		command_header header;
		std::memcpy(&header, records + offset, sizeof(header));
		byte_swap_command_header(&header);
		command_buffer buffer;
		// The record is copied as stored, then its header is overwritten with the converted one.
		// The size used here is not tested again, so the block must have passed
		// check_recording_block first.
		std::memcpy(buffer.bytes, records + offset, header.size);
		std::memcpy(buffer.bytes, &header, sizeof(header));
		queue_incoming_command(buffer.header());
		// The check allows no record to go back in time, so the last one queued also has the
		// highest tick.
		recording_globals.last_command_time = header.time;
		offset += header.size;
	}
}

// Reads the block at the recording's offset, checks it whole and queues its
// records; false when the playback stopped.
bool read_next_block(void)
{
	tag_index index = find_current_tag();
	const char *name = current_tag_name();
	if (index == NONE)
	{
		fail_playback(
			_error_file_system_read, "the recording '%s' is gone%s (at 0x%x)", name, "", recording_globals.offset);
		return false;
	}
	int32_t tag_size = tag_file_get_size(index);
	recording_block_header block;
	// The sum is made in 64 bits, so a large offset cannot wrap around and pass the test.
	if (int64_t(recording_globals.offset) + RECORDING_BLOCK_HEADER_SIZE > tag_size ||
		!tag_file_read(index, recording_globals.offset, RECORDING_BLOCK_HEADER_SIZE, &block))
	{
		report_error_here(_error_file_system_read,
			"couldn't read block header from replay '%s' offset: 0x%x size to read: %d size got: %d", name,
			unsigned(recording_globals.offset), int(RECORDING_BLOCK_HEADER_SIZE),
			int(std::max(0, std::min<int32_t>(RECORDING_BLOCK_HEADER_SIZE, tag_size - recording_globals.offset))));
		fail_playback(_error_data_corrupted, "the recording '%s' is damaged: %s (at 0x%x)", name,
			"it ends before its last block", recording_globals.offset);
		return false;
	}
	byte_swap_recording_block_header(&block);
	int32_t records_offset = recording_globals.offset + RECORDING_BLOCK_HEADER_SIZE;
	char why[WHY_SIZE] = {};
	// Tested before the read, because the records go into a buffer of RECORDING_BUFFER_SIZE bytes.
	if (block.size < 0 || block.size > RECORDING_BUFFER_SIZE || int64_t(records_offset) + block.size > tag_size)
	{
		say(why, "a block of %d bytes (at most %d, %d left in the tag)", block.size, RECORDING_BUFFER_SIZE,
			int32_t(std::max<int64_t>(0, int64_t(tag_size) - records_offset)));
		fail_playback(
			_error_data_corrupted, "the recording '%s' is damaged: %s (at 0x%x)", name, why, recording_globals.offset);
		return false;
	}
	if (block.size && !tag_file_read(index, records_offset, block.size, recording_globals.buffer))
	{
		fail_playback(_error_file_system_read, "couldn't read command data from replay '%s'%s (at 0x%x)", name, "",
			records_offset);
		return false;
	}
	// A record may be due neither before those already queued nor before the tick the game has
	// reached, since its turn would already have passed.
	int32_t earliest = std::max(recording_globals.last_command_time, game()->game_time);
	int32_t last_time = earliest;
	if (!check_recording_block(&block, recording_globals.buffer, earliest, &last_time, why) ||
		((block.flags & _recording_block_last_flag) && last_time > recording_globals.game_length))
	{
		// The block check leaves the reason empty when it passes, so an empty reason here means
		// that the length test was the one that failed.
		if (!why[0])
			say(why, "a record at tick %d after the recording's length of %d ticks", last_time,
				recording_globals.game_length);
		fail_playback(
			_error_data_corrupted, "the recording '%s' is damaged: %s (at 0x%x)", name, why, recording_globals.offset);
		return false;
	}
	// Queued only after the whole block has passed, so a damaged block adds none of its commands
	// to the game.
	queue_block(&block, recording_globals.buffer);
	recording_globals.offset = records_offset + block.size;
	if (block.flags & _recording_block_last_flag)
	{
		recording_globals.state = _state_all_blocks_read;
		// A recording ends at its game length, not at its last command: with the last record at
		// tick 900 and a length of 1000, this becomes 1000.
		recording_globals.last_command_time = recording_globals.game_length;
	}
	return true;
}

// The header of a recording this program is writing: read and converted,
// not held against blocks it has yet to write.
bool read_own_recording_header(tag_index index, recording_header *header)
{
	if (index == NONE || !tag_file_read(index, 0, RECORDING_HEADER_SIZE, header))
	{
		report_error_here(_error_file_system_read, "couldn't read the header of the recording being written");
		return false;
	}
	byte_swap_recording_header(header);
	return true;
}

void copy_name(char *destination, const char *source)
{
	// strncpy writes no terminator when the source fills the whole length, so the line below sets
	// one. Longer names are cut.
	std::strncpy(destination, source ? source : "", MAXIMUM_RECORDING_NAME_LENGTH);
	destination[MAXIMUM_RECORDING_NAME_LENGTH] = 0;
}

// Writes the buffered records as one block. The block header and its records
// go in one write, so a failed write leaves no header without its records and
// the buffer stays for the next block.
bool write_recording_block(bool last)
{
	vassert(recording_globals.initialized && recording_globals.state == _state_recording,
		"recording_globals && recording_globals->state==_state_recording");
	// An empty buffer needs no block, except at the end: the last block is written even without
	// records, because its flag is what tells a reader to stop.
	if (!recording_globals.buffer_size && !last) return true;
	tag_index index = find_current_tag();
	if (index == NONE)
	{
		report_error_here(_error_file_system_write, "couldn't write block header to recording");
		return false;
	}
	uint8_t bytes[RECORDING_BLOCK_HEADER_SIZE + RECORDING_BUFFER_SIZE];
	recording_block_header block = {
		last ? _recording_block_last_flag : 0u, recording_globals.buffer_size, recording_globals.buffered_commands};
	byte_swap_recording_block_header(&block);
	std::memcpy(bytes, &block, sizeof(block));
	std::memcpy(bytes + sizeof(block), recording_globals.buffer, size_t(recording_globals.buffer_size));
	int32_t size = RECORDING_BLOCK_HEADER_SIZE + recording_globals.buffer_size;
	if (!tag_file_write(&index, recording_globals.offset, size, bytes))
	{
		report_error_here(_error_file_system_write, "couldn't write command data to recording");
		return false;
	}
	// Moved on only after a successful write, so a retry after a failure goes to the same place in
	// the tag.
	recording_globals.offset += size;
	recording_globals.buffer_size = recording_globals.buffered_commands = 0;
	if (last)
	{
		// The length is known only now. The header written at the start holds 0, so it is read
		// back, given the current tick and written again over the old one.
		recording_header header;
		if (!read_own_recording_header(index, &header)) return false;
		header.game_length = game()->game_time;
		byte_swap_recording_header(&header);
		if (!tag_file_write(&index, 0, sizeof(header), &header))
		{
			report_error_here(_error_file_system_write, "couldn't write new game data to recording");
			return false;
		}
	}
	return true;
}

void prepare_new_game_data_for_playback(new_game_data *new_game)
{
	// Taken before the type is overwritten with playback below, because both single-player marks
	// depend on the recorded type.
	int16_t type = new_game->parameters.type;
	recording_globals.was_single_player = type == _game_type_local_synchronized;
	recording_globals.single_player = type == _game_type_local_synchronized ||
		(new_game->parameters.option_flags & _game_option_counts_as_single_player_flag);
	new_game->parameters.type = _game_type_playback;
	if (!recording_globals.single_player)
	{
		// A recording that is not single-player is watched from outside: no player is local, and
		// the watching option is cleared with it.
		new_game->local_player_index = int16_t(NONE);
		new_game->parameters.option_flags &= ~uint32_t(_game_option_local_player_watches_flag);
	}
}

void stop_recording_at_exit(void)
{
	stop_recording();
}

void record_executed_command(const command_header *record)
{
	record_command(record);
}

bool recording_test_single_player(void)
{
	return recording_is_single_player();
}
} // namespace

void initialize_recording(void)
{
	// Read before the globals are cleared, so that a second initialization does not register the
	// exit procedure again.
	bool first = !recording_globals.initialized;
	recording_globals = {};
	recording_globals.initialized = true;
	recording_globals.state = _state_uninitialized;
	forget_last_saved_game();
	install_executed_command_listener(record_executed_command);
	// The installed table is copied, given one entry and installed again, which keeps the entries
	// that others have put there.
	monster_placement_hooks placement = *get_monster_placement_hooks();
	placement.recording_is_single_player = recording_test_single_player;
	install_monster_placement_hooks(&placement);
	if (first) register_exit_procedure_here(stop_recording_at_exit);
}

// Recording ------------------------------------------------------------------

namespace
{
// A fresh last recording of the game with these initializers (big-endian).
bool begin_recording(const new_game_data *new_game, const uint8_t *initializers, int32_t initializers_size)
{
	tag_index index =
		tag_file_create(RECORDING_TAG_GROUP, get_recording_file_name(_last_recording_file_name), RECORDING_VERSION);
	if (index == NONE)
	{
		report_error_here(_error_file_system_create, "couldn't create new recording");
		return false;
	}
	if (!write_recording_header(&index, _replay_recording_type, new_game, 0, initializers_size, 0, 0)) return false;
	// Read back for the offsets that write_recording_header worked out, so the layout is computed
	// in one place.
	recording_header header;
	if (!read_own_recording_header(index, &header)) return false;
	if (initializers_size &&
		!tag_file_write(&index, header.monster_initializers_offset, initializers_size, initializers))
	{
		report_error_here(_error_file_system_write, "Unable to write the monster_initializers");
		return false;
	}
	// Set only after the header and the initializers are stored. If a step before this fails, the
	// state does not become recording.
	recording_globals.state = _state_recording;
	recording_globals.group_tag = RECORDING_TAG_GROUP;
	recording_globals.subgroup_tag = tag_file_get_subgroup_tag(index);
	recording_globals.offset = header.first_block_offset;
	recording_globals.buffer_size = recording_globals.buffered_commands = 0;
	// Kept for can_save_game, which refuses a save on the unrecorded map.
	recording_globals.map_tag = new_game->parameters.scenario_tag;
	return true;
}
} // namespace

bool start_recording(const new_game_data *new_game)
{
	vassert(recording_globals.initialized, "recording_globals");
	// Having nothing to record counts as success. The same holds for a playback and for the game
	// types left out below, so true does not prove that a recording is running.
	if (!new_game) return true;
	const new_game_parameter_data &parameters = new_game->parameters;
	if (parameters.type == _game_type_playback) return true;
	vassert(recording_globals.state == _state_uninitialized, "recording_globals->state==_state_uninitialized");
	bool recorded = parameters.type == _game_type_network ||
		(parameters.type == _game_type_local_synchronized && parameters.scenario_tag != UNRECORDED_MAP_TAG);
	if (!recorded) return true;
	int32_t initializers_size = 0;
	// The first call passes no buffer and only asks for the size; the second fills a buffer of
	// that size.
	get_monster_initializers(nullptr, &initializers_size);
	std::vector<uint8_t> initializers(size_t(std::max(initializers_size, 0)));
	if (initializers_size) get_monster_initializers(initializers.data(), &initializers_size);
	return begin_recording(new_game, initializers.data(), initializers_size);
}

void record_command(const command_header *record)
{
	// This is called for executed commands whatever the state, so the state test is what keeps
	// those of a playback out. Records with verb 0 are not recorded either.
	if (!recording_globals.initialized || recording_globals.state != _state_recording || record->verb == 0) return;
	if (record->size > RECORDING_BUFFER_SIZE)
	{
		// No block holds it, so no replay could reach past it: the recording
		// ends here, whole up to this record, rather than the program.
		report_error_here(_error_data_corrupted,
			"a command of %d bytes does not fit a recording block; the recording ends at tick %d", int(record->size),
			int(game()->game_time));
		stop_recording();
		return;
	}
	// A record is never split between blocks. With 100 bytes left in the buffer and a record of
	// 120, the buffered records are written first and this one starts the next block. The result
	// is not looked at here because a failed write leaves the buffer as full as before, which the
	// repeated test notices.
	if (recording_globals.buffer_size + record->size > RECORDING_BUFFER_SIZE) write_recording_block(false);
	if (recording_globals.buffer_size + record->size > RECORDING_BUFFER_SIZE)
	{
		// The block could not be written: the record would be lost out of
		// order, so the recording ends with what it holds.
		stop_recording();
		return;
	}
	uint8_t *copy = recording_globals.buffer + recording_globals.buffer_size;
	std::memcpy(copy, record, record->size);
	// Only the header is converted to stored order. The copy is changed, never the caller's
	// record, which is const.
	command_header header;
	std::memcpy(&header, copy, sizeof(header));
	byte_swap_command_header(&header);
	std::memcpy(copy, &header, sizeof(header));
	recording_globals.buffer_size = int16_t(recording_globals.buffer_size + record->size);
	recording_globals.buffered_commands += 1;
}

void stop_recording(void)
{
	if (!recording_globals.initialized) return;
	if (recording_globals.state == _state_recording)
	{
		// This also puts the final length in the header, so it must run before the flush and while
		// the state is still recording, which it asserts.
		write_recording_block(true);
		tag_files_flush();
	}
	// Reached from any state, so calling this during a playback abandons the playback without
	// marking it as failed.
	recording_globals.state = _state_uninitialized;
	recording_globals.buffer_size = recording_globals.buffered_commands = 0;
}

void advance_recording_state(void)
{
	// Moves the state one step on: an opened recording begins to play, a running recording is
	// closed properly, and the other known states return to uninitialized, from where a new
	// recording can be started or opened.
	switch (recording_globals.state)
	{
	case _state_recording: stop_recording(); break;
	case _state_opened_for_playback: recording_globals.state = _state_playing; break;
	case _state_uninitialized:
	case _state_playing:
	case _state_all_blocks_read:
	case _state_playback_finished: recording_globals.state = _state_uninitialized; break;
	default:
	{
		char message[64];
		std::snprintf(message, sizeof(message), "What is state %d?", int(recording_globals.state));
		vhalt(message);
	}
	}
}

int16_t get_recording_state(void)
{
	return recording_globals.state;
}

// Playback -------------------------------------------------------------------

bool open_recording_for_playback(tag subgroup_tag, new_game_data *new_game, bool replay)
{
	// Opening over a running recording or an earlier playback halts the program, so callers must
	// end it first, as load_last_saved_game does with stop_recording.
	if (recording_globals.state != _state_uninitialized)
	{
		char message[64];
		std::snprintf(message, sizeof(message), "globals: 0x%x state: %d", unsigned(recording_globals.initialized),
			int(recording_globals.state));
		vhalt(message);
	}
	tag group = replay ? RECORDING_TAG_GROUP : SAVED_GAME_TAG_GROUP;
	tag_index index = tag_file_find(group, subgroup_tag);
	if (index == NONE)
	{
		report_error_here(_error_file_system_open, "couldn't open recording tag '%s'", tag_to_string(subgroup_tag));
		return false;
	}
	recording_header header;
	if (!read_recording_header(index, &header)) return false;
	*new_game = header.new_game;
	recording_globals.playback_failed = false;
	recording_globals.failure[0] = 0;
	// Called after the header is copied out, because it changes the type, and possibly the local
	// player and options, in the caller's record only. The tag keeps the originals.
	prepare_new_game_data_for_playback(new_game);
	// Without initializers the current ones are cleared, so none stay behind from an earlier game.
	// A failure here leaves the state uninitialized, though the caller's record has already been
	// filled.
	if (header.monster_initializers_size)
	{
		std::vector<uint8_t> initializers(size_t(header.monster_initializers_size));
		if (!tag_file_read(
				index, header.monster_initializers_offset, header.monster_initializers_size, initializers.data()) ||
			!set_monster_initializers(initializers.data(), header.monster_initializers_size))
			return false;
	}
	else
		clear_monster_initializers();
	recording_globals.group_tag = group;
	recording_globals.subgroup_tag = subgroup_tag;
	recording_globals.state = _state_opened_for_playback;
	recording_globals.buffer_size = recording_globals.buffered_commands = 0;
	recording_globals.offset = header.first_block_offset;
	recording_globals.game_length = header.game_length;
	// While the state is only opened, this 0 caps the target time, so the clock gains no ticks
	// until advance_recording_state starts the playing.
	recording_globals.last_command_time = 0;
	return true;
}

bool open_replay_for_playback(tag subgroup_tag, new_game_data *new_game)
{
	return open_recording_for_playback(subgroup_tag, new_game, true);
}

void read_recording_commands(int16_t ticks)
{
	// The finished state is let through as well: after a normal end the clock goes on advancing,
	// and after a failure it is held.
	if (!recording_opened_or_playing() && recording_globals.state != _state_playback_finished) return;
	game_data *data = game();
	if (recording_opened_or_playing() && (data->flags.load() & _game_out_of_sync_flag))
	{
		// The world no longer follows the recording: it stops where the
		// loss was found, with what the simulation reported as the reason.
		std::snprintf(recording_globals.failure, sizeof(recording_globals.failure), "%s", get_error_text());
		// Cut at the first line break, so the kept reason is a single line.
		recording_globals.failure[std::strcspn(recording_globals.failure, "\n")] = 0;
		recording_globals.playback_failed = true;
		recording_globals.state = _state_playback_finished;
		// Ticks already granted but not yet run are withdrawn, so the game stops at the tick it
		// has reached.
		data->target_time = data->game_time;
		return;
	}
	// The kind of tag decides the pace below. For a replay, a negative tick count is treated as 0.
	bool saved_game = recording_globals.group_tag == SAVED_GAME_TAG_GROUP;
	// A saved game runs as far as it can; a replay at the clock's pace.
	int32_t wanted = saved_game ? recording_globals.game_length : data->target_time + std::max<int16_t>(ticks, 0);
	if (recording_globals.state == _state_playing)
	{
		// The game may run a tick only once every record of that tick is
		// queued: records of one tick may span blocks, so blocks are read
		// until one reaches past the wanted time, while the queue has room.
		while (recording_globals.state == _state_playing && recording_globals.last_command_time < wanted &&
			get_incoming_command_queue_free_space() >= RECORDING_BUFFER_SIZE)
			if (!read_next_block()) break;
	}
	// Suppose the target time is 100 and 4 ticks are asked for, so 104 is wanted. If the command
	// queue is too full to read past tick 102, the target is cut to 102 and the rest waits for a
	// later call. Once the last block has been read, the full 104 is given.
	int32_t target = wanted;
	if (recording_globals.state == _state_playing || recording_globals.state == _state_opened_for_playback)
		target = std::min(wanted, recording_globals.last_command_time);
	else if (recording_globals.state == _state_playback_finished && recording_globals.playback_failed)
		target = data->target_time; // the game stands where the damage began
	// The clock never runs back.
	data->target_time = std::max(data->target_time, target);

	// Reading the last block is not enough: the game must also have run to the recorded length,
	// since queued commands may still be waiting for their tick.
	if (recording_globals.state == _state_all_blocks_read && data->game_time >= recording_globals.game_length)
	{
		if (saved_game)
		{
			// On success the state is already recording, so the return must come before the line
			// that would set it to finished.
			if (continue_recording_from_saved_game()) return;
			recording_globals.playback_failed = true;
			std::snprintf(recording_globals.failure, sizeof(recording_globals.failure), "%s", get_error_text());
		}
		recording_globals.state = _state_playback_finished;
	}
}

bool recording_playback_inactive(void)
{
	// This relies on the finished state having the highest value in the enumeration. A state added
	// after it would halt the program here.
	if (recording_globals.state > _state_playback_finished)
	{
		char message[64];
		std::snprintf(message, sizeof(message), "What is state %d?", int(recording_globals.state));
		vhalt(message);
	}
	return !recording_opened_or_playing();
}

bool recording_is_single_player(void)
{
	vassert(recording_globals.initialized, "recording_globals");
	// Describes the recording opened last, even after its playback has ended. Use
	// playing_single_player_recording to ask about a playback under way.
	return recording_globals.single_player;
}

bool playing_single_player_recording(void)
{
	// An opened recording that has not begun to play does not count, nor does one that is
	// single-player by its option flag alone.
	return (recording_globals.state == _state_playing || recording_globals.state == _state_all_blocks_read) &&
		recording_globals.was_single_player;
}

bool recording_playback_failed(void)
{
	return recording_globals.playback_failed;
}

const char *get_recording_playback_failure(void)
{
	return recording_globals.failure;
}

// Tags -----------------------------------------------------------------------

namespace
{
bool any_tags_of_group(tag group_tag)
{
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	filter.group_tag = group_tag;
	tag_index found = NONE;
	// One match answers the question, so the search has room for a single result.
	return tag_file_search(&filter, &found, 1) > 0;
}
}

bool any_replays_exist(void)
{
	return any_tags_of_group(RECORDING_TAG_GROUP);
}

bool any_saved_games_exist(void)
{
	return any_tags_of_group(SAVED_GAME_TAG_GROUP);
}

tag_index find_recording_tag(tag group_tag, const char *name)
{
	// The listing call is given no size, so the array must have room for the most tags it can
	// return.
	std::vector<tag_index> list(MAXIMUM_TAGS_PER_GROUP_LIST);
	int32_t count = tag_file_list_group(group_tag, list.data());
	// Names are compared without regard to case, and the first match in the group's order is
	// taken.
	for (int32_t i = 0; i < count; ++i)
		if (!compare_strings_ignoring_case(tag_file_get_name(list[size_t(i)]), name)) return list[size_t(i)];
	return NONE;
}

bool save_last_recording_as(tag subgroup_tag)
{
	tag_index last = find_recording_tag(RECORDING_TAG_GROUP, get_recording_file_name(_last_recording_file_name));
	// The new tag must already exist. This only replaces its data with that of the last recording,
	// and it does not create one.
	tag_index target = tag_file_find(RECORDING_TAG_GROUP, subgroup_tag);
	if (last == NONE || target == NONE)
	{
		report_error_here(_error_file_system_open, "couldn't find the %s to keep it",
			last == NONE ? "last recording" : "recording's new tag");
		return false;
	}
	int32_t size = tag_file_get_size(last);
	// At least one byte, so that data() gives a usable pointer even for an empty tag.
	std::vector<uint8_t> bytes(size_t(std::max(size, 1)));
	if (!tag_file_read(last, 0, size, bytes.data())) return false;
	return tag_file_replace_data(&target, RECORDING_VERSION, size, bytes.data());
}

const char *get_recording_name(void)
{
	return recording_globals.state == _state_uninitialized ? "" : current_tag_name();
}

const char *get_recording_file_name(int16_t n)
{
	vassert(n >= 0 && n <= _kept_replay_file_name, "n >= 0 && n <= _kept_replay_file_name");
	// The built-in name stays in use when the string lists are not ready, the list is missing or
	// too short, or its entry has no text.
	const char *name = default_recording_file_names[n];
	if (string_lists_are_ready())
	{
		int32_t list = load_string_list(RECORDING_FILE_NAMES_TAG);
		// A missing list is an accepted case here, so an error left by the attempt to load it must
		// not reach the caller.
		clear_error();
		if (list != NONE && get_string_list_count(list) > n)
			if (const char *text = get_string_from_list(list, n); text && text[0]) name = text;
	}
	// The result is in a shared buffer and is cut to the maximum length. A caller that needs it
	// past the next call must copy it.
	copy_name(recording_globals.file_name, name);
	return recording_globals.file_name;
}

bool read_recording_header(tag_index index, recording_header *header)
{
	const char *name = tag_file_get_name(index);
	int32_t tag_size = tag_file_get_size(index);
	// The size is tested first, so a tag too short for a header is refused without a read.
	if (tag_size < RECORDING_HEADER_SIZE || !tag_file_read(index, 0, RECORDING_HEADER_SIZE, header))
	{
		report_error_here(_error_file_system_read, "couldn't new game data from recording '%s'", name);
		return false;
	}
	byte_swap_recording_header(header);
	// Tested apart from the general check, so a recording of a newer version is reported as such
	// and not as damaged.
	if (header->version > RECORDING_VERSION)
	{
		report_error_here(_error_file_system_read, "recording '%s' is not the latest version. (%d != %d)", name,
			int(header->version), int(RECORDING_VERSION));
		return false;
	}
	char why[WHY_SIZE];
	if (!check_recording_header(header, tag_size, why))
	{
		report_error_here(_error_data_corrupted, "the recording '%s' is damaged: %s", name, why);
		return false;
	}
	return true;
}

// Writes only the header. Each offset is the end of the section before it, in the order that
// header_fields_hold demands, and the caller must then store its sections at those offsets with
// exactly the sizes it gave here.
bool write_recording_header(tag_index *index, int16_t type, const new_game_data *new_game, int32_t game_length,
	int32_t monster_initializers_size, int32_t extra_block_size, int32_t saved_game_block_size)
{
	recording_header header = {};
	header.version = RECORDING_VERSION;
	header.type = type;
	header.game_length = game_length;
	header.header_size = RECORDING_HEADER_SIZE;
	header.saved_game_block_size = saved_game_block_size;
	header.monster_initializers_offset = RECORDING_HEADER_SIZE + saved_game_block_size;
	header.monster_initializers_size = monster_initializers_size;
	header.extra_block_offset = header.monster_initializers_offset + monster_initializers_size;
	header.extra_block_size = extra_block_size;
	header.first_block_offset = header.extra_block_offset + extra_block_size;
	header.new_game = *new_game;
	byte_swap_recording_header(&header);
	if (!tag_file_write(index, 0, sizeof(header), &header))
	{
		report_error_here(_error_file_system_write, "couldn't write new game data to recording");
		return false;
	}
	return true;
}

void byte_swap_recording_header(recording_header *header)
{
	byte_swap_data("recording header", header, sizeof(*header), 1, recording_header_bs_data);
	// The embedded new-game record has its own converter, which also handles the player entries.
	byte_swap_new_game_data(&header->new_game);
}

void byte_swap_recording_block_header(recording_block_header *header)
{
	byte_swap_data("recording block header", header, sizeof(*header), 1, recording_block_header_bs_data);
}

void byte_swap_saved_game_header(saved_game_header *header)
{
	byte_swap_data("saved game header", header, sizeof(*header), 1, saved_game_header_bs_data);
}

// Checks ---------------------------------------------------------------------

bool check_recording_header(const recording_header *header, int32_t tag_size, char *why)
{
	why[0] = 0;
	if (!header_fields_hold(header, tag_size, why)) return false;
	if (!validate_new_game_data(&header->new_game))
	{
		// The validation has already reported which field is wrong, so the reason only points to
		// the record.
		say(why, "its new-game record is refused");
		return false;
	}
	return true;
}

// Walks through the records without changing them and stops at the first bad one. The last time is
// set only on success; a block without records gives back the earliest time unchanged, so callers
// can pass it on from block to block.
bool check_recording_block(
	const recording_block_header *block, const uint8_t *records, int32_t earliest_time, int32_t *last_time, char *why)
{
	why[0] = 0;
	if (block->flags & ~_recording_block_last_flag)
		return say(why, "a block with unknown flags 0x%x", int32_t(block->flags)), false;
	if (block->size < 0 || block->size > RECORDING_BUFFER_SIZE)
		return say(why, "a block of %d bytes (at most %d)", block->size, RECORDING_BUFFER_SIZE), false;
	if (block->count < 0) return say(why, "a block of %d records", block->count), false;
	int32_t offset = 0, time = earliest_time;
	for (int16_t i = 0; i < block->count; ++i)
	{
		// Tested before the header is copied, so reading never goes beyond the block.
		if (block->size - offset < COMMAND_HEADER_SIZE)
			return say(why, "record %d of %d runs past its block", i, block->count), false;
		command_header header;
		std::memcpy(&header, records + offset, sizeof(header));
		byte_swap_command_header(&header);
		// The size in the record is trusted for the copy below only after this test has held it
		// against what is left of the block.
		if (!command_header_is_valid(&header) || header.size > block->size - offset)
			return say(why, "record %d (%d bytes) is not a whole command", i, header.size), false;
		// Several records may share a tick: times 40, 40, 41 pass, while 41 followed by 40 is
		// refused.
		if (header.time < time)
			return say(why, "record %d comes due at tick %d, before tick %d", i, header.time, time), false;
		// The checked command reader decodes the record whole.
		command_buffer buffer;
		std::memcpy(buffer.bytes, records + offset, header.size);
		std::memcpy(buffer.bytes, &header, sizeof(header));
		if (!command_is_well_formed(buffer.header()))
			return say(why, "record %d (verb %d) does not decode", i, header.verb), false;
		time = header.time;
		offset += header.size;
	}
	// The records must fill the block exactly. Records of 48 bytes in a block that claims 60 are
	// refused, as its count and size then disagree.
	if (offset != block->size)
		return say(why, "a block of %d bytes holds %d bytes of records", block->size, offset), false;
	*last_time = time;
	return true;
}

// Applies the playback's checks to a whole recording held in memory, without queuing a command or
// touching recording_globals, so it can be used whatever the state.
bool check_recording_bytes(const uint8_t *bytes, int32_t size, char *why)
{
	why[0] = 0;
	if (size < RECORDING_HEADER_SIZE) return say(why, "%d bytes hold no header", size), false;
	recording_header header;
	std::memcpy(&header, bytes, sizeof(header));
	byte_swap_recording_header(&header);
	if (!check_recording_header(&header, size, why)) return false;
	if (header.type == _saved_game_recording_type)
	{
		saved_game_header saved;
		// The header check has already shown that the saved-game block lies within the bytes and
		// holds at least this fixed part.
		std::memcpy(&saved, bytes + RECORDING_HEADER_SIZE, sizeof(saved));
		byte_swap_saved_game_header(&saved);
		if (!check_saved_game_header(&saved, header.saved_game_block_size, why)) return false;
	}
	int64_t offset = header.first_block_offset;
	int32_t time = 0;
	// Only a block with the last flag ends the walk, so a recording cut short is refused. Bytes
	// after that block are not looked at.
	while (true)
	{
		if (offset + RECORDING_BLOCK_HEADER_SIZE > size)
			return say(why, "it ends before its last block (at %d)", int32_t(offset)), false;
		recording_block_header block;
		std::memcpy(&block, bytes + offset, sizeof(block));
		byte_swap_recording_block_header(&block);
		offset += RECORDING_BLOCK_HEADER_SIZE;
		if (block.size < 0 || offset + block.size > size)
			return say(why, "a block of %d bytes runs past the tag (at %d)", block.size, int32_t(offset)), false;
		// The time goes in as the earliest allowed and comes back as the latest found, which keeps
		// the order of records across blocks too.
		if (!check_recording_block(&block, bytes + offset, time, &time, why)) return false;
		offset += block.size;
		if (block.flags & _recording_block_last_flag) break;
	}
	// A record due exactly at the recorded length is still accepted.
	if (time > header.game_length)
		return say(why, "a record at tick %d after its length of %d ticks", time, header.game_length), false;
	return true;
}

bool check_saved_game_header(const saved_game_header *header, int32_t saved_game_block_size, char *why)
{
	why[0] = 0;
	// Width and height must be both zero, for no snapshot, or both positive.
	if (header->snapshot_width < 0 || header->snapshot_height < 0 ||
		(header->snapshot_width == 0) != (header->snapshot_height == 0))
		return say(why, "a snapshot of %d x %d pixels", header->snapshot_width, header->snapshot_height), false;
	// Two bytes a pixel: a snapshot of 320 x 240 takes 153600 bytes, and the block must be exactly
	// that much larger than its fixed header.
	int64_t snapshot_bytes = int64_t(header->snapshot_width) * header->snapshot_height * 2;
	if (SAVED_GAME_HEADER_SIZE + snapshot_bytes != saved_game_block_size)
		return say(why, "a snapshot of %d x %d pixels in a saved-game block of %d bytes", header->snapshot_width,
				   header->snapshot_height, saved_game_block_size),
			   false;
	if (header->console_history_count < 0 || header->console_history_count > NUMBER_OF_CONSOLE_HISTORY_LINES)
		return say(why, "%d console history lines", header->console_history_count), false;
	return true;
}

// Saved games ----------------------------------------------------------------

bool can_save_game(void)
{
	// Asks for the game data directly instead of through game(), so with no game the answer is
	// false and not a failed assertion.
	const game_data *data = get_game_data();
	return data && data->type == _game_type_local_synchronized && recording_globals.state == _state_recording &&
		recording_globals.map_tag != UNRECORDED_MAP_TAG;
}

void forget_last_saved_game(void)
{
	recording_globals.last_saved_game = tag(NONE);
	recording_globals.last_saved_game_name[0] = 0;
}

bool last_saved_game_exists(void)
{
	// The tag is looked up as well, because the remembered save may have been deleted since.
	return recording_globals.last_saved_game != tag(NONE) &&
		tag_file_find(SAVED_GAME_TAG_GROUP, recording_globals.last_saved_game) != NONE;
}

const char *get_last_saved_game_name(void)
{
	return recording_globals.last_saved_game_name;
}

void set_last_saved_game_name(const char *name)
{
	copy_name(recording_globals.last_saved_game_name, name);
}

namespace
{
void remember_saved_game(tag_index index)
{
	recording_globals.last_saved_game = tag_file_get_subgroup_tag(index);
	copy_name(recording_globals.last_saved_game_name, tag_file_get_name(index));
}

void append_bytes(std::vector<uint8_t> *bytes, const void *data, size_t size)
{
	const uint8_t *begin = static_cast<const uint8_t *>(data);
	bytes->insert(bytes->end(), begin, begin + size);
}

// The saved-game block of a 'save' tag, read and checked; false (reported)
// when it is refused.
bool read_saved_game_block(tag_index index, recording_header *header, saved_game_header *saved)
{
	if (!read_recording_header(index, header)) return false;
	// Preset for a tag of the wrong type, and also what is reported if the read fails. The checks
	// run from left to right, so the header is converted before check_saved_game_header sees it
	// and writes its own reason.
	char why[WHY_SIZE] = "it is not a saved game";
	if (header->type != _saved_game_recording_type ||
		!tag_file_read(index, RECORDING_HEADER_SIZE, SAVED_GAME_HEADER_SIZE, saved) ||
		(byte_swap_saved_game_header(saved), !check_saved_game_header(saved, header->saved_game_block_size, why)))
	{
		report_error_here(
			_error_data_corrupted, "couldn't read save game header of '%s': %s", tag_file_get_name(index), why);
		return false;
	}
	return true;
}
} // namespace

// Makes a saved game from the running recording: a new header, the camera and snapshot block, the
// blocks written so far and the buffered records as the last block. The recording itself is only
// read, so it carries on afterwards.
bool write_saved_game(const char *name, const saved_game_state *state, const uint16_t *snapshot, int16_t width,
	int16_t height, int16_t encoding)
{
	if (recording_globals.state != _state_recording)
	{
		report_error_here(_error_file_system_read, "Unable to read the current recording tag");
		return false;
	}
	tag_index current = find_current_tag();
	recording_header header;
	if (current == NONE || !read_own_recording_header(current, &header))
	{
		report_error_here(_error_file_system_read, "Unable to read the current recording tag");
		return false;
	}
	// Without a usable snapshot both sizes become 0, because the check on loading refuses a single
	// zero.
	if (!snapshot || width <= 0 || height <= 0) width = height = 0;
	int32_t snapshot_bytes = int32_t(width) * height * 2;

	saved_game_header saved = {};
	saved.snapshot_width = width;
	saved.snapshot_height = height;
	saved.camera_x = state->camera_x;
	saved.camera_y = state->camera_y;
	saved.camera_facing = state->camera_facing;
	saved.snapshot_encoding = encoding;
	saved.camera_zoom = state->camera_zoom;
	// Kept within the range that check_saved_game_header accepts, so the save can be loaded again.
	saved.console_history_count =
		int16_t(std::clamp<int16_t>(state->console_history_count, 0, NUMBER_OF_CONSOLE_HISTORY_LINES));
	std::memcpy(saved.console_history, state->console_history, sizeof(saved.console_history));
	byte_swap_saved_game_header(&saved);

	// The whole tag is made in memory first and stored in one safe write.
	recording_header written = {};
	written.version = RECORDING_VERSION;
	written.type = _saved_game_recording_type;
	written.game_length = game()->game_time;
	written.header_size = RECORDING_HEADER_SIZE;
	written.saved_game_block_size = SAVED_GAME_HEADER_SIZE + snapshot_bytes;
	// The running recording has no saved-game block, so its sections move back by the size of the
	// new one: a block of 1000 bytes puts the initializers, the extra block and the first command
	// block 1000 bytes later.
	written.monster_initializers_offset = RECORDING_HEADER_SIZE + written.saved_game_block_size;
	written.monster_initializers_size = header.monster_initializers_size;
	written.extra_block_offset = written.monster_initializers_offset + header.monster_initializers_size;
	written.extra_block_size = header.extra_block_size;
	written.first_block_offset = written.extra_block_offset + header.extra_block_size;
	written.new_game = header.new_game;
	byte_swap_recording_header(&written);

	// Everything recorded so far, from the initializers to the last block
	// written; the running recording's buffer follows as the last block.
	int32_t recorded = recording_globals.offset - header.monster_initializers_offset;
	std::vector<uint8_t> bytes;
	bytes.reserve(size_t(RECORDING_HEADER_SIZE) + size_t(written.saved_game_block_size) + size_t(recorded) +
		RECORDING_BLOCK_HEADER_SIZE + RECORDING_BUFFER_SIZE);
	append_bytes(&bytes, &written, sizeof(written));
	append_bytes(&bytes, &saved, sizeof(saved));
	if (snapshot_bytes) append_bytes(&bytes, snapshot, size_t(snapshot_bytes));
	size_t copy_at = bytes.size();
	bytes.resize(copy_at + size_t(recorded));
	if (recorded && !tag_file_read(current, header.monster_initializers_offset, recorded, bytes.data() + copy_at))
	{
		report_error_here(_error_file_system_read, "Unable to read the current recording for the save");
		return false;
	}
	// The buffer is copied and not emptied, since the running recording still has to write the
	// same records into its own next block.
	recording_block_header block = {
		_recording_block_last_flag, recording_globals.buffer_size, recording_globals.buffered_commands};
	byte_swap_recording_block_header(&block);
	append_bytes(&bytes, &block, sizeof(block));
	append_bytes(&bytes, recording_globals.buffer, size_t(recording_globals.buffer_size));

	// A save with the same name, in any case of letters, is replaced and not added a second time.
	tag_index index = find_recording_tag(SAVED_GAME_TAG_GROUP, name);
	bool created = index == NONE;
	if (created) index = tag_file_create(SAVED_GAME_TAG_GROUP, name, RECORDING_VERSION);
	if (index == NONE)
	{
		report_error_here(_error_file_system_create, "Unable to read the current recording header");
		return false;
	}
	if (!tag_file_replace_data(&index, RECORDING_VERSION, int32_t(bytes.size()), bytes.data()))
	{
		report_error_here(_error_file_system_write, "Unable to write the recording up to this point");
		// Only a tag created by this call is removed. An earlier save of that name is not deleted.
		if (created) tag_file_delete(index);
		return false;
	}
	remember_saved_game(index);
	return true;
}

bool read_saved_game(tag_index index, new_game_data *new_game, saved_game_state *state)
{
	recording_header header;
	saved_game_header saved;
	// The saved-game block is checked before the playback is opened, so a bad one is refused while
	// the recording state is still untouched.
	if (!read_saved_game_block(index, &header, &saved)) return false;
	if (!open_recording_for_playback(tag_file_get_subgroup_tag(index), new_game, false)) return false;
	// From here on this save is the one that load_last_saved_game reloads.
	remember_saved_game(index);
	*state = {};
	state->game_length = header.game_length;
	state->camera_x = saved.camera_x;
	state->camera_y = saved.camera_y;
	state->camera_facing = saved.camera_facing;
	state->camera_zoom = saved.camera_zoom;
	std::memcpy(state->console_history, saved.console_history, sizeof(state->console_history));
	state->console_history_count = saved.console_history_count;
	return true;
}

bool load_last_saved_game(new_game_data *new_game, saved_game_state *state)
{
	if (!last_saved_game_exists()) return false;
	// Opening demands the uninitialized state, so the current recording is finished first, with
	// its last block and length written.
	stop_recording();
	return read_saved_game(tag_file_find(SAVED_GAME_TAG_GROUP, recording_globals.last_saved_game), new_game, state);
}

// The caller owns the returned pixels and must dispose of them as a checked pointer. A null
// result, with width and height 0, means either no snapshot or a reported failure, and the
// encoding is then left unset.
uint16_t *read_saved_game_snapshot(tag_index index, int16_t *width, int16_t *height, int16_t *encoding)
{
	*width = *height = 0;
	recording_header header;
	saved_game_header saved;
	if (index == NONE || !read_saved_game_block(index, &header, &saved)) return nullptr;
	if (!saved.snapshot_width || !saved.snapshot_height) return nullptr;
	int32_t size = int32_t(saved.snapshot_width) * saved.snapshot_height * 2;
	uint16_t *pixels = static_cast<uint16_t *>(new_checked_pointer_here(size));
	// Width and height are still 0 at this point and are filled in only after the pixels have been
	// read.
	if (!pixels)
	{
		report_error_here(_error_file_system_general, "Unable to allocate buffer for snapshot");
		return nullptr;
	}
	if (!tag_file_read(index, RECORDING_HEADER_SIZE + SAVED_GAME_HEADER_SIZE, size, pixels))
	{
		report_error_here(_error_file_system_read, "unable to read the snapshot from the save game file");
		dispose_checked_pointer_here(pixels);
		return nullptr;
	}
	*width = saved.snapshot_width;
	*height = saved.snapshot_height;
	*encoding = saved.snapshot_encoding;
	return pixels;
}

namespace
{
// The records of the blocks played that have come due before `time` (those
// after it were never executed), in blocks of their own again, none the last.
std::vector<uint8_t> rebuild_played_blocks(const uint8_t *blocks, int32_t size, int32_t time)
{
	std::vector<uint8_t> kept;
	for (int32_t offset = 0; offset + RECORDING_BLOCK_HEADER_SIZE <= size;)
	{
		recording_block_header block;
		std::memcpy(&block, blocks + offset, sizeof(block));
		byte_swap_recording_block_header(&block);
		// Asserted and not reported, because these blocks already passed the full check when they
		// were played.
		vassert(block.size >= 0 && block.size <= RECORDING_BUFFER_SIZE, "command_length<=RECORDING_BUFFER_SIZE");
		const uint8_t *records = blocks + offset + RECORDING_BLOCK_HEADER_SIZE;
		offset += RECORDING_BLOCK_HEADER_SIZE + block.size;
		recording_block_header rebuilt = {0, 0, 0};
		// The header's place is kept as an index, since the vector may move its storage as it
		// grows. An empty header holds the place until the size and count are known.
		size_t at = kept.size();
		append_bytes(&kept, &rebuilt, sizeof(rebuilt));
		for (int32_t record = 0, used = 0; record < block.count && used + COMMAND_HEADER_SIZE <= block.size; ++record)
		{
			command_header header;
			std::memcpy(&header, records + used, sizeof(header));
			byte_swap_command_header(&header);
			vassert(header.size >= COMMAND_HEADER_SIZE && used + header.size <= block.size,
				"header.size >= COMMAND_HEADER_SIZE && used + header.size <= block.size");
			// Strictly before: with a time of 500, a record due at 499 is kept and one due at 500
			// is dropped, as that tick has not run yet.
			if (header.time < time)
			{
				append_bytes(&kept, records + used, header.size);
				rebuilt.size = int16_t(rebuilt.size + header.size);
				rebuilt.count += 1;
			}
			used += header.size;
		}
		if (!rebuilt.count)
		{
			// No record of this block was kept, so its placeholder header is taken out again.
			kept.resize(at);
			continue;
		}
		byte_swap_recording_block_header(&rebuilt);
		std::memcpy(kept.data() + at, &rebuilt, sizeof(rebuilt));
	}
	return kept;
}
} // namespace

// Copies what has been played into a fresh last recording and leaves the state at recording. It
// serves both a saved game that has reached its end and a replay the player takes over.
bool continue_recording_from_saved_game(void)
{
	tag_index saved = find_current_tag();
	if (saved == NONE)
	{
		report_error_here(_error_file_system_open, "Unable to duplicate the current recording into last recording!");
		return false;
	}
	recording_header header;
	if (!read_recording_header(saved, &header))
	{
		report_error_here(_error_file_system_read, "Unable to read the current recording header (%s:%s)!",
			tag_to_string(recording_globals.group_tag), tag_to_string(recording_globals.subgroup_tag));
		return false;
	}
	// The blocks were checked as they were played; they are read again whole,
	// with the initializers the game began with.
	int32_t blocks_size = recording_globals.offset - header.first_block_offset;
	// Playback leaves the offset just behind the last block it read, so these bytes are exactly
	// the blocks whose records have been queued.
	std::vector<uint8_t> blocks(size_t(std::max(blocks_size, 0)));
	std::vector<uint8_t> initializers(size_t(header.monster_initializers_size));
	if (blocks_size < 0 ||
		(blocks_size && !tag_file_read(saved, header.first_block_offset, blocks_size, blocks.data())) ||
		(header.monster_initializers_size &&
			!tag_file_read(
				saved, header.monster_initializers_offset, header.monster_initializers_size, initializers.data())))
	{
		report_error_here(_error_file_system_read, "couldn't read commands from last recording");
		return false;
	}
	// The old recording's blocks and initializers are in memory by now, which matters because
	// begin_recording points the shared tags and offset at the new tag.
	std::vector<uint8_t> played = rebuild_played_blocks(blocks.data(), blocks_size, game()->game_time);
	recording_globals.state = _state_uninitialized;
	// The new recording is stored as a synchronized local game, so later saves and playbacks treat
	// it as single-player.
	header.new_game.parameters.type = _game_type_local_synchronized;
	if (!begin_recording(&header.new_game, initializers.data(), header.monster_initializers_size)) return false;
	tag_index last = find_current_tag();
	if (!played.empty() && !tag_file_write(&last, recording_globals.offset, int32_t(played.size()), played.data()))
	{
		report_error_here(_error_file_system_write, "couldn't write commands to last recording");
		// The new tag lacks its earlier commands, so recording must not go on in it.
		recording_globals.state = _state_uninitialized;
		return false;
	}
	// New blocks are written after the copied ones, which makes the tag one continuous recording
	// from the first tick.
	recording_globals.offset += int32_t(played.size());
	return true;
}

bool take_control_of_replay(void)
{
	if (!playing_single_player_recording()) return false;
	tag_index index = find_current_tag();
	recording_header header;
	if (index == NONE || !read_recording_header(index, &header)) return false;
	game_data *data = game();
	// The game was running as a playback and now takes the type it was recorded with. That type
	// comes from the tag, because the copy handed out on opening was changed.
	data->type = header.new_game.parameters.type;
	// Blocks are read ahead, so commands of the recorded player may still be waiting. They are
	// removed here, and rebuild_played_blocks leaves them out of the new recording as well.
	flush_incoming_command_queue();
	// The blocks played so far become the start of the player's recording.
	if (!continue_recording_from_saved_game()) return false;
	// Ticks that the playback had granted but not run are dropped, so the player takes over at the
	// current tick.
	data->target_time = data->game_time;
	return true;
}
