// The update server's packets. A packet's length is the only thing that
// bounds its body: conversion and readers refuse a length its type cannot
// have, so a damaged or hostile stream never makes them touch bytes beyond
// the packet.
#include "metaserver_lib/client/common/update_packets.h"

#include <cstring>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"

namespace
{
// A code list is a start mark, a repeat count, the field widths and an end mark. Two shorts are
// therefore written as count 2 with one _2byte, which covers 4 bytes.
constexpr bs_data S = _bs_array_start;
constexpr bs_data E = _bs_array_end;

const bs_data header_codes[] = {S, 1, _2byte, _2byte, E};
const bs_data two_short_codes[] = {S, 2, _2byte, E};
const bs_data patch_request_codes[] = {S, 1, _4byte, _2byte, _2byte, E};
const bs_data one_long_codes[] = {S, 1, _4byte, E};
const bs_data two_long_codes[] = {S, 2, _4byte, E};
const bs_data three_long_codes[] = {S, 3, _4byte, E};

constexpr const char *PACKET_NAME = "update server packet";
constexpr int32_t HEADER_SIZE = int32_t(sizeof(update_server_packet_header));

// body_size must equal the bytes its codes describe, since both are handed to byte_swap_data
// together: patch_request_codes gives 4 + 2 + 2 = 8.
struct packet_layout
{
	int32_t body_size; // the fixed part after the header
	const bs_data *codes; // null for no body
	bool variable; // the body may run on past its fixed part (301's name)
};

// An unknown type returns false and leaves the layout unset, so callers must test the result
// before reading it. A new packet type needs a case here, or conversion refuses it.
bool layout_of(int16_t type, packet_layout *layout)
{
	switch (type)
	{
	case _update_hello_packet:
	case _update_send_update_file_packet:
	case _update_unused_request_202_packet:
	case _update_send_program_packet:
	case _update_unused_request_204_packet: *layout = {4, two_short_codes, false}; return true;
	case _update_send_patch_packet: *layout = {8, patch_request_codes, false}; return true;
	case _update_send_size_packet: *layout = {0, nullptr, false}; return true;
	case _update_info_reply_packet: *layout = {12, three_long_codes, false}; return true;
	// The codes cover just the two longs; the name behind them is single bytes and needs no
	// swapping.
	case _update_file_name_packet: *layout = {8, two_long_codes, true}; return true;
	case _update_transfer_done_packet:
	case _update_size_reply_packet: *layout = {4, one_long_codes, false}; return true;
	default: return false;
	}
}

// Writes the header in host order. The length counts the header too, and body offsets in the
// builders start from the packet's first byte, so the body begins at 4.
int32_t start_packet(void *packet, int16_t type, int32_t length)
{
	update_server_packet_header header = {type, int16_t(length)};
	std::memcpy(packet, &header, sizeof(header));
	return length;
}

void put_long(void *packet, int32_t offset, int32_t value)
{
	std::memcpy(static_cast<uint8_t *>(packet) + offset, &value, sizeof(value));
}

void put_short(void *packet, int32_t offset, int16_t value)
{
	std::memcpy(static_cast<uint8_t *>(packet) + offset, &value, sizeof(value));
}

// Copied rather than read through a cast pointer, so the packet buffer needs no particular
// alignment.
int32_t get_long(const void *packet, int32_t offset)
{
	int32_t value;
	std::memcpy(&value, static_cast<const uint8_t *>(packet) + offset, sizeof(value));
	return value;
}

update_server_packet_header read_header(const void *packet)
{
	update_server_packet_header header;
	std::memcpy(&header, packet, sizeof(header));
	return header;
}

// A host-order packet of the type whose length holds its fixed part.
bool packet_holds(const void *packet, int16_t type)
{
	// The header must already be in host order, and the buffer must hold as many bytes as its
	// length field says; this check sees only the field, not the buffer's real size.
	update_server_packet_header header = read_header(packet);
	return header.type == type && header.length >= update_packet_minimum_length(type) &&
		header.length <= MAXIMUM_UPDATE_PACKET_LENGTH;
}
}

// Like the other builders, leaves the packet in host order and returns its full length;
// byte_swap_update_packet with to_network set must follow before it goes out.
int32_t build_update_hello_packet(void *packet)
{
	start_packet(packet, _update_hello_packet, HEADER_SIZE + 4);
	put_short(packet, 4, 1);
	put_short(packet, 6, 1);
	return HEADER_SIZE + 4;
}

// Fits the types laid out as two shorts. A patch request built here would be 8 bytes long instead
// of 12, and conversion would refuse it.
int32_t build_update_request_packet(void *packet, int16_t type, int16_t language_code)
{
	start_packet(packet, type, HEADER_SIZE + 4);
	put_short(packet, 4, 1);
	put_short(packet, 6, language_code);
	return HEADER_SIZE + 4;
}

int32_t build_update_patch_request_packet(void *packet, int32_t patch_number, int16_t language_code)
{
	start_packet(packet, _update_send_patch_packet, HEADER_SIZE + 8);
	put_long(packet, 4, patch_number);
	put_short(packet, 8, language_code);
	put_short(packet, 10, language_code);
	return HEADER_SIZE + 8;
}

int32_t build_update_size_request_packet(void *packet)
{
	return start_packet(packet, _update_send_size_packet, HEADER_SIZE);
}

int32_t build_update_info_packet(void *packet, const update_info *info)
{
	start_packet(packet, _update_info_reply_packet, HEADER_SIZE + 12);
	put_long(packet, 4, info->update_level);
	put_long(packet, 8, info->program_version);
	put_long(packet, 12, info->latest_patch_number);
	return HEADER_SIZE + 12;
}

int32_t build_update_file_name_packet(void *packet, const char *name)
{
	// A longer name is cut to leave room for the terminator. The name "abc" gives 4 + 8 + 3 + 1 =
	// 16 bytes, and the caller's buffer must have room for the longest case.
	size_t name_length = strnlen(name, MAXIMUM_UPDATE_FILE_NAME_LENGTH - 1);
	int32_t length = HEADER_SIZE + 8 + int32_t(name_length) + 1;
	start_packet(packet, _update_file_name_packet, length);
	put_long(packet, 4, 0);
	put_long(packet, 8, 0);
	std::memcpy(static_cast<uint8_t *>(packet) + 12, name, name_length);
	static_cast<uint8_t *>(packet)[12 + name_length] = 0;
	return length;
}

int32_t build_update_transfer_done_packet(void *packet, int32_t value)
{
	start_packet(packet, _update_transfer_done_packet, HEADER_SIZE + 4);
	put_long(packet, 4, value);
	return HEADER_SIZE + 4;
}

int32_t build_update_size_reply_packet(void *packet, int32_t size)
{
	start_packet(packet, _update_size_reply_packet, HEADER_SIZE + 4);
	put_long(packet, 4, size);
	return HEADER_SIZE + 4;
}

// Returns NONE for an unknown type. An info reply needs 4 + 12 = 16 bytes, a file name packet 4 +
// 8 + 1 = 13.
int32_t update_packet_minimum_length(int16_t type)
{
	packet_layout layout;
	if (!layout_of(type, &layout)) return NONE;
	// 301 carries at least the name's terminator.
	return HEADER_SIZE + layout.body_size + (layout.variable ? 1 : 0);
}

// Converts in place, in either direction. All checks run before the first swap, so a refused
// packet is left as it was.
bool byte_swap_update_packet(void *packet, int32_t length, bool to_network)
{
	if (length < HEADER_SIZE || length > MAXIMUM_UPDATE_PACKET_LENGTH) return false;
	update_server_packet_header header = read_header(packet);
	// An incoming header is swapped in a copy first, because its type and length must be readable
	// to judge the packet; an outgoing one is in host order already.
	if (!to_network) byte_swap_data(PACKET_NAME, &header, HEADER_SIZE, 1, header_codes);
	packet_layout layout;
	if (!layout_of(header.type, &layout) || header.length != length) return false;
	int32_t minimum = update_packet_minimum_length(header.type);
	// Fixed types must match exactly, so an info reply of 15 or 17 bytes is refused, while a file
	// name packet may be 13 bytes or more.
	if (length < minimum || (!layout.variable && length != minimum)) return false;
	byte_swap_data(PACKET_NAME, packet, HEADER_SIZE, 1, header_codes);
	if (layout.codes)
		byte_swap_data(PACKET_NAME, static_cast<uint8_t *>(packet) + HEADER_SIZE, layout.body_size, 1, layout.codes);
	return true;
}

// Expects a packet already converted to host order, as do the readers below; on false the output
// is left untouched.
bool get_update_info_packet(const void *packet, update_info *info)
{
	if (!packet_holds(packet, _update_info_reply_packet)) return false;
	info->update_level = get_long(packet, 4);
	info->program_version = get_long(packet, 8);
	info->latest_patch_number = get_long(packet, 12);
	return true;
}

// The name is not copied: the pointer leads into the packet and is good only while that buffer
// lives unchanged.
bool get_update_file_name_packet(const void *packet, const char **name)
{
	if (!packet_holds(packet, _update_file_name_packet)) return false;
	const char *text = static_cast<const char *>(packet) + 12;
	int32_t room = read_header(packet).length - 12;
	// The search stops at the packet's end, so a name without a terminator is refused instead of
	// being read past it. A length of 16 leaves room for 4 bytes, terminator included; the minimum
	// of 13 keeps the room at 1 or more.
	if (!std::memchr(text, 0, size_t(room))) return false;
	*name = text;
	return true;
}

bool get_update_transfer_done_packet(const void *packet, int32_t *value)
{
	if (!packet_holds(packet, _update_transfer_done_packet)) return false;
	*value = get_long(packet, 4);
	return true;
}

bool get_update_size_reply_packet(const void *packet, int32_t *size)
{
	if (!packet_holds(packet, _update_size_reply_packet)) return false;
	*size = get_long(packet, 4);
	return true;
}

// Hands back the patch number alone; the two language shorts behind it are not read.
bool get_update_patch_request_packet(const void *packet, int32_t *patch_number)
{
	if (!packet_holds(packet, _update_send_patch_packet)) return false;
	*patch_number = get_long(packet, 4);
	return true;
}
