// The core library's CRC-32.
#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cseries/crc.h"
#include "expect_fatal.h"
#include "platform/platform_crc.h"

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

// The byte-at-a-time register step over the table, as the CRC was computed
// before zlib took over; every faster path must give exactly its values.
uint32_t reference_register(uint32_t crc, const uint8_t *bytes, size_t length)
{
	for (size_t index = 0; index < length; ++index) crc = (crc >> 8) ^ crc_table_entry((crc ^ bytes[index]) & 0xFF);
	return crc;
}

TEST(CalculateBufferCrc, ContinuesAnyRegisterAsTheTableStepDoes)
{
	std::vector<uint8_t> data = random_bytes(5000, 1107);
	// zlib takes different paths for short runs, unaligned heads and long
	// runs, so the cases cover each with several starting registers.
	const uint32_t registers[] = {CRC32_INITIAL_VALUE, 0, 0x340BC6D9, 0x80000001};
	const size_t offsets[] = {0, 1, 3, 7};
	const size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 256, 1000, 4093};
	ASSERT_TRUE(build_crc_table());
	for (uint32_t start : registers)
		for (size_t offset : offsets)
			for (size_t length : lengths)
			{
				uint32_t expected = reference_register(start, data.data() + offset, length);
				EXPECT_EQ(calculate_buffer_crc(int32_t(length), start, data.data() + offset), expected)
					<< std::hex << start << std::dec << " offset " << offset << " length " << length;
				// The platform's form is the standard CRC, the register's complement.
				EXPECT_EQ(platform_crc32(~start, data.data() + offset, length), ~expected)
					<< std::hex << start << std::dec << " offset " << offset << " length " << length;
			}
	// Nothing to feed leaves the register as it was, whatever the pointer.
	EXPECT_EQ(calculate_buffer_crc(0, 0x12345678, nullptr), 0x12345678u);
	EXPECT_EQ(calculate_buffer_crc(-5, 0x12345678, data.data()), 0x12345678u);
	EXPECT_EQ(platform_crc32(0x12345678, nullptr, 0), 0x12345678u);
	free_crc_table();
}

TEST(CalculateCrcOfData, MatchesTheTableStepOverLongBuffers)
{
	std::vector<uint8_t> data = random_bytes(300000, 1108);
	const size_t lengths[] = {1, 70000, 131072, 299999};
	for (size_t length : lengths)
		EXPECT_EQ(calculate_crc_of_data(data.data() + 1, int32_t(length)),
			~reference_register(CRC32_INITIAL_VALUE, data.data() + 1, length))
			<< length;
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
