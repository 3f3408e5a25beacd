// Network queues: capacity, wrapping, packet reads of partial and damaged
// streams, queue-to-queue moves, SLIP framing and reply lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "expect_fatal.h"
#include "networking/network_queues.h"

namespace
{
struct queue_fixture : testing::Test
{
	network_queue queue = {};
	void make(int32_t size)
	{
		ASSERT_TRUE(new_network_queue("test queue", &queue, size));
	}
	// Disposes only a queue that still has its buffer. Tests that dispose of the queue inside a
	// loop rely on the disposal clearing that pointer.
	void TearDown() override
	{
		if (queue.buffer) dispose_network_queue(&queue);
	}
	bool write(const std::vector<uint8_t> &bytes)
	{
		return write_network_queue(bytes.data(), int32_t(bytes.size()), &queue);
	}
};

// Type 0x8000, then the length with its high byte first; the fill starts at byte 4. The length
// must be at least 4, or these header writes would run past the vector.
std::vector<uint8_t> packet_bytes(uint16_t length, uint8_t fill)
{
	std::vector<uint8_t> bytes(length, fill);
	bytes[0] = 0x80, bytes[1] = 0x00, bytes[2] = uint8_t(length >> 8), bytes[3] = uint8_t(length);
	return bytes;
}

using NetworkQueue = queue_fixture;
}

TEST_F(NetworkQueue, HoldsOneByteLessThanItsSizeAndRefusesAWholeWriteThatDoesNotFit)
{
	make(16);
	// One byte always stays unused, so that equal indices can mean an empty queue and cannot also
	// mean a full one.
	EXPECT_EQ(network_queue_free(&queue), 15);
	EXPECT_TRUE(write(std::vector<uint8_t>(15, 7)));
	EXPECT_EQ(network_queue_used(&queue), 15);
	// Kept to show that the refused write does not move the index, not even for part of its data.
	int32_t write_index = queue.write_index;
	EXPECT_FALSE(write({1}));
	EXPECT_EQ(queue.write_index, write_index);
	EXPECT_EQ(network_queue_used(&queue), 15);
}

TEST_F(NetworkQueue, AWriteAcrossTheEndWrapsAndReadsBackInOrder)
{
	// The first packet takes both indices to 20. The second, of 24 bytes, then has 12 bytes of
	// room before the end and puts the other 12 at the start, which leaves the write index at 12.
	make(32);
	ASSERT_TRUE(write(packet_bytes(20, 1)));
	alignas(8) uint8_t packet[64];
	ASSERT_TRUE(read_network_queue_packet(&queue, packet, sizeof(packet), true));
	std::vector<uint8_t> second = packet_bytes(24, 0);
	// Each byte after the header differs from the others, so a mistake where the two pieces join
	// would show.
	for (size_t i = 4; i < second.size(); ++i) second[i] = uint8_t(i);
	ASSERT_TRUE(write(second));
	EXPECT_LT(queue.write_index, queue.read_index); // it wrapped
	EXPECT_EQ(network_queue_contiguous(&queue), 32 - 20);
	ASSERT_TRUE(read_network_queue_packet(&queue, packet, sizeof(packet), true));
	EXPECT_EQ(0, std::memcmp(packet, second.data(), second.size()));
	EXPECT_TRUE(network_queue_empty(&queue));
}

TEST_F(NetworkQueue, APacketIsReadOnlyOnceItHasWhollyArrived)
{
	make(64);
	std::vector<uint8_t> bytes = packet_bytes(20, 9);
	alignas(8) uint8_t packet[64];
	// Seven bytes already include the length field but not the whole 8-byte header. The 12 bytes
	// of the next step hold the header but not yet the 20 bytes it declares.
	ASSERT_TRUE(write(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7)));
	EXPECT_FALSE(read_network_queue_packet(&queue, packet, sizeof(packet), true));
	ASSERT_TRUE(write(std::vector<uint8_t>(bytes.begin() + 7, bytes.begin() + 12)));
	EXPECT_FALSE(read_network_queue_packet(&queue, packet, sizeof(packet), true));
	EXPECT_EQ(network_queue_used(&queue), 12); // nothing consumed
	ASSERT_TRUE(write(std::vector<uint8_t>(bytes.begin() + 12, bytes.end())));
	ASSERT_TRUE(read_network_queue_packet(&queue, packet, sizeof(packet), true));
	EXPECT_EQ(0, std::memcmp(packet, bytes.data(), bytes.size()));
}

TEST_F(NetworkQueue, TheLengthIsReadInTheOrderTheFlagSays)
{
	struct case_data
	{
		bool big_endian;
		// The same two bytes, 0x00 0x10, are 16 with the high byte first and 0x1000 = 4096 with
		// the low byte first. The queue holds 4096 bytes, so both readings find a complete packet,
		// leaving 4080 bytes or none.
		int32_t declared;
	} cases[] = {{true, 16}, {false, 4096}};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.big_endian);
		make(8192);
		std::vector<uint8_t> bytes(4096, 0);
		bytes[2] = 0x00, bytes[3] = 0x10;
		ASSERT_TRUE(write(bytes));
		std::vector<uint8_t> packet(8192);
		ASSERT_TRUE(read_network_queue_packet(&queue, packet.data(), int32_t(packet.size()), c.big_endian));
		EXPECT_EQ(network_queue_used(&queue), 4096 - c.declared);
		dispose_network_queue(&queue);
	}
}

// A declared length below the header or above the reader's maximum would
// overrun the reader's buffer or never move on: the stream is reported
// corrupt and nothing is consumed or copied.
TEST_F(NetworkQueue, ADamagedLengthIsReportedCorruptWithoutCopyingOrConsuming)
{
	// 0 and 7 are below the 8-byte header and 5000 is above the maximum of 4096 given to the
	// reader. All 5000 bytes are in the queue, so the refusal cannot come from waiting for more.
	for (uint16_t declared : {uint16_t(0), uint16_t(7), uint16_t(5000)})
	{
		SCOPED_TRACE(declared);
		make(8192);
		std::vector<uint8_t> bytes = packet_bytes(5000, 0x55);
		bytes[2] = uint8_t(declared >> 8), bytes[3] = uint8_t(declared);
		ASSERT_TRUE(write(bytes));
		// The 16 bytes past the reader's maximum are a guard: a copy that went too far would
		// change the 0xAA there.
		std::vector<uint8_t> packet(4096 + 16, 0xAA);
		bool corrupt = false;
		EXPECT_FALSE(read_network_queue_packet(&queue, packet.data(), 4096, true, &corrupt));
		EXPECT_TRUE(corrupt);
		EXPECT_EQ(packet[4096], 0xAA);
		EXPECT_EQ(network_queue_used(&queue), 5000);
		dispose_network_queue(&queue);
	}
}

TEST_F(NetworkQueue, AMoveThatDoesNotFitMovesNothing)
{
	make(64);
	network_queue destination = {};
	ASSERT_TRUE(new_network_queue("destination", &destination, 16));
	ASSERT_TRUE(write(std::vector<uint8_t>(20, 3)));
	EXPECT_FALSE(copy_network_queue(&queue, &destination));
	EXPECT_EQ(network_queue_used(&queue), 20);
	EXPECT_TRUE(network_queue_empty(&destination));
	// Wrapped data on both sides moves in order.
	reset_network_queue(&queue);
	// Setting both indices to the same place keeps a queue empty and makes the next data wrap.
	// Nine bytes from 60 in a queue of 64 end at 5; from 14 in one of 16 they end at 7.
	queue.read_index = queue.write_index = 60;
	destination.read_index = destination.write_index = 14;
	std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
	ASSERT_TRUE(write(bytes));
	EXPECT_TRUE(copy_network_queue(&queue, &destination));
	EXPECT_TRUE(network_queue_empty(&queue));
	std::vector<uint8_t> out(bytes.size());
	// Read through the indices by hand, since these bytes form no packet with a header to go by.
	for (uint8_t &byte : out)
	{
		byte = destination.buffer[destination.read_index];
		destination.read_index = (destination.read_index + 1) % destination.size;
	}
	EXPECT_EQ(out, bytes);
	// TearDown looks after the fixture's queue only.
	dispose_network_queue(&destination);
}

TEST_F(NetworkQueue, FramedBytesAreEscapedAndReadBack)
{
	make(64);
	// The frame mark, the escape and a plain byte. In the queue 0xC0 becomes 0xDB 0xDC and 0xDB
	// becomes 0xDB 0xDD, and with a mark at both ends the 3 bytes take up 7.
	const uint8_t data[] = {0xC0, 0xDB, 0x41};
	ASSERT_TRUE(write_network_queue_framed(&queue, data, 3));
	std::vector<uint8_t> stored;
	// Looks at the stored bytes without moving read_index, so the framed read below still finds
	// them.
	for (int32_t i = queue.read_index; i != queue.write_index; i = (i + 1) % queue.size)
		stored.push_back(queue.buffer[i]);
	EXPECT_EQ(stored, (std::vector<uint8_t>{0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0x41, 0xC0}));
	uint8_t out[16];
	// Goes in as the room in the buffer and comes back as the length of the frame.
	int32_t length = sizeof(out);
	ASSERT_TRUE(read_network_queue_framed(&queue, out, &length));
	EXPECT_EQ(length, 3);
	EXPECT_EQ(0, std::memcmp(out, data, 3));
}

TEST_F(NetworkQueue, FramedReadsWaitForTheEndAndDropBrokenOrOversizedFrames)
{
	struct case_data
	{
		const char *what;
		std::vector<uint8_t> stored;
		int32_t capacity;
		bool read;
		std::vector<uint8_t> frame;
		// Tells the two kinds of failed read apart. An unfinished frame stays in the queue until
		// its end arrives; a broken or oversized one is thrown away, so that it cannot block the
		// frames behind it.
		bool consumed;
	} cases[] = {
		{"an unfinished frame", {0xC0, 0x41, 0x42}, 16, false, {}, false},
		{"leading bytes before the frame", {0x01, 0x02, 0xC0, 0x41, 0xC0}, 16, true, {0x41}, true},
		{"an empty frame", {0xC0, 0xC0}, 16, true, {}, true},
		{"an escape before a plain byte", {0xC0, 0xDB, 0x41, 0xC0}, 16, false, {}, true},
		{"a frame longer than the buffer", {0xC0, 1, 2, 3, 4, 5, 0xC0}, 4, false, {}, true},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.what);
		make(64);
		ASSERT_TRUE(write(c.stored));
		uint8_t out[16];
		int32_t length = c.capacity;
		EXPECT_EQ(read_network_queue_framed(&queue, out, &length), c.read);
		if (c.read) EXPECT_EQ(std::vector<uint8_t>(out, out + length), c.frame);
		EXPECT_EQ(network_queue_empty(&queue), c.consumed);
		dispose_network_queue(&queue);
	}
}

TEST_F(NetworkQueue, ReplyLinesReportTheirCodeAndWhetherMoreFollow)
{
	make(256);
	// A hyphen after the code announces more lines, a space marks the last. The fourth line has no
	// line end yet, so it must not be returned.
	std::string text = "220-first\r\n220-second\r\n220 last\r\n150 partial";
	ASSERT_TRUE(write(std::vector<uint8_t>(text.begin(), text.end())));
	char line[NETWORK_REPLY_LINE_SIZE];
	const bool expected_more[] = {true, true, false};
	for (bool more_expected : expected_more)
	{
		int32_t code = 0;
		// Starts as the opposite of the expected value, so a reader that leaves it unset fails.
		bool more = !more_expected;
		ASSERT_TRUE(read_network_queue_reply_line(&queue, &code, line, &more));
		EXPECT_EQ(code, 220);
		EXPECT_EQ(more, more_expected);
	}
	int32_t code;
	bool more;
	EXPECT_FALSE(read_network_queue_reply_line(&queue, &code, line, &more));
}

TEST_F(NetworkQueue, AReplyLineLongerThanTheBufferIsCut)
{
	make(2048);
	// 1004 characters and a line end. The part that does not fit is consumed with the rest, or the
	// next read would begin in the middle of this line.
	std::string text = "250 " + std::string(1000, 'x') + "\n";
	ASSERT_TRUE(write(std::vector<uint8_t>(text.begin(), text.end())));
	char line[NETWORK_REPLY_LINE_SIZE];
	int32_t code;
	bool more;
	ASSERT_TRUE(read_network_queue_reply_line(&queue, &code, line, &more));
	EXPECT_EQ(std::strlen(line), size_t(NETWORK_REPLY_LINE_SIZE - 1));
	EXPECT_TRUE(network_queue_empty(&queue));
}

TEST_F(NetworkQueue, AnOperationOnAnInvalidQueueHalts)
{
	make(16);
	// The indices of a queue of 16 run from 0 to 15, so 16 is the first value out of range.
	queue.read_index = 16;
	EXPECT_FATAL(network_queue_used(&queue), "queue test queue is invalid!");
	// Put back so that TearDown disposes of a valid queue.
	queue.read_index = 0;
}
