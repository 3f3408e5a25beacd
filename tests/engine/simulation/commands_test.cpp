// Command records and queues: the bytes a record holds after each field, the
// decoders' refusals of records that lie about their sizes, and the ring's
// room, wrap and time order against a plain model of a queue.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/simulation/commands.h"

namespace
{
// These describe one element by its count and width. The array calls below pass the same
// description whatever the number of elements, so it stands for a single element and not for the
// whole array.
inline constexpr bs_data two_byte_bs_data[] = {_bs_array_start, 1, _2byte, _bs_array_end};
inline constexpr bs_data four_byte_bs_data[] = {_bs_array_start, 1, _4byte, _bs_array_end};

// Takes the bytes from behind the header up to the header's size, so that size must be in host
// order and no smaller than COMMAND_HEADER_SIZE.
std::vector<uint8_t> bytes_of(const command_buffer &buffer)
{
	return std::vector<uint8_t>(buffer.bytes + COMMAND_HEADER_SIZE, buffer.bytes + buffer.header()->size);
}

// A record of exactly `size` bytes of the verb and time, its fields filled with a marker.
command_buffer record_of(uint16_t size, int32_t time, int8_t verb = 2, uint8_t marker = 0)
{
	// The fields are written past the cursor, so the size has to be set by hand afterwards. A size
	// below COMMAND_HEADER_SIZE would turn the memset length into a huge unsigned number.
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, verb);
	std::memset(buffer.bytes + COMMAND_HEADER_SIZE, marker, size - COMMAND_HEADER_SIZE);
	buffer.header()->size = size;
	buffer.header()->time = time;
	return buffer;
}

// Refusals are reported through the error manager.
class CommandRecords : public testing::Test
{
  protected:
	void SetUp() override
	{
		// The error manager outlives a single test, so a later test in the same process finds it
		// ready and must not set it up again.
		if (error_manager_initialized()) return;
		get_system_version();
		initialize_error_manager("scarwick");
	}
};
// Has the same setup as its base under another name, for the test that works on the game's own
// queues and not on a ring made by the fixture.
class CommandQueues : public CommandRecords
{
};

TEST_F(CommandRecords, FieldsAppendBigEndianAndGrowTheSize)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, 7);
	EXPECT_EQ(buffer.header()->size, 8);
	EXPECT_EQ(buffer.header()->verb, 7);
	EXPECT_EQ(buffer.header()->player_index, 255);
	EXPECT_EQ(buffer.header()->time, 0);

	int16_t value = 0x1234;
	encode_command_data(&cursor, 2, &value, two_byte_bs_data);
	EXPECT_EQ(buffer.header()->size, 10);
	// An empty array is stored as its two-byte count alone, so the size goes from 10 to 12 and no
	// elements need to be supplied.
	encode_command_array(&cursor, 0, 2, nullptr, two_byte_bs_data);
	EXPECT_EQ(buffer.header()->size, 12);
	int32_t elements[2] = {0x01020304, -2};
	encode_command_array(&cursor, 2, 4, elements, four_byte_bs_data);
	// The limit of 4 counts characters without the terminator: "abcdef" is cut to "abcd" and a NUL
	// follows, five bytes in all. The record ends at 12 + 2 + 8 + 5 = 27, which is the header plus
	// the 19 bytes expected below.
	encode_command_string(&cursor, "abcdef", 4);
	const std::vector<uint8_t> expected = {
		0x12, 0x34, 0, 0, 0, 2, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE, 'a', 'b', 'c', 'd', 0};
	EXPECT_EQ(bytes_of(buffer), expected);
	EXPECT_EQ(cursor.offset, buffer.header()->size);

	// Read back: each field in host order, the empty array pointing just behind its count.
	command_cursor reader;
	begin_command_decoding(&reader, buffer.header(), 7);
	int16_t read_value;
	std::memcpy(&read_value, decode_command_data(&reader, 2, two_byte_bs_data), 2);
	EXPECT_EQ(read_value, 0x1234);
	int16_t count = -1;
	const uint8_t *empty = static_cast<uint8_t *>(decode_command_array(&reader, &count, 2, two_byte_bs_data));
	EXPECT_EQ(count, 0);
	// The first field takes offsets 8 and 9 and the count 10 and 11. The pointer must not be null
	// even without elements, because null is how a decoder reports a refusal.
	EXPECT_EQ(empty, buffer.bytes + 12);
	int32_t read_elements[2];
	// The elements begin at offset 14, which is no multiple of four, so they are copied out and
	// not read through an int32_t pointer.
	std::memcpy(read_elements, decode_command_array(&reader, &count, 4, four_byte_bs_data), 8);
	EXPECT_EQ(count, 2);
	EXPECT_EQ(read_elements[0], 0x01020304);
	EXPECT_EQ(read_elements[1], -2);
	EXPECT_STREQ(decode_command_string(&reader, 4), "abcd");
	EXPECT_FALSE(reader.failed);
}

TEST_F(CommandRecords, ARecordMayFillExactly4096BytesButNotOneMore)
{
	static uint8_t data[MAXIMUM_COMMAND_SIZE] = {};
	// One field of 4096 - 8 = 4088 bytes fills the record exactly behind its header.
	static constexpr bs_data filler_bs_data[] = {_bs_array_start, 1, MAXIMUM_COMMAND_SIZE - 8, _bs_array_end};
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, 1);
	encode_command_data(&cursor, MAXIMUM_COMMAND_SIZE - 8, data, filler_bs_data);
	EXPECT_EQ(buffer.header()->size, MAXIMUM_COMMAND_SIZE);
	// Overrunning a record while encoding ends the process, unlike a refusal in decoding, which
	// sets an error. The statement runs in a child process, so it builds its own full record
	// there; the string's terminator alone already needs one byte too many.
	EXPECT_EXIT(
		{
			command_buffer again;
			command_cursor writer;
			begin_command_encoding(&writer, &again, 1);
			encode_command_data(&writer, MAXIMUM_COMMAND_SIZE - 8, data, filler_bs_data);
			encode_command_string(&writer, "", 1);
		},
		testing::ExitedWithCode(255), "was about to exceed #4096 bytes");
}

// Records whose header promises less than their fields need.
TEST_F(CommandRecords, DecodersRefuseWhatDoesNotFitTheRecord)
{
	struct refusal
	{
		const char *name;
		std::vector<uint8_t> fields;
		const char *message;
	};
	// The numbers in the messages are the offset and the length that was wanted. In the third case
	// the count 3 asks for 3 * 2 = 6 bytes at offset 12, up to 18, while the record ends at 8 + 8
	// = 16. In the fourth, 0xFFFE is read as -2.
	const refusal refusals[] = {
		{"a data field cut short", {0x12}, "data [#8,#2)"},
		{"an array header cut short", {0, 0, 0x01}, "array header [#10,#2)"},
		{"an array longer than the record", {0, 0, 0, 3, 0, 1, 0, 2}, "array [#12,#6)"},
		{"a negative array count", {0, 0, 0xFF, 0xFE}, "array_header->size>=0"},
		{"a string without its NUL", {0, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'}, "wasn't null terminated"},
		{"a string running to the end", {0, 0, 0, 0, 'a', 'b'}, "string [#12,#2)"},
	};
	for (const refusal &test_case : refusals)
	{
		command_buffer buffer = record_of(uint16_t(8 + test_case.fields.size()), 0, 3);
		std::memcpy(buffer.bytes + 8, test_case.fields.data(), test_case.fields.size());
		// Without this, an error left by the previous case could satisfy the checks below.
		clear_error();
		command_cursor reader;
		begin_command_decoding(&reader, buffer.header(), 3);
		int16_t count = 0;
		// The decoders run in the order of the fields and the first null ends the chain, so the
		// message found below comes from the field that the case spoils.
		bool ok = decode_command_data(&reader, 2, two_byte_bs_data) &&
			decode_command_array(&reader, &count, 2, two_byte_bs_data) && decode_command_string(&reader, 4);
		EXPECT_FALSE(ok) << test_case.name;
		EXPECT_TRUE(reader.failed) << test_case.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << test_case.name;
		EXPECT_NE(std::string(get_error_text()).find(test_case.message), std::string::npos)
			<< test_case.name << ": " << get_error_text();
	}
	// A record of another verb is not decoded at all.
	command_buffer other = record_of(10, 0, 4);
	command_cursor reader;
	clear_error();
	// The record has room for the two-byte field (8 + 2 = 10), so the refusal can come only from
	// verb 4 standing where 3 is expected. It shows in the null from the next decoder.
	begin_command_decoding(&reader, other.header(), 3);
	EXPECT_EQ(decode_command_data(&reader, 2, two_byte_bs_data), nullptr);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	clear_error();
}

TEST_F(CommandRecords, TheHeaderSwapsToBigEndianAndBack)
{
	// The bytes of the size and of the time all differ, so a wrong swap cannot go unnoticed. Verb
	// and player are single bytes and keep their places at offsets 2 and 3.
	command_buffer buffer = record_of(0x0102, 0x0A0B0C0D, 5);
	buffer.header()->player_index = 3;
	byte_swap_command_header(buffer.header());
	const uint8_t expected[8] = {0x01, 0x02, 5, 3, 0x0A, 0x0B, 0x0C, 0x0D};
	EXPECT_EQ(std::memcmp(buffer.bytes, expected, 8), 0);
	byte_swap_command_header(buffer.header());
	EXPECT_EQ(buffer.header()->size, 0x0102);
	EXPECT_EQ(buffer.header()->time, 0x0A0B0C0D);
}

class CommandQueue : public CommandRecords
{
  protected:
	void SetUp() override
	{
		// The base setup comes first because the queue reports its warnings through the error
		// manager.
		CommandRecords::SetUp();
		ring = new_command_queue("test", OUTGOING_COMMAND_QUEUE_SIZE);
		ASSERT_NE(ring, nullptr);
		initialize_command_queue(ring);
	}
	void TearDown() override
	{
		delete_command_queue(ring);
	}

	command_queue *ring = nullptr;
};

TEST_F(CommandQueue, ARecordMustBeSmallerThanTheFreeSpace)
{
	command_buffer whole = record_of(2048, 0);
	// A record as long as the whole ring would bring the write offset round to the read offset,
	// which is also how an empty ring looks. So 2048 is refused even here, while 2047 is stored.
	EXPECT_FALSE(queue(ring, whole.header()));
	EXPECT_EQ(ring->write_offset, 0);
	command_buffer almost = record_of(2047, 0);
	EXPECT_TRUE(queue(ring, almost.header()));
	EXPECT_EQ(ring->write_offset, 2047);
}

TEST_F(CommandQueue, TheWriterWrapsToTheFrontAndTheReaderFollows)
{
	// Records up to 2000, of which the first 100 bytes are read.
	command_buffer first = record_of(100, 1, 2, 0x11), rest = record_of(1900, 2, 2, 0x22);
	ASSERT_TRUE(queue(ring, first.header()));
	ASSERT_TRUE(queue(ring, rest.header()));
	ASSERT_NE(dequeue(ring, 10), nullptr);
	EXPECT_EQ(ring->read_offset, 100);

	command_buffer wrapped = record_of(60, 3, 2, 0x33);
	// At 2000 the 60 bytes would run past the end of the ring, but the 100 bytes already read
	// leave room at the front. The record goes there in one piece, and wrap_offset keeps the place
	// where the reader has to jump back.
	ASSERT_TRUE(queue(ring, wrapped.header()));
	EXPECT_EQ(ring->wrap_offset, 2000);
	EXPECT_EQ(ring->write_offset, 60);
	const uint8_t *next = dequeue(ring, 10);
	ASSERT_NE(next, nullptr);
	// Byte 8 is the first one behind the header, so it holds the marker that tells the records
	// apart.
	EXPECT_EQ(next[8], 0x22);
	next = dequeue(ring, 10);
	ASSERT_NE(next, nullptr);
	EXPECT_EQ(next, ring->buffer);
	EXPECT_EQ(next[8], 0x33);
	EXPECT_EQ(dequeue(ring, 10), nullptr);
}

TEST_F(CommandQueue, WithTheReaderAtTheFrontARecordThatWouldWrapIsRefused)
{
	command_buffer unread = record_of(2000, 0, 2, 0x44), more = record_of(60, 0);
	ASSERT_TRUE(queue(ring, unread.header()));
	// The 60 bytes do not fit behind offset 2000, and the reader still at 0 leaves no room at the
	// front. The refusal must leave the write offset and the unread record as they were.
	EXPECT_FALSE(queue(ring, more.header()));
	EXPECT_EQ(ring->write_offset, 2000);
	const uint8_t *next = dequeue(ring, 0);
	ASSERT_NE(next, nullptr);
	EXPECT_EQ(next[1999], 0x44);
}

TEST_F(CommandQueue, ARecordNotYetDueHoldsBackTheQueue)
{
	command_buffer later = record_of(20, 50), earlier = record_of(20, 40);
	ASSERT_TRUE(queue(ring, later.header()));
	clear_error();
	ASSERT_TRUE(queue(ring, earlier.header())); // stored all the same, with a warning
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_NE(std::string(get_error_text()).find("queued before last command (#40<#50)"), std::string::npos);
	clear_error();
	// Only the record at the head is tested against the time: the one for 40 is already due at 49
	// but waits behind the one for 50.
	EXPECT_EQ(dequeue(ring, 49), nullptr);
	EXPECT_EQ(ring->read_offset, 0);
	EXPECT_NE(dequeue(ring, 50), nullptr);
	EXPECT_NE(dequeue(ring, 50), nullptr); // the earlier one, late
	EXPECT_EQ(dequeue(ring, COMMAND_ANY_TIME), nullptr);
}

// Random producers and consumers against a plain queue of the same records.
TEST_F(CommandQueue, RandomTrafficComesOutAsAPlainQueueWould)
{
	// The fixed seed repeats the same traffic on every run, so a failing step can be reproduced.
	std::mt19937 generator(7);
	std::deque<std::vector<uint8_t>> model;
	int32_t time = 0;
	// Counts the bytes of stored records but not the gap left at the end of the ring when a record
	// wraps, which is why the check below keeps a wide margin.
	int32_t used = 0;
	for (int32_t step = 0; step < 20000; ++step)
	{
		if (generator() % 2)
		{
			uint16_t size = uint16_t(8 + generator() % 300);
			// The time never goes down, so whatever is in the ring is already due when it is read.
			// A null from dequeue can then mean only that the ring is empty.
			command_buffer record = record_of(size, time, 2, uint8_t(step));
			bool stored = queue(ring, record.header());
			if (stored) model.emplace_back(record.bytes, record.bytes + size);
			// With most of the ring free it never refuses, wherever the offsets stand.
			if (used + size + 300 < OUTGOING_COMMAND_QUEUE_SIZE / 2)
			{
				EXPECT_TRUE(stored) << step;
			}
			if (stored) used += size;
		}
		else
		{
			const uint8_t *record = dequeue(ring, time);
			ASSERT_EQ(record == nullptr, model.empty()) << step;
			if (!record) continue;
			const std::vector<uint8_t> &expected = model.front();
			// The record is compared before the next call to queue, which may write over bytes
			// that have been read.
			ASSERT_EQ(std::memcmp(record, expected.data(), expected.size()), 0) << step;
			used -= int32_t(expected.size());
			model.pop_front();
		}
		time += int32_t(generator() % 2);
	}
}

TEST_F(CommandQueues, TheIncomingQueueKeepsItsReserveAndChecksWhoSentARecord)
{
	initialize_game_data();
	initialize_command_queues();
	initialize_command_queues_for_new_map();
	// The reported space leaves out a reserve of 4096 bytes, so an empty queue of 12288 shows
	// 8192.
	EXPECT_EQ(get_incoming_command_queue_free_space(), 12288 - 4096);

	// As a peer sends it: big-endian, claiming its sender.
	auto wire = [](command_buffer record)
	{
		// The record is a copy, so the caller's stays in host order and can still be changed field
		// by field.
		byte_swap_command_header(record.header());
		return record;
	};
	command_buffer sent = record_of(12, 5, 10);
	sent.header()->player_index = 2;
	command_buffer on_wire = wire(sent);
	clear_error();
	EXPECT_TRUE(queue_incoming_command_from(2, on_wire.bytes, 12));
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(get_incoming_command_queue_free_space(), 12288 - 4096 - 12);

	struct refusal
	{
		const char *name;
		int16_t sender;
		int32_t length;
		command_buffer record;
	};
	// Each copy departs from the accepted record in one respect, so a refusal can be put down to
	// that alone. The stale one has time 4, against 5 for the record already queued.
	command_buffer other_player = sent, stale = sent, bad_verb = sent, bad_size = sent;
	other_player.header()->player_index = 3;
	stale.header()->time = 4;
	bad_verb.header()->verb = -3;
	bad_size.header()->size = 13;
	const refusal refusals[] = {
		{"another player's record", 2, 12, wire(other_player)},
		{"a time before a queued one", 2, 12, wire(stale)},
		{"a negative verb", 2, 12, wire(bad_verb)},
		{"a size that is not the length", 2, 12, wire(bad_size)},
		{"too short to hold a header", 2, 7, on_wire},
	};
	for (const refusal &test_case : refusals)
	{
		clear_error();
		EXPECT_FALSE(queue_incoming_command_from(test_case.sender, test_case.record.bytes, test_case.length))
			<< test_case.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << test_case.name;
	}
	clear_error();
	// Refused records must not take up space: only the 12 bytes of the accepted one are missing.
	EXPECT_EQ(get_incoming_command_queue_free_space(), 12288 - 4096 - 12);

	command_buffer out;
	// The record is due at 5, so asking at 4 yields nothing and leaves it in the queue.
	EXPECT_FALSE(dequeue_incoming_command(4, &out));
	ASSERT_TRUE(dequeue_incoming_command(5, &out));
	EXPECT_EQ(out.header()->player_index, 2);
	EXPECT_EQ(out.header()->verb, 10);
	// These queues do not belong to the fixture, so the test empties and disposes of them itself.
	flush_incoming_command_queue();
	dispose_command_queues_for_map();
}
}
