// Chat packets.
#include "metaserver/metaserver_chat.h"

#include <cstring>

#include "cseries/byte_swapping.h"
#include "cseries/formatting.h"

namespace
{
// The colour's fourth field is carried as it is.
const bs_data chat_head_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _2byte, 2, _2byte, _2byte, _4byte, _4byte, _bs_array_end};
}

// The text follows the head as two strings, name first, each closed by a zero byte; the reader
// finds the message only by searching for the name's terminator.
int32_t build_metaserver_chat_packet(uint8_t *buffer, const rgb_color *color, bool to_one_player, int32_t sender_id,
	int32_t addressee_id, const char *name, const char *message)
{
	int32_t name_length = bounded_strlen(name, MAXIMUM_CHAT_NAME_LENGTH);
	int32_t message_length = bounded_strlen(message, MAXIMUM_CHAT_MESSAGE_LENGTH);
	// Counted from the cut lengths, so it is at most 24 + 31 + 1 + 255 + 1 = 312, which is
	// MAXIMUM_CHAT_PACKET_SIZE and fits the head's 16-bit length.
	int32_t length = int32_t(sizeof(metaserver_chat_packet_head)) + name_length + 1 + message_length + 1;
	metaserver_chat_packet_head head = {};
	head.type = _vorn_metaserver_chat_packet;
	head.length = int16_t(length);
	head.color = *color;
	head.flags = to_one_player ? _chat_to_one_player_flag : 0;
	head.sender_id = sender_id;
	head.addressee_id = addressee_id;
	// From here on the head is in wire order, so the function returns the local length and not
	// head.length.
	byte_swap_data("chat packet", &head, sizeof(head), 1, chat_head_bs_data);
	std::memcpy(buffer, &head, sizeof(head));
	uint8_t *text = buffer + sizeof(head);
	std::memcpy(text, name, size_t(name_length));
	text[name_length] = 0;
	text += name_length + 1;
	std::memcpy(text, message, size_t(message_length));
	text[message_length] = 0;
	return length;
}

bool read_metaserver_chat_packet(const void *data, int32_t length, metaserver_chat_line *line)
{
	// The smallest packet is 26 bytes: the head and the terminators of an empty name and an empty
	// message.
	if (!data || length < int32_t(sizeof(metaserver_chat_packet_head)) + 2) return false;
	metaserver_chat_packet_head head;
	std::memcpy(&head, data, sizeof(head));
	byte_swap_data("chat packet", &head, sizeof(head), 1, chat_head_bs_data);
	// The upper bound keeps both terminator searches inside the received bytes; anything past
	// head.length is ignored.
	if (head.type != _vorn_metaserver_chat_packet || head.length < int32_t(sizeof(head)) + 2 || head.length > length)
		return false;
	const char *name = static_cast<const char *>(data) + sizeof(head);
	const char *end = static_cast<const char *>(data) + head.length;
	const char *name_end = static_cast<const char *>(std::memchr(name, 0, size_t(end - name)));
	// A name whose terminator is the last byte leaves no room for even an empty message.
	if (!name_end || name_end + 1 >= end) return false;
	const char *message = name_end + 1;
	const char *message_end = static_cast<const char *>(std::memchr(message, 0, size_t(end - message)));
	if (!message_end) return false;
	*line = {};
	line->color = head.color;
	line->to_one_player = head.flags & _chat_to_one_player_flag;
	line->sender_id = head.sender_id;
	line->addressee_id = head.addressee_id;
	bounded_sprintf(line->name, "%.*s", int(name_end - name), name);
	bounded_sprintf(line->message, "%.*s", int(message_end - message), message);
	return true;
}
