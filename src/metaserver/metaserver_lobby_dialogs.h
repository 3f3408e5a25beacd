// The lobby screen's own dialogs: the player search, the player information
// with its statistics, the game search preferences and the room choice. Each
// runs one turn at a time and pumps the client library after each turn, so
// lobby events keep arriving while it is open. Main thread only.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "bitmap_dialogs/bitmap_dialogs.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/common/metaserver_packets.h"

inline constexpr tag LOBBY_PLAYER_SEARCH_DIALOG = four_cc("fipl");
inline constexpr tag LOBBY_PLAYER_INFO_DIALOG = four_cc("stat");
inline constexpr tag LOBBY_SCORING_TYPES_STRING_LIST = four_cc("inas");
inline constexpr tag LOBBY_SEARCH_PREFERENCES_DIALOG = four_cc("gase");
inline constexpr tag LOBBY_ROOM_CHOICE_DIALOG = four_cc("room");
inline constexpr tag NET_GAME_TYPE_NAMES_STRING_LIST = four_cc("innn");

enum : int16_t
{
	// The player search's answer when it was cancelled or the connection lost.
	LOBBY_PLAYER_SEARCH_CANCELLED = -100,
	NUMBER_OF_LOBBY_SCORING_TYPES = 14
};

// Runs the player search: the room of the player chosen, NONE when that
// player's room is not known, or LOBBY_PLAYER_SEARCH_CANCELLED.
int32_t run_lobby_player_search(void);

// Runs the player information for a player (its lobby id and name).
void run_lobby_player_info(int32_t player_id, const char *name);
// Its pieces: the dialog set up and the information asked for (none when it
// cannot be made), and the information shown once it arrived: the player's
// picture, title, name, order, statistics and, the first time, its texts.
dialog_data *open_lobby_player_info(int32_t player_id, const char *name);
void show_lobby_player_info(dialog_data *dialog, const metaserver_player_info *info, bool first_time);

// The game search preferences: the game name, the map, the scoring type and
// four three-state filters. OK hands the query to the lobby, which sends it
// and keeps it in the preferences.
void run_lobby_search_preferences(void);
// Its pieces: the dialog set up from the stored query (none when it cannot
// be made), one hit handled (false when it closes the dialog), and the query
// its items make.
dialog_data *open_lobby_search_preferences(void);
bool handle_lobby_search_preferences_hit(dialog_data *dialog, int16_t hit);
void read_lobby_search_preferences(dialog_data *dialog, metaserver_game_search_query *query);
// A filter's value (0, 1, 2) as its button's state and back.
int16_t lobby_search_filter_button_state(int16_t value);
int16_t lobby_search_filter_value(int16_t state);

// The room choice: the room picked in its room control, or NONE on cancel.
int16_t run_lobby_room_choice(void);
dialog_data *open_lobby_room_choice(void);
// The room the dialog's answer gives for the item hit: the chosen room for
// OK, NONE for cancel.
int16_t lobby_room_choice_answer(dialog_data *dialog, int16_t hit);

// What the player information shows for a scoring type (0 all, 1 to 13 the
// types of 'inas') and a category (0 or 1).
struct lobby_player_statistics
{
	int32_t points; // third long of the score record
	int32_t rank; // the packet's first or second rank value
	int32_t values[4]; // seventh short, second short, first long, second long
	int32_t fills[4]; // bar fills, 0 to 256
	int32_t markers[4]; // bar markers, 0 to 256
	int32_t games; // first short
	char rank_title[32];
};
// False when the type or category is out of range.
bool get_lobby_player_statistics(
	const metaserver_player_info *info, int16_t scoring_type, int16_t category, lobby_player_statistics *statistics);
// A bar position: value / whole × 256, to the nearest whole number, held to
// 0..256; 0 when the whole is not above 0.
int32_t lobby_bar_position(int32_t value, int32_t whole);
