// The game's packets: what network play sends between machines on top of the
// session layer (as its application packets). Their layouts, builders, the
// byte-swapper the session layer calls on every one, and the checks a packet
// from a peer passes before any handler reads it. Everything on the wire is
// big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/lifecycle/new_game.h"
#include "engine/simulation/commands.h"
#include "networking/network_queues.h"
#include "networking/packet_construction.h"
#include "vorn_networking/net_game_description.h"

enum vorn_packet_type : uint16_t
{
	_chat_packet = 0,
	_commands_packet,
	_configuration_step_packet,
	_player_sync_data_packet,
	_signal_packet,
	_server_command_packet,
	_vorn_game_description_packet,
	_ten_player_info_packet,
	NUMBER_OF_VORN_PACKETS
};

enum
{
	// The data of one player's sync report: 0..511 bytes.
	MAXIMUM_DATA_BETWEEN_PLAYERS = 512,
	// A commands packet stays below this (the relay's buffer).
	MAXIMUM_COMMANDS_PACKET_SIZE = 512,
	// The buffer every builder writes into.
	MAXIMUM_VORN_PACKET_SIZE = MAXIMUM_NETWORK_PACKET_SIZE,
	CHAT_SENDER_BLOCK_SIZE = 40
};

// Chat kinds.
enum : int16_t
{
	_chat_to_team = 0,
	_chat_to_player,
	_chat_to_everybody,
	NUMBER_OF_CHAT_KINDS
};

// Bit 0 of the flags of a chat line, a configuration step and a sync report:
// a request to the originator (0: what the originator hands everybody).
enum : int16_t
{
	_vorn_packet_request_flag = 0x1
};

// Configuration steps.
enum : int16_t
{
	_configuration_step_change_team = 11,
	_configuration_step_start_game = 100
};

// Server commands.
enum : int16_t
{
	_server_command_start_clock = 0,
	_server_command_stop_clock = 1
};

struct chat_packet
{
	net_message_header header;
	char sender_name[32];
	int16_t sender_color[3];
	int16_t unused_46; // sent as zero, never read
	int16_t flags;
	int16_t kind;
	int16_t target;
	int16_t zero;
	// the text follows, ended by its zero byte
};
static_assert(sizeof(chat_packet) == 56);
static_assert(offsetof(chat_packet, sender_color) == 40 && offsetof(chat_packet, flags) == 48);
static_assert(offsetof(chat_packet, kind) == 50 && offsetof(chat_packet, target) == 52);

struct commands_packet
{
	net_message_header header;
	command_header command; // its encoded fields follow
};
static_assert(sizeof(commands_packet) == 16);

struct configuration_step_packet
{
	net_message_header header;
	int16_t flags;
	int16_t step;
	int32_t value;
};
static_assert(sizeof(configuration_step_packet) == 16);
static_assert(offsetof(configuration_step_packet, value) == 12);

struct player_sync_data_packet
{
	net_message_header header;
	int16_t player_identifier;
	int16_t flags;
	// 0..511 bytes of data follow
};
static_assert(sizeof(player_sync_data_packet) == 12);

struct server_command_packet
{
	net_message_header header;
	int16_t verb;
};
static_assert(sizeof(server_command_packet) == 10);

// The password never travels.
struct game_description_packet
{
	net_message_header header;
	new_game_parameter_data parameters;
	uint32_t data_checksum;
	int32_t lobby_value;
	int32_t zero;
	uint16_t flags;
	uint8_t player_count;
	uint8_t zero_579;
	// the game name and the map name follow, each ended by its zero byte
};
static_assert(sizeof(game_description_packet) == 580);
static_assert(offsetof(game_description_packet, data_checksum) == 564);
static_assert(offsetof(game_description_packet, lobby_value) == 568);
static_assert(offsetof(game_description_packet, flags) == 576);
static_assert(offsetof(game_description_packet, player_count) == 578);

struct ten_player_info_packet
{
	net_message_header header;
	int16_t player_identifier;
	int16_t zero;
	int16_t length;
	// a new_player_data follows, already big-endian
};
static_assert(sizeof(ten_player_info_packet) == 14);

// Builders: host order, into a buffer of MAXIMUM_VORN_PACKET_SIZE bytes, the
// packet's length returned.
int32_t start_vorn_packet(net_message_header *packet, uint8_t destination, uint16_t type);
int32_t append_to_vorn_packet(net_message_header *packet, const void *bytes, int32_t count);
// The text is cut where the packet would pass its buffer.
int32_t build_chat_packet(net_message_header *packet, const void *sender_block, uint8_t destination, int16_t flags,
	int16_t kind, int16_t target, const char *text);
int32_t build_commands_packet(
	net_message_header *packet, uint8_t destination, const command_header *command, int32_t size);
int32_t build_configuration_step_packet(
	net_message_header *packet, uint8_t destination, int16_t flags, int16_t step, int32_t value);
int32_t build_player_sync_packet(net_message_header *packet, uint8_t destination, int16_t player_identifier,
	int16_t flags, const void *data, int32_t length);
int32_t build_signal_packet(net_message_header *packet, uint8_t destination);
int32_t build_server_command_packet(net_message_header *packet, uint8_t destination, int16_t verb);
// Sets the password flag in the description itself first when it has one.
int32_t build_game_description_packet(
	net_message_header *packet, uint8_t destination, net_game_description *description);
int32_t build_ten_player_info_packet(net_message_header *packet, uint8_t destination, int16_t player_identifier,
	int16_t zero, const void *player_data, int32_t length);

// The session layer's converter for every application packet, in place:
// `to_network` before sending (the type read as it stands), not after
// receipt (the type read swapped). A packet too short for its fixed fields
// has only its header converted, so nothing past its length is touched; the
// check below then refuses it. Session packets (top bit of the type set) are
// left alone.
void byte_swap_vorn_packet(net_message_header *packet, bool to_network);

// A game packet as it arrived (host order, `length` bytes in the buffer):
// true when its type is one of ours and its length, texts and fields agree
// with it (the sender name of a chat line is ended inside its field). False,
// with error 10 reported, otherwise: the caller drops it.
bool check_vorn_packet(net_message_header *packet, int32_t length);

// Readers of packets that passed check_vorn_packet.
const char *get_chat_packet_text(const net_message_header *packet);
const uint8_t *get_player_sync_packet_data(const net_message_header *packet, int32_t *length);
// The command record of a commands packet (possibly unaligned: copy it out).
const uint8_t *get_commands_packet_command(const net_message_header *packet, int32_t *size);
const uint8_t *get_ten_player_info_data(const net_message_header *packet, int32_t *length);
// Fills the description from the packet, keeping the description's own
// password; false (error 10, the description untouched) when the names do
// not end exactly at the packet's end or the description fails its check.
bool read_game_description_packet(const net_message_header *packet, net_game_description *description);
