// The descriptor walker: measuring, converting, nesting, and the halts that
// catch a malformed or drifted descriptor.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "expect_fatal.h"

namespace
{
// Whole records can be compared, copied and printed in one go.
typedef std::vector<uint8_t> bytes;

// One descriptor with the size and number of codes it must measure, and a single record before and
// after conversion.
struct walk_case
{
	const char *what;
	std::vector<bs_data> codes;
	int32_t size;
	int32_t code_count;
	bytes before;
	bytes after;
};

// Each byte holds its own index, so a converted record reads as a list of where its bytes came
// from.
bytes counting_bytes(size_t count)
{
	bytes result(count);
	for (size_t index = 0; index < count; ++index) result[index] = uint8_t(index);
	return result;
}

// -100 opens a group and is followed by its repeat count, -101 closes it, -2 and -4 are values to
// reverse, and a positive number skips that many bytes. The group repeated twice measures 2 + 2 *
// (4 + 1) = 12 bytes. Its 9 codes count each entry once, however often the group is repeated.
const walk_case walk_cases[] = {
	{"16-bit, skip, 32-bit", {-100, 1, -2, 2, -4, -101}, 8, 6, {0x01, 0x02, 0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04},
		{0x02, 0x01, 0xAA, 0xBB, 0x04, 0x03, 0x02, 0x01}},
	{"nested group of three 16-bit values", {-100, 1, -4, -100, 3, -2, -101, -101}, 10, 8, counting_bytes(10),
		{3, 2, 1, 0, 5, 4, 7, 6, 9, 8}},
	{"group repeated twice inside a record", {-100, 1, -2, -100, 2, -4, 1, -101, -101}, 12, 9, counting_bytes(12),
		{1, 0, 5, 4, 3, 2, 6, 10, 9, 8, 7, 11}},
	{"32-bit field at an odd offset", {-100, 1, 1, -4, -101}, 5, 5, counting_bytes(5), {0, 4, 3, 2, 1}},
	// The empty group covers nothing; the fields after it are still reached,
	// even past a group nested inside the empty one.
	{"empty nested group", {-100, 1, -2, -100, 0, -4, -100, 2, -2, -101, -101, -4, -101}, 6, 13, counting_bytes(6),
		{1, 0, 5, 4, 3, 2}},
	{"empty outer group", {-100, 0, -4, 7, -101}, 0, 5, {}, {}},
	{"outer group repeated", {-100, 3, -2, -101}, 6, 4, counting_bytes(6), {1, 0, 3, 2, 5, 4}},
};

TEST(ByteSwapBsArray, MeasuresAndConvertsEachDescriptor)
{
	for (const walk_case &test : walk_cases)
	{
		SCOPED_TRACE(test.what);

		int32_t size = -1, code_count = -1;
		// Null data first: measuring must give the same numbers as the conversion below.
		byte_swap_bs_array("test", nullptr, test.codes.data(), &size, &code_count);
		EXPECT_EQ(size, test.size);
		EXPECT_EQ(code_count, test.code_count);

		// Start the record at an odd address, with a guard byte after it.
		bytes buffer(test.before.size() + 2, 0xEE);
		std::copy(test.before.begin(), test.before.end(), buffer.begin() + 1);
		// Reset, so the second walk cannot pass on numbers left by the first.
		size = code_count = -1;
		byte_swap_bs_array("test", buffer.data() + 1, test.codes.data(), &size, &code_count);
		EXPECT_EQ(size, test.size);
		EXPECT_EQ(code_count, test.code_count);
		EXPECT_EQ(bytes(buffer.begin() + 1, buffer.end() - 1), test.after);
		// The guard bytes on both sides show a write outside the record; for the empty outer group
		// they are all the buffer holds.
		EXPECT_EQ(buffer.front(), 0xEE);
		EXPECT_EQ(buffer.back(), 0xEE);
	}
}

// A nested group between plain fields, with odd skips that put the 32-bit values at unaligned
// offsets.
const bs_data mixed_record_bs_data[] = {
	_bs_array_start, 1, _2byte, 3, _4byte, _bs_array_start, 4, _2byte, 1, _4byte, _bs_array_end, _4byte, _bs_array_end};
// 9 bytes before the group, four repeats of 2 + 1 + 4 = 7, and 4 after it: 41. It must follow the
// list above, since byte_swap_data halts when the two disagree.
const int32_t MIXED_RECORD_SIZE = 2 + 3 + 4 + 4 * 7 + 4;

TEST(ByteSwapData, ConvertsEveryRecordAndNothingAfterThem)
{
	const bs_data codes[] = {_bs_array_start, 1, _2byte, 2, _4byte, _bs_array_end};
	const bytes record = {0x01, 0x02, 0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04};
	const bytes swapped = {0x02, 0x01, 0xAA, 0xBB, 0x04, 0x03, 0x02, 0x01};

	bytes buffer;
	// Four copies but only three are converted, so the last shows whether the conversion stops in
	// time.
	for (int copy = 0; copy < 4; ++copy) buffer.insert(buffer.end(), record.begin(), record.end());
	byte_swap_data("three records", buffer.data(), 8, 3, codes);

	for (int copy = 0; copy < 4; ++copy)
		EXPECT_EQ(bytes(buffer.begin() + copy * 8, buffer.begin() + copy * 8 + 8), copy < 3 ? swapped : record)
			<< "record " << copy;
}

// Many records at once are converted exactly as each one alone, for every
// descriptor shape (nested, repeated, empty groups, odd offsets).
TEST(ByteSwapData, ManyRecordsConvertAsEachRecordAlone)
{
	for (const walk_case &test : walk_cases)
	{
		SCOPED_TRACE(test.what);
		// The empty outer group has no bytes to compare.
		if (test.size == 0) continue;
		// An odd count, so records handled in pairs or larger even batches would leave a remainder
		// to convert.
		const int32_t count = 37;
		bytes many(size_t(test.size) * count);
		// Seeded with the record's size, so each case sees the same bytes on every run.
		std::mt19937 random(uint32_t(test.size));
		for (uint8_t &byte : many) byte = uint8_t(random());
		// Copied before the conversion; both buffers must start from the same bytes.
		bytes one_by_one = many;

		byte_swap_data("many", many.data(), test.size, count, test.codes.data());
		for (int32_t record = 0; record < count; ++record)
			byte_swap_data("one", one_by_one.data() + record * test.size, test.size, 1, test.codes.data());
		EXPECT_EQ(many, one_by_one);

		// And every record as the case's own table says.
		bytes table;
		// Agreement alone would not show a mistake common to both ways, so the known result is
		// checked as well.
		for (int32_t record = 0; record < count; ++record)
			table.insert(table.end(), test.before.begin(), test.before.end());
		byte_swap_data("table", table.data(), test.size, count, test.codes.data());
		for (int32_t record = 0; record < count; ++record)
			EXPECT_EQ(bytes(table.begin() + record * test.size, table.begin() + (record + 1) * test.size), test.after)
				<< "record " << record;
	}
}

TEST(ByteSwapData, NegativeSizeConvertsASingleRecordWithoutTheSizeCheck)
{
	const bs_data codes[] = {_bs_array_start, 1, _4byte, _bs_array_end};
	// The fifth byte lies past the descriptor's four. With no size to compare, the descriptor
	// alone decides how far the conversion goes.
	bytes record = {1, 2, 3, 4, 5};
	byte_swap_data("unsized", record.data(), -1, 1, codes);
	EXPECT_EQ(record, (bytes{4, 3, 2, 1, 5}));
}

TEST(ByteSwapData, ConvertingTwiceRestoresTheBytes)
{
	std::mt19937 generator(1105);
	bytes original(MIXED_RECORD_SIZE * 5);
	for (uint8_t &byte : original) byte = uint8_t(generator());

	bytes buffer = original;
	byte_swap_data("mixed", buffer.data(), MIXED_RECORD_SIZE, 5, mixed_record_bs_data);
	// A conversion that did nothing would also restore the bytes, so a change is required first.
	EXPECT_NE(buffer, original);
	byte_swap_data("mixed", buffer.data(), MIXED_RECORD_SIZE, 5, mixed_record_bs_data);
	EXPECT_EQ(buffer, original);
}

TEST(CopyAndByteSwapData, ConvertsTheCopyAndLeavesTheSource)
{
	const bs_data codes[] = {_bs_array_start, 1, _2byte, _4byte, _bs_array_end};
	const bytes source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	bytes destination(source.size(), 0);

	// Two records of 6 bytes: the second starts at 7, whose pair becomes 8 7 and whose last four
	// bytes become 12 11 10 9.
	copy_and_byte_swap_data("copied", destination.data(), source.data(), 6, 2, codes);
	EXPECT_EQ(source, (bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
	EXPECT_EQ(destination, (bytes{2, 1, 6, 5, 4, 3, 8, 7, 12, 11, 10, 9}));
}

TEST(ByteSwapMemory, Swaps16And32BitRunsOfAnyLength)
{
	struct memory_case
	{
		byte_swap_code code;
		int32_t count;
	};
	// 40000 values do not fit a group's 16-bit count; 32767 is the largest that does.
	const memory_case cases[] = {{_2byte, 40000}, {_2byte, 32767}, {_4byte, 40000}, {_4byte, 5}, {_2byte, 0}};
	for (const memory_case &test : cases)
	{
		int width = test.code == _2byte ? 2 : 4;
		SCOPED_TRACE(testing::Message() << width << "-byte values x " << test.count);

		// One byte more than the values need; it must keep its value.
		bytes buffer(size_t(test.count) * width + 1);
		// Neighbouring bytes always differ, by 7 modulo 256, so a value left unswapped is seen.
		for (size_t index = 0; index < buffer.size(); ++index) buffer[index] = uint8_t(index * 7);
		bytes expected = buffer;
		for (int32_t value = 0; value < test.count; ++value)
			std::reverse(expected.begin() + value * width, expected.begin() + (value + 1) * width);

		byte_swap_memory("values", buffer.data(), test.count, test.code);
		EXPECT_EQ(buffer, expected);
	}
}

// The halts. Addresses differ in each child process, so they are matched by pattern.
const char *const ADDRESS = "0x[0-9a-f]+";

TEST(ByteSwapDataDeathTest, SizeMismatchNamesTheRecordAndBothSizes)
{
	// 4 + 3 * 2 = 10 bytes, against the 12 claimed by the caller.
	const bs_data codes[] = {-100, 1, -4, -100, 3, -2, -101, -101};
	bytes record(12);
	EXPECT_FATAL(byte_swap_data("mesh header", record.data(), 12, 1, codes),
		std::string("mesh header bs data @") + ADDRESS + " is #10/#12 bytes");
}

TEST(ByteSwapDataDeathTest, InvalidCodesNameTheirIndex)
{
	struct invalid_case
	{
		std::vector<bs_data> codes;
		const char *message;
	};
	// The index counts from 0 and includes the group start and its repeat count, so the first
	// field is #2. Zero is refused as well: it is neither a skip nor a value.
	const invalid_case cases[] = {
		{{-100, 1, -2, -3, -101}, "\\.#3 has invalid code #-3"},
		{{-100, 1, 0, -101}, "\\.#2 has invalid code #0"},
		{{-100, 1, -2, -102, -101}, "\\.#3 has invalid code #-102"},
		{{-100, 1, -1, -101}, "\\.#2 has invalid code #-1"},
	};
	for (const invalid_case &test : cases)
	{
		SCOPED_TRACE(test.message);
		// Null data is enough here, because the walk halts at the bad code.
		EXPECT_FATAL(
			byte_swap_data("record", nullptr, 0, 1, test.codes.data()), std::string("bs @") + ADDRESS + test.message);
	}
}

TEST(ByteSwapDataDeathTest, MalformedGroupHeadsHalt)
{
	// A list must open with a group start; a field in its place is refused at index 0.
	const bs_data bad_start[] = {-2, 1, -101};
	EXPECT_FATAL(byte_swap_data("collection header", nullptr, 2, 1, bad_start),
		std::string("collection header bs data @") + ADDRESS + "\\.#0 has bad start #-2");

	// The reported #1 is the count's place within the nested group; in the whole list it stands at
	// index 3.
	const bs_data negative_count[] = {-100, 1, -100, -1, -2, -101, -101};
	EXPECT_FATAL(byte_swap_data("command header", nullptr, 0, 1, negative_count),
		std::string("command header bs data @") + ADDRESS + "\\.#1 has invalid array size #-1");
}

TEST(ByteSwapDataDeathTest, NegativeSizeWithSeveralRecordsIsRefused)
{
	const bs_data codes[] = {_bs_array_start, 1, _4byte, _bs_array_end};
	bytes records(8);
	// Without a positive size there is no step from one record to the next, so a negative one is
	// accepted for a single record only.
	EXPECT_FATAL(byte_swap_data("bitmap data", records.data(), -4, 2, codes), "size >= 0 \\|\\| count <= 1");
}

TEST(ByteSwapMemoryDeathTest, Only16And32BitValues)
{
	bytes values(8);
	// Each call breaks one rule and keeps the others: a width other than 16 or 32 bits, a negative
	// count, and null memory with a value to swap.
	EXPECT_FATAL(byte_swap_memory("values", values.data(), 2, byte_swap_code(-3)), "code==_2byte \\|\\| code==_4byte");
	EXPECT_FATAL(byte_swap_memory("values", values.data(), -1, _2byte), "count>=0");
	EXPECT_FATAL(byte_swap_memory("values", nullptr, 1, _2byte), "memory");
}
}
