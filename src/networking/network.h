// The client/server session layer: joins up to 16 players into one game and
// carries packets between them. One machine, the host, also plays the server
// of the star (network_server.h); every player, the host's own included, is
// a client of it.
#pragma once

#include <cstdint>

#include "networking/network_queues.h"
#include "networking/packet_construction.h"

struct uber_endpoint;
struct protocol_config;
struct network_server;

enum
{
	_transport_net_module = 0,
	_transport_ten_arena = 1
};

enum net_session_state : int16_t
{
	_net_down = 0,
	_net_initialized,
	_net_up,
	_net_up_but_disconnected,
	_net_coming_down,
	MAXIMUM_NET_STATES
};

enum : int16_t
{
	_client_idle = 0,
	_client_soliciting,
	_client_joining,
	_client_deleting_player,
	_client_refused,
	NUMBER_OF_CLIENT_STATES
};

// The layer's own messages, whose texts the application supplies.
enum
{
	_network_message_joining = 0,
	_network_message_join_cancelled,
	_network_message_join_timed_out,
	_network_message_connect_failed,
	_network_message_listen_failed,
	_network_message_server_queues_failed,
	_network_message_server_allocation_failed,
	_network_message_client_close_timed_out,
	_network_message_server_close_timed_out,
	_network_message_password_missing,
	_network_message_password_wrong,
	INTERNAL_NETWORK_MSG_COUNT
};

// Codes of the progress function.
enum
{
	_progress_open = 0,
	_progress_close = 3,
	_progress_poll_cancel = 4,
	_progress_set_bar = 5
};

enum
{
	FAILURE_REASON_SIZE = 256,
	MAXIMUM_PLAYER_USERDATA_SIZE = 128,
	MAXIMUM_PASSWORD_LENGTH = 63
};

typedef void (*network_packet_handler)(net_message_header *packet);
typedef void (*network_byteswap_function)(net_message_header *packet, bool to_network);
typedef int32_t (*network_progress_function)(int16_t code, const char *text, int32_t value);
typedef const char *(*network_message_function)(int16_t index);
typedef bool (*network_player_data_validator)(const void *data, int32_t length, char *reason);

struct session_player
{
	char name[MAXIMUM_PLAYER_NAME_LENGTH + 1];
	int16_t player_id;
};

struct session_game_desc
{
	char password[MAXIMUM_PASSWORD_LENGTH + 1];
	int16_t player_count;
	session_player players[MAXIMUM_NETWORK_PLAYERS];
};

struct network_client
{
	int16_t local_player_id;
	int16_t state;
	char *failure_reason;
	uber_endpoint *endpoint;
	session_game_desc game_desc;
};

struct network_parameters
{
	int16_t player_userdata_size;
};

struct network_game
{
	int16_t transport;
	bool i_am_the_server;
	int16_t state;
	network_packet_handler application_packet_handler;
	network_byteswap_function byteswap_function;
	network_progress_function progress_function;
	network_message_function message_function;
	network_player_data_validator player_data_validator;
	int16_t queue_size;
	int16_t debug_level;
	network_parameters parameters;
	network_queue client_incoming;
	network_queue client_outgoing;
	network_queue client_status;
	network_client client;
	network_server *server;
};

// The application's side.
bool networking_available(int16_t *code);
network_game *new_network_game(int16_t transport, int16_t incoming_queue_size, int16_t outgoing_queue_size,
	network_packet_handler packet_handler, network_byteswap_function byteswap_function, int16_t player_data_size,
	network_progress_function progress_function, network_message_function message_function,
	network_player_data_validator player_data_validator);
void dispose_network_game(network_game *game);
bool join_network_game(network_game *game, protocol_config *configuration, const char *player_name,
	const char *password, const void *player_data, int32_t player_data_length, char *failure_reason, bool local);
bool send_application_packet(network_game *game, net_message_header *packet);
bool send_player_data_changed(network_game *game, int16_t player_id, const void *data);
bool send_game_data_changed(network_game *game, const void *data, int32_t length);
void network_idle(network_game *game);
bool delete_network_player(network_game *game, int16_t player_id);
bool drop_player_due_to_error(network_game *game, int16_t player_id);
bool network_game_is_active(const network_game *game);
int16_t get_network_game_transport(const network_game *game);
bool net_i_am_the_server(const network_game *game);
int16_t get_local_network_player_id(const network_game *game);
int16_t get_network_player_count(const network_game *game);
int16_t get_network_player_id(const network_game *game, int16_t index);
void get_network_player_name(const network_game *game, int16_t player_id, char *name);
const char *get_network_message(const network_game *game, int16_t index);
int16_t set_network_debug_level(network_game *game, int16_t level);

// Shared by the client, the server role and the transports.
bool queue_network_packet(network_game *game, net_message_header *packet, bool from_server);
void queue_status_packet(network_game *game, const net_message_header *packet);
void set_net_session_state(network_game *game, int16_t state);
void set_client_state(network_game *game, int16_t state);
bool close_client_endpoint(network_game *game);
// The client list's index of a player id, or NONE.
int16_t find_client_player_index(const network_game *game, int16_t player_id);
// Waits up to `milliseconds`, running idle passes, until `done` answers true.
bool run_network_idle_until(network_game *game, uint32_t milliseconds, bool (*done)(network_game *game));

// The transports' side: the wait of one idle pass for socket events.
enum
{
	NETWORK_IDLE_WAIT_MILLISECONDS = 1
};
