// The update server's packets: a 4-byte header (type, length with the
// header) and a small fixed body per type, big-endian on the wire. Builders
// exist for both sides (the test server builds the server's); a packet from
// the wire is converted and read only after its length is checked against
// what its type needs.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int16_t
{
	_update_hello_packet = 200,
	_update_send_update_file_packet = 201,
	_update_unused_request_202_packet = 202,
	_update_send_program_packet = 203,
	_update_unused_request_204_packet = 204,
	_update_send_patch_packet = 205,
	_update_send_size_packet = 206,
	_update_info_reply_packet = 300,
	_update_file_name_packet = 301,
	_update_transfer_done_packet = 302,
	_update_size_reply_packet = 303
};

enum
{
	MAXIMUM_UPDATE_PACKET_LENGTH = 512,
	// The file name of 301 with its terminator.
	MAXIMUM_UPDATE_FILE_NAME_LENGTH = MAXIMUM_UPDATE_PACKET_LENGTH - 12
};

struct update_server_packet_header
{
	int16_t type;
	int16_t length;
};
static_assert(sizeof(update_server_packet_header) == 4);
static_assert(offsetof(update_server_packet_header, length) == 2);

struct update_info
{
	int32_t update_level;
	int32_t program_version;
	int32_t latest_patch_number;
};
static_assert(sizeof(update_info) == 12);

// Builders write a host-order packet into a buffer of at least
// MAXIMUM_UPDATE_PACKET_LENGTH bytes and return its length.
int32_t build_update_hello_packet(void *packet);
int32_t build_update_request_packet(void *packet, int16_t type, int16_t language_code);
int32_t build_update_patch_request_packet(void *packet, int32_t patch_number, int16_t language_code);
int32_t build_update_size_request_packet(void *packet);
int32_t build_update_info_packet(void *packet, const update_info *info);
// The name is cut to what the packet holds.
int32_t build_update_file_name_packet(void *packet, const char *name);
int32_t build_update_transfer_done_packet(void *packet, int32_t value);
int32_t build_update_size_reply_packet(void *packet, int32_t size);

// The fixed size a type's packet needs (301: the smallest, with an empty
// name); NONE for a type that has no layout.
int32_t update_packet_minimum_length(int16_t type);

// Converts a whole packet between host and network order; false, with
// nothing converted, when its header's type has no layout or its length is
// not one its type may have (or is not `length`, the bytes held).
bool byte_swap_update_packet(void *packet, int32_t length, bool to_network);

// Readers of a host-order packet already converted; false when the packet is
// not of the type or too short for it.
bool get_update_info_packet(const void *packet, update_info *info);
// The name must end inside the packet.
bool get_update_file_name_packet(const void *packet, const char **name);
bool get_update_transfer_done_packet(const void *packet, int32_t *value);
bool get_update_size_reply_packet(const void *packet, int32_t *size);
bool get_update_patch_request_packet(const void *packet, int32_t *patch_number);
