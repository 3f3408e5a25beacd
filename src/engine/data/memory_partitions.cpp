/*
 * Chooses a block size and level from the machine's memory, allocates the block and divides it by
 * weight into regions that callers look up by index. The state is one static record, and the calls
 * have an order: initialize, build, then get. Disposing, releasing or invalidating ends the
 * division until the next build. As no partition is available here, a build marks none active and
 * a lookup stops at its assertion.
 */
#include "engine/data/memory_partitions.h"

#include <algorithm>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "engine/services/shell_services.h"
#include "hardware/hardware_rasterizers.h"

namespace
{
// A level is reached when minimum_size and set_aside together fit in what is left; set_aside is
// then taken off the block.
struct memory_level_definition
{
	int32_t minimum_size;
	int32_t set_aside;
};

// The levels must stay in ascending order, because the search stops at the first one that doesn't
// fit.
const memory_level_definition memory_levels[NUMBER_OF_MEMORY_LEVELS] = {{0x700000, 0}, {0xC00000, 0}};

enum
{
	_requested_weights,
	_software_weights,
	_hardware_weights,
	NUMBER_OF_WEIGHT_TABLES
};

// Rows follow the enum above and columns follow the partitions. The submesh cache's weight only
// says whether it is present, as its size is fixed; the others are relative shares, so the first
// row splits the block 2 to 6.
const int16_t partition_weights[NUMBER_OF_WEIGHT_TABLES][NUMBER_OF_MEMORY_PARTITIONS] = {
	{2, 0, 6, 0}, {5, 1, 4, 0}, {5, 1, 4, 5}};
}

struct partition_globals
{
	// The size outlives the block during a release, so that reclaiming asks for the same amount.
	// The released flag is set only between the two.
	uint8_t *partition;
	int32_t partition_size;
	int16_t memory_level;
	bool released;
	// The division in use: its weights are the chosen table's, with the sound
	// partition's cleared while there is no sound (a copy, so the table
	// itself keeps its weight for a later build).
	memory_partition current_partition[NUMBER_OF_MEMORY_PARTITIONS];
	bool partitions_valid;
};

static partition_globals partition_globals;

bool memory_partition_available(int16_t)
{
	return false;
}

// The block --------------------------------------------------------------------------

int16_t choose_memory_partition_level(uint32_t memory_size, int32_t *block_size)
{
	// Signed 64-bit arithmetic lets a small machine come out negative instead of wrapping. A
	// memory of 0x1400000 leaves 0x900000, which is level 0; 0x1800000 leaves 0xD00000, which is
	// level 1; 0x1000000 leaves 0x500000, which is below both.
	int64_t size = std::min<int64_t>(memory_size, MAXIMUM_PARTITIONED_MEMORY) - MEMORY_KEPT_FROM_PARTITIONS;
	int16_t level = int16_t(NONE);
	if (size > 0)
	{
		for (int16_t n = 0; n < NUMBER_OF_MEMORY_LEVELS; ++n)
		{
			const memory_level_definition &definition = memory_levels[n];
			if (int64_t(definition.minimum_size) + definition.set_aside > size) break;
			size -= definition.set_aside;
			level = n;
		}
	}
	*block_size = int32_t(size);
	return level;
}

int16_t initialize_memory_partitions_for_memory_size(uint32_t memory_size)
{
	// A block from an earlier call is freed first, and a pending release is forgotten, so a later
	// reclaim does nothing.
	dispose_memory_partitions();
	int32_t block_size;
	int16_t level = choose_memory_partition_level(memory_size, &block_size);
	if (level != NONE && !(partition_globals.partition = static_cast<uint8_t *>(new_checked_pointer_here(block_size))))
		level = int16_t(NONE);
	// The size is stored even when there is no block, and may then be negative. Building needs a
	// block and reclaiming a released one, so neither uses such a size.
	partition_globals.partition_size = block_size;
	partition_globals.memory_level = level;
	return level;
}

int16_t initialize_memory_partitions(void)
{
	return initialize_memory_partitions_for_memory_size(std::min(get_usable_memory_size(), get_physical_memory_size()));
}

void dispose_memory_partitions(void)
{
	// The level and the size keep their last values after this.
	dispose_and_clear_pointer(partition_globals.partition);
	partition_globals.released = false;
	partition_globals.partitions_valid = false;
}

int16_t get_memory_partition_level(void)
{
	return partition_globals.memory_level;
}

// The division ----------------------------------------------------------------------

void lay_out_memory_partitions(int32_t block_size, const int16_t weights[NUMBER_OF_MEMORY_PARTITIONS],
	const bool available[NUMBER_OF_MEMORY_PARTITIONS], int32_t offsets[NUMBER_OF_MEMORY_PARTITIONS],
	int32_t sizes[NUMBER_OF_MEMORY_PARTITIONS])
{
	// The fixed partition is taken from the pool first; a weighted one gets
	// its share of the rest. Unavailable partitions still count here, so
	// availability never changes the others' sizes.
	int64_t block = std::max(block_size, 0);
	int64_t pool = block, weight_sum = 0;
	for (int16_t n = 0; n < NUMBER_OF_MEMORY_PARTITIONS; ++n)
	{
		// A weight of zero takes nothing from the pool and adds nothing to the sum.
		if (!weights[n]) continue;
		if (n == _memory_partition_submesh_cache)
			pool -= FIXED_MEMORY_PARTITION_SIZE;
		else
			weight_sum += weights[n];
	}
	// A block smaller than the fixed partition leaves nothing to share.
	pool = std::max<int64_t>(pool, 0);

	int64_t offset = 0;
	for (int16_t n = 0; n < NUMBER_OF_MEMORY_PARTITIONS; ++n)
	{
		int64_t size = 0;
		if (weights[n] > 0 && available[n])
		{
			if (n == _memory_partition_submesh_cache)
				size = FIXED_MEMORY_PARTITION_SIZE;
			else if (weight_sum > 0)
				size = pool * weights[n] / weight_sum;
			// Clamping to what is left matters when the block is smaller than the fixed partition,
			// and rounding down keeps each offset a multiple of 16. With weights 5, 1, 4, 0, all
			// available, a block of 0xC00000 leaves a pool of 0x700000: the first share is 7340032
			// x 5 / 9 = 4077795, rounded to 4077792.
			size = std::min(size, block - offset) & ~int64_t(MEMORY_PARTITION_GRANULE - 1);
		}
		offsets[n] = int32_t(offset);
		sizes[n] = int32_t(size);
		offset += size;
	}
}

void build_memory_partitions_for(bool requested, int16_t display_device_type, bool sound_manager_active)
{
	assertion(partition_globals.partition);
	int16_t table = requested                              ? _requested_weights
		: rasterizer_code_is_hardware(display_device_type) ? _hardware_weights
														   : _software_weights;
	int16_t weights[NUMBER_OF_MEMORY_PARTITIONS];
	bool available[NUMBER_OF_MEMORY_PARTITIONS];
	for (int16_t n = 0; n < NUMBER_OF_MEMORY_PARTITIONS; ++n)
	{
		weights[n] = partition_weights[table][n];
		available[n] = memory_partition_available(n);
	}
	// Clearing the weight before the division hands the sound share to the others: in the hardware
	// table the bitmap cache goes from 5/14 of the pool to 5/10. An unavailable partition's share
	// is left unused instead.
	if (!sound_manager_active) weights[_memory_partition_sound_data] = 0;

	int32_t offsets[NUMBER_OF_MEMORY_PARTITIONS], sizes[NUMBER_OF_MEMORY_PARTITIONS];
	lay_out_memory_partitions(partition_globals.partition_size, weights, available, offsets, sizes);
	for (int16_t n = 0; n < NUMBER_OF_MEMORY_PARTITIONS; ++n)
	{
		memory_partition &partition = partition_globals.current_partition[n];
		int64_t partition_offset = int64_t(offsets[n]) + sizes[n];
		// Each region must end inside the block before its base is stored.
		assertion(partition_offset>=0 && partition_offset<=partition_globals.partition_size);
		partition.weight = weights[n];
		partition.active = sizes[n] > 0;
		partition.size = sizes[n];
		partition.base = partition_globals.partition + offsets[n];
	}
	partition_globals.partitions_valid = true;
}

void build_memory_partitions(bool requested)
{
	// This system always draws in software.
	build_memory_partitions_for(requested, _software_display_device, sound_manager_is_active());
}

void invalidate_memory_partitions(void)
{
	// The block itself stays allocated; only a new build is needed before the next lookup.
	partition_globals.partitions_valid = false;
}

void *get_memory_partition(int16_t partition_index, int32_t *size)
{
	assertion(partition_globals.partition);
	assertion(partition_globals.partitions_valid);
	assertion(partition_index>=0 && partition_index<NUMBER_OF_MEMORY_PARTITIONS);
	assertion(partition_globals.current_partition[partition_index].active);
	*size = partition_globals.current_partition[partition_index].size;
	return partition_globals.current_partition[partition_index].base;
}

// Around movies ---------------------------------------------------------------------

void release_memory_partitions(void)
{
	// Without a block the released flag is left as it is, so a second release doesn't undo the
	// first.
	if (!partition_globals.partition) return;
	dispose_and_clear_pointer(partition_globals.partition);
	partition_globals.released = true;
	// The stored bases point into the freed block. Reclaiming doesn't set this again, so the
	// partitions must be built anew afterwards.
	partition_globals.partitions_valid = false;
}

void reclaim_memory_partitions(void)
{
	if (!partition_globals.released) return;
	partition_globals.released = false;
	if (!(partition_globals.partition =
				static_cast<uint8_t *>(new_checked_pointer_here(partition_globals.partition_size))))
		vhalt("couldn't reclaim the memory partitions");
}
