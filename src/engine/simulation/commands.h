// Command records and their queues. Every order that changes the shared game
// state travels as one self-delimiting record: an 8-byte header (size, verb,
// player, game time) followed by fields appended and read back in a fixed
// order through a cursor. Records pass through two ring queues: "outgoing"
// holds what the local player issued until the clock or the network takes it,
// "incoming" holds every player's records in execution order until their tick
// comes. Records reach us from peers and recordings, so every reader checks
// every size against the record and refuses, never halts, on a bad one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"

enum
{
	MAXIMUM_COMMAND_SIZE = 4096,
	COMMAND_HEADER_SIZE = 8,
	MAXIMUM_COMMAND_VERB = 127,
	INCOMING_COMMAND_QUEUE_SIZE = 12288,
	OUTGOING_COMMAND_QUEUE_SIZE = 2048,
	// Bytes of the incoming ring kept free for live records.
	INCOMING_COMMAND_QUEUE_RESERVE = 4096,
	// The player byte of a record that belongs to no player.
	COMMAND_NO_PLAYER = 255,
	// The time limit that takes any stored record out.
	COMMAND_ANY_TIME = 0x7FFFFFFF
};

// In a queue the header is in host order and the fields big-endian; on the
// wire and in recordings the whole record is big-endian.
struct command_header
{
	uint16_t size;
	int8_t verb;
	uint8_t player_index;
	int32_t time;
};
static_assert(sizeof(command_header) == COMMAND_HEADER_SIZE);
static_assert(offsetof(command_header, verb) == 2 && offsetof(command_header, player_index) == 3);
static_assert(offsetof(command_header, time) == 4);

inline constexpr bs_data command_header_bs_data[] = {_bs_array_start, 1, _2byte, 2, _4byte, _bs_array_end};
inline constexpr bs_data command_array_header_bs_data[] = {_bs_array_start, 1, _2byte, _bs_array_end};

// A 4096-byte record buffer, aligned for the header.
struct command_buffer
{
	alignas(8) uint8_t bytes[MAXIMUM_COMMAND_SIZE];
	command_header *header(void)
	{
		return reinterpret_cast<command_header *>(bytes);
	}
	const command_header *header(void) const
	{
		return reinterpret_cast<const command_header *>(bytes);
	}
};

// The position of the next field in one record. Decoding stops at the first
// field that does not fit the record's size: `failed` is set, the failing
// decoder returns null and every later one returns null too.
struct command_cursor
{
	command_header *header;
	int16_t offset;
	bool failed;
};

// Encoding (the record lives in the caller's 4096-byte buffer). A record that
// would pass 4096 bytes is a fault of the builder and halts.
command_cursor *begin_command_encoding(command_cursor *cursor, command_buffer *buffer, int8_t verb);
void encode_command_data(command_cursor *cursor, int16_t size, const void *data, const bs_data *descriptor);
void encode_command_array(
	command_cursor *cursor, int16_t count, int16_t element_size, const void *elements, const bs_data *descriptor);
void encode_command_string(command_cursor *cursor, const char *text, int16_t maximum_length);

// Decoding converts each field to host order in place, so a record decodes
// once. A wrong verb, a field beyond the record's size, a negative array count
// or a string without its NUL within the maximum report error 10 and answer
// null.
command_cursor *begin_command_decoding(command_cursor *cursor, command_header *record, int8_t expected_verb);
void *decode_command_data(command_cursor *cursor, int16_t size, const bs_data *descriptor);
void *decode_command_array(command_cursor *cursor, int16_t *count, int16_t element_size, const bs_data *descriptor);
const char *decode_command_string(command_cursor *cursor, int16_t maximum_length);

// Converts the header between host order and big-endian (either way).
void byte_swap_command_header(command_header *record);
// A header as it stands in a queue: verb 0..127, size 8..4096, time >= 0.
bool command_header_is_valid(const command_header *record);

// The queues.
struct command_queue
{
	const char *name;
	int32_t read_offset;
	int32_t write_offset;
	int32_t wrap_offset;
	int32_t last_time;
	int32_t size;
	uint8_t *buffer;
	bool initialized;
};

command_queue *new_command_queue(const char *name, int32_t size);
void delete_command_queue(command_queue *queue);
void initialize_command_queue(command_queue *queue);
void invalidate_command_queue(command_queue *queue);
// Copies the record in whole; false when the ring has no room for it.
bool queue(command_queue *queue, const command_header *record);
// The next record when its time is at most `time`, else null. The pointer is
// into the ring (possibly unaligned: read it with memcpy) and stays valid
// until the queue is next stored into.
const uint8_t *dequeue(command_queue *queue, int32_t time);

// The module's two queues.
void initialize_command_queues(void);
void initialize_command_queues_for_new_map(void);
void dispose_command_queues_for_map(void);
command_queue *get_incoming_command_queue(void);
command_queue *get_outgoing_command_queue(void);

bool queue_outgoing_command(const command_header *record);
// Copies the next outgoing record (any time) into the buffer; false when empty
// or when no game has the queues in use.
bool dequeue_outgoing_command(command_buffer *buffer);
// Records of the game clock and of recordings; an overflow loses
// synchronisation (error 17).
void queue_incoming_command(const command_header *record);
// A record as it arrives from a peer: `bytes` is the whole record,
// big-endian, `sender` the player index of the connection it came from.
// Refused with error 10 (and false) when its size disagrees with the bytes,
// its header is invalid, it claims another player than the sender, or its
// time lies before a record already queued or the current game time.
bool queue_incoming_command_from(int16_t sender, const void *bytes, int32_t length);
// Copies the next incoming record due by `time` into the buffer; false when none.
bool dequeue_incoming_command(int32_t time, command_buffer *buffer);
int32_t get_incoming_command_queue_free_space(void);
void flush_incoming_command_queue(void);
