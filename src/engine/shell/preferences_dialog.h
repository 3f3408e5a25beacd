// The game's preferences dialog: one modal dialog with four pages of
// settings (the game's, the sound's, the screen's and the keyboard's), each
// page a procedure that sets its controls up, follows the player's changes
// and applies or discards them when the dialog closes.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct dialog_data;

// What a page procedure is asked.
enum preferences_page_verb : int16_t
{
	_preferences_page_set_up,
	_preferences_page_idle, // no page acts on it
	_preferences_page_item_hit,
	_preferences_page_apply, // OK
	_preferences_page_discard, // Cancel
	NUMBER_OF_PREFERENCES_PAGE_VERBS
};

typedef bool (*preferences_page_proc)(dialog_data *dialog, int16_t verb, int16_t item);

enum
{
	PREFERENCES_OK_ITEM = 1,
	PREFERENCES_CANCEL_ITEM = 2,
	// The sound page.
	PREFERENCES_VOLUME_ITEM = 4,
	PREFERENCES_3D_SOUND_ITEM = 5,
	PREFERENCES_AMBIENT_SOUND_ITEM = 6,
	// The game page.
	PREFERENCES_DIFFICULTY_ITEM = 14,
	PREFERENCES_LOCK_ITEM = 15,
	PREFERENCES_GAME_OPTION_ITEM = 16,
	PREFERENCES_KEYBOARD_ITEM = 17, // the input page's one button
	PREFERENCES_DIFFICULTY_TEXT_ITEM = 18,
	PREFERENCES_STATUS_BAR_ITEM = 22,
	PREFERENCES_CONTROL_BAR_ITEM = 23
};

inline constexpr tag PREFERENCES_DIALOG = four_cc("pref");
inline constexpr tag PREFERENCES_BACKGROUND = four_cc("inmp");
inline constexpr tag DIFFICULTY_NAMES = four_cc("indl");
inline constexpr tag DIFFICULTY_DESCRIPTIONS = four_cc("in04");
inline constexpr tag LOCK_BUTTON_LABELS = four_cc("innb");

// Runs the dialog until OK or Cancel; true when the settings were applied.
bool show_preferences_dialog(void);

bool game_preferences_page_proc(dialog_data *dialog, int16_t verb, int16_t item);
bool sound_preferences_page_proc(dialog_data *dialog, int16_t verb, int16_t item);
