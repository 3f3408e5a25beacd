// Network queues. Every queue has one writer and one reader, both on the
// main thread, so nothing here locks.
#include "networking/network_queues.h"

#include <cstdlib>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"

namespace
{
// Implements byte rings and three ways of reading them: packets with a length in their header,
// SLIP frames and text reply lines. Writers check that a whole record fits before storing its
// first byte, and readers hand out a record only once it is complete, so a partial arrival stays
// queued until the rest comes. Equal indices mean empty, which is why one byte of each buffer
// stays unused.
constexpr uint8_t EMPTY_QUEUE_BYTE = 0xFE;
// In SLIP an END bounds a frame. Inside it, a data byte equal to END travels as ESC, ESC_END and
// one equal to ESC as ESC, ESC_ESC, so a raw END can only be a boundary.
constexpr uint8_t SLIP_END = 0xC0, SLIP_ESC = 0xDB, SLIP_ESC_END = 0xDC, SLIP_ESC_ESC = 0xDD;

struct network_queues_globals
{
	// The reply-line reader's open multi-line reply, shared by every queue.
	int32_t remembered_reply_code = NONE;
};
network_queues_globals network_queues;

void assert_queue_valid(const network_queue *queue)
{
	// For a queue that is not null, network_queue_valid has already dumped the fields by the time
	// this halts.
	if (network_queue_valid(queue)) return;
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "queue %s is invalid!", queue ? queue->name : "(none)");
	vhalt(reason);
}

int32_t next_index(const network_queue *queue, int32_t index)
{
	return index + 1 == queue->size ? 0 : index + 1;
}
}

bool new_network_queue(const char *name, network_queue *queue, int32_t size)
{
	// A size of 1 could hold nothing, as one byte is kept free.
	assertion(queue && size > 1);
	std::memset(queue, 0, sizeof(*queue));
	// The memset above left the name all zeros, so stopping one character short keeps it
	// terminated.
	size_t length = strnlen(name, NETWORK_QUEUE_NAME_SIZE - 1);
	std::memcpy(queue->name, name, length);
	queue->size = size;
	queue->buffer = static_cast<uint8_t *>(new_checked_pointer_here(size));
	if (!queue->buffer) return false;
	// The fill is not a marker that any reader tests; the indices alone tell what is queued.
	std::memset(queue->buffer, EMPTY_QUEUE_BYTE, size_t(size));
	return true;
}

void dispose_network_queue(network_queue *queue)
{
	vassert(queue, "queue");
	// Clearing the pointer matters: dispatch_queue_packets looks at it after a handler returns to
	// notice that the queue was disposed of meanwhile.
	dispose_and_clear_pointer(queue->buffer);
}

void reset_network_queue(network_queue *queue)
{
	assertion(queue);
	queue->read_index = queue->write_index = 0;
	// A queue without a buffer can be reset too; only its indices change then.
	if (queue->buffer) std::memset(queue->buffer, EMPTY_QUEUE_BYTE, size_t(queue->size));
}

bool network_queue_empty(const network_queue *queue)
{
	return queue->read_index == queue->write_index;
}

int32_t network_queue_used(const network_queue *queue)
{
	assert_queue_valid(queue);
	// Wrapped data is the tail plus the head: size 10, read 7 and write 2 give 10 - 7 + 2 = 5.
	return queue->write_index >= queue->read_index ? queue->write_index - queue->read_index
												   : queue->size - queue->read_index + queue->write_index;
}

int32_t network_queue_free(const network_queue *queue)
{
	assert_queue_valid(queue);
	// A ring filled to the last byte would have equal indices and look empty, so one byte is held
	// back: size 10 with 5 used leaves 4.
	return queue->size - 1 - network_queue_used(queue);
}

int32_t network_queue_contiguous(const network_queue *queue)
{
	assert_queue_valid(queue);
	// The bytes readable in one piece: size 10, read 7 and write 2 give 3, and the 2 at the start
	// form a second run.
	return queue->write_index >= queue->read_index ? queue->write_index - queue->read_index
												   : queue->size - queue->read_index;
}

bool network_queue_valid(const network_queue *queue)
{
	bool valid = queue && queue->buffer && queue->size > 1 && queue->read_index >= 0 &&
		queue->read_index < queue->size && queue->write_index >= 0 && queue->write_index < queue->size;
	if (!valid && queue) dump_network_queue(queue);
	return valid;
}

void dump_network_queue(const network_queue *queue)
{
	char text[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(text, "Queue %s at 0x%llx;g", queue->name, (unsigned long long)(uintptr_t)queue);
	report_assertion_failure(text, SOURCE_MODULE, __LINE__, false);
	bounded_sprintf(text, "Read at %d Write: %d Size: %d;g", queue->read_index, queue->write_index, queue->size);
	report_assertion_failure(text, SOURCE_MODULE, __LINE__, false);
	bounded_sprintf(text, "Buffer: 0x%llx", (unsigned long long)(uintptr_t)queue->buffer);
	report_assertion_failure(text, SOURCE_MODULE, __LINE__, false);
}

bool write_network_queue(const void *data, int32_t length, network_queue *queue)
{
	vassert(data || length == 0, "data pointer is invalid");
	vassert(queue, "queue is invalid");
	// All or nothing: a packet that does not fit whole is refused and the queue left untouched, so
	// the stream never holds a piece of one.
	if (length < 0 || network_queue_free(queue) < length) return false;
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	// At most two runs: up to the end of the buffer, then from its start.
	int32_t first = std::min(length, queue->size - queue->write_index);
	// With size 10 and write index 8, 5 bytes split into 2 here and 3 at the start, and the index
	// becomes 13 % 10 = 3.
	std::memcpy(queue->buffer + queue->write_index, bytes, size_t(first));
	std::memcpy(queue->buffer, bytes + first, size_t(length - first));
	queue->write_index = (queue->write_index + length) % queue->size;
	return true;
}

// Moves the bytes rather than copying them: the source ends up empty. If the destination lacks
// room for everything, neither queue changes.
bool copy_network_queue(network_queue *source, network_queue *destination)
{
	int32_t count = network_queue_used(source);
	if (network_queue_free(destination) < count) return false;
	while (count > 0)
	{
		int32_t run = network_queue_contiguous(source);
		bool written = write_network_queue(source->buffer + source->read_index, run, destination);
		assertion(written);
		source->read_index = (source->read_index + run) % source->size;
		count -= run;
	}
	return true;
}

// Takes one whole packet off the queue. False means that it has not all arrived or, with
// *stream_corrupt set, that its length is unusable. The flag is never cleared here, so the caller
// must start it at false.
bool read_network_queue_packet(
	network_queue *queue, void *packet, int32_t maximum_length, bool big_endian, bool *stream_corrupt)
{
	vassert(queue, "queue");
	vassert(packet, "packet");
	vassert(maximum_length >= int32_t(sizeof(net_message_header)), "maximum_length>=sizeof(struct net_message_header)");
	int32_t used = network_queue_used(queue);
	if (used < int32_t(sizeof(net_message_header))) return false;
	uint8_t header[sizeof(net_message_header)];
	// The header may wrap around the end of the buffer, so it is peeked byte by byte, without
	// moving the read index.
	for (int32_t i = 0, at = queue->read_index; i < int32_t(sizeof(header)); ++i, at = next_index(queue, at))
		header[i] = queue->buffer[at];
	// The length bytes as stored: wire data is big-endian, the status queue
	// holds host order.
	uint16_t length;
	if (big_endian)
		length = uint16_t((header[2] << 8) | header[3]);
	else
		std::memcpy(&length, header + 2, sizeof(length));
	// Only this length tells where the next packet starts, so a bad one makes all that follows
	// unreadable. Nothing is consumed; process_incoming_queues resets the queue.
	if (length > maximum_length || length < sizeof(net_message_header))
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(text, "q: %s got unusually large packet: length: %d max: %d byteswap: %d", queue->name,
			int(length), int(maximum_length), int(big_endian));
		report_assertion_failure(text, SOURCE_MODULE, __LINE__, false);
		dump_network_queue(queue);
		if (stream_corrupt) *stream_corrupt = true;
		return false;
	}
	if (used < length) return false;
	uint8_t *out = static_cast<uint8_t *>(packet);
	int32_t first = std::min(int32_t(length), queue->size - queue->read_index);
	std::memcpy(out, queue->buffer + queue->read_index, size_t(first));
	std::memcpy(out + first, queue->buffer, size_t(length - first));
	queue->read_index = (queue->read_index + length) % queue->size;
	return true;
}

bool write_network_queue_framed(network_queue *queue, const void *data, int32_t length)
{
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	// Two END marks, plus one extra byte for each byte that becomes a pair: 01 C0 DB needs 2 + 3 +
	// 2 = 7 and is stored as C0 01 DB DC DB DD C0.
	int32_t needed = length + 2;
	for (int32_t i = 0; i < length; ++i)
		if (bytes[i] == SLIP_END || bytes[i] == SLIP_ESC) ++needed;
	if (network_queue_free(queue) < needed) return false;
	auto put = [queue](uint8_t byte)
	{
		queue->buffer[queue->write_index] = byte;
		queue->write_index = next_index(queue, queue->write_index);
	};
	put(SLIP_END);
	for (int32_t i = 0; i < length; ++i)
	{
		if (bytes[i] == SLIP_END)
			put(SLIP_ESC), put(SLIP_ESC_END);
		else if (bytes[i] == SLIP_ESC)
			put(SLIP_ESC), put(SLIP_ESC_ESC);
		else
			put(bytes[i]);
	}
	put(SLIP_END);
	return true;
}

// Reads one SLIP frame. On entry *length is the room in output, on success the size of the data.
// An incomplete frame stays queued, while a broken or oversized one is removed and reported; both
// return false, and output may be partly written by then.
bool read_network_queue_framed(network_queue *queue, void *output, int32_t *length)
{
	assert_queue_valid(queue);
	assertion(output && length && *length >= 0);
	if (network_queue_empty(queue)) return false;
	// Whatever lies before the next frame start is not part of any frame.
	while (queue->read_index != queue->write_index && queue->buffer[queue->read_index] != SLIP_END)
		queue->read_index = next_index(queue, queue->read_index);
	if (queue->read_index == queue->write_index) return false;

	enum
	{
		_state_idle,
		_state_reading_data,
		_state_escape,
		_state_done
	} state = _state_idle;
	uint8_t *out = static_cast<uint8_t *>(output);
	int32_t capacity = *length, count = 0;
	bool broken = false;
	// Parsing moves this copy of the index, so a frame still incomplete is read again from its
	// start next time.
	int32_t at = queue->read_index;
	while (at != queue->write_index && state != _state_done)
	{
		uint8_t byte = queue->buffer[at];
		at = next_index(queue, at);
		int32_t emitted = -1;
		// The first END opens the frame and the next closes it; two in a row give a valid frame of
		// length 0.
		if (byte == SLIP_END)
			state = state == _state_idle ? _state_reading_data : _state_done;
		else if (byte == SLIP_ESC)
		{
			if (state == _state_escape) broken = true;
			state = _state_escape;
		}
		else if (state == _state_escape)
		{
			if (byte == SLIP_ESC_END)
				emitted = SLIP_END;
			else if (byte == SLIP_ESC_ESC)
				emitted = SLIP_ESC;
			else
				broken = true; // an escape must be followed by one of its two codes
			state = _state_reading_data;
		}
		else
			emitted = byte;
		if (emitted >= 0)
		{
			// Parsing goes on past the capacity so that the end of an oversized frame is found and
			// all of it can be removed.
			if (count < capacity)
				out[count] = uint8_t(emitted);
			else
				broken = true;
			++count;
		}
	}
	if (state != _state_done) return false; // the frame has not all arrived
	// Advancing before the test for a broken frame keeps the next call from meeting the same one
	// again.
	queue->read_index = at;
	if (broken)
	{
		report_assertion_failure("framed read dropped a broken or oversized frame", SOURCE_MODULE, __LINE__, false);
		return false;
	}
	*length = count;
	return true;
}

bool read_network_queue_reply_line(network_queue *queue, int32_t *code, char *text, bool *more_lines)
{
	vassert(code && text, "code && message");
	assert_queue_valid(queue);
	if (network_queue_empty(queue)) return false;
	int32_t at = queue->read_index, count = 0;
	bool line_feed = false;
	while (at != queue->write_index && !line_feed)
	{
		uint8_t byte = queue->buffer[at];
		at = next_index(queue, at);
		// An overlong line is cut to fit, but its remaining bytes are still consumed up to the
		// line feed.
		if (count < NETWORK_REPLY_LINE_SIZE - 1) text[count++] = char(byte);
		line_feed = byte == '\n';
	}
	if (!line_feed) return false;
	text[count] = 0;
	*code = std::atoi(text);
	// The character after a three-digit code tells the kind of line: "220-" announces more lines,
	// "220 " does not.
	bool dash = count > 3 && text[3] == '-';
	bool more;
	// NONE means no multi-line reply is open. After "220-Hello" opens one, "220-again" or a line
	// without the code still reports more, and only "220 done" closes it.
	if (network_queues.remembered_reply_code == NONE)
	{
		more = dash;
		if (dash) network_queues.remembered_reply_code = *code;
	}
	else if (*code == network_queues.remembered_reply_code && !dash)
	{
		network_queues.remembered_reply_code = NONE;
		more = false;
	}
	else
		more = true;
	if (more_lines) *more_lines = more;
	queue->read_index = at;
	return true;
}
