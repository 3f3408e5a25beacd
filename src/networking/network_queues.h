// The header every packet of the network layers begins with, and network
// queues: named circular byte buffers of fixed capacity between a transport
// and the layer that reads and writes packets.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t
{
	kNetLibPacketMask = 0x7FFF,
	// Bit 15 of `what`: a session-layer packet.
	NETWORK_LIBRARY_PACKET_FLAG = 0x8000
};

// Player ids are one byte; these two are addresses, never ids.
enum : uint8_t
{
	NETWORK_SERVER_ADDRESS = 254,
	NETWORK_BROADCAST_ADDRESS = 255
};

#define GET_NETWORKING_LIBRARY_PACKET_ID(what) ((what)&kNetLibPacketMask)

// 8 bytes at the start of every packet; big-endian on the wire.
struct net_message_header
{
	uint16_t what;
	uint16_t messageLen; // the whole packet, header included
	uint8_t to;
	uint8_t from;
	uint16_t reserved;
};
static_assert(sizeof(net_message_header) == 8);
static_assert(offsetof(net_message_header, messageLen) == 2);
static_assert(offsetof(net_message_header, to) == 4);
static_assert(offsetof(net_message_header, from) == 5);
static_assert(offsetof(net_message_header, reserved) == 6);

enum
{
	NETWORK_QUEUE_NAME_SIZE = 32
};

// One byte always stays empty: a queue of `size` holds at most size - 1 bytes.
struct network_queue
{
	char name[NETWORK_QUEUE_NAME_SIZE];
	int32_t size;
	int32_t read_index;
	int32_t write_index;
	uint8_t *buffer;
};

bool new_network_queue(const char *name, network_queue *queue, int32_t size);
void dispose_network_queue(network_queue *queue);
void reset_network_queue(network_queue *queue);
bool network_queue_empty(const network_queue *queue);
int32_t network_queue_used(const network_queue *queue);
int32_t network_queue_free(const network_queue *queue);
int32_t network_queue_contiguous(const network_queue *queue);
bool network_queue_valid(const network_queue *queue);
void dump_network_queue(const network_queue *queue);

bool write_network_queue(const void *data, int32_t length, network_queue *queue);
bool copy_network_queue(network_queue *source, network_queue *destination);

// Reads one whole packet into `packet` (at most `maximum_length` bytes) when
// it has arrived. A declared length below the header's size or above the
// maximum means the stream in this queue cannot be read on: nothing is
// consumed, false is returned, and `stream_corrupt` (when given) is set so
// the queue's owner can drop the connection.
bool read_network_queue_packet(
	network_queue *queue, void *packet, int32_t maximum_length, bool big_endian, bool *stream_corrupt = nullptr);

// SLIP framing of RFC 1055.
bool write_network_queue_framed(network_queue *queue, const void *data, int32_t length);
// Reads one frame into a buffer of `*length` bytes; on success `*length`
// holds the frame's size. A frame that does not fit, or one broken by a bad
// escape, is consumed and dropped (false).
bool read_network_queue_framed(network_queue *queue, void *output, int32_t *length);

enum
{
	NETWORK_REPLY_LINE_SIZE = 512
};
// Reads one line of a numbered reply into `text` (NETWORK_REPLY_LINE_SIZE
// bytes); a longer line is consumed and its rest cut. A line whose number is
// followed by '-' opens a reply of many lines, which the next line of the
// same number without the '-' closes.
bool read_network_queue_reply_line(network_queue *queue, int32_t *code, char *text, bool *more_lines);
