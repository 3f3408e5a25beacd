// A recording's bytes as the recorder stores them, changed the way a damaged
// or foreign recording would be: the tests of playback use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/lifecycle/recording.h"
#include "engine/simulation/units/monster_commands.h"

inline uint32_t read_recording_big_endian(const std::vector<uint8_t> &bytes, size_t at, int size)
{
	uint32_t value = 0;
	for (int i = 0; i < size; ++i) value = value << 8 | bytes.at(at + size_t(i));
	return value;
}

// Flips a bit of the random seed of every synchronisation record, walking the
// blocks as the recorder wrote them; the number of records changed.
inline int32_t change_recorded_sync_seeds(std::vector<uint8_t> &bytes)
{
	const size_t first_block = read_recording_big_endian(bytes, offsetof(recording_header, first_block_offset), 4);
	int32_t changed = 0;
	bool last = false;
	for (size_t block = first_block; !last && block + RECORDING_BLOCK_HEADER_SIZE <= bytes.size();)
	{
		last = read_recording_big_endian(bytes, block, 4) & _recording_block_last_flag;
		const size_t end = block + RECORDING_BLOCK_HEADER_SIZE + read_recording_big_endian(bytes, block + 4, 2);
		for (size_t record = block + RECORDING_BLOCK_HEADER_SIZE; record + COMMAND_HEADER_SIZE <= end;)
		{
			const size_t record_size = read_recording_big_endian(bytes, record, 2);
			if (record_size < COMMAND_HEADER_SIZE) return changed;
			if (int8_t(bytes.at(record + offsetof(command_header, verb))) == _sync_command)
			{
				bytes.at(record + COMMAND_HEADER_SIZE + offsetof(sync_command_data, random_seed) + 3) ^= 0x01;
				++changed;
			}
			record += record_size;
		}
		block = end;
	}
	return changed;
}
