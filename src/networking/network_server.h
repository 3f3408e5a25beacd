// The server role of the session layer on the host: listens for connections,
// admits or refuses joiners, keeps the authoritative list of players, relays
// every packet between them and announces arrivals, departures and changes.
#pragma once

#include <cstdint>

#include "networking/network.h"

struct server_player
{
	int16_t player_id; // NONE when the slot is free
	uber_endpoint *endpoint; // none for the host's own player
	uint16_t flags;
	uint8_t player_data[MAXIMUM_PLAYER_USERDATA_SIZE];
	network_queue incoming;
	network_queue outgoing;
};

enum : uint16_t
{
	_server_player_join_accepted = 0x1
};

struct network_server
{
	int16_t next_player_id;
	bool listening;
	uber_endpoint *listening_endpoint;
	uint8_t game_data[MAXIMUM_GAME_DATA_SIZE];
	int16_t game_data_length;
	session_game_desc game_desc;
	server_player players[MAXIMUM_NETWORK_PLAYERS];
};

bool start_network_server(
	network_game *game, protocol_config *configuration, const char *password, char *failure_reason);
void set_network_game_password(network_game *game, const char *password);
void set_network_player_limit(network_game *game, int16_t players);
void set_network_accepting_connections(network_game *game, bool accepting);
bool get_network_accepting_connections(network_game *game);
int16_t server_add_player(network_game *game, const char *name, uber_endpoint *endpoint, int16_t player_id);
void server_remove_player(network_game *game, int16_t player_id, bool announce);
bool server_delete_player(network_game *game, int16_t player_id);
bool shut_down_network_server(network_game *game);
void reset_server_player_queues(network_game *game, int16_t slot);
void dispose_network_server(network_game *game);

int16_t find_game_desc_player_index(const network_game *game, int16_t player_id);
int16_t find_server_player_index(const network_game *game, int16_t player_id);

// The server's senders (list indices of the recipient).
void server_send_game_data(network_game *game, int16_t player_index);
void server_send_new_player(network_game *game, int16_t recipient_index, int16_t new_player_index);
void server_send_deleted_player(network_game *game, int16_t recipient_index, int16_t deleted_player_id);
void server_send_join_request_denied(network_game *game, int16_t recipient_index, const char *reason);

// Session packets that reach the server; false (never stopping the dispatch).
bool server_handle_join_request(network_game *game, net_message_header *packet);
bool server_handle_player_data_changed(network_game *game, net_message_header *packet);
bool server_handle_game_data_changed(network_game *game, net_message_header *packet);
