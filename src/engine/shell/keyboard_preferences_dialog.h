// The keyboard preferences: a dialog where the player edits the five input
// sets (every configurable key of a set as a row of an action name and a key
// field), picks a set, resets one to its defaults and sets the edge
// scrolling; it will not close while two rows share a key. And the key list
// shown over the game view while F8 is held.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/graphics/view.h"

struct dialog_data;

enum
{
	KEYBOARD_OK_ITEM = 1,
	KEYBOARD_CANCEL_ITEM = 2,
	KEYBOARD_CONFLICT_ITEM = 3,
	KEYBOARD_SET_LIST_ITEM = 5,
	KEYBOARD_DEFAULTS_ITEM = 6,
	KEYBOARD_TOP_CORNERS_ITEM = 7,
	KEYBOARD_BOTTOM_CORNERS_ITEM = 8,
	KEYBOARD_REVERSE_EDGES_ITEM = 9,
	KEYBOARD_EDGE_SCROLLING_ITEM = 10,
	KEYBOARD_FIRST_COLUMN_ITEM = 11,
	KEYBOARD_SECOND_COLUMN_ITEM = 12,
	KEYBOARD_RIGHT_BUTTON_ITEM = 13, // optional
	KEYBOARD_FIRST_ROW_ITEM = 14, // row i: name 14 + 2i, key 15 + 2i
	KEY_LIST_OVERLAY_PRIORITY = -500,
	KEY_LIST_OVERLAY_KEY_CODE = 8 // F8
};

inline constexpr tag KEYBOARD_PREFERENCES_DIALOG = four_cc("kepd");
inline constexpr tag KEYBOARD_PREFERENCES_BACKGROUND = four_cc("incp");
inline constexpr tag ACTION_NAMES = four_cc("inan");
inline constexpr tag KEYBOARD_PREFERENCES_STRINGS = four_cc("inps");

// The input page of the preferences dialog: its button (item 17) opens the
// keyboard dialog.
bool input_preferences_page_proc(dialog_data *dialog, int16_t verb, int16_t item);
// True when closed with OK.
bool run_keyboard_preferences_dialog(void);
// The rows' binding indexes in the current set; their count.
int16_t get_key_binding_rows(int16_t rows[]);
void install_key_list_overlay(void);
void draw_key_list_overlay(view_data *view);

// While the dialog is open: the set being edited (tests).
int16_t get_keyboard_dialog_set_index(void);
