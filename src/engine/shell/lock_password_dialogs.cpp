/*
 * Runs two modal password dialogs, one storing a new password in the game preferences and one
 * checking a typed password against the stored one. Both loop on run_modal_dialog: an OK copies
 * the fields into stack buffers, and the loop goes on until the entry is accepted or the dialog is
 * cancelled. The buffers are overwritten after each OK, accepted or not.
 */
#include "engine/shell/lock_password_dialogs.h"

#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/edittext_control.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/preferences_password.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/tag_dialogs.h"

namespace
{
// Opened as the tag dialogs are: centred, on their background.
dialog_data *open_lock_dialog(tag resource, tag background)
{
	dialog_data *dialog = open_tag_dialog(resource, background);
	if (!dialog) return nullptr;
	set_dialog_default_item(dialog, LOCK_PASSWORD_OK_ITEM);
	set_dialog_cancel_item(dialog, LOCK_PASSWORD_CANCEL_ITEM);
	return dialog;
}

// The field's text; empty when the dialog has no such field.
void read_field(const dialog_data *dialog, int16_t item, char text[LOCK_PASSWORD_LENGTH + 1])
{
	text[0] = 0;
	if (get_dialog_control(dialog, item)) get_edittext_control_text(dialog, item, text, LOCK_PASSWORD_LENGTH + 1);
	// Ends the string at the buffer's last byte whatever the control wrote, so strcmp stays inside
	// the buffer.
	text[LOCK_PASSWORD_LENGTH] = 0;
}

void clear_field(dialog_data *dialog, int16_t item)
{
	if (get_dialog_control(dialog, item)) set_edittext_control_text(dialog, item, "");
}

// Typed passwords do not outlive the dialog in memory.
void forget(char *text)
{
	// Writing through a volatile pointer keeps the compiler from dropping stores to a buffer that
	// is not read again. The loop includes index LOCK_PASSWORD_LENGTH, the terminator's place.
	volatile char *bytes = text;
	for (size_t i = 0; i <= LOCK_PASSWORD_LENGTH; ++i) bytes[i] = 0;
}
} // namespace

bool set_preferences_password(void)
{
	dialog_data *dialog = open_lock_dialog(SET_PASSWORD_DIALOG, SET_PASSWORD_BACKGROUND);
	if (!dialog) return false;
	bool stored = false;
	for (bool done = false; !done;)
	{
		int16_t hit = run_modal_dialog();
		if (hit == LOCK_PASSWORD_OK_ITEM)
		{
			char first[LOCK_PASSWORD_LENGTH + 1], second[LOCK_PASSWORD_LENGTH + 1];
			read_field(dialog, LOCK_PASSWORD_FIELD_ITEM, first);
			read_field(dialog, LOCK_PASSWORD_CONFIRM_ITEM, second);
			if (std::strcmp(first, second) == 0)
			{
				// This changes only the record in memory; the save after it makes the new password
				// last.
				store_preferences_password(get_game_preferences()->password, first);
				save_game_preferences();
				stored = done = true;
			}
			else
			{
				clear_field(dialog, LOCK_PASSWORD_FIELD_ITEM);
				clear_field(dialog, LOCK_PASSWORD_CONFIRM_ITEM);
				if (get_dialog_control(dialog, LOCK_PASSWORD_CONFIRM_ITEM))
					set_dialog_focus_item(dialog, LOCK_PASSWORD_CONFIRM_ITEM);
			}
			forget(first);
			forget(second);
		}
		else if (hit == LOCK_PASSWORD_CANCEL_ITEM || hit == NONE)
		{
			// NONE must end the loop like a cancel, or a run_modal_dialog that keeps returning no
			// item would hold the program here.
			done = true;
		}
	}
	dispose_dialog(dialog);
	return stored;
}

// False covers both a cancel and a dialog that could not be opened.
bool check_preferences_password(void)
{
	dialog_data *dialog = open_lock_dialog(CHECK_PASSWORD_DIALOG, CHECK_PASSWORD_BACKGROUND);
	if (!dialog) return false;
	bool matched = false;
	for (bool done = false; !done;)
	{
		int16_t hit = run_modal_dialog();
		if (hit == LOCK_PASSWORD_OK_ITEM)
		{
			char typed[LOCK_PASSWORD_LENGTH + 1];
			read_field(dialog, LOCK_PASSWORD_FIELD_ITEM, typed);
			if (preferences_password_matches(get_game_preferences()->password, typed))
				matched = done = true;
			else
				clear_field(dialog, LOCK_PASSWORD_FIELD_ITEM);
			forget(typed);
		}
		else if (hit == LOCK_PASSWORD_CANCEL_ITEM || hit == NONE)
		{
			done = true;
		}
	}
	dispose_dialog(dialog);
	return matched;
}
