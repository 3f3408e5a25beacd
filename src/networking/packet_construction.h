// Session packets (the session layer's messages between machines) and status
// packets (its reports to the application on one machine): their layouts,
// builders and bounded readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "networking/network_queues.h"

enum
{
	_join_request_packet = 0,
	_player_data_changed_packet,
	_game_data_changed_packet,
	_new_player_packet,
	_join_request_denied_packet,
	_server_deleted_player_packet,
	_game_data_packet,
	_disconnect_packet,
	NUMBER_OF_NETWORK_PACKETS
};

enum : uint16_t
{
	_new_player_packet_public = 0x8000,
	_player_deleted_packet_public = 0x8001,
	_disconnected_packet_public = 0x8002,
	_player_data_changed_packet_public = 0x8003,
	_game_data_packet_public = 0x8004
};

enum
{
	MAXIMUM_NETWORK_PLAYERS = 16,
	MAXIMUM_PLAYER_NAME_LENGTH = 31,
	MAXIMUM_GAME_DATA_SIZE = 480,
	MAXIMUM_PUBLIC_PLAYER_DATA_SIZE = 128,
	// The largest packet the layer dispatches.
	MAXIMUM_NETWORK_PACKET_SIZE = 4096,
	NEW_PLAYER_FLAG_IS_ADDRESSEE = 0x1
};

struct new_player_packet_public
{
	net_message_header header;
	char name[MAXIMUM_PLAYER_NAME_LENGTH + 1];
	int16_t player_id;
	uint8_t data[MAXIMUM_PUBLIC_PLAYER_DATA_SIZE];
};
static_assert(offsetof(new_player_packet_public, name) == 8);
static_assert(offsetof(new_player_packet_public, player_id) == 40);
static_assert(offsetof(new_player_packet_public, data) == 42);

struct player_deleted_packet_public
{
	net_message_header header;
	int16_t player_id;
};
static_assert(sizeof(player_deleted_packet_public) == 10);

struct player_data_changed_packet_public
{
	net_message_header header;
	int16_t player_id;
	int16_t length;
};
static_assert(sizeof(player_data_changed_packet_public) == 12);

struct game_data_packet_public
{
	net_message_header header;
	int16_t length;
};
static_assert(sizeof(game_data_packet_public) == 10);

// Builders: host order, into a buffer of MAXIMUM_NETWORK_PACKET_SIZE bytes;
// each returns the packet's length, or 0 when the contents do not fit.
int32_t start_network_packet(net_message_header *packet, uint8_t destination, int16_t type);
int32_t append_network_packet_data(net_message_header *packet, const void *data, int32_t length);
int32_t build_join_request_packet(net_message_header *packet, uint8_t destination, const char *name,
	const char *password, const void *data, int32_t length);
int32_t build_player_data_changed_packet(
	net_message_header *packet, uint8_t destination, int16_t player_id, const void *data, int32_t length);
int32_t build_game_data_changed_packet(
	net_message_header *packet, uint8_t destination, const void *data, int32_t length);
int32_t build_new_player_packet(net_message_header *packet, uint8_t destination, int16_t player_id, const char *name,
	const void *data, int32_t length);
int32_t build_join_request_denied_packet(net_message_header *packet, uint8_t destination, const char *reason);
int32_t build_server_deleted_player_packet(net_message_header *packet, uint8_t destination, int16_t player_id);
int32_t build_game_data_packet(net_message_header *packet, uint8_t destination, const void *data, int32_t length);
int32_t build_disconnect_packet(net_message_header *packet, uint8_t destination);
int32_t build_player_data_changed_public(
	net_message_header *packet, uint8_t destination, int16_t player_id, const void *data, int32_t length);
int32_t build_game_data_public(net_message_header *packet, uint8_t destination, const void *data, int32_t length);

// Readers of packets in host order. A packet comes from a peer: a text
// without its zero byte inside the packet gives none, a body without room
// for its data gives none with the length -1.
const char *get_join_request_player_name(const net_message_header *packet);
const char *get_join_request_password(const net_message_header *packet);
const uint8_t *get_join_request_player_data(const net_message_header *packet, int32_t *length);
const char *get_new_player_name(const net_message_header *packet);
const uint8_t *get_new_player_data(const net_message_header *packet, int32_t *length);
// The 16-bit field at `offset` of the body, or NONE when the packet is too short.
int32_t get_network_packet_word(const net_message_header *packet, int32_t offset);
// Status packets are built by this machine, so their forms are asserted.
const uint8_t *get_player_data_changed_public_data(const player_data_changed_packet_public *packet, int16_t *length);
const uint8_t *get_game_data_public_data(const game_data_packet_public *packet, int16_t *length);
