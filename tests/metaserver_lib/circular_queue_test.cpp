// The circular byte queue: capacity one below its size, wrapping, all-or-
// nothing writes and reads, peeking, and the halt on a corrupt record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expect_fatal.h"
#include "metaserver_lib/common/circular_queue.h"

namespace
{
// Owns one queue for the length of a test and frees it on every way out, including the early
// return of a failed ASSERT. The tests drive the queue through its write, read and count
// functions, and also set its indexes and cookie directly to reach states that would take many
// calls. The bytes queued are the distance from read_index to write_index, modulo the size, so
// equal indexes mean empty and one byte must stay free.
struct queue_holder
{
	circular_queue *queue;
	explicit queue_holder(int32_t size) : queue(new_circular_queue("test", size))
	{
	}
	~queue_holder()
	{
		dispose_circular_queue(queue);
	}
};
}

TEST(CircularQueue, HoldsOneByteLessThanItsSizeAndWraps)
{
	queue_holder q(8);
	const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	ASSERT_TRUE(write_circular_queue(q.queue, bytes, 7));
	EXPECT_EQ(bytes_in_circular_queue(q.queue), 7);
	EXPECT_FALSE(write_circular_queue(q.queue, bytes + 7, 1));
	EXPECT_EQ(bytes_in_circular_queue(q.queue), 7);
	uint8_t out[8] = {};
	ASSERT_TRUE(read_circular_queue(q.queue, out, 3, true));
	EXPECT_EQ(0, std::memcmp(out, bytes, 3));
	const uint8_t more[3] = {9, 10, 11};
	ASSERT_TRUE(write_circular_queue(q.queue, more, 3)) << "wraps past the end";
	// The write index was 7 and the read index 3. Three more bytes go to slots 7, 0 and 1, which
	// leaves the write index at 2, one short of the read index: full again.
	EXPECT_EQ(q.queue->write_index, 2);
	EXPECT_FALSE(write_circular_queue(q.queue, more, 1));
	ASSERT_TRUE(read_circular_queue(q.queue, out, 7, true));
	const uint8_t expected[7] = {4, 5, 6, 7, 9, 10, 11};
	EXPECT_EQ(0, std::memcmp(out, expected, 7));
	EXPECT_EQ(bytes_in_circular_queue(q.queue), 0);
}

TEST(CircularQueue, RefusalsLeaveTheQueueAsItWas)
{
	// With read index 5 and write index 2, five of eight bytes are queued and two are free.
	// Writing three would make the indexes equal, and the full queue would look empty. With 6 and
	// 3, a read of five takes slots 6, 7, 0, 1 and 2.
	struct case_data
	{
		const char *name;
		int32_t read_index;
		int32_t write_index;
		bool write; // else read
		int32_t count;
		bool accepted;
	} cases[] = {
		{"a write filling to the last byte with the read index at 0", 0, 0, true, 8, false},
		{"a write reaching the read index from behind", 5, 2, true, 3, false},
		{"a write stopping one short of it", 5, 2, true, 2, true},
		{"a read of more than is queued", 2, 5, false, 4, false},
		{"a read across the end", 6, 3, false, 5, true},
		{"a read of nothing", 3, 3, false, 0, true},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		queue_holder q(8);
		q.queue->read_index = c.read_index;
		q.queue->write_index = c.write_index;
		uint8_t bytes[8] = {};
		int32_t before = bytes_in_circular_queue(q.queue);
		bool result = c.write ? write_circular_queue(q.queue, bytes, c.count)
							  : read_circular_queue(q.queue, bytes, c.count, true);
		EXPECT_EQ(result, c.accepted);
		// A refused call must move nothing, not even the part that would have fitted.
		int32_t moved = c.accepted ? (c.write ? c.count : -c.count) : 0;
		EXPECT_EQ(bytes_in_circular_queue(q.queue), before + moved);
		if (!c.accepted)
		{
			EXPECT_EQ(q.queue->read_index, c.read_index);
			EXPECT_EQ(q.queue->write_index, c.write_index);
		}
	}
}

TEST(CircularQueue, APeekLeavesTheBytesQueued)
{
	queue_holder q(16);
	ASSERT_TRUE(write_circular_queue(q.queue, "abcdef", 6));
	char out[6];
	// The last argument says whether the bytes are consumed; with false the read index stays, so
	// the next read starts at "a" again.
	ASSERT_TRUE(read_circular_queue(q.queue, out, 6, false));
	EXPECT_EQ(0, std::memcmp(out, "abcdef", 6));
	EXPECT_EQ(bytes_in_circular_queue(q.queue), 6);
	ASSERT_TRUE(read_circular_queue(q.queue, out, 2, true));
	ASSERT_TRUE(read_circular_queue(q.queue, out, 4, false));
	EXPECT_EQ(0, std::memcmp(out, "cdef", 4));
}

TEST(CircularQueue, ACorruptQueueHalts)
{
	queue_holder q(8);
	// The good state is put back after each kind of damage, so that each halt comes from one cause
	// only.
	circular_queue saved = *q.queue;
	// Index 9 lies outside an 8-byte queue. The pattern allows any address, since it differs from
	// run to run.
	q.queue->write_index = 9;
	EXPECT_FATAL(bytes_in_circular_queue(q.queue), "the circular queue @0x[0-9a-f]+ appears to be corrupt\\.");
	*q.queue = saved;
	q.queue->cookie = 0;
	EXPECT_FATAL(write_circular_queue(q.queue, "x", 1), "the circular queue @0x[0-9a-f]+ appears to be corrupt\\.");
	*q.queue = saved;
	EXPECT_FATAL(write_circular_queue(q.queue, "x", -1), "data && data_size>=0");
}
