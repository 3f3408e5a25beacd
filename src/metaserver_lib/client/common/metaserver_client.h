// The lobby client library: the one connection between the game and the
// lobby server. It logs in, reassembles the server's packets from the stream
// and turns each into an event for its user, answers the password challenge
// and the server's keep-alive by itself, sends the user's requests, moves the
// connection from room server to room server and keeps it alive. Everything
// runs on the main thread, inside whichever loop calls the pump.
//
// The stream is outside data: a packet whose identifier, type, length or
// layout is wrong is never acted on; the connection is dropped instead, and
// a user already in a room hears of it as a lost connection.
#pragma once

#include <cstdint>

#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/common/metaserver_packets.h"

// The user's events.
enum : int16_t
{
	_metaserver_room_login_accepted_event = 0,
	_metaserver_bad_version_event = 1,
	_metaserver_games_not_allowed_event = 2,
	_metaserver_bad_user_or_password_event = 3,
	_metaserver_already_logged_in_event = 4,
	_metaserver_room_full_event = 5,
	_metaserver_account_locked_event = 6,
	_metaserver_service_shut_down_event = 7,
	// A web page the server asks the player to visit: the URL packet, by
	// its kind (below).
	_metaserver_web_page_instead_event = 8,
	_metaserver_web_page_at_exit_event = 9,
	_metaserver_web_page_notice_event = 10,
	_metaserver_data_chunk_event = 11,
	_metaserver_connection_lost_event = 13,
	_metaserver_room_data_event = 14,
	_metaserver_directed_data_event = 15,
	_metaserver_player_list_event = 16,
	_metaserver_room_list_event = 17,
	_metaserver_game_list_event = 18,
	_metaserver_set_player_data_event = 19,
	_metaserver_room_login_event = 20,
	_metaserver_message_event = 21,
	_metaserver_server_text_event = 22,
	_metaserver_version_request_event = 24,
	_metaserver_game_search_list_event = 25,
	_metaserver_player_search_list_event = 26,
	_metaserver_buddy_list_event = 27,
	_metaserver_order_list_event = 28,
	_metaserver_player_info_event = 29,
	_metaserver_update_info_event = 30,
	_metaserver_buddy_status_event = 31,
	_metaserver_order_member_event = 32,
	_metaserver_user_packet_event = 33
};

// The kinds of web page a URL packet's first long names: a page to visit
// instead of the lobby (accepting it ends the visit), and pages to visit
// when the game ends. Any other kind is not acted on.
enum : int32_t
{
	_web_page_instead_of_lobby = 0,
	_web_page_at_exit = 1,
	_web_page_notice = 2,
	NUMBER_OF_WEB_PAGE_KINDS
};

enum
{
	METASERVER_KEEP_ALIVE_INTERVAL = 180000, // milliseconds of silence before a keep-alive
	METASERVER_ROOM_LOGIN_TIMEOUT = 4999,
	METASERVER_DISCONNECT_TIMEOUT = 7000
};

typedef void (*metaserver_event_callback)(int16_t event, const void *data, int32_t length, int32_t context);

// Opens the connection to the host ("name" or "name:port") and sends the
// login; true when the endpoint was made. Nothing is left allocated on false.
bool open_metaserver_connection(
	const char *host, metaserver_event_callback callback, const login_data *login, int32_t context);
void close_metaserver_connection(void);
// The pump: reads what arrived, handles every complete packet and reports a
// lost connection (after a room login) once.
void idle_metaserver_client(void);
// Moves the connection to a room server and logs in to the room; true when
// the room accepted the login.
bool change_metaserver_room(int32_t address, int16_t port);
// True while an endpoint exists.
bool metaserver_client_connected(void);
bool metaserver_room_logged_in(void);
bool metaserver_user_logged_in(void);

// Requests; the ones guarded by the connection do nothing without one.
void send_metaserver_enter_lobby(void);
void send_metaserver_room_data(const void *data, int32_t length);
void send_metaserver_directed_data(int32_t player_id, int32_t value, const void *data, int32_t length);
void create_metaserver_game(int16_t port, int16_t flag, const void *game_data, int32_t length);
void update_metaserver_game(int16_t port, int16_t flag, const void *game_data, int32_t length);
void send_metaserver_game_starting(void);
void remove_metaserver_game(void);
bool metaserver_game_advertised(void);
void send_metaserver_start_game(int32_t time_limit);
void send_metaserver_player_search(const char *name);
void send_metaserver_buddy_list_update(int32_t player_id, int32_t value);
void request_metaserver_buddy_list(void);
void request_metaserver_order_list(void);
void request_metaserver_player_info(int32_t player_id);
void send_metaserver_player_information(const char *const texts[4]);
void set_metaserver_game_search_query(const metaserver_game_search_query *query);
void send_stored_metaserver_game_search_query(void);
void send_metaserver_dynamic_list(int32_t game_value, const int32_t *user_ids, int32_t count);
void send_metaserver_game_score(int32_t game_value, const void *post_game_result);
void send_metaserver_player_data(const void *data, int32_t length);
void send_metaserver_player_mode(bool in_game);
void send_metaserver_version_control(int32_t program_version, int32_t patch_number);
void keep_metaserver_client_alive(void);

// Stored values.
int32_t get_metaserver_user_id(void);
int16_t get_metaserver_order_identifier(void);
uint8_t get_metaserver_buddy_state(int32_t player_id);
const buddy_status_entry *get_metaserver_buddy_status(void);
int16_t get_metaserver_order_member_count(void);
const order_member_entry *get_metaserver_order_members(void);

// The tick count the keep-alive measures by; tests set their own clock.
typedef uint32_t (*metaserver_clock_procedure)(void);
void set_metaserver_clock(metaserver_clock_procedure clock);
