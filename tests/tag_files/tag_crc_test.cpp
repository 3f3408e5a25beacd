// The tag store's CRC register, which stores the value without the final
// complement and must never be mixed with the core library's CRC.
#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdint>
#include <random>
#include <vector>

#include "cseries/crc.h"
#include "tag_files/tag_crc.h"

namespace
{
const char CHECK_TEXT[] = "123456789";
// The array holds ten bytes; the length leaves out the closing zero.
const int32_t CHECK_LENGTH = 9;

TEST(TagCrc, RegisterCheckValues)
{
	uint32_t crc = 0;
	crc32_new(&crc);
	EXPECT_EQ(crc, 0xFFFFFFFFu);
	EXPECT_EQ(crc32_checksum_buffer(&crc, nullptr, 0), 0xFFFFFFFFu);
	// The usual CRC-32 check value for these nine digits is 0xCBF43926, and 0x340BC6D9 is its
	// complement. The empty piece before it must leave the register at its start value, or this
	// result would change.
	EXPECT_EQ(crc32_checksum_buffer(&crc, CHECK_TEXT, CHECK_LENGTH), 0x340BC6D9u);
	EXPECT_EQ(crc, 0x340BC6D9u);
}

TEST(TagCrc, PiecesGiveTheWholeAndTheComplementOfTheCoreCrc)
{
	std::vector<uint8_t> data = random_bytes(70000, 1130);
	uint32_t whole;
	crc32_new(&whole);
	crc32_checksum_buffer(&whole, data.data(), int32_t(data.size()));
	EXPECT_EQ(whole, ~calculate_crc_of_data(data.data(), int32_t(data.size())));

	// Each pair cuts the data into three pieces; {3, 40000} gives 3, 39997 and 30000 bytes. The
	// pairs at the two ends produce empty pieces, which must not disturb the register.
	const size_t splits[][2] = {{0, 0}, {1, 1}, {3, 40000}, {69999, 70000}};
	for (const auto &split : splits)
	{
		uint32_t crc;
		crc32_new(&crc);
		crc32_checksum_buffer(&crc, data.data(), int32_t(split[0]));
		crc32_checksum_buffer(&crc, data.data() + split[0], int32_t(split[1] - split[0]));
		crc32_checksum_buffer(&crc, data.data() + split[1], int32_t(data.size() - split[1]));
		EXPECT_EQ(crc, whole) << "split at " << split[0] << " and " << split[1];
	}
}

TEST(TagCrc, ContinuesAnyRegisterAsTheCoreRegisterDoes)
{
	std::vector<uint8_t> data = random_bytes(3000, 1131);
	// The start values include ones that crc32_new never sets, since a running register can hold
	// any value.
	const uint32_t registers[] = {0xFFFFFFFF, 0, 0x340BC6D9, 0x80000001};
	const size_t lengths[] = {0, 1, 5, 8, 33, 2999};
	ASSERT_TRUE(build_crc_table());
	for (uint32_t start : registers)
		for (size_t length : lengths)
		{
			// Starting one byte in moves the data off the vector's own alignment. The longest
			// length, 2999, then ends exactly at the last of the 3000 bytes.
			uint32_t expected = calculate_buffer_crc(int32_t(length), start, data.data() + 1);
			uint32_t crc = start;
			EXPECT_EQ(crc32_checksum_buffer(&crc, data.data() + 1, int32_t(length)), expected)
				<< std::hex << start << std::dec << " length " << length;
			EXPECT_EQ(crc, expected) << std::hex << start << std::dec << " length " << length;
		}
	free_crc_table();
	// A null piece of no bytes leaves a running register as it was.
	uint32_t crc = 0x12345678;
	EXPECT_EQ(crc32_checksum_buffer(&crc, nullptr, 0), 0x12345678u);
}
}
