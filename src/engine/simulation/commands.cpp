/*
 * Builds, reads and queues the variable-length command records of the simulation. A command_cursor
 * walks one record: encoders append fields and keep the header's size up to date, and decoders
 * take the fields back in the same order. Finished records go into one of two ring buffers,
 * outgoing or incoming, and are copied out again in the order they were queued. The queues are
 * allocated once, then initialized for each map and invalidated after it; queue and dequeue assert
 * that they are initialized.
 */
#include "engine/simulation/commands.h"

#include <algorithm>
#include <cstring>

#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"

namespace
{
// Both pointers start null and stay null if their allocation fails; the memory is kept from one
// map to the next.
struct command_queues_globals
{
	command_queue *incoming;
	command_queue *outgoing;
};
command_queues_globals command_queues;

// Records lie back to back at whatever byte offset the last one ended, so the header is copied out
// instead of being read through a possibly misaligned pointer.
command_header read_header(const uint8_t *bytes)
{
	command_header header;
	std::memcpy(&header, bytes, sizeof(header));
	return header;
}

// The encoders go straight on to copy their field after this call, so they depend on vhalt not
// returning.
void halt_on_overflow(const command_cursor *cursor)
{
	char message[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(message, "#%d byte command @%p was about to exceed #%d bytes", int(cursor->offset),
		static_cast<const void *>(cursor->header), int(MAXIMUM_COMMAND_SIZE));
	vhalt(message);
}

// Moves the header's size along with the offset, so the record is complete after each field.
// Callers have already checked the limit, which keeps the sum within the offset's range.
void advance(command_cursor *cursor, int32_t bytes)
{
	cursor->offset = int16_t(cursor->offset + bytes);
	cursor->header->size = uint16_t(cursor->offset);
}

uint8_t *at(command_cursor *cursor)
{
	return reinterpret_cast<uint8_t *>(cursor->header) + cursor->offset;
}

// Marks the cursor as failed, which makes the later decode calls on it return null too. A caller
// can therefore decode several fields and check for failure afterwards.
void *refuse_field(command_cursor *cursor, const char *kind, int32_t length)
{
	cursor->failed = true;
	report_error_here(_error_data_corrupted, "%s [#%d,#%d) can't be decoded from %p [0,#%d)", kind, int(cursor->offset),
		int(length), static_cast<void *>(cursor->header), int(cursor->header->size));
	return nullptr;
}

// Bytes of the ring free for a new record, the one byte that keeps the
// writer from reaching the reader included.
int32_t free_space(const command_queue *queue)
{
	// With a size of 1000, read 200 and write 700 give 1000 - 700 + 200 = 500; read 700 and write
	// 200 also give 500. In the first case the bytes are split between the end and the start of
	// the ring, so queue checks separately that a record fits in one piece.
	return queue->read_offset > queue->write_offset ? queue->read_offset - queue->write_offset
													: queue->size - queue->write_offset + queue->read_offset;
}
}

// Records ----------------------------------------------------------------------------

command_cursor *begin_command_encoding(command_cursor *cursor, command_buffer *buffer, int8_t verb)
{
	// The record starts as a bare header with no player and time 0; the encoders change only its
	// size, so whoever sends it must fill in the other two.
	command_header *header = buffer->header();
	header->size = COMMAND_HEADER_SIZE;
	header->verb = verb;
	header->player_index = COMMAND_NO_PLAYER;
	header->time = 0;
	*cursor = {header, COMMAND_HEADER_SIZE, false};
	return cursor;
}

void encode_command_data(command_cursor *cursor, int16_t size, const void *data, const bs_data *descriptor)
{
	vassert(descriptor, "bs_data");
	vassert(data, "data");
	vassert(size > 0, "data_size>0");
	// Checked before the copy, in 32 bits so that the sum cannot overflow. A record may reach
	// MAXIMUM_COMMAND_SIZE exactly.
	if (int32_t(cursor->offset) + size > MAXIMUM_COMMAND_SIZE) halt_on_overflow(cursor);
	uint8_t *field = at(cursor);
	std::memcpy(field, data, size_t(size));
	advance(cursor, size);
	// Converts the copy inside the record, leaving the caller's data untouched.
	byte_swap_data("command data", field, size, 1, descriptor);
}

// Writes a two-byte count and then the elements: three elements of 4 bytes at offset 20 take 2 +
// 12 bytes and leave the offset at 34. An empty array is the count alone, and its elements pointer
// may be null.
void encode_command_array(
	command_cursor *cursor, int16_t count, int16_t element_size, const void *elements, const bs_data *descriptor)
{
	vassert(descriptor, "bs_data");
	vassert(count >= 0 && element_size > 0, "array_size>=0 && data_size>0");
	int32_t bytes = int32_t(count) * element_size;
	if (int32_t(cursor->offset) + bytes + 2 > MAXIMUM_COMMAND_SIZE) halt_on_overflow(cursor);
	uint8_t *field = at(cursor);
	int16_t stored_count = count;
	std::memcpy(field, &stored_count, sizeof(stored_count));
	advance(cursor, 2);
	byte_swap_data("command array header", field, 2, 1, command_array_header_bs_data);
	if (count == 0) return;
	vassert(elements, "data");
	field = at(cursor);
	std::memcpy(field, elements, size_t(bytes));
	advance(cursor, bytes);
	byte_swap_data("command data", field, element_size, count, descriptor);
}

// Text longer than maximum_length is cut to it, and the terminator is stored in addition: "abc"
// takes 4 bytes.
void encode_command_string(command_cursor *cursor, const char *text, int16_t maximum_length)
{
	vassert(text, "string");
	int32_t length = bounded_strlen(text, maximum_length);
	if (int32_t(cursor->offset) + length + 1 > MAXIMUM_COMMAND_SIZE) halt_on_overflow(cursor);
	uint8_t *field = at(cursor);
	std::memcpy(field, text, size_t(length));
	field[length] = 0;
	advance(cursor, length + 1);
}

// Returns the cursor even for a bad record; the failure is kept in it and the decoders then return
// null. The header must already be in native byte order.
command_cursor *begin_command_decoding(command_cursor *cursor, command_header *record, int8_t expected_verb)
{
	vassert(record, "header");
	*cursor = {record, COMMAND_HEADER_SIZE, false};
	if (record->verb != expected_verb || record->size < COMMAND_HEADER_SIZE || record->size > MAXIMUM_COMMAND_SIZE)
	{
		cursor->failed = true;
		report_error_here(_error_data_corrupted, "expected command @%p to have verb #%d (and 8..%d bytes).",
			static_cast<void *>(record), int(expected_verb), int(MAXIMUM_COMMAND_SIZE));
	}
	return cursor;
}

// Converts the field in place and returns a pointer into the record, so the result lives only as
// long as the record does, and a record must not be decoded twice.
void *decode_command_data(command_cursor *cursor, int16_t size, const bs_data *descriptor)
{
	if (cursor->failed) return nullptr;
	assertion(size > 0 && descriptor);
	if (int32_t(cursor->header->size) < int32_t(cursor->offset) + size) return refuse_field(cursor, "data", size);
	uint8_t *field = at(cursor);
	cursor->offset = int16_t(cursor->offset + size);
	byte_swap_data("command data", field, size, 1, descriptor);
	return field;
}

// Null means failure; an empty array gives a pointer that is not null and a count of 0. The count
// is set only once the whole array is known to lie within the record.
void *decode_command_array(command_cursor *cursor, int16_t *count, int16_t element_size, const bs_data *descriptor)
{
	*count = 0;
	if (cursor->failed) return nullptr;
	assertion(element_size > 0 && descriptor);
	if (int32_t(cursor->header->size) < int32_t(cursor->offset) + 2) return refuse_field(cursor, "array header", 2);
	uint8_t *field = at(cursor);
	byte_swap_data("command array header", field, 2, 1, command_array_header_bs_data);
	int16_t stored_count;
	std::memcpy(&stored_count, field, sizeof(stored_count));
	cursor->offset = int16_t(cursor->offset + 2);
	// A negative count would make the byte total negative and pass the size check below, moving
	// the cursor backwards.
	if (stored_count < 0)
	{
		cursor->failed = true;
		report_error_here(_error_data_corrupted, "array_header->size>=0 (%d) in command @%p", int(stored_count),
			static_cast<void *>(cursor->header));
		return nullptr;
	}
	int32_t bytes = int32_t(stored_count) * element_size;
	if (int32_t(cursor->header->size) < int32_t(cursor->offset) + bytes) return refuse_field(cursor, "array", bytes);
	uint8_t *elements = at(cursor);
	cursor->offset = int16_t(cursor->offset + bytes);
	if (stored_count > 0) byte_swap_data("command data", elements, element_size, stored_count, descriptor);
	*count = stored_count;
	return elements;
}

const char *decode_command_string(command_cursor *cursor, int16_t maximum_length)
{
	if (cursor->failed) return nullptr;
	// Measure within the record only: the text may not run past its end.
	int32_t room = int32_t(cursor->header->size) - cursor->offset;
	const char *text = reinterpret_cast<const char *>(at(cursor));
	// If no terminator lies in the room left, the length equals the room and the size check below
	// refuses it. If maximum_length stops the scan first, the byte found there is not zero and the
	// text is refused as unterminated.
	int32_t length = room > 0 ? bounded_strlen(text, std::min<int32_t>(maximum_length, room)) : 0;
	if (int32_t(cursor->header->size) < int32_t(cursor->offset) + length + 1)
		return static_cast<const char *>(refuse_field(cursor, "string", length));
	if (text[length] != 0)
	{
		cursor->failed = true;
		report_error_here(_error_data_corrupted, "string @%p decode from %p wasn't null terminated",
			static_cast<const void *>(text), static_cast<void *>(cursor->header));
		return nullptr;
	}
	cursor->offset = int16_t(cursor->offset + length + 1);
	return text;
}

void byte_swap_command_header(command_header *record)
{
	byte_swap_data("command header", record, sizeof(*record), 1, command_header_bs_data);
}

bool command_header_is_valid(const command_header *record)
{
	return record->verb >= 0 && record->size >= COMMAND_HEADER_SIZE && record->size <= MAXIMUM_COMMAND_SIZE &&
		record->time >= 0;
}

// One queue ----------------------------------------------------------------------------

command_queue *new_command_queue(const char *name, int32_t size)
{
	auto *queue = static_cast<command_queue *>(new_pointer(sizeof(command_queue) + size_t(size)));
	if (!queue) return nullptr;
	std::memset(queue, 0, sizeof(*queue));
	queue->name = name;
	queue->size = size;
	queue->buffer = reinterpret_cast<uint8_t *>(queue + 1);
	queue->initialized = false;
	return queue;
}

void delete_command_queue(command_queue *queue)
{
	if (queue) dispose_pointer(queue);
}

// Asserts that the queue is not already in use, so invalidate_command_queue must come between two
// calls. The lowest possible last_time lets the first record pass the order check. The wrap mark
// needs no reset, as it is read only after the writer has wrapped and set it.
void initialize_command_queue(command_queue *queue)
{
	vassert(queue && !queue->initialized, "queue && !queue->initialized");
	queue->read_offset = queue->write_offset = 0;
	queue->last_time = INT32_MIN;
	queue->initialized = true;
}

void invalidate_command_queue(command_queue *queue)
{
	if (queue) queue->initialized = false;
}

// Returns false when there is no room; a malformed record halts instead. A record older than the
// latest one is reported but still queued.
bool queue(command_queue *queue, const command_header *record)
{
	vassert(queue && queue->initialized, "queue && queue->initialized");
	if (!command_header_is_valid(record))
	{
		char message[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			message, "bad command verb or size in %s queue(): %p", queue->name, static_cast<const void *>(record));
		vhalt(message);
	}
	if (record->time < queue->last_time)
		report_error_here(_error_warning, "command (#%d,#%d,#%d) queued before last command (#%d<#%d);g;",
			int(record->size), int(record->verb), int(int8_t(record->player_index)), int(record->time),
			int(queue->last_time));
	queue->last_time = std::max(queue->last_time, record->time);

	// A record is never split across the end of the ring. With size 1000, write 990 and read 400,
	// a 30-byte record sets the wrap mark to 990 and goes to offset 0, where 400 bytes are free.
	if (queue->write_offset >= queue->read_offset && queue->write_offset + int32_t(record->size) > queue->size)
	{
		// Wrapping now would put the writer on the reader, which means an empty queue, and lose
		// all that is waiting.
		if (queue->read_offset == 0) return false;
		queue->wrap_offset = queue->write_offset;
		queue->write_offset = 0;
	}
	// An exact fit is refused as well, because equal offsets mean empty: 400 free bytes take a
	// record of 399 at most.
	if (int32_t(record->size) >= free_space(queue)) return false;
	std::memcpy(queue->buffer + queue->write_offset, record, record->size);
	queue->write_offset += record->size;
	return true;
}

// Returns a pointer into the ring, not a copy. The space counts as free at once, so the caller
// must copy the record before anything more is queued.
const uint8_t *dequeue(command_queue *queue, int32_t time)
{
	vassert(queue && queue->initialized, "queue && queue->initialized");
	// The reader is still on the earlier lap and has come to the wrap mark, so the next record is
	// at the start.
	if (queue->read_offset > queue->write_offset && queue->read_offset >= queue->wrap_offset)
	{
		vassert(queue->read_offset == queue->wrap_offset, "queue->read_offset==queue->wrap_offset");
		queue->read_offset = 0;
	}
	if (queue->read_offset == queue->write_offset) return nullptr;
	const uint8_t *bytes = queue->buffer + queue->read_offset;
	command_header header = read_header(bytes);
	if (!command_header_is_valid(&header))
	{
		char message[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			message, "bad command verb or size in %s dequeue(): %p", queue->name, static_cast<const void *>(bytes));
		vhalt(message);
	}
	// Only the record at the head is looked at; one that is not yet due stays there and holds back
	// those behind it.
	if (header.time > time) return nullptr;
	queue->read_offset += header.size;
	return bytes;
}

// The module's queues ------------------------------------------------------------------

void initialize_command_queues(void)
{
	if (!command_queues.incoming)
	{
		command_queues.incoming = new_command_queue("incoming", INCOMING_COMMAND_QUEUE_SIZE);
		if (!command_queues.incoming)
			report_error_here(_error_out_of_memory, "couldn't allocate incoming command queues");
	}
	if (!command_queues.outgoing)
	{
		command_queues.outgoing = new_command_queue("outgoing", OUTGOING_COMMAND_QUEUE_SIZE);
		if (!command_queues.outgoing)
			report_error_here(_error_out_of_memory, "couldn't allocate outgoing command queues");
	}
}

void initialize_command_queues_for_new_map(void)
{
	initialize_command_queue(command_queues.incoming);
	initialize_command_queue(command_queues.outgoing);
}

// Only marks the queues as unused, which the next map's initialization requires; their memory
// stays allocated.
void dispose_command_queues_for_map(void)
{
	invalidate_command_queue(command_queues.incoming);
	invalidate_command_queue(command_queues.outgoing);
}

command_queue *get_incoming_command_queue(void)
{
	return command_queues.incoming;
}

command_queue *get_outgoing_command_queue(void)
{
	return command_queues.outgoing;
}

bool queue_outgoing_command(const command_header *record)
{
	// Orders given while no game runs are lost, as when the ring is full.
	if (!command_queues.outgoing || !command_queues.outgoing->initialized) return false;
	return queue(command_queues.outgoing, record);
}

bool dequeue_outgoing_command(command_buffer *buffer)
{
	// Without a game the clock may still run: there is nothing to take.
	if (!command_queues.outgoing || !command_queues.outgoing->initialized) return false;
	const uint8_t *bytes = dequeue(command_queues.outgoing, COMMAND_ANY_TIME);
	if (!bytes) return false;
	// Copied at once, by the record's own size, since the ring may reuse those bytes.
	std::memcpy(buffer->bytes, bytes, read_header(bytes).size);
	return true;
}

// A lost incoming command puts the game out of sync, so a full ring sets that flag. The error is
// reported only when the flag was not yet set, not for each further command. A game must exist
// here.
void queue_incoming_command(const command_header *record)
{
	if (queue(command_queues.incoming, record)) return;
	game_data *game = get_game_data();
	if (game->flags.load() & _game_out_of_sync_flag) return;
	game->flags.fetch_or(_game_out_of_sync_flag);
	report_error_here(_error_out_of_sync, "overflowed incoming command queue");
}

// Checks a record received from a player before queueing it. True means that it passed the checks;
// a full ring shows in the out of sync flag instead.
bool queue_incoming_command_from(int16_t sender, const void *bytes, int32_t length)
{
	command_buffer buffer;
	// The length is checked before the copy, because the buffer is a fixed one on the stack.
	if (length < COMMAND_HEADER_SIZE || length > MAXIMUM_COMMAND_SIZE)
	{
		report_error_here(
			_error_data_corrupted, "a %d-byte command from player #%d was refused", int(length), int(sender));
		return false;
	}
	std::memcpy(buffer.bytes, bytes, size_t(length));
	command_header *record = buffer.header();
	// Only the header is converted here; the fields stay as they arrived until the decoders
	// convert them.
	byte_swap_command_header(record);
	const command_queue *incoming = command_queues.incoming;
	const game_data *game = get_game_data();
	const char *reason = nullptr;
	// The order matters, as the first reason found is the one reported. The stored size must equal
	// the received length, and a time equal to the last queued one or to the game's is still
	// accepted.
	if (record->size != length || !command_header_is_valid(record))
		reason = "its header is malformed";
	else if (record->player_index != uint8_t(sender))
		reason = "it claims another player";
	else if (record->time < incoming->last_time || (game && record->time < game->game_time))
		reason = "its time has passed";
	if (reason)
	{
		report_error_here(_error_data_corrupted, "command (#%d,#%d,#%d) from player #%d was refused: %s",
			int(record->size), int(record->verb), int(int8_t(record->player_index)), int(sender), reason);
		return false;
	}
	queue_incoming_command(record);
	return true;
}

bool dequeue_incoming_command(int32_t time, command_buffer *buffer)
{
	if (!command_queues.incoming || !command_queues.incoming->initialized) return false;
	const uint8_t *bytes = dequeue(command_queues.incoming, time);
	if (!bytes) return false;
	std::memcpy(buffer->bytes, bytes, read_header(bytes).size);
	return true;
}

int32_t get_incoming_command_queue_free_space(void)
{
	// The reserve is held back from callers that ask how much they may queue; queue itself does
	// not enforce it. The result is 0, not negative, once free space drops below the reserve.
	return std::max(0, free_space(command_queues.incoming) - int32_t(INCOMING_COMMAND_QUEUE_RESERVE));
}

// Empties the queue by taking records until none is left. The queue's last_time is unchanged, so
// commands received later are still measured against the discarded ones.
void flush_incoming_command_queue(void)
{
	command_buffer discarded;
	while (dequeue_incoming_command(COMMAND_ANY_TIME, &discarded))
	{
	}
}
