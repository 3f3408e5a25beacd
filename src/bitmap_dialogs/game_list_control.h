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

inline constexpr tag NETWORK_GAME_LIST_CONTROL_TYPE = four_cc("gaml");
inline constexpr tag NETWORK_GAME_ICON_COLLECTION_TAG = four_cc("negi");
inline constexpr tag NETWORK_GAME_TEXTS_STRING_LIST = four_cc("ingo");

enum
{
	SIZEOF_NET_GAME_DESCRIPTION = 712,
	NET_GAME_NAME_SIZE = 32,
	NET_GAME_MAP_NAME_SIZE = 96,
	NET_GAME_PARAMETERS_SIZE = 556,
	MAXIMUM_GAME_LIST_PING_SLOTS = 64,
	USED_GAME_LIST_PING_SLOTS = 32,
	MAXIMUM_GAME_PING_REQUESTS = 10,
	GAME_PING_INTERVAL = 1500, // milliseconds
	GAME_LIST_REDRAW_INTERVAL = 1999,
	GAME_LIST_COUNTDOWN_INTERVAL = 1000,
	DEFAULT_GAME_LIST_ROW_HEIGHT = 40
};

// Game flags.
enum : uint16_t
{
	_net_game_in_progress_flag = 0x1,
	_net_game_flag_2 = 0x2,
	_net_game_closed_flag = 0x4,
	_net_game_full_player_list_flag = 0x10,
	_net_game_disabled_flags = 0x15
};

inline constexpr int32_t UNKNOWN_ROUND_TRIP_TIME = 0x7FFFFFFF;

// A game as the lobby describes it; the fields the lists read are named.
// Memory only (the lobby converts the stored form).
struct net_game_description
{
	char name[NET_GAME_NAME_SIZE];
	char map_name[NET_GAME_MAP_NAME_SIZE];
	int16_t game_type; // of the game parameters, which start here
	int16_t net_game_type;
	uint32_t option_flags;
	int32_t time_limit; // ticks
	tag map_tag;
	int16_t difficulty_level;
	int16_t player_limit;
	int16_t unused_148;
	int16_t team_count; // NONE when free
	int16_t unused_152[2];
	int32_t second_time_limit; // ticks
	int16_t unused_160[4];
	int16_t room_identifier;
	int16_t plugin_count;
	uint8_t plugins[512];
	uint8_t unused_684_parameters_end[128 + NET_GAME_PARAMETERS_SIZE - 684];
	uint32_t host_address; // IPv4, host order: what the game's round trip is measured to
	int32_t round_trip_time; // ms, 0 or UNKNOWN_ROUND_TRIP_TIME when not known
	int16_t unused_692;
	uint16_t game_flags;
	int32_t game_key; // the lister's own key of the game (the lobby's game identifier); the last sort key
	int16_t unused_700[4];
	int8_t player_count;
	int8_t unused_709;
	int16_t time_left; // seconds, -1 unknown
};
static_assert(sizeof(net_game_description) == SIZEOF_NET_GAME_DESCRIPTION);
static_assert(offsetof(net_game_description, game_type) == 128 && offsetof(net_game_description, map_tag) == 140);
static_assert(offsetof(net_game_description, player_limit) == 146 && offsetof(net_game_description, team_count) == 150);
static_assert(offsetof(net_game_description, second_time_limit) == 156);
static_assert(offsetof(net_game_description, room_identifier) == 168 && offsetof(net_game_description, plugins) == 172);
static_assert(offsetof(net_game_description, host_address) == 684);
static_assert(offsetof(net_game_description, game_flags) == 694 && offsetof(net_game_description, game_key) == 696);
static_assert(offsetof(net_game_description, player_count) == 708 && offsetof(net_game_description, time_left) == 710);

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
bool check_net_game_description(net_game_description *description);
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
