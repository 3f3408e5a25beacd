// Memory partitions: one large block, sized from the machine's memory at
// start-up, split by a weight table into up to four regions that host the
// engine's big caches. Partitioning is switched off in this system:
// `memory_partition_available` answers false for every partition, so no cache
// is built over one and the block is never allocated by the engine itself.
#pragma once

#include <cstdint>

enum
{
	_memory_partition_bitmap_cache,
	_memory_partition_submesh_cache,
	_memory_partition_sound_data,
	_memory_partition_hardware_formats,
	NUMBER_OF_MEMORY_PARTITIONS
};

enum
{
	NUMBER_OF_MEMORY_LEVELS = 2,
	// Partition 1 always gets this much, whatever the weights.
	FIXED_MEMORY_PARTITION_SIZE = 0x500000,
	MEMORY_PARTITION_GRANULE = 16,
	MAXIMUM_PARTITIONED_MEMORY = 0x5000000,
	MEMORY_KEPT_FROM_PARTITIONS = 0xB00000
};

struct memory_partition
{
	int16_t weight;
	bool active;
	int32_t size;
	uint8_t *base;
};

bool memory_partition_available(int16_t partition_index);

// Sizes and allocates the block from the machine's memory; returns the memory
// level (NONE when the machine has too little memory or the block could not
// be allocated).
int16_t initialize_memory_partitions(void);
// The same for a given memory size (the smaller of usable and physical).
int16_t initialize_memory_partitions_for_memory_size(uint32_t memory_size);
// Frees the block for good.
void dispose_memory_partitions(void);
int16_t get_memory_partition_level(void);
// The level and the block size (possibly zero or negative) for a memory size.
int16_t choose_memory_partition_level(uint32_t memory_size, int32_t *block_size);

// Divides the block by the requested table, or else by the one for the
// display device (software or hardware rasterizer), giving the sound
// partition nothing while the sound manager is not running.
void build_memory_partitions(bool requested);
void build_memory_partitions_for(bool requested, int16_t display_device_type, bool sound_manager_active);
// The division itself: each partition's offset in a block of `block_size`
// bytes and its size (a multiple of 16; 0 for one that is inactive or gets
// nothing). The partitions never overlap and never leave the block, whatever
// the block's size.
void lay_out_memory_partitions(int32_t block_size, const int16_t weights[NUMBER_OF_MEMORY_PARTITIONS],
	const bool available[NUMBER_OF_MEMORY_PARTITIONS], int32_t offsets[NUMBER_OF_MEMORY_PARTITIONS],
	int32_t sizes[NUMBER_OF_MEMORY_PARTITIONS]);
void invalidate_memory_partitions(void);
// The base and size of an active partition of a valid division.
void *get_memory_partition(int16_t partition_index, int32_t *size);

// Around movie playback. Without a block (the usual case here) both do
// nothing; a released block that cannot be allocated again halts.
void release_memory_partitions(void);
void reclaim_memory_partitions(void);
