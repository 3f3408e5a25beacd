// The game's side of network play: the session it creates or joins, the
// players carried from setting up a game to playing it, the barriers every
// machine passes together at the start and the end, the commands moved
// between machines (through the host's relay) and every packet the session
// delivers. One machine, the originator, creates the game and is the
// session's server; its player identifier is 0.
#pragma once

#include <cstdint>

#include "engine/lifecycle/new_game.h"
#include "networking/network.h"
#include "vorn_networking/net_game_description.h"
#include "vorn_networking/vorn_packets.h"

enum net_game_state : int16_t
{
	_net_game_down = 0,
	_net_game_idle,
	_net_configuring_game,
	_net_game_in_progress,
	_net_game_coming_down,
	_net_reenter_game,
	NUMBER_OF_NET_GAME_STATES
};

enum
{
	VORN_NETWORK_QUEUE_SIZE = 16384,
	// Every wait of a barrier gives up after this.
	NET_BARRIER_TIMEOUT_MILLISECONDS = 180000,
	ORIGINATOR_PLAYER_IDENTIFIER = 0
};

// Creates the session (none may exist); false when it cannot be.
bool new_vorn_network_game(uint32_t protocol);
void dispose_vorn_network_game(bool force);
network_game *get_vorn_network_game(void);
int16_t get_net_game_state(void);
void set_net_game_state(int16_t state);

// The originator: a server on `port` (0: any) with its own player joined.
// False, with the reason, when it cannot be made.
bool host_vorn_network_game(uint16_t port, const new_player_data *player, char *reason);
// The port a host listens on.
uint16_t get_vorn_network_game_port(void);
// A client: joins the game at that IPv4 address (host order) and port.
bool join_vorn_network_game(uint32_t address, uint16_t port, const new_player_data *player, char *reason);

bool local_machine_is_originator(const network_game *game);
bool local_machine_is_net_game_originator(void);
int16_t get_net_transport_kind(void);

// The players of the session in arrival order (the same on every machine),
// host order.
int16_t get_net_player_count(void);
const new_player_data *get_net_player(int16_t index);
int16_t get_local_net_player_index(void);

// The game as this machine knows it.
net_game_description *get_current_net_game_description(void);
// The originator tells everybody what the game is, then that it starts.
bool broadcast_net_game_description(void);
bool send_start_net_game(void);
// True once the originator's start step arrived (the configure step a
// machine without a dialog waits for).
bool net_game_start_received(void);

// Barriers: every machine passes together, or the wait times out.
bool vorn_netsync(void);
bool vorn_netunsync(void);
bool synchronize_net_players(uint32_t timeout_milliseconds);

// Pumps the session: sends the local commands while a game is in progress,
// runs the relay's heartbeat on the host, delivers what arrived.
void idle_vorn_networking(void);
bool send_vorn_packet(net_message_header *packet);
// The session layer's handler of every delivered packet (host order).
void handle_vorn_packet(net_message_header *packet);

// True once the session reported itself lost.
bool net_game_disconnected(void);
// The game packets' bytes this machine sent and received since the session
// was made (the headless host's traffic figures).
void get_vorn_network_traffic(int64_t *sent, int64_t *received);
