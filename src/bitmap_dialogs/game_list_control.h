// The network game list ('gaml'): the games the lobby announces, one row per
// game holding its whole description. Each game's round trip is measured with
// the ping service (one ping per host, shared by the host's games), and the
// games are sorted by state, then by that time; games in progress count down
// the time they have left. The lobby dialog adds, updates, selects and
// removes games by its own key of each game as its messages arrive: a host
// can offer more than one game, so the host's address names none of them. Descriptions come from the lobby: their names are cut to
// their fields and a game's address is checked before anything pings it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/lifecycle/net_game_description_record.h"

inline constexpr tag NETWORK_GAME_LIST_CONTROL_TYPE = four_cc("gaml");
inline constexpr tag NETWORK_GAME_ICON_COLLECTION_TAG = four_cc("negi");
inline constexpr tag NETWORK_GAME_TEXTS_STRING_LIST = four_cc("ingo");

enum
{
	MAXIMUM_GAME_LIST_PING_SLOTS = 64,
	USED_GAME_LIST_PING_SLOTS = 32,
	MAXIMUM_GAME_PING_REQUESTS = 10,
	GAME_PING_INTERVAL = 1500, // milliseconds
	GAME_LIST_REDRAW_INTERVAL = 1999,
	GAME_LIST_COUNTDOWN_INTERVAL = 1000,
	DEFAULT_GAME_LIST_ROW_HEIGHT = 40
};

// The ping service of the network layer, installed by the program that shows
// the lobby. Without it no game is pinged and every time stays unknown.
typedef void (*game_list_ping_reply)(void *callback_data, uint32_t host, uint16_t sequence, uint32_t milliseconds);
struct game_list_ping_hooks
{
	bool (*start_ping)(game_list_ping_reply reply, void *callback_data);
	void (*stop_ping)(void);
	bool (*ping_started)(void);
	void (*send_ping_request)(uint32_t host, uint16_t sequence);
};
void install_game_list_ping_hooks(const game_list_ping_hooks *hooks);

intptr_t network_game_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// False (nothing added) for a description refused as it came.
bool add_network_game_list_game(dialog_data *dialog, int16_t item, const net_game_description *description);
void update_network_game_list_game(dialog_data *dialog, int16_t item, const net_game_description *description);
void remove_network_game_list_game(dialog_data *dialog, int16_t item, int32_t game_key);
void select_network_game_list_game(dialog_data *dialog, int16_t item, int32_t game_key);
bool get_selected_net_game_description(const dialog_data *dialog, int16_t item, net_game_description *description);
void clear_network_game_list(dialog_data *dialog, int16_t item);
int16_t find_network_game_list_row(const dialog_data *dialog, int16_t item, int32_t game_key);
// Starts the ping service with the lists' reply procedure.
bool start_network_game_pinging(void);

// The pieces, for the tests.
int16_t get_net_game_state(const net_game_description *description);
int32_t compare_net_games(const void *a, int16_t length_a, const void *b, int16_t length_b);
// Names forced to end in their fields; false for an address nothing may ping
// (this network, multicast, reserved, broadcast).
bool check_listed_net_game_description(net_game_description *description);
bool net_game_address_may_be_pinged(uint32_t address);
int32_t compare_net_games_without_tie_break(const void *a, int16_t length_a, const void *b, int16_t length_b);
// The round-trip line a row shows; the lobby's list puts its room's kind first.
void format_net_game_round_trip(char *text, int32_t size, const net_game_description *description);
void format_net_game_pref_round_trip(char *text, int32_t size, const net_game_description *description);
// The idle passes at a time of the list controls' clock.
void idle_network_game_list(dialog_data *dialog, int16_t item);

// What the game list with the lobby's preferences ('opak') shares with this
// one: its row drawing, sorting and ping table, and its own ping and
// countdown passes.
void initialize_network_game_pref_list(dialog_data *dialog, int16_t item);
void idle_network_game_pref_list_rows(dialog_data *dialog, int16_t item, uint32_t now);
// The verbs both lists answer alike: each asks for idle passes, and once its
// list exists sets it up after the list's own initialisation and runs its
// idle pass after the list's own; every other verb is the list's.
struct game_list_procedures
{
	void (*initialize)(dialog_data *dialog, int16_t item);
	void (*idle)(dialog_data *dialog, int16_t item);
};
intptr_t handle_game_list_verb(
	int16_t verb, dialog_data *dialog, int16_t item, void *data, const game_list_procedures *procedures);
