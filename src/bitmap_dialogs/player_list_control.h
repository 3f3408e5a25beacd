// The player lists: 'plli' (players of a game or a room), 'pbli' (a buddy
// list) and 'poli' (the members of a lobby order). One row per player with
// its icon, colours, name, status and badge, ordered by team; each captain
// also gets a team row, a band in the team's colour with its name, just
// above the captain. The operations work on any of the three; the buddy and
// order lists also ask the lobby for a fresh list once a minute.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/simulation/players/players.h"

inline constexpr tag PLAYER_LIST_CONTROL_TYPE = four_cc("plli");
inline constexpr tag PLAYER_LIST_BUDDY_CONTROL_TYPE = four_cc("pbli");
inline constexpr tag PLAYER_LIST_ORDER_CONTROL_TYPE = four_cc("poli");
inline constexpr tag PLAYER_LIST_COLLECTION_TAG = four_cc("nepi");

enum
{
	SIZEOF_STRUCT_PLAYER_LIST_DATA = 136,
	PLAYER_LIST_ROW_HEIGHT = 21,
	PLAYER_LIST_REQUEST_INTERVAL = 60000, // milliseconds
	PLAYER_LIST_DISABLED_ORDER_OFFSET = 6000,
	// Collection sequences.
	_player_list_icon_sequence = 0,
	_player_list_selection_sequence = 1,
	_player_list_badge_sequence = 2,
	_player_list_status_sequence = 4,
	// A badge frame standing for the sequence's last frame.
	PLAYER_LIST_LAST_BADGE_FRAME = 800
};

// Row flags.
enum : uint16_t
{
	_player_row_enabled_flag = 0x1,
	_player_row_team_flag = 0x2,
	_player_row_marked_flag = 0x4,
	_player_row_id_zero_flag = 0x8,
	_player_row_no_status_icon_flag = 0x10,
	// The record's entry value is the player's lobby order, whose icon is
	// drawn beside the name.
	_player_row_order_flag = 0x20
};

// One row.
struct player_list_data
{
	new_player_data player;
	int32_t player_id; // what every operation looks rows up by: the record's player identifier
	int32_t value; // the caller's, kept and never read here
	uint16_t row_flags;
	int16_t order_key;
};
static_assert(sizeof(player_list_data) == SIZEOF_STRUCT_PLAYER_LIST_DATA);
static_assert(offsetof(player_list_data, player_id) == 124 && offsetof(player_list_data, row_flags) == 132);

// What the lists ask of the online lobby, which installs them.
struct player_list_lobby_hooks
{
	void (*request_buddy_list)(void);
	void (*request_order_list)(void);
	uint8_t (*get_player_buddy_state)(int32_t player_id);
	// The collection and frame of an order's icon; false for none.
	bool (*get_order_icon)(int16_t order, int16_t *collection, int16_t *frame);
};
void install_player_list_lobby_hooks(const player_list_lobby_hooks *hooks);

intptr_t player_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
intptr_t player_list_buddy_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
intptr_t player_list_order_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// False, adding nothing, when the record's player identifier is not the id.
bool add_player_list_player(
	dialog_data *dialog, int16_t item, const new_player_data *player, int32_t player_id, int32_t value, bool enabled);
// False when the player has no row or the record is not that player's.
bool update_player_list_player(dialog_data *dialog, int16_t item, const new_player_data *player, int32_t player_id);
// -1 when the player has no row, else 0.
int16_t remove_player_list_player(dialog_data *dialog, int16_t item, int32_t player_id);
bool set_player_appearance_by_id(
	dialog_data *dialog, int16_t item, const player_appearance_data *appearance, int32_t player_id);
bool get_player_appearance_by_id(
	const dialog_data *dialog, int16_t item, int32_t player_id, player_appearance_data *appearance);
bool get_player_list_player_data(const dialog_data *dialog, int16_t item, int32_t player_id, new_player_data *player);
bool player_list_has_player(const dialog_data *dialog, int16_t item, int32_t player_id);
int16_t select_player_list_player(dialog_data *dialog, int16_t item, int32_t player_id);
int32_t get_selected_player_list_id(const dialog_data *dialog, int16_t item);
int32_t get_player_list_row_id(const dialog_data *dialog, int16_t item, int16_t row);
bool get_player_list_row_team(const dialog_data *dialog, int16_t item, int16_t row, int16_t *team);
bool player_list_player_is_marked(const dialog_data *dialog, int16_t item, int32_t player_id);
int16_t set_player_list_player_marked(dialog_data *dialog, int16_t item, int32_t player_id, bool marked);
void set_player_list_icons_visible(dialog_data *dialog, int16_t item, bool visible);
// Whether the player's row shows its record's entry value as a lobby order's
// icon (rows of the lobby's lists); -1 when the player has no row, else 0.
int16_t set_player_list_player_shows_order(dialog_data *dialog, int16_t item, int32_t player_id, bool shows);
void empty_player_list(dialog_data *dialog, int16_t item);
uint8_t get_selected_player_buddy_state(const dialog_data *dialog, int16_t item);
bool player_list_keeps_selection(const dialog_data *dialog, int16_t item);

void draw_player_list_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags);
