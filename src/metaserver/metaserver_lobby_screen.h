// The lobby's screens: the log-in (the lobby's part of the network set-up
// dialog), the connect dialog, the lobby screen where a logged-in player sees
// the room's players and games, chats, changes room and picks a game, and
// the small dialogs they open (the alert, the game password, the join-failed
// notice). Every loop runs its dialog one turn at a time and pumps the client
// library after each turn, so lobby events keep arriving. Main thread only.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/simulation/players/players.h"
#include "metaserver/metaserver_games.h"

inline constexpr tag LOBBY_SCREEN_DIALOG = four_cc("medi");
inline constexpr tag LOBBY_LOG_IN_DIALOG = four_cc("psen");
inline constexpr tag LOBBY_MESSAGE_DIALOG = four_cc("prdn");
inline constexpr tag LOBBY_PASSWORD_DIALOG = four_cc("gapd");
inline constexpr tag LOBBY_JOIN_FAILED_DIALOG = four_cc("jogf");
inline constexpr tag LOBBY_UPDATE_DIALOG = four_cc("woyl");
inline constexpr tag LOBBY_WEB_PAGE_DIALOG = four_cc("meud");
inline constexpr tag LOBBY_STRING_LIST_TAG = four_cc("inms");

// Items of the lobby screen.
enum : int16_t
{
	_lobby_room_item = 2,
	_lobby_players_item = 3,
	_lobby_games_item = 4,
	_lobby_chat_item = 5,
	_lobby_leave_item = 6,
	_lobby_create_item = 7,
	_lobby_join_item = 8,
	_lobby_chat_text_item = 9,
	_lobby_mark_item = 10,
	_lobby_player_info_item = 11,
	_lobby_find_player_item = 12,
	_lobby_buddy_item = 13,
	_lobby_people_tabs_item = 14,
	_lobby_game_tabs_item = 15,
	_lobby_send_item = 16,
	_lobby_search_preferences_item = 17,
	_lobby_search_results_item = 18,
	_lobby_order_members_item = 19,
	_lobby_buddies_item = 20
};

// Items of the log-in dialog (the lobby's part of the set-up dialog).
enum : int16_t
{
	_log_in_ok_item = 1,
	_log_in_cancel_item = 2,
	_log_in_lobby_item = 8,
	_log_in_remember_item = 11,
	_log_in_name_item = 13,
	_log_in_password_item = 14,
	_log_in_status_item = 15
};

// Texts of the lobby string list.
enum : int16_t
{
	_lobby_connecting_string = 0,
	_lobby_bad_password_string = 1,
	_lobby_bad_version_string = 2,
	_lobby_games_not_allowed_string = 3,
	_lobby_could_not_connect_string = 4,
	_lobby_no_room_string = 5,
	_lobby_connection_lost_string = 6,
	_lobby_already_logged_in_string = 7,
	_lobby_ok_button_string = 8,
	_lobby_mark_string = 9,
	_lobby_unmark_string = 10,
	_lobby_add_buddy_string = 20,
	_lobby_remove_buddy_string = 21,
	_lobby_players_tab_string = 19,
	_lobby_buddies_tab_string = 20,
	_lobby_order_tab_string = 22,
	_lobby_games_tab_string = 23,
	_lobby_search_tab_string = 24,
	_lobby_first_room_name_string = 39,
	NUMBER_OF_LOBBY_ROOM_NAMES = 86,
	_lobby_data_differs_string = 159,
	_lobby_game_in_progress_string = 160,
	_lobby_account_locked_string = 162,
	_lobby_service_shut_down_string = 163
};

// Results of the lobby screen.
enum : int16_t
{
	_lobby_screen_leave = -1,
	_lobby_screen_join = 1,
	_lobby_screen_create = 2
};

enum
{
	MAXIMUM_LOBBY_CHAT_TEXT_LENGTH = 255,
	MAXIMUM_GAME_PASSWORD_LENGTH = 31,
	// How long a join waits for the server to confirm the player's data.
	LOBBY_JOIN_CONFIRMATION_TIMEOUT = 45000
};

// Installs the lobby's part of the network set-up (its log-in, its screen
// and the hand-over of a chosen game to the game protocol).
void install_lobby_screen(void);
// Installs what the search results' list asks of the lobby: its preference
// record stored and sent, and the stored one sent again.
void install_lobby_search_list(void);

// The lobby's part of the network set-up. The remembered log-in name and
// flags word, and the choice kept.
void get_lobby_log_in(char *name, int32_t size, uint16_t *flags);
void store_lobby_log_in(const char *name, uint16_t flags);
// The log-in with the set-up's name and password (the connect dialog, then
// the alert of a refusal): 1 logged in, 2 the set-up's dialog again, 0 the menu.
int16_t log_in_to_metaserver_from_setup(
	const player_appearance_data *appearance, const char *name, const char *password);
bool lobby_connected(void);
// A chosen game handed on; true when it was played.
typedef bool (*lobby_game_hand_over)(const metaserver_game *game, int16_t verb, new_game_data *new_game);
// The lobby screen until the player leaves it (false) or a chosen game was
// handed over and set up (true).
bool enter_lobby_until_handed_over(new_game_data *new_game, lobby_game_hand_over hand_over);

// Runs the lobby screen; leave, join (the chosen game in `game`) or create
// (the game advertised, in `game`).
int16_t run_lobby_screen(metaserver_game *game);
// Its pieces: the screen opened and set up (its lists filled, the game
// lists' pinging started; none when it cannot be made), its lists brought up
// to the lobby's state, and the screen closed (the room kept in the
// preferences).
dialog_data *open_lobby_screen(void);
void refresh_lobby_screen(dialog_data *dialog);
void close_lobby_screen(dialog_data *dialog);
// Create: the game's parameters (over the hidden lobby screen), starting
// from the last game made here; an accepted game is advertised with its
// maker as its one player and kept for the hand-over. True when accepted.
bool create_lobby_game(metaserver_game *game);

// The lobby's dialogs.
void show_lobby_alert(int16_t text_index, int16_t button_index);
// True with the entered text (at most 31 characters) on OK.
bool ask_lobby_game_password(char password[MAXIMUM_GAME_PASSWORD_LENGTH + 1]);
void show_lobby_join_failed(const char *text);
// The server's web page put to the player with its text: true when the
// player accepts to visit it.
bool ask_lobby_web_page(const char *text);
// The player's answer to a newer game: fetch it now (true) or not.
bool ask_lobby_update_consent(void);

// Text `index` of the lobby string list; "" when there is none.
void get_lobby_string(int16_t index, char *text, int32_t size);
// The room's name from the lobby string list, or its number.
void get_lobby_room_name(int32_t room_id, char *text, int32_t size);

// A lobby dialog from its resource with its background, or none (a missing
// or damaged resource gives none). Dialogs of the set-up, with nothing of the
// lobby behind them, clear the screen.
dialog_data *open_lobby_dialog(tag resource, tag background, bool clears_screen = false);
// One turn of the topmost dialog, then the client library; the item hit or
// NONE.
int16_t run_lobby_turn(void);
// The chat text rules: blanks and tabs only send nothing; ".userid" asks
// for the selected player's lobby user id instead of being sent.
bool lobby_chat_text_is_blank(const char *text);
// What a chat list shows of the lobby's chat: the lines up to a serial, of a
// room change. The refresh adds the lines that came since, and empties the
// list first when the player changed room.
struct lobby_chat_view
{
	int32_t chat_serial;
	int32_t room_serial;
};
void refresh_lobby_chat_list(dialog_data *dialog, int16_t item, lobby_chat_view *view);
bool lobby_chat_text_asks_user_id(const char *text);
