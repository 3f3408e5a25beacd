// Session and status packets: builders and bounded readers.
#include "networking/packet_construction.h"

#include <cstring>

#include "cseries/cseries.h"

namespace
{
// Returns null unless the text starts inside the packet and its terminator also lies before
// messageLen. This is what lets end_of_text use strlen without running past the packet.
const char *packet_text(const net_message_header *packet, int32_t offset)
{
	if (offset >= packet->messageLen) return nullptr;
	const char *start = reinterpret_cast<const char *>(packet) + offset;
	return std::memchr(start, 0, size_t(packet->messageLen - offset)) ? start : nullptr;
}

// Offset of the first byte after the terminator: "Bob" at offset 8 gives 8 + 3 + 1 = 12. The text
// must come from packet_text on the same packet.
int32_t end_of_text(const net_message_header *packet, const char *text)
{
	return int32_t(text - reinterpret_cast<const char *>(packet)) + int32_t(std::strlen(text)) + 1;
}

bool is_session_packet(const net_message_header *packet, int type)
{
	return (packet->what & NETWORK_LIBRARY_PACKET_FLAG) && (packet->what & kNetLibPacketMask) == type;
}

// The terminator is sent too, because the readers use it to find where the next field starts.
int32_t append_text(net_message_header *packet, const char *text)
{
	return append_network_packet_data(packet, text, int32_t(std::strlen(text)) + 1);
}
}

// Begins a session packet with only a header, so messageLen is 8. The append calls then use
// messageLen as their write position.
int32_t start_network_packet(net_message_header *packet, uint8_t destination, int16_t type)
{
	assertion(packet);
	std::memset(packet, 0, sizeof(*packet));
	packet->what = uint16_t(NETWORK_LIBRARY_PACKET_FLAG | uint16_t(type));
	packet->messageLen = sizeof(net_message_header);
	packet->to = destination;
	return packet->messageLen;
}

// Adds bytes at the end of the packet and returns the new length. Once something does not fit,
// messageLen becomes 0 and later appends do nothing, so builders need to look only at the last
// result.
int32_t append_network_packet_data(net_message_header *packet, const void *data, int32_t length)
{
	assertion(packet && length >= 0);
	if (packet->messageLen == 0) return 0;
	if (packet->messageLen + length > MAXIMUM_NETWORK_PACKET_SIZE)
	{
		packet->messageLen = 0; // marks the packet as not built
		return 0;
	}
	if (length) std::memcpy(reinterpret_cast<uint8_t *>(packet) + packet->messageLen, data, size_t(length));
	packet->messageLen = uint16_t(packet->messageLen + length);
	return packet->messageLen;
}

// Layout: header, name, password, then player data up to the end of the packet. The data has no
// length field, so it must come last.
int32_t build_join_request_packet(net_message_header *packet, uint8_t destination, const char *name,
	const char *password, const void *data, int32_t length)
{
	start_network_packet(packet, destination, _join_request_packet);
	append_text(packet, name);
	append_text(packet, password);
	return append_network_packet_data(packet, data, length);
}

// The id lands at offset 8 and the data at 10, the offsets server_handle_player_data_changed
// reads.
int32_t build_player_data_changed_packet(
	net_message_header *packet, uint8_t destination, int16_t player_id, const void *data, int32_t length)
{
	start_network_packet(packet, destination, _player_data_changed_packet);
	append_network_packet_data(packet, &player_id, sizeof(player_id));
	return append_network_packet_data(packet, data, length);
}

int32_t build_game_data_changed_packet(
	net_message_header *packet, uint8_t destination, const void *data, int32_t length)
{
	// Returns before touching the packet, so after this failure only the return value tells;
	// messageLen is not set to 0.
	if (length > MAXIMUM_GAME_DATA_SIZE) return 0;
	start_network_packet(packet, destination, _game_data_changed_packet);
	return append_network_packet_data(packet, data, length);
}

// Layout: id at 8, flags at 10, name at 12, data after the name. `destination` must be the
// recipient's real id, as it decides whether the packet is marked as describing its own reader.
int32_t build_new_player_packet(net_message_header *packet, uint8_t destination, int16_t player_id, const char *name,
	const void *data, int32_t length)
{
	start_network_packet(packet, destination, _new_player_packet);
	int16_t flags = destination == player_id ? NEW_PLAYER_FLAG_IS_ADDRESSEE : 0;
	append_network_packet_data(packet, &player_id, sizeof(player_id));
	append_network_packet_data(packet, &flags, sizeof(flags));
	append_text(packet, name);
	return append_network_packet_data(packet, data, length);
}

int32_t build_join_request_denied_packet(net_message_header *packet, uint8_t destination, const char *reason)
{
	start_network_packet(packet, destination, _join_request_denied_packet);
	return append_text(packet, reason);
}

int32_t build_server_deleted_player_packet(net_message_header *packet, uint8_t destination, int16_t player_id)
{
	start_network_packet(packet, destination, _server_deleted_player_packet);
	return append_network_packet_data(packet, &player_id, sizeof(player_id));
}

int32_t build_game_data_packet(net_message_header *packet, uint8_t destination, const void *data, int32_t length)
{
	start_network_packet(packet, destination, _game_data_packet);
	return append_network_packet_data(packet, data, length);
}

int32_t build_disconnect_packet(net_message_header *packet, uint8_t destination)
{
	return start_network_packet(packet, destination, _disconnect_packet);
}

// Unlike the session packets, this one carries an explicit data length and takes its `what`
// directly from the public type. A length that is negative or too large returns 0 with the packet
// untouched.
int32_t build_player_data_changed_public(
	net_message_header *packet, uint8_t destination, int16_t player_id, const void *data, int32_t length)
{
	if (length < 0 || length > MAXIMUM_NETWORK_PACKET_SIZE - int32_t(sizeof(player_data_changed_packet_public)))
		return 0;
	player_data_changed_packet_public fixed = {};
	fixed.header = {_player_data_changed_packet_public, uint16_t(sizeof(fixed) + size_t(length)), destination,
		NETWORK_SERVER_ADDRESS, 0};
	fixed.player_id = player_id;
	fixed.length = int16_t(length);
	// The fixed part is completed in a local and then copied, so messageLen is valid in the packet
	// before it is returned.
	std::memcpy(packet, &fixed, sizeof(fixed));
	if (length) std::memcpy(reinterpret_cast<uint8_t *>(packet) + sizeof(fixed), data, size_t(length));
	return packet->messageLen;
}

// Same scheme as the player data version, without a player id.
int32_t build_game_data_public(net_message_header *packet, uint8_t destination, const void *data, int32_t length)
{
	if (length < 0 || length > MAXIMUM_NETWORK_PACKET_SIZE - int32_t(sizeof(game_data_packet_public))) return 0;
	game_data_packet_public fixed = {};
	fixed.header = {
		_game_data_packet_public, uint16_t(sizeof(fixed) + size_t(length)), destination, NETWORK_SERVER_ADDRESS, 0};
	fixed.length = int16_t(length);
	std::memcpy(packet, &fixed, sizeof(fixed));
	if (length) std::memcpy(reinterpret_cast<uint8_t *>(packet) + sizeof(fixed), data, size_t(length));
	return packet->messageLen;
}

// Expects a header already in host order. The wrong type asserts, while a name that is cut off
// gives null.
const char *get_join_request_player_name(const net_message_header *packet)
{
	vassert(
		is_session_packet(packet, _join_request_packet), "(header->what & kNetLibPacketMask)==_join_request_packet");
	return packet_text(packet, sizeof(net_message_header));
}

// Finds the password by walking over the name first, so a broken name makes the password null as
// well.
const char *get_join_request_password(const net_message_header *packet)
{
	const char *name = get_join_request_player_name(packet);
	return name ? packet_text(packet, end_of_text(packet, name)) : nullptr;
}

// On failure returns null with a length of -1. A request without player data is not a failure: the
// pointer is then valid and the length 0.
const uint8_t *get_join_request_player_data(const net_message_header *packet, int32_t *length)
{
	const char *password = get_join_request_password(packet);
	*length = -1;
	if (!password) return nullptr;
	int32_t start = end_of_text(packet, password);
	*length = packet->messageLen - start;
	return reinterpret_cast<const uint8_t *>(packet) + start;
}

const char *get_new_player_name(const net_message_header *packet)
{
	vassert(is_session_packet(packet, _new_player_packet), "(header->what & kNetLibPacketMask)==_new_player_packet");
	// The name follows the 8-byte header, the 2-byte id and the 2-byte flags.
	return packet_text(packet, 12);
}

const uint8_t *get_new_player_data(const net_message_header *packet, int32_t *length)
{
	const char *name = get_new_player_name(packet);
	*length = -1;
	if (!name) return nullptr;
	int32_t start = end_of_text(packet, name);
	*length = packet->messageLen - start;
	return reinterpret_cast<const uint8_t *>(packet) + start;
}

// Reads a signed 16-bit field; offset 8 needs a messageLen of at least 10. A packet too short
// gives NONE, which cannot be told from a stored word of that value.
int32_t get_network_packet_word(const net_message_header *packet, int32_t offset)
{
	if (offset + 2 > packet->messageLen) return NONE;
	int16_t word;
	// Copied rather than read through a pointer, so the offset need not be aligned.
	std::memcpy(&word, reinterpret_cast<const uint8_t *>(packet) + offset, sizeof(word));
	return word;
}

// Asserts instead of returning null: the packet's type and its two lengths must already agree. The
// pointer returned lies inside the packet and lasts only as long as it does.
const uint8_t *get_player_data_changed_public_data(const player_data_changed_packet_public *packet, int16_t *length)
{
	// The macro keeps the low 15 bits, so the constant is reduced the same way before they are
	// compared.
	vassert(GET_NETWORKING_LIBRARY_PACKET_ID(packet->header.what) == _player_data_changed_packet_public % 0x8000,
		"GET_NETWORKING_LIBRARY_PACKET_ID(packet->header.what)==_player_data_changed_packet_public");
	vassert(packet->header.messageLen == packet->length + sizeof(player_data_changed_packet_public),
		"packet->header.messageLen==packet->length+sizeof(struct player_data_changed_packet_public)");
	*length = packet->length;
	return reinterpret_cast<const uint8_t *>(packet) + sizeof(*packet);
}

const uint8_t *get_game_data_public_data(const game_data_packet_public *packet, int16_t *length)
{
	vassert(GET_NETWORKING_LIBRARY_PACKET_ID(packet->header.what) == _game_data_packet_public % 0x8000,
		"GET_NETWORKING_LIBRARY_PACKET_ID(packet->header.what)==_game_data_packet_public");
	// The total length must equal the fixed part plus the declared data length, so the data ends
	// exactly where the packet does.
	vassert(packet->header.messageLen == packet->length + sizeof(game_data_packet_public),
		"packet->header.messageLen==packet->length+sizeof(struct game_data_packet_public)");
	*length = packet->length;
	return reinterpret_cast<const uint8_t *>(packet) + sizeof(*packet);
}
