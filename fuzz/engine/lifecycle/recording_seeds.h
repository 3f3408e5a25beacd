// Seed recordings for the recording and saved-game fuzz targets, made in
// memory as the recorder lays them out: the header with the game host's
// record, a few units' initializers, blocks of real records (the clock's
// synchronisation, a player's move and chat), the last flagged; a saved game
// adds its block with a small snapshot.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/lifecycle/recording.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_initializers.h"
#include "game_host.h"
#include "sample_data.h"

// Once per process: an empty tag store in a temporary folder named after the
// target, and the game data, unit initializers and recorder the recordings
// and saved games are read into.
inline void start_recording_fuzz_engine(const char *folder_prefix)
{
	static bool started = false;
	// Later calls return here, so the store keeps the folder prefix given by the first caller and
	// any other prefix is ignored.
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder(folder_prefix);
	initialize_game_data();
	initialize_monster_initializers();
	initialize_recording();
}

// Copies the bytes just as they lie in memory, so a structure must already be in big-endian order
// when it is passed in.
inline void append_seed_bytes(std::vector<uint8_t> *bytes, const void *data, size_t size)
{
	const uint8_t *begin = static_cast<const uint8_t *>(data);
	bytes->insert(bytes->end(), begin, begin + size);
}

// One block of records (host-order headers), stored big-endian.
inline void append_seed_block(std::vector<uint8_t> *bytes, const std::vector<command_buffer> &records, bool last)
{
	recording_block_header block = {last ? _recording_block_last_flag : 0u, 0, int16_t(records.size())};
	std::vector<uint8_t> stored;
	// Each record is taken by value, because the swap below changes its header in place and the
	// caller's records must stay in host order.
	for (command_buffer record : records)
	{
		// The size has to be read before the swap; afterwards the field is in stored order and
		// would give a wrong length on a little-endian host.
		int32_t size = record.header()->size;
		byte_swap_command_header(record.header());
		append_seed_bytes(&stored, record.bytes, size_t(size));
	}
	// Counts the records only, not the block header, and must fit in 16 signed bits, so a block
	// can hold at most 32767 bytes of records.
	block.size = int16_t(stored.size());
	byte_swap_recording_block_header(&block);
	append_seed_bytes(bytes, &block, sizeof(block));
	append_seed_bytes(bytes, stored.data(), stored.size());
}

// Works out every section's size first, so that the header can be written with final offsets, then
// appends the sections in the order those offsets assume: header, saved game if any, initializers,
// blocks. A change to one section's length must be made in both places.
inline std::vector<uint8_t> make_seed_recording(bool saved_game)
{
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, four_cc("grhi"));
	const int16_t width = saved_game ? 4 : 0, height = saved_game ? 3 : 0;
	// For a saved game this is its header plus 4 * 3 * 2 = 24 bytes of pixels. For a replay it is
	// zero, which puts the initializers straight after the recording header.
	const int32_t saved_size = saved_game ? SAVED_GAME_HEADER_SIZE + width * height * 2 : 0;
	const int32_t initializers_size = 2 * SIZEOF_STRUCT_MONSTER_INITIALIZER;
	recording_header header = {};
	header.version = RECORDING_VERSION;
	header.type = saved_game ? _saved_game_recording_type : _replay_recording_type;
	header.game_length = 400;
	header.header_size = RECORDING_HEADER_SIZE;
	header.saved_game_block_size = saved_size;
	header.monster_initializers_offset = RECORDING_HEADER_SIZE + saved_size;
	header.monster_initializers_size = initializers_size;
	header.extra_block_offset = header.monster_initializers_offset + initializers_size;
	// The extra block takes up no bytes here, so it and the first block share one offset.
	header.first_block_offset = header.extra_block_offset;
	header.new_game = new_game;
	byte_swap_recording_header(&header);
	std::vector<uint8_t> bytes;
	append_seed_bytes(&bytes, &header, sizeof(header));
	if (saved_game)
	{
		saved_game_header saved = {};
		saved.snapshot_width = width;
		saved.snapshot_height = height;
		saved.console_history_count = 1;
		std::strcpy(saved.console_history[0].text, "onward");
		byte_swap_saved_game_header(&saved);
		append_seed_bytes(&bytes, &saved, sizeof(saved));
		// Writes two bytes for each of the 12 pixels, the same 24 bytes that saved_size allowed
		// for.
		for (int32_t pixel = 0; pixel < width * height; ++pixel)
		{
			const uint8_t big_endian[2] = {uint8_t(pixel), uint8_t(0x7C)};
			append_seed_bytes(&bytes, big_endian, 2);
		}
	}
	// The two entries must agree with the 2 in initializers_size, or first_block_offset would no
	// longer point at the first block.
	monster_initializer initializers[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		initializers[i].player_identifier = 100 + i;
		initializers[i].experience = int8_t(3 * i);
		std::strcpy(initializers[i].name, "Veteran");
	}
	byte_swap_monster_initializers(initializers, 2);
	append_seed_bytes(&bytes, initializers, sizeof(initializers));

	std::vector<command_buffer> first(3), second(1);
	// One cursor serves every record: beginning a record aims it there and the encode calls that
	// follow add to that record, so each must be finished before the next is begun.
	command_cursor cursor;
	auto sync = [&cursor](command_buffer *record, int32_t time)
	{
		begin_command_encoding(&cursor, record, _sync_command);
		sync_command_data data = {0, 0, 0x5EED1234, time};
		encode_command_data(&cursor, sizeof(data), &data, sync_command_data_bs_data);
		record->header()->time = time;
		record->header()->player_index = uint8_t(COMMAND_NO_PLAYER);
	};
	sync(&first[0], 170);
	begin_command_encoding(&cursor, &first[1], _movement_command);
	movement_command_data move = {0, 0, 0x4000, 0};
	encode_command_data(&cursor, sizeof(move), &move, movement_command_data_bs_data);
	const int16_t units[2] = {10001, 10002};
	encode_command_array(&cursor, 2, 2, units, identifier_bs_data);
	const world_point2d waypoints[1] = {{20000, 21000}};
	encode_command_array(&cursor, 1, int16_t(sizeof(world_point2d)), waypoints, waypoint_bs_data);
	// Record times run 170, 171, 200 and 340, rising across both blocks and staying below the
	// header's game length of 400.
	first[1].header()->time = 171;
	first[1].header()->player_index = 0;
	begin_command_encoding(&cursor, &first[2], _chat_command);
	int16_t flags = 0;
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	encode_command_string(&cursor, "hold the ford", MAXIMUM_CHAT_COMMAND_LENGTH);
	first[2].header()->time = 200;
	first[2].header()->player_index = 1;
	sync(&second[0], 340);
	append_seed_block(&bytes, first, false);
	append_seed_block(&bytes, second, true);
	return bytes;
}
