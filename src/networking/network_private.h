// What the session layer's modules share among themselves.
#pragma once

#include "networking/network.h"

// Dispatches the status, client and (on the host) server slot queues.
void process_incoming_queues(network_game *game);

// The client's handlers of session packets; true stops the dispatch.
bool client_handle_new_player(network_game *game, net_message_header *packet);
bool client_handle_join_request_denied(network_game *game, net_message_header *packet);
bool client_handle_server_deleted_player(network_game *game, net_message_header *packet);
bool client_handle_game_data(network_game *game, net_message_header *packet);
bool client_handle_disconnect(network_game *game, net_message_header *packet);
