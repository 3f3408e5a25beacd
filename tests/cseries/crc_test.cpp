// The core library's CRC-32.
#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cseries/crc.h"
#include "expect_fatal.h"

namespace
{
const char CHECK_TEXT[] = "123456789";
const int32_t CHECK_LENGTH = 9;


TEST(CrcTable, MatchesTheStandardTable)
{
	EXPECT_EQ(crc_table_entry(0), 0x00000000u);
	EXPECT_EQ(crc_table_entry(1), 0x77073096u);
	EXPECT_EQ(crc_table_entry(128), 0xEDB88320u);
	EXPECT_EQ(crc_table_entry(255), 0x2D02EF8Du);
}

TEST(CalculateCrcOfData, StandardCheckValues)
{
	EXPECT_EQ(calculate_crc_of_data(CHECK_TEXT, CHECK_LENGTH), 0xCBF43926u);
	EXPECT_EQ(calculate_crc_of_data(CHECK_TEXT, 0), 0u);
	// The table is freed after each call, so a second call builds it afresh.
	EXPECT_EQ(calculate_crc_of_data("a", 1), 0xE8B7BE43u);
}

TEST(CalculateBufferCrc, FeedsARegisterInPieces)
{
	std::vector<uint8_t> data = random_bytes(5000, 1106);
	uint32_t whole = calculate_crc_of_data(data.data(), int32_t(data.size()));

	ASSERT_TRUE(build_crc_table());
	uint32_t crc = CRC32_INITIAL_VALUE;
	crc = calculate_buffer_crc(1, crc, data.data());
	crc = calculate_buffer_crc(2999, crc, data.data() + 1);
	crc = calculate_buffer_crc(2000, crc, data.data() + 3000);
	free_crc_table();
	EXPECT_EQ(~crc, whole);
}

TEST(CrcDeathTest, TableIsBuiltOnceAndFreedOnce)
{
	EXPECT_FATAL(
		{
			build_crc_table();
			build_crc_table();
		},
		"!crc_table");
	EXPECT_FATAL(free_crc_table(), "crc_table");
	EXPECT_FATAL(calculate_crc_of_data(nullptr, 4), "buffer");
}
}
