// The lobby's room control ('room'): an icon popup whose icons are the
// lobby's rooms, each drawn with its two counts and a badge for its kind.
// Picking a room asks the lobby to join it (or the next one upward that
// takes the player) and shows the room actually joined. A full room is drawn
// dimmed and cannot be picked; the current room never is. The room table
// lives in the lobby above, which installs the hooks below.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag ROOM_LIST_CONTROL_TYPE = four_cc("room");
inline constexpr tag ROOM_LIST_COLLECTION_TAG = four_cc("inrg");

enum
{
	ROOM_LIST_COLUMNS = 2,
	ROOM_LIST_ROWS = 12,
	// Sequences of the collection.
	_room_icon_sequence = 0,
	_room_parts_sequence = 1,
	_room_highlight_sequence = 2,
	// Frames of the parts sequence.
	_room_first_count_frame = 0,
	_room_second_count_frame = 1,
	_room_closed_mark_frame = 2,
	_room_kind_1_badge_frame = 3,
	_room_kind_2_badge_frame = 4
};

// What the control asks of the lobby's room table.
struct room_list_lobby_hooks
{
	bool (*room_exists)(int16_t room_id);
	bool (*get_room_counts)(int16_t room_id, int16_t *first_count, int16_t *second_count, int16_t *kind);
	int16_t (*get_room_limit)(void);
	int16_t (*get_room_table_size)(void);
	// The room joined, trying rooms upward from the one given; NONE for none.
	int16_t (*join_room)(int16_t room_id);
};
void install_room_list_lobby_hooks(const room_list_lobby_hooks *hooks);

intptr_t room_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
void set_room_list_room(dialog_data *dialog, int16_t item, int16_t room_id);
int16_t get_room_list_room(const dialog_data *dialog, int16_t item);
// Stores the three and redraws only when one of them changed.
void set_room_list_state(dialog_data *dialog, int16_t item, int16_t room_id, int16_t value_a, int16_t value_b);
// Shows exactly the icons of the rooms the lobby knows.
void show_room_list_rooms(dialog_data *dialog, int16_t item);

// The pieces, for the tests: whether a room may be picked, and whether it is
// drawn dimmed.
bool room_is_selectable(int16_t room_id);
bool room_is_dimmed(int16_t room_id);
// The kind the lobby gives a room (1 restricted); NONE for a room it does not know.
int16_t get_room_list_room_kind(int16_t room_id);
