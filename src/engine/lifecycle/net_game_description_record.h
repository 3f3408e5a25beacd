// The net game description: the one 712-byte record that says what a network
// game is (its name, map, password, the parameters every machine starts it
// with, where the host is and how many play). Network play builds, sends and
// remembers it; the lobby advertises it; the dialog toolkit's game lists and
// game picture show it, one list row a whole record. It lives below all of
// them so that each reads the same declaration. Its layout is fixed: host
// order in memory, big-endian where stored or sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "engine/lifecycle/new_game.h"

enum
{
	NET_GAME_NAME_SIZE = 32,
	NET_GAME_MAP_NAME_SIZE = 64,
	NET_GAME_PASSWORD_SIZE = 32,
	NET_GAME_DESCRIPTION_SIZE = 712,
	// The builder's round-trip time: not known.
	UNKNOWN_ROUND_TRIP_TIME = 0x7FFFFFFF
};

// Description flags: the password bit is network play's, the others the
// lobby's game flags.
enum : uint16_t
{
	_net_game_in_progress_flag = 0x1,
	_net_game_has_password_flag = 0x2,
	_net_game_closed_flag = 0x4,
	// The player count is the game's whole list: it is full.
	_net_game_full_player_list_flag = 0x10,
	// A game the lobby lists as one that cannot be joined.
	_net_game_cannot_be_joined_flags = 0x15
};

struct net_game_description
{
	char game_name[NET_GAME_NAME_SIZE];
	char map_name[NET_GAME_MAP_NAME_SIZE];
	char password[NET_GAME_PASSWORD_SIZE];
	new_game_parameter_data parameters;
	// IPv4, most significant byte first; 0 when built here. The game lists
	// know a game by it and ping it.
	uint32_t host_address;
	// Milliseconds; the builder's UNKNOWN_ROUND_TRIP_TIME, which the game
	// lists replace with what they measure (0 is unknown too).
	int32_t round_trip_time;
	uint16_t port;
	uint16_t flags;
	// From a lobby game entry, 0 otherwise; the game lists key a game by it
	// (a host may offer several) and sort ties by it.
	int32_t lobby_game_identifier;
	uint32_t data_checksum;
	int32_t lobby_value;
	uint8_t player_count;
	uint8_t unused_709;
	// Seconds a game in progress has left, as the lobby reports it; -1 unknown.
	int16_t time_left;
};
static_assert(sizeof(net_game_description) == NET_GAME_DESCRIPTION_SIZE);
static_assert(offsetof(net_game_description, map_name) == 32);
static_assert(offsetof(net_game_description, password) == 96);
static_assert(offsetof(net_game_description, parameters) == 128);
static_assert(offsetof(net_game_description, host_address) == 684);
static_assert(offsetof(net_game_description, round_trip_time) == 688);
static_assert(offsetof(net_game_description, port) == 692);
static_assert(offsetof(net_game_description, flags) == 694);
static_assert(offsetof(net_game_description, lobby_game_identifier) == 696);
static_assert(offsetof(net_game_description, data_checksum) == 700);
static_assert(offsetof(net_game_description, lobby_value) == 704);
static_assert(offsetof(net_game_description, player_count) == 708);
static_assert(offsetof(net_game_description, time_left) == 710);
// What the game lists read of the parameters, at the offsets the lobby sends.
static_assert(offsetof(net_game_description, parameters.net_game_type) == 130);
static_assert(offsetof(net_game_description, parameters.option_flags) == 132);
static_assert(offsetof(net_game_description, parameters.time_limit) == 136);
static_assert(offsetof(net_game_description, parameters.scenario_tag) == 140);
static_assert(offsetof(net_game_description, parameters.maximum_players) == 146);
static_assert(offsetof(net_game_description, parameters.team_setup_limit) == 150);
static_assert(offsetof(net_game_description, parameters.placement_time) == 156);
// The lobby's room of a game it lists is the parameters' word at 40.
static_assert(offsetof(net_game_description, parameters.unused_40) == 168);
static_assert(offsetof(net_game_description, parameters.encoded_plugin_list) == 172);

// The names stay bytes; the parameters swap by their own descriptor; the
// player count and the lobby's last three bytes are carried as they are.
inline constexpr bs_data net_game_description_bs_data[] = {_bs_array_start, 1,
	NET_GAME_NAME_SIZE + NET_GAME_MAP_NAME_SIZE + NET_GAME_PASSWORD_SIZE, _bs_array_start, 1, _2byte, _2byte, _4byte,
	_4byte, _4byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, 8, _2byte, _2byte, ENCODED_PLUGIN_LIST_SIZE,
	_bs_array_end, _4byte, _4byte, _2byte, _2byte, _4byte, _4byte, _4byte, 4, _bs_array_end};
