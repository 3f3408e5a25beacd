/*
 * Builds, converts, checks and takes apart the game's packets, each a common header followed by
 * fields that depend on its type. A builder starts the header and then appends fields in layout
 * order, with messageLen serving as the write position throughout. Packets are built and read in
 * host order, and one table-driven converter turns them to and from big-endian in place. An
 * arriving packet has to be converted first, then checked, and only then given to the readers,
 * which rely on the lengths and text endings the check has proved.
 */
#include "vorn_networking/vorn_packets.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"

namespace
{
// The fixed part of each type with its descriptor; the commands and
// description packets have their own conversion.
struct packet_swap_definition
{
	// Must equal the bytes that codes describes, since both are handed to the swapper together.
	// The chat entry, for example, is 8 of header, 32 of name and eight 2-byte fields, 56 in all.
	int16_t size;
	const bs_data *codes;
};

// A plain number is a run of bytes left as they are, so the 32 passes over the sender's name. A
// field added to a packet's struct needs its code added here at the same place.
const bs_data chat_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, 32, _2byte, _2byte, _2byte, _2byte,
	_2byte, _2byte, _2byte, _2byte, _bs_array_end};
const bs_data configuration_step_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _2byte, _2byte, _4byte, _bs_array_end};
const bs_data player_sync_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _2byte, _2byte, _bs_array_end};
const bs_data header_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _bs_array_end};
const bs_data server_command_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _2byte, _bs_array_end};
const bs_data ten_player_info_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _2byte, _2byte, _2byte, _bs_array_end};

// Indexed directly by the packet's type, so the rows must stay in the order of vorn_packet_type.
const packet_swap_definition packet_swap_data[NUMBER_OF_VORN_PACKETS] = {
	{sizeof(chat_packet), chat_bs_data},
	{sizeof(net_message_header), header_bs_data}, // and the command's header
	{sizeof(configuration_step_packet), configuration_step_bs_data},
	{sizeof(player_sync_data_packet), player_sync_bs_data},
	{sizeof(net_message_header), header_bs_data},
	{sizeof(server_command_packet), server_command_bs_data},
	{sizeof(net_message_header), header_bs_data}, // and the description's fields
	{sizeof(ten_player_info_packet), ten_player_info_bs_data},
};

// Gives a header word's host value whichever way the conversion is going. Before sending it is
// already in host order; after receipt a little-endian machine must swap it, so 0x0100 read from
// the wire becomes 1. On a big-endian machine both orders are the same.
uint16_t host_form(uint16_t value, bool to_network)
{
	if constexpr (std::endian::native == std::endian::little)
		return to_network ? value : uint16_t((value >> 8) | (value << 8));
	else
		return value;
}

uint8_t *body(net_message_header *packet)
{
	return reinterpret_cast<uint8_t *>(packet);
}

const uint8_t *body(const net_message_header *packet)
{
	return reinterpret_cast<const uint8_t *>(packet);
}

// Returns false so that a failed check can report and leave in one statement. The header must
// already be in host order for the reported numbers to make sense.
bool refuse(const net_message_header *packet, const char *reason)
{
	report_error_here(_error_data_corrupted, "game packet of type %d, %d bytes, from %d: %s", int(packet->what),
		int(packet->messageLen), int(packet->from), reason);
	return false;
}

// The length of the zero-ended text at `offset` within `length` bytes, or
// NONE when it does not end there (or within `maximum` characters).
int32_t ended_text_length(const uint8_t *bytes, int32_t offset, int32_t length, int32_t maximum)
{
	// Without this the subtraction below could go to zero or negative, and a negative limit cast
	// to size_t would search far past the packet.
	if (offset >= length) return NONE;
	// The extra one leaves room for the zero byte itself: a maximum of 31 characters searches 32
	// bytes. With offset 580 and length 590 the limit is 10, because the packet ends first.
	int32_t limit = std::min(length - offset, maximum + 1);
	const void *end = std::memchr(bytes + offset, 0, size_t(limit));
	return end ? int32_t(static_cast<const uint8_t *>(end) - (bytes + offset)) : int32_t(NONE);
}
}

// Must come before any append, because it sets messageLen to the header's 8 bytes and the appends
// write from there.
int32_t start_vorn_packet(net_message_header *packet, uint8_t destination, uint16_t type)
{
	packet->what = type;
	packet->messageLen = sizeof(net_message_header);
	packet->to = destination;
	packet->from = 0;
	packet->reserved = 0;
	return packet->messageLen;
}

int32_t append_to_vorn_packet(net_message_header *packet, const void *bytes, int32_t count)
{
	// The sum is taken in 32 bits, before messageLen is narrowed to 16, so an oversized append
	// cannot wrap round and pass.
	vassert(count >= 0 && int32_t(packet->messageLen) + count <= MAXIMUM_VORN_PACKET_SIZE,
		"count >= 0 && int32_t(packet->messageLen) + count <= MAXIMUM_VORN_PACKET_SIZE");
	// A count of zero copies nothing, so bytes may then be null, as for a sync report without
	// data.
	if (count) std::memcpy(body(packet) + packet->messageLen, bytes, size_t(count));
	packet->messageLen = uint16_t(packet->messageLen + count);
	return packet->messageLen;
}

int32_t build_chat_packet(net_message_header *packet, const void *sender_block, uint8_t destination, int16_t flags,
	int16_t kind, int16_t target, const char *text)
{
	start_vorn_packet(packet, destination, _chat_packet);
	chat_packet fixed = {};
	// The sender block is the name and the primary colour of an appearance.
	uint8_t *fixed_bytes = reinterpret_cast<uint8_t *>(&fixed);
	// The 40 bytes run past sender_name on purpose: 32 of name, 6 of colour and 2 that land in
	// unused_46. That is why the name's last byte and unused_46 are reset after the copy and not
	// before.
	std::memcpy(fixed_bytes + offsetof(chat_packet, sender_name), sender_block, CHAT_SENDER_BLOCK_SIZE);
	fixed.sender_name[sizeof(fixed.sender_name) - 1] = 0;
	fixed.unused_46 = 0;
	fixed.flags = flags;
	fixed.kind = kind;
	fixed.target = target;
	// The local struct's header is left out because start_vorn_packet has already written the real
	// one into the packet.
	append_to_vorn_packet(packet, fixed_bytes + sizeof(fixed.header), sizeof(fixed) - sizeof(fixed.header));
	// What remains after the 56 fixed bytes, less one for the closing zero. Longer text is cut
	// here so that the appends below stay inside the buffer.
	size_t room = MAXIMUM_VORN_PACKET_SIZE - sizeof(chat_packet) - 1;
	size_t length = std::min(std::strlen(text), room);
	append_to_vorn_packet(packet, text, int32_t(length));
	const char end = 0;
	return append_to_vorn_packet(packet, &end, 1);
}

// The size covers the command's header as well as its encoded fields. For check_vorn_packet to
// accept the result, it must equal the command's own size field and be at most 503, since 8 + 503
// = 511 is the largest commands packet allowed.
int32_t build_commands_packet(
	net_message_header *packet, uint8_t destination, const command_header *command, int32_t size)
{
	start_vorn_packet(packet, destination, _commands_packet);
	return append_to_vorn_packet(packet, command, size);
}

// The three appends must follow the struct's field order: flags at 8, step at 10 and value at 12,
// which makes 16 bytes with no padding.
int32_t build_configuration_step_packet(
	net_message_header *packet, uint8_t destination, int16_t flags, int16_t step, int32_t value)
{
	start_vorn_packet(packet, destination, _configuration_step_packet);
	append_to_vorn_packet(packet, &flags, sizeof(flags));
	append_to_vorn_packet(packet, &step, sizeof(step));
	return append_to_vorn_packet(packet, &value, sizeof(value));
}

int32_t build_player_sync_packet(net_message_header *packet, uint8_t destination, int16_t player_identifier,
	int16_t flags, const void *data, int32_t length)
{
	// The same limit that check_vorn_packet applies on receipt, so the largest report is 12 + 511
	// = 523 bytes.
	vassert(length >= 0 && length < MAXIMUM_DATA_BETWEEN_PLAYERS, "length>=0 && length<MAXIMUM_DATA_BETWEEN_PLAYERS");
	start_vorn_packet(packet, destination, _player_sync_data_packet);
	append_to_vorn_packet(packet, &player_identifier, sizeof(player_identifier));
	append_to_vorn_packet(packet, &flags, sizeof(flags));
	return append_to_vorn_packet(packet, data, length);
}

// The header is the whole message; the check accepts a signal of exactly 8 bytes.
int32_t build_signal_packet(net_message_header *packet, uint8_t destination)
{
	return start_vorn_packet(packet, destination, _signal_packet);
}

int32_t build_server_command_packet(net_message_header *packet, uint8_t destination, int16_t verb)
{
	start_vorn_packet(packet, destination, _server_command_packet);
	return append_to_vorn_packet(packet, &verb, sizeof(verb));
}

int32_t build_game_description_packet(
	net_message_header *packet, uint8_t destination, net_game_description *description)
{
	// Done before the flags are copied into the packet, because this bit is all the packet says
	// about the password.
	if (description->password[0]) description->flags |= _net_game_has_password_flag;
	start_vorn_packet(packet, destination, _vorn_game_description_packet);
	// Zeroed so that the fields not set below go out as zero and not as stack contents.
	game_description_packet fixed = {};
	fixed.parameters = description->parameters;
	fixed.data_checksum = description->data_checksum;
	fixed.lobby_value = description->lobby_value;
	fixed.flags = description->flags;
	fixed.player_count = description->player_count;
	append_to_vorn_packet(
		packet, reinterpret_cast<const uint8_t *>(&fixed) + sizeof(fixed.header), sizeof(fixed) - sizeof(fixed.header));
	// The names are ended inside their fields whatever the record holds.
	char name[NET_GAME_NAME_SIZE], map_name[NET_GAME_MAP_NAME_SIZE];
	std::memcpy(name, description->game_name, sizeof(name));
	name[sizeof(name) - 1] = 0;
	std::memcpy(map_name, description->map_name, sizeof(map_name));
	map_name[sizeof(map_name) - 1] = 0;
	// Each name takes its own length plus its zero byte, not its full field, so the map name's
	// position depends on the game name. A game name of 4 characters fills bytes 580 to 584 and
	// the map name starts at 585.
	append_to_vorn_packet(packet, name, int32_t(std::strlen(name) + 1));
	return append_to_vorn_packet(packet, map_name, int32_t(std::strlen(map_name) + 1));
}

int32_t build_ten_player_info_packet(net_message_header *packet, uint8_t destination, int16_t player_identifier,
	int16_t zero, const void *player_data, int32_t length)
{
	// The check demands this exact size too. The data must already be big-endian, since
	// byte_swap_vorn_packet converts just the 14 fixed bytes before it.
	vassert(length == NEW_PLAYER_DATA_SIZE, "length==sizeof(struct new_player_data)");
	start_vorn_packet(packet, destination, _ten_player_info_packet);
	int16_t length_word = int16_t(length);
	append_to_vorn_packet(packet, &player_identifier, sizeof(player_identifier));
	append_to_vorn_packet(packet, &zero, sizeof(zero));
	append_to_vorn_packet(packet, &length_word, sizeof(length_word));
	return append_to_vorn_packet(packet, player_data, length);
}

void byte_swap_vorn_packet(net_message_header *packet, bool to_network)
{
	// Both words are read before anything is swapped, as the conversion below changes them in
	// place.
	uint16_t type = host_form(packet->what, to_network);
	uint16_t length = host_form(packet->messageLen, to_network);
	// Also keeps the type inside packet_swap_data. Session packets leave here, because a type with
	// its top bit set is at least 0x8000.
	if (type >= NUMBER_OF_VORN_PACKETS) return;
	const packet_swap_definition &definition = packet_swap_data[type];
	// Fields the packet is too short to hold are not there to convert.
	if (length < definition.size)
	{
		if (length >= sizeof(net_message_header))
			byte_swap_data("game packet header", packet, sizeof(net_message_header), 1, header_bs_data);
		return;
	}
	// For commands and descriptions this converts the header alone; the switch below does the
	// rest, provided the packet is long enough to hold it.
	byte_swap_data("game packet", packet, definition.size, 1, definition.codes);
	switch (type)
	{
	case _commands_packet:
		if (length >= sizeof(commands_packet))
		{
			// Converted in an aligned copy, since the record inside the packet may be unaligned.
			command_header command;
			std::memcpy(&command, body(packet) + sizeof(net_message_header), sizeof(command));
			byte_swap_command_header(&command);
			std::memcpy(body(packet) + sizeof(net_message_header), &command, sizeof(command));
		}
		break;
	case _vorn_game_description_packet:
		if (length >= sizeof(game_description_packet))
		{
			// By offset: the packet's buffer is aligned for the header only.
			uint8_t *bytes = body(packet);
			byte_swap_data("game description packet", bytes + offsetof(game_description_packet, parameters),
				sizeof(new_game_parameter_data), 1, new_game_parameter_data_bs_data);
			// The count of 2 takes in data_checksum at 564 and lobby_value at 568, which are
			// adjacent. The zero word after them reads the same in either order, and player_count
			// is a single byte, so neither is converted.
			byte_swap_memory(
				"game description packet", bytes + offsetof(game_description_packet, data_checksum), 2, _4byte);
			byte_swap_memory("game description packet", bytes + offsetof(game_description_packet, flags), 1, _2byte);
		}
		break;
	default: break;
	}
}

// Expects a packet already converted to host order. The packet is not const because a chat
// sender's name is ended in place.
bool check_vorn_packet(net_message_header *packet, int32_t length)
{
	int32_t size = packet->messageLen;
	// From here on the packet's own size is the bound for every test. It may be smaller than the
	// bytes received but not larger, so later reads stay inside the buffer.
	if (size < int32_t(sizeof(net_message_header)) || size > length) return refuse(packet, "wrong length");
	const uint8_t *bytes = body(packet);
	switch (packet->what)
	{
	case _chat_packet:
	{
		// The extra byte is the text's closing zero, so an empty line makes a packet of 57 bytes.
		if (size < int32_t(sizeof(chat_packet)) + 1) return refuse(packet, "a chat line too short");
		chat_packet *chat = reinterpret_cast<chat_packet *>(packet);
		chat->sender_name[sizeof(chat->sender_name) - 1] = 0;
		if (chat->kind < 0 || chat->kind >= NUMBER_OF_CHAT_KINDS) return refuse(packet, "an unknown kind of chat");
		// Passing size as the maximum leaves the packet's end as the only limit on the text.
		if (ended_text_length(bytes, sizeof(chat_packet), size, size) == NONE)
			return refuse(packet, "a chat line not ended inside the packet");
		return true;
	}
	case _commands_packet:
	{
		if (size < int32_t(sizeof(commands_packet)) || size >= MAXIMUM_COMMANDS_PACKET_SIZE)
			return refuse(packet, "a commands packet of the wrong size");
		command_header command;
		std::memcpy(&command, bytes + sizeof(net_message_header), sizeof(command));
		// The size field inside the command must match what the packet really carries: a 40-byte
		// packet must hold a command of size 32.
		if (int32_t(command.size) != size - int32_t(sizeof(net_message_header)))
			return refuse(packet, "a command whose size disagrees with its packet");
		if (!command_header_is_valid(&command)) return refuse(packet, "a damaged command header");
		return true;
	}
	case _configuration_step_packet:
		if (size != sizeof(configuration_step_packet)) return refuse(packet, "wrong length");
		return true;
	case _player_sync_data_packet:
		if (size < int32_t(sizeof(player_sync_data_packet)) ||
			size - int32_t(sizeof(player_sync_data_packet)) >= MAXIMUM_DATA_BETWEEN_PLAYERS)
			return refuse(packet, "sync data of the wrong length");
		return true;
	case _signal_packet:
		if (size != sizeof(net_message_header)) return refuse(packet, "wrong length");
		return true;
	case _server_command_packet:
		if (size != sizeof(server_command_packet)) return refuse(packet, "wrong length");
		return true;
	case _vorn_game_description_packet:
	{
		// Two empty names still need their two zero bytes, so 582 is the smallest description.
		if (size < int32_t(sizeof(game_description_packet)) + 2) return refuse(packet, "a description too short");
		int32_t name = ended_text_length(bytes, sizeof(game_description_packet), size, NET_GAME_NAME_SIZE - 1);
		if (name == NONE) return refuse(packet, "a game name not ended inside its field");
		int32_t map_at = int32_t(sizeof(game_description_packet)) + name + 1;
		int32_t map = ended_text_length(bytes, map_at, size, NET_GAME_MAP_NAME_SIZE - 1);
		// The names must fill the packet exactly. With names of 4 and 6 characters the map name
		// starts at 585 and size must be 585 + 6 + 1 = 592.
		if (map == NONE || map_at + map + 1 != size) return refuse(packet, "names that do not end the packet");
		return true;
	}
	case _ten_player_info_packet:
	{
		const ten_player_info_packet *info = reinterpret_cast<const ten_player_info_packet *>(packet);
		// The length is stated twice, by the packet's size and by its own field, and both must
		// agree with the fixed record size.
		if (size != int32_t(sizeof(ten_player_info_packet)) + NEW_PLAYER_DATA_SIZE ||
			info->length != NEW_PLAYER_DATA_SIZE)
			return refuse(packet, "player data of the wrong length");
		return true;
	}
	default: return refuse(packet, "an unknown type");
	}
}

// The result points into the packet, so it lasts no longer than the packet's buffer. Its closing
// zero is guaranteed by the check, not here.
const char *get_chat_packet_text(const net_message_header *packet)
{
	vassert(packet->what == _chat_packet, "header->what==_chat_packet");
	return reinterpret_cast<const char *>(body(packet) + sizeof(chat_packet));
}

// The length is what follows the 12 fixed bytes and may be 0. A packet that skipped the check
// could give a negative one.
const uint8_t *get_player_sync_packet_data(const net_message_header *packet, int32_t *length)
{
	vassert(packet->what == _player_sync_data_packet, "header->what==_player_sync_data_packet");
	*length = int32_t(packet->messageLen) - int32_t(sizeof(player_sync_data_packet));
	return body(packet) + sizeof(player_sync_data_packet);
}

const uint8_t *get_commands_packet_command(const net_message_header *packet, int32_t *size)
{
	vassert(packet->what == _commands_packet, "packet->what == _commands_packet");
	*size = int32_t(packet->messageLen) - int32_t(sizeof(net_message_header));
	return body(packet) + sizeof(net_message_header);
}

// The data is still big-endian, as the converter leaves it alone; the caller must convert it
// before using its fields.
const uint8_t *get_ten_player_info_data(const net_message_header *packet, int32_t *length)
{
	vassert(packet->what == _ten_player_info_packet, "packet->what == _ten_player_info_packet");
	*length = int32_t(packet->messageLen) - int32_t(sizeof(ten_player_info_packet));
	return body(packet) + sizeof(ten_player_info_packet);
}

bool read_game_description_packet(const net_message_header *packet, net_game_description *description)
{
	vassert(packet->what == _vorn_game_description_packet, "packet->header.what==_vorn_game_description_packet");
	const uint8_t *bytes = body(packet);
	int32_t size = packet->messageLen;
	int32_t name = ended_text_length(bytes, sizeof(game_description_packet), size, NET_GAME_NAME_SIZE - 1);
	int32_t map_at = int32_t(sizeof(game_description_packet)) + name + 1;
	// When the game name has no end, map_at means nothing, so the second search is skipped and the
	// test below fails on map.
	int32_t map = name == NONE ? int32_t(NONE) : ended_text_length(bytes, map_at, size, NET_GAME_MAP_NAME_SIZE - 1);
	if (map == NONE || map_at + map + 1 != size)
	{
		report_error_here(_error_data_corrupted, "a game description whose names do not end its %d bytes", int(size));
		return false;
	}
	game_description_packet fixed;
	// Copied out because the packet's buffer is not aligned for the wider fields.
	std::memcpy(&fixed, bytes, sizeof(fixed));
	// Everything is gathered here and handed over only after the last check. The zero fill also
	// ends both names, which are copied below without their zero bytes.
	net_game_description read = {};
	// The password is the one this machine typed: the packet never has it.
	std::memcpy(read.password, description->password, sizeof(read.password));
	read.password[sizeof(read.password) - 1] = 0;
	read.parameters = fixed.parameters;
	read.flags = fixed.flags;
	read.data_checksum = fixed.data_checksum;
	read.lobby_value = fixed.lobby_value;
	read.player_count = fixed.player_count;
	std::memcpy(read.game_name, bytes + sizeof(game_description_packet), size_t(name));
	std::memcpy(read.map_name, bytes + map_at, size_t(map));
	if (!check_net_game_description(&read, "game description packet")) return false;
	*description = read;
	return true;
}
