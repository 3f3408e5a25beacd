/*
 * Exercises the block allocator through its whole cycle of allocating, resizing and freeing, and
 * checks the last error that refused calls leave behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/platform_memory.h"

TEST(PlatformMemory, BlocksKeepTheirSizeAndGrowZeroed)
{
	auto *block = static_cast<unsigned char *>(platform_allocate(5));
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(platform_memory_last_error(), _platform_memory_no_error);
	EXPECT_EQ(platform_block_size(block), 5u);
	std::memset(block, 0xAB, 5);

	block = static_cast<unsigned char *>(platform_resize(block, 5000));
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(platform_block_size(block), 5000u);
	EXPECT_EQ(block[4], 0xAB);
	// Bytes 5 to 4999 are new after the growth and must read zero, while byte 4 keeps its old
	// value.
	for (size_t i = 5; i < 5000; ++i) ASSERT_EQ(block[i], 0) << i;

	block = static_cast<unsigned char *>(platform_resize(block, 2));
	EXPECT_EQ(platform_block_size(block), 2u);
	EXPECT_TRUE(platform_free(block));
}

TEST(PlatformMemory, FailuresSetTheLastError)
{
	EXPECT_EQ(platform_allocate(SIZE_MAX), nullptr);
	EXPECT_EQ(platform_memory_last_error(), _platform_memory_not_enough_memory);
	EXPECT_EQ(platform_allocate(SIZE_MAX - 8), nullptr) << "the size prefix must not wrap";

	// The limit is shared by later allocations, so the previous value is kept and put back.
	size_t previous = set_platform_allocation_limit(64);
	EXPECT_EQ(platform_allocate(65), nullptr);
	void *block = platform_allocate(64);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(platform_resize(block, 65), nullptr);
	EXPECT_EQ(platform_memory_last_error(), _platform_memory_not_enough_memory);
	// A refused resize leaves the old block valid at its old size, so it still has to be freed
	// below.
	EXPECT_EQ(platform_block_size(block), 64u);
	set_platform_allocation_limit(previous);

	EXPECT_FALSE(platform_free(nullptr));
	EXPECT_EQ(platform_memory_last_error(), _platform_memory_invalid_block);
	EXPECT_EQ(platform_block_size(nullptr), 0u);
	EXPECT_EQ(platform_resize(nullptr, 4), nullptr);
	EXPECT_TRUE(platform_free(block));
}
