// The game's own chat packet, carried as the data of the lobby's room and
// directed data packets: the sender's colour, id and name, the addressee
// (NONE for the whole room) and the message. Big-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics/bitmaps.h"

enum : int16_t
{
	_vorn_metaserver_chat_packet = 0
};

enum
{
	MAXIMUM_CHAT_MESSAGE_LENGTH = 255,
	MAXIMUM_CHAT_NAME_LENGTH = 31,
	MAXIMUM_CHAT_PACKET_SIZE = 24 + MAXIMUM_CHAT_NAME_LENGTH + 1 + MAXIMUM_CHAT_MESSAGE_LENGTH + 1,
	_chat_to_one_player_flag = 0x1
};

struct metaserver_chat_packet_head
{
	int16_t type;
	int16_t length; // of the whole chat packet
	rgb_color color; // the fourth field is not converted
	int16_t flags;
	int16_t zero;
	int32_t sender_id;
	int32_t addressee_id;
};
static_assert(sizeof(metaserver_chat_packet_head) == 24);
static_assert(
	offsetof(metaserver_chat_packet_head, flags) == 12 && offsetof(metaserver_chat_packet_head, sender_id) == 16);

// A chat line taken out of a received packet.
struct metaserver_chat_line
{
	rgb_color color;
	bool to_one_player;
	int32_t sender_id;
	int32_t addressee_id;
	char name[MAXIMUM_CHAT_NAME_LENGTH + 1];
	char message[MAXIMUM_CHAT_MESSAGE_LENGTH + 1];
};

// Builds the chat packet in wire order in `buffer` (MAXIMUM_CHAT_PACKET_SIZE
// bytes); its length. Name and message are cut to their limits.
int32_t build_metaserver_chat_packet(uint8_t *buffer, const rgb_color *color, bool to_one_player, int32_t sender_id,
	int32_t addressee_id, const char *name, const char *message);
// Reads a chat packet as it came from the room; false for another type or
// for one whose length, name or message does not fit the bytes.
bool read_metaserver_chat_packet(const void *data, int32_t length, metaserver_chat_line *line);
