/*
 * Writes records, counted arrays and strings one after another into a caller's buffer and reads
 * them back, with a state object holding the buffer, its size and the current offset. Multi-byte
 * fields are stored big-endian as a byte swap definition directs. The buffer holds no type marks,
 * so reads must follow the order of the writes. Misuse and overflow halt when encoding, whereas
 * decoding input that does not fit gives null and leaves the offset alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "expect_fatal.h"
#include "tag_files/data_encoding.h"

namespace
{
struct pair_data
{
	int16_t small;
	uint8_t skipped[2];
	int32_t large;
};
static_assert(sizeof(pair_data) == 8);
// The plain 2 passes over the two skipped bytes unchanged. The fields add up to 2 + 2 + 4 = 8, the
// size stated in the definition.
const bs_data pair_bs_data[] = {_bs_array_start, 1, _2byte, 2, _4byte, _bs_array_end};
const byte_swap_definition pair_definition = {"pair", sizeof(pair_data), pair_bs_data};

const bs_data word_bs_data[] = {_bs_array_start, 1, _4byte, _bs_array_end};
const byte_swap_definition word_definition = {"word", 4, word_bs_data};

class DataEncoding : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
	}
	std::array<uint8_t, 64> buffer{};
	data_encoding_state state{};
};
}

TEST_F(DataEncoding, RecordsArraysAndStringsRoundTripBigEndian)
{
	pair_data pairs[2] = {{0x0102, {0xAA, 0xBB}, 0x01020304}, {-2, {1, 2}, -3}};
	data_encoding_begin_write(&state, buffer.data(), int16_t(buffer.size()));
	data_encode_structures(&state, &pairs[0], 1, sizeof(pair_data), &pair_definition);
	data_encode_array(&state, pairs, 2, sizeof(pair_data), &pair_definition);
	// The limit of 5 cuts the text to "hello", which takes 6 bytes with its NUL.
	data_encode_string(&state, "hello world", 5);
	// A null source is accepted when the count is zero, and just the two-byte count is written.
	data_encode_array(&state, nullptr, 0, sizeof(pair_data), &pair_definition);
	EXPECT_EQ(state.offset, 8 + 2 + 16 + 6 + 2);

	const uint8_t first[] = {0x01, 0x02, 0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04, 0x00, 0x02};
	EXPECT_EQ(std::memcmp(buffer.data(), first, sizeof(first)), 0);
	EXPECT_EQ(pairs[0].small, 0x0102) << "the source stays untouched";

	// The size is set to what was written, so the last check of the test proves that reading
	// consumed every byte.
	data_encoding_begin_read(&state, buffer.data(), int16_t(state.offset));
	pair_data decoded;
	// The record is copied out because the returned pointer carries no promise of alignment for a
	// pair_data.
	std::memcpy(&decoded, data_decode_structures(&state, 1, sizeof(pair_data), &pair_definition), sizeof(decoded));
	EXPECT_EQ(decoded.large, 0x01020304);

	int16_t count = -1;
	auto *array = static_cast<uint8_t *>(data_decode_array(&state, &count, 2, sizeof(pair_data), &pair_definition));
	ASSERT_NE(array, nullptr);
	ASSERT_EQ(count, 2);
	std::memcpy(&decoded, array + sizeof(pair_data), sizeof(decoded));
	EXPECT_EQ(decoded.small, -2);
	EXPECT_EQ(decoded.large, -3);

	EXPECT_STREQ(data_decode_string(&state, 31), "hello");
	// An empty array still gives a non-null pointer, which keeps it apart from a failed decode.
	EXPECT_NE(data_decode_array(&state, &count, 2, sizeof(pair_data), &pair_definition), nullptr);
	EXPECT_EQ(count, 0);
	EXPECT_EQ(state.offset, state.buffer_size);
}

TEST_F(DataEncoding, StringFillingTheRoomExactlyFitsAndOneMoreHalts)
{
	data_encoding_begin_write(&state, buffer.data(), 8);
	// Seven characters and the NUL fill the 8 bytes exactly. With eight characters the check below
	// compares 0 + 8 + 1 = 9 against 8.
	data_encode_string(&state, "1234567", 100);
	EXPECT_EQ(state.offset, 8);

	data_encoding_begin_write(&state, buffer.data(), 8);
	EXPECT_FATAL(data_encode_string(&state, "12345678", 100), "state->offset\\+string_length\\+1<=state->buffer_size");
}

TEST_F(DataEncoding, EncodingChecksItsArguments)
{
	pair_data pair{};
	// Twelve bytes hold one 8-byte pair but not two, so the second valid encode fails on 8 + 8 =
	// 16.
	data_encoding_begin_write(&state, buffer.data(), 12);
	EXPECT_FATAL(data_encode_structures(&state, &pair, 1, 4, &pair_definition),
		"bs_definition && structure_size==bs_definition->size");
	EXPECT_FATAL(data_encode_structures(&state, nullptr, 1, 8, &pair_definition), "source_structures");
	data_encode_structures(&state, &pair, 1, 8, &pair_definition);
	EXPECT_FATAL(data_encode_structures(&state, &pair, 1, 8, &pair_definition),
		"state->offset \\+ structures_size<=state->buffer_size");
	EXPECT_FATAL(data_encoding_begin_write(&state, nullptr, 4), "buffer");
	EXPECT_FATAL(data_encoding_begin_read(&state, buffer.data(), -1), "buffer_size>=0");
}

TEST_F(DataEncoding, DecodingWhatDoesNotFitGivesNullAndKeepsTheOffset)
{
	data_encoding_begin_read(&state, buffer.data(), 10);
	// Eight bytes remain after offset 2: three 4-byte words need 12 and are refused, while two fit
	// exactly. The refused calls must not move the offset, or the last decode would fail.
	state.offset = 2;
	EXPECT_EQ(data_decode_structures(&state, 3, 4, &word_definition), nullptr);
	EXPECT_EQ(state.offset, 2);
	EXPECT_EQ(data_decode_structures(&state, -1, 4, &word_definition), nullptr);
	EXPECT_NE(data_decode_structures(&state, 2, 4, &word_definition), nullptr);
	EXPECT_EQ(state.offset, 10);
}

TEST_F(DataEncoding, DecodingArraysChecksTheirCounts)
{
	struct
	{
		// The array's count as stored, high byte first: {0x00, 0x11} is 17.
		uint8_t header[2];
		int16_t buffer_size;
		bool decoded;
	} cases[] = {
		{{0x00, 0x10}, 2 + 16 * 4, true}, // 16 with maximum 16
		{{0x00, 0x11}, 2 + 17 * 4, false}, // 17 with maximum 16
		{{0xFF, 0xFF}, 2, false}, // negative
		{{0x00, 0x02}, 2 + 7, false}, // the records do not fit
		{{0x00, 0x00}, 1, false}, // the header itself is cut
	};
	for (auto &test_case : cases)
	{
		// The storage is larger than the longest case, 2 + 17 * 4 = 70 bytes, so a refusal comes
		// from the stated buffer size or the count and not from the real end of the memory.
		std::array<uint8_t, 80> bytes{};
		std::memcpy(bytes.data(), test_case.header, 2);
		data_encoding_begin_read(&state, bytes.data(), test_case.buffer_size);
		int16_t count = -5;
		void *records = data_decode_array(&state, &count, 16, 4, &word_definition);
		EXPECT_EQ(records != nullptr, test_case.decoded) << int(test_case.header[1]);
	}
}

TEST_F(DataEncoding, DecodingStringsStopsAtTheMaximumAndTheBufferEnd)
{
	std::string thirty_one(31, 'x');
	// One character over the maximum of 31. Its NUL does lie inside the 33 bytes, so the length
	// alone makes the decode fail.
	std::string thirty_two(32, 'y');
	struct
	{
		std::string text;
		int16_t buffer_size;
		bool decoded;
	} cases[] = {
		{thirty_one, 32, true}, {thirty_two, 33, false}, {"", 1, true}, {"abc", 3, false}, // no NUL inside the buffer
	};
	for (auto &test_case : cases)
	{
		std::vector<uint8_t> bytes(test_case.text.begin(), test_case.text.end());
		bytes.push_back(0);
		// Shortening "abc" to 3 bytes cuts off the NUL just added. The other cases keep theirs.
		bytes.resize(size_t(test_case.buffer_size));
		data_encoding_begin_read(&state, bytes.data(), test_case.buffer_size);
		const char *text = data_decode_string(&state, 31);
		EXPECT_EQ(text != nullptr, test_case.decoded) << test_case.text;
		// Success moves past the text and its NUL, 32 bytes for the 31 characters, and failure
		// leaves the offset at 0.
		EXPECT_EQ(state.offset, test_case.decoded ? int16_t(test_case.text.size() + 1) : 0);
	}
}
