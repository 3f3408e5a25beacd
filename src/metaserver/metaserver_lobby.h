// The game's side of a visit to the online lobby: logging in, turning the
// client library's events into the lobby state, the room table and the
// room's players, games and chat, advertising the player's own game and
// reporting game starts. Every handler runs inside the client library's
// pump, on the main thread.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"
#include "engine/simulation/players/players.h"
#include "metaserver/metaserver_chat.h"
#include "metaserver/metaserver_games.h"
#include "metaserver/web_page_opener.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/common/metaserver_packets.h"

enum : int16_t
{
	_metaserver_uninitialized = 0,
	_metaserver_connecting,
	_metaserver_connected,
	_metaserver_bad_user_or_password,
	_metaserver_bad_version,
	_metaserver_games_not_allowed,
	_metaserver_cancelled,
	_metaserver_could_not_connect,
	_metaserver_no_room,
	_metaserver_already_logged_in,
	_metaserver_web_page_accepted,
	_metaserver_connection_lost,
	_metaserver_new_host,
	_metaserver_update_available,
	_metaserver_account_locked,
	_metaserver_service_shut_down,
	NUMBER_OF_METASERVER_STATES
};

// Results of the log-in.
enum : int16_t
{
	_metaserver_log_in_failed = 0,
	_metaserver_logged_in = 1,
	_metaserver_log_in_refused = 2, // bad user or password
	_metaserver_log_in_web_page = 3,
	_metaserver_log_in_again = 4
};

enum
{
	MAXIMUM_LOBBY_PLAYERS = 64,
	MAXIMUM_LOBBY_GAMES = 64,
	MAXIMUM_LOBBY_CHAT_LINES = 64,
	// How long a log-in waits for the server without the player's cancel.
	METASERVER_LOG_IN_TIMEOUT = 15000
};

// Chat line kinds.
enum : int16_t
{
	_lobby_chat_to_room = 0,
	_lobby_chat_to_one_player = 1,
	_lobby_chat_from_server = 2
};

struct lobby_player
{
	int32_t player_id;
	int32_t list_value;
	int16_t appearance_value;
	int16_t order_identifier;
	int16_t state; // 0 in the lobby
	bool marked; // its chat is not shown
	player_appearance_data appearance;
};

struct lobby_chat_line
{
	int16_t kind;
	rgb_color color;
	char name[MAXIMUM_CHAT_NAME_LENGTH + 1];
	char text[MAXIMUM_CHAT_MESSAGE_LENGTH + 1];
};

// A player of a list the server sends on request: the player search's
// results, the buddies and the order's members.
struct lobby_listed_player
{
	lobby_player player;
	int32_t room_id; // the room the player is in
	bool active; // a buddy online, an active order member
};

enum : int16_t
{
	_lobby_player_search_list = 0,
	_lobby_buddy_list,
	_lobby_order_list,
	NUMBER_OF_LOBBY_PLAYER_LISTS
};

// Installs what the layers below ask of the lobby (the player lists' buddy
// and order requests); the game program's start-up calls it.
void install_online_lobby(void);

// Starts the log-in: opens the connection for the player's appearance.
// False when it could not be opened (the state says why).
bool begin_metaserver_log_in(const player_appearance_data *appearance, const char *user_name, const char *password);
// One turn of the log-in: pumps the client; the state (still connecting
// while the log-in runs).
int16_t idle_metaserver_log_in(void);
// Ends the log-in in the state reached; the result. Anything but logged in
// disconnects.
int16_t finish_metaserver_log_in(void);
// Ends a log-in still connecting in the state (the player's cancel, or a
// time-out).
void cancel_metaserver_log_in(int16_t state);
// The three above with no dialog: waits until the log-in ends or times out.
int16_t log_in_to_metaserver(const player_appearance_data *appearance, const char *user_name, const char *password);

// The lobby's pump for a loop of its own (the lobby screen calls it).
void idle_metaserver_lobby(void);
int16_t get_metaserver_state(void);
int32_t get_metaserver_local_player_id(void);
int16_t get_metaserver_current_room(void);
void keep_metaserver_connection_alive(void);
void disconnect_from_metaserver(void);

// Moves to another room (trying rooms in the direction); the room joined or
// NONE. The room's players, games and chat start empty.
int16_t change_metaserver_lobby_room(int16_t room_id, int16_t direction);

// The room as the lobby sees it.
int16_t get_lobby_player_count(void);
const lobby_player *get_lobby_player(int16_t index);
const lobby_player *find_lobby_player(int32_t player_id);
void set_lobby_player_marked(int32_t player_id, bool marked);
int16_t get_lobby_game_count(void);
const metaserver_game *get_lobby_game(int16_t index);
// The games the game search found, in every room.
int16_t get_lobby_search_game_count(void);
const metaserver_game *get_lobby_search_game(int16_t index);
// Counts the room changes: a screen that saw another number empties what it
// showed of the room.
int32_t get_lobby_room_serial(void);
// The search query the preferences hold, handed to the client library (which
// sends it when it asks for anything).
void send_stored_lobby_search_query(void);
// A new search query: handed to the client library and kept in the preferences.
void set_lobby_search_query(const metaserver_game_search_query *query);
int16_t get_lobby_chat_line_count(void);
const lobby_chat_line *get_lobby_chat_line(int16_t index);

// Chat lines ever added (a screen shows those past the last it saw), and a
// line of the program's own.
int32_t get_lobby_chat_line_serial(void);
void add_lobby_system_line(const char *text);
const player_appearance_data *get_metaserver_local_appearance(void);
// Set when the server confirmed the player data last sent.
bool metaserver_player_data_confirmed(void);
// Sends the player's data with the state (0 in the lobby, 1 in a game) and
// waits for the server to confirm it again.
void send_metaserver_lobby_state(int16_t state);

// The lists the server sent on request. Search results are taken only while
// a search runs; starting one empties them.
void set_lobby_player_search_running(bool running);
// Empties the search results once the search has shown them.
void take_lobby_player_search_results(void);
int16_t get_lobby_listed_player_count(int16_t list);
const lobby_listed_player *get_lobby_listed_player(int16_t list, int16_t index);
const lobby_listed_player *find_lobby_listed_player(int16_t list, int32_t player_id);

// A player's information: asking names the player; the reply counts only
// while asked for and when its name is the one asked for.
void ask_lobby_player_info(int32_t player_id, const char *name);
bool lobby_player_info_arrived(void);
const metaserver_player_info *get_lobby_player_info(void);
void stop_asking_lobby_player_info(void);

// A web page the server asks the player to visit, waiting for the player's
// answer. Only an address the web page opener would open is offered.
enum
{
	MAXIMUM_WEB_PAGE_MESSAGE_LENGTH = 255
};
struct lobby_web_page_offer
{
	int16_t event; // the client library's web page event
	char message[MAXIMUM_WEB_PAGE_MESSAGE_LENGTH + 1];
	char address[MAXIMUM_WEB_PAGE_ADDRESS_LENGTH + 1];
};
// The offer waiting, taken (it waits no more); false when none waits.
bool take_lobby_web_page_offer(lobby_web_page_offer *offer);
// The player's answer: the address to open when the program ends (the
// offer's, when accepted), else none. A page instead of the lobby, accepted,
// ends the visit (the log-in in "web page accepted", the lobby in the
// program's end), and declined while logging in cancels the log-in.
const char *answer_lobby_web_page_offer(const lobby_web_page_offer *offer, bool accepted);

// Sends a chat line to the room (addressee NONE) or to one player.
void send_metaserver_chat(const char *message, int32_t addressee_id);

enum : int16_t
{
	_advertise_create_game = 0,
	_advertise_update_game = 1,
	_advertise_remove_game = 2
};
// Creates, updates or removes the advertisement of the player's game.
void advertise_metaserver_game(int16_t verb, const metaserver_game *game, int16_t port, bool has_password);
// Reports that the advertised game starts: its players' lobby ids and its
// length in seconds (NONE for none).
void report_metaserver_game_start(int32_t game_value, const int32_t *user_ids, int32_t count, int32_t seconds);
