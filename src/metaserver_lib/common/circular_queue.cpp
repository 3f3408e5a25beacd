// The circular byte queue. A queue that fails its invariants is the
// program's own fault (nothing outside writes the record), so it halts.
#include "metaserver_lib/common/circular_queue.h"

#include <algorithm>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"

namespace
{
// Set when the queue is made and zeroed just before its memory is released, so the check below can
// tell a live record from other memory.
constexpr uint32_t CIRCULAR_QUEUE_COOKIE = four_cc("circ");

void validate_circular_queue(const circular_queue *queue)
{
	if (queue && queue->cookie == CIRCULAR_QUEUE_COOKIE && queue->buffer && queue->size >= 1 &&
		queue->read_index >= 0 && queue->read_index <= queue->size && queue->write_index >= 0 &&
		queue->write_index <= queue->size)
		return;
	static char reason[128];
	bounded_sprintf(reason, "the circular queue @%p appears to be corrupt.", static_cast<const void *>(queue));
	vhalt(reason);
}
}

circular_queue *new_circular_queue(const char *name, int32_t size)
{
	// The upper bound keeps the sum of record and ring, passed on as one int32_t, from
	// overflowing. A size of 1 is accepted, but such a queue holds no bytes, since one byte stays
	// free.
	assertion(size >= 1 && size <= INT32_MAX - int32_t(sizeof(circular_queue)));
	void *block = new_checked_pointer_here(int32_t(sizeof(circular_queue)) + size);
	if (!block) return nullptr;
	circular_queue *queue = static_cast<circular_queue *>(block);
	// Zeroing leaves both indices at 0, which is the empty state.
	std::memset(queue, 0, sizeof(*queue));
	queue->name = name;
	queue->cookie = CIRCULAR_QUEUE_COOKIE;
	queue->size = size;
	queue->buffer = static_cast<uint8_t *>(block) + sizeof(circular_queue);
	validate_circular_queue(queue);
	return queue;
}

void dispose_circular_queue(circular_queue *queue)
{
	validate_circular_queue(queue);
	queue->cookie = 0;
	// The ring lies in the same block as the record, so this one call releases both.
	dispose_checked_pointer_here(queue);
}

int32_t bytes_in_circular_queue(const circular_queue *queue)
{
	validate_circular_queue(queue);
	// The difference is negative once the write index has wrapped and the read index has not. With
	// size 10, read 8 and write 3 it is -5, and adding 10 gives the 5 bytes queued.
	int32_t count = queue->write_index - queue->read_index;
	return count < 0 ? count + queue->size : count;
}

void reset_circular_queue(circular_queue *queue)
{
	validate_circular_queue(queue);
	queue->read_index = queue->write_index = 0;
}

bool write_circular_queue(circular_queue *queue, const void *data, int32_t count)
{
	validate_circular_queue(queue);
	vassert(data && count >= 0, "data && data_size>=0");
	// Room for count bytes keeps one byte free, so the write index never
	// reaches the read index from behind.
	if (count > queue->size - 1 - bytes_in_circular_queue(queue)) return false;
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	int32_t write_offset = queue->write_index;
	int32_t remaining = count;
	while (remaining > 0)
	{
		// A chunk ends at the end of the ring at the latest. With size 10, write index 8 and 5
		// bytes to store, 2 go to offsets 8 and 9, the offset wraps to 0, and the other 3 follow,
		// leaving the index at 3.
		int32_t chunk = std::min(remaining, queue->size - write_offset);
		std::memcpy(queue->buffer + write_offset, bytes, size_t(chunk));
		bytes += chunk;
		remaining -= chunk;
		write_offset += chunk;
		vassert(
			write_offset >= 0 && write_offset <= queue->size, "write_offset>=0 && write_offset<=queue->buffer_size");
		if (write_offset == queue->size) write_offset = 0;
	}
	queue->write_index = write_offset;
	return true;
}

bool read_circular_queue(circular_queue *queue, void *data, int32_t count, bool consume)
{
	validate_circular_queue(queue);
	// A null destination is accepted only for a count of zero, where the loop below does not run.
	vassert(count >= 0 && (data || !count), "data_size>=0");
	if (count > bytes_in_circular_queue(queue)) return false;
	uint8_t *bytes = static_cast<uint8_t *>(data);
	int32_t read_offset = queue->read_index;
	int32_t remaining = count;
	while (remaining > 0)
	{
		int32_t chunk = std::min(remaining, queue->size - read_offset);
		std::memcpy(bytes, queue->buffer + read_offset, size_t(chunk));
		bytes += chunk;
		remaining -= chunk;
		read_offset += chunk;
		vassert(read_offset >= 0 && read_offset <= queue->size, "read_offset>=0 && read_offset<=queue->buffer_size");
		if (read_offset == queue->size) read_offset = 0;
	}
	// The walk used a local offset, so without this store the same bytes are returned by the next
	// read.
	if (consume) queue->read_index = read_offset;
	return true;
}
