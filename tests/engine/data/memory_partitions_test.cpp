/*
 * Checks how the machine's memory size becomes a level and a block size, how a block is divided
 * among four partitions by weight, and which misuse of the shared partition state stops the
 * program. The first two are computed from arguments alone and run over tables of cases. The rest
 * work on one global state that must be initialized, then built, before a partition can be asked
 * for, and built again after a release and reclaim. The fixture disposes of that state after each
 * test.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/memory_partitions.h"
#include "expect_fatal.h"

namespace
{
constexpr uint32_t MB = 0x100000;

class MemoryPartitions : public testing::Test
{
  protected:
	// This also runs after tests that never initialized anything, so disposing must accept that.
	void TearDown() override
	{
		dispose_memory_partitions();
	}
};

// Checks what every division must give, whatever the block: sizes in 16-byte
// steps, each partition inside the block and after the one before it.
void expect_sound_division(int32_t block_size, const int32_t offsets[], const int32_t sizes[])
{
	int64_t end = 0;
	for (int n = 0; n < NUMBER_OF_MEMORY_PARTITIONS; ++n)
	{
		SCOPED_TRACE(n);
		EXPECT_GE(sizes[n], 0);
		EXPECT_EQ(sizes[n] % MEMORY_PARTITION_GRANULE, 0);
		// Gaps are allowed, overlaps are not. As end starts at 0, this also rules out negative
		// offsets.
		EXPECT_GE(offsets[n], end);
		end = int64_t(offsets[n]) + sizes[n];
		// For a negative block the limit is 0, which forces every offset and size to 0.
		EXPECT_LE(end, std::max(block_size, 0));
	}
}
}

TEST_F(MemoryPartitions, LevelAndBlockFollowTheMachinesMemory)
{
	struct
	{
		uint32_t memory;
		int16_t level;
		int32_t block_size;
	} cases[] = {
		{0, int16_t(NONE), -int32_t(11 * MB)},
		{16 * MB, int16_t(NONE), 5 * MB},
		{18 * MB - 1, int16_t(NONE), 7 * MB - 1},
		{18 * MB, 0, 7 * MB},
		{23 * MB, 1, 12 * MB},
		{64 * MB, 1, 53 * MB},
		{256 * MB, 1, 69 * MB},
		{UINT32_MAX, 1, 69 * MB},
	};
	for (auto &test_case : cases)
	{
		SCOPED_TRACE(test_case.memory);
		int32_t block_size = 0;
		EXPECT_EQ(choose_memory_partition_level(test_case.memory, &block_size), test_case.level);
		EXPECT_EQ(block_size, test_case.block_size);
	}
}

TEST_F(MemoryPartitions, SoftwareTableSharesTheRestFiveToFour)
{
	const int16_t weights[] = {5, 1, 4, 0};
	const bool available[] = {true, true, true, true};
	int32_t offsets[NUMBER_OF_MEMORY_PARTITIONS], sizes[NUMBER_OF_MEMORY_PARTITIONS];
	// The odd 100 bytes make the block no multiple of 16, so rounding down comes into play.
	int32_t block = 53 * MB + 100;
	lay_out_memory_partitions(block, weights, available, offsets, sizes);
	expect_sound_division(block, offsets, sizes);
	int64_t pool = block - FIXED_MEMORY_PARTITION_SIZE;
	EXPECT_EQ(sizes[1], FIXED_MEMORY_PARTITION_SIZE);
	// Partition 1 has a fixed size and its weight takes no part in the shares, so the divisor is 5
	// + 4 = 9.
	EXPECT_EQ(sizes[0], (pool * 5 / 9) & ~15);
	EXPECT_EQ(sizes[2], (pool * 4 / 9) & ~15);
	EXPECT_EQ(sizes[3], 0);
	EXPECT_EQ(offsets[1], sizes[0]);
	EXPECT_EQ(offsets[2], sizes[0] + sizes[1]);
	// Each of the two shares loses less than 16 bytes to rounding, so the unused tail stays small.
	EXPECT_LT(block - (int64_t(offsets[2]) + sizes[2]), 3 * MEMORY_PARTITION_GRANULE);
}

TEST_F(MemoryPartitions, AnyBlockSizeGivesADivisionInsideIt)
{
	// The last two tables leave no weight to share by, so the division must cope with a sum of 0.
	const int16_t tables[][NUMBER_OF_MEMORY_PARTITIONS] = {
		{2, 0, 6, 0}, {5, 1, 4, 0}, {5, 1, 4, 5}, {0, 1, 0, 0}, {0, 0, 0, 0}};
	const int32_t blocks[] = {
		-int32_t(11 * MB), 0, 1, 15, 16, int32_t(MB), 5 * MB - 16, 5 * MB, 5 * MB + 17, 7 * MB, 69 * MB};
	const bool all[] = {true, true, true, true};
	for (auto &weights : tables)
		for (int32_t block : blocks)
		{
			SCOPED_TRACE(testing::Message() << weights[0] << weights[1] << weights[2] << weights[3] << " " << block);
			int32_t offsets[NUMBER_OF_MEMORY_PARTITIONS], sizes[NUMBER_OF_MEMORY_PARTITIONS];
			lay_out_memory_partitions(block, weights, all, offsets, sizes);
			expect_sound_division(block, offsets, sizes);
			if (block <= 0)
			{
				// No size is negative, as checked above, so a sum of 0 means that each one is 0.
				EXPECT_EQ(sizes[0] + sizes[1] + sizes[2] + sizes[3], 0);
			}
		}

	// What is unavailable gets nothing and does not move the others.
	const int16_t weights[] = {5, 1, 4, 5};
	const bool some[] = {true, false, true, false};
	int32_t offsets[NUMBER_OF_MEMORY_PARTITIONS], sizes[NUMBER_OF_MEMORY_PARTITIONS];
	int32_t all_offsets[NUMBER_OF_MEMORY_PARTITIONS], all_sizes[NUMBER_OF_MEMORY_PARTITIONS];
	lay_out_memory_partitions(53 * MB, weights, some, offsets, sizes);
	lay_out_memory_partitions(53 * MB, weights, all, all_offsets, all_sizes);
	EXPECT_EQ(sizes[1], 0);
	EXPECT_EQ(sizes[3], 0);
	// The space of the missing partitions stays unused instead of being shared out among the
	// others.
	EXPECT_EQ(sizes[0], all_sizes[0]);
	EXPECT_EQ(sizes[2], all_sizes[2]);
}

TEST_F(MemoryPartitions, NoPartitionIsAvailableHere)
{
	for (int16_t n = 0; n < NUMBER_OF_MEMORY_PARTITIONS; ++n) EXPECT_FALSE(memory_partition_available(n));

	ASSERT_EQ(initialize_memory_partitions_for_memory_size(18 * MB), 0);
	EXPECT_EQ(get_memory_partition_level(), 0);
	build_memory_partitions_for(false, 0, true);
	int32_t size;
	EXPECT_FATAL(get_memory_partition(0, &size), "partition_globals.current_partition\\[partition_index\\].active");
	EXPECT_FATAL(get_memory_partition(4, &size), "partition_index>=0 && partition_index<NUMBER_OF_MEMORY_PARTITIONS");
	invalidate_memory_partitions();
	// Partition 0 was not active before either, yet the message is now a different one: validity
	// is tested before activity.
	EXPECT_FATAL(get_memory_partition(0, &size), "partition_globals.partitions_valid");

	// Too little memory: no block and nothing to build on.
	EXPECT_EQ(initialize_memory_partitions_for_memory_size(16 * MB), NONE);
	EXPECT_EQ(get_memory_partition_level(), NONE);
	EXPECT_FATAL(build_memory_partitions(false), "partition_globals.partition");
}

TEST_F(MemoryPartitions, ReleaseAndReclaimKeepRunningWithOrWithoutABlock)
{
	ASSERT_EQ(initialize_memory_partitions_for_memory_size(16 * MB), NONE);
	// With no block, both calls must simply do nothing harmful.
	release_memory_partitions();
	reclaim_memory_partitions();

	ASSERT_EQ(initialize_memory_partitions_for_memory_size(18 * MB), 0);
	build_memory_partitions(false);
	release_memory_partitions();
	int32_t size;
	EXPECT_FATAL(get_memory_partition(0, &size), "partition_globals.partition");
	// A second release in a row must be accepted, as must the last reclaim below, which has no
	// release before it.
	release_memory_partitions();
	reclaim_memory_partitions();
	// The old division named the freed block; it must be built again.
	EXPECT_FATAL(get_memory_partition(0, &size), "partition_globals.partitions_valid");
	build_memory_partitions(true);
	reclaim_memory_partitions();
}
