/*
 * Runs the preferences dialog as a set of pages that share one dialog, each page being a procedure
 * called with a verb. Set-up copies the stored preferences into the controls, item hits go to the
 * pages while the dialog runs, and closing it sends either apply or discard. Set-up has to come
 * first, because the sound page records there the volume that discard puts back. Controls are
 * looked up before use, so a dialog layout that lacks one still works and the matching preference
 * keeps its value.
 */
#include "engine/shell/preferences_dialog.h"

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/slider_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/assertions.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/preferences_password.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/keyboard_preferences_dialog.h"
#include "engine/shell/lock_password_dialogs.h"
#include "engine/shell/screen_preferences_panel.h"
#include "sound/sound_manager.h"

namespace
{
enum
{
	PREFERENCES_DIALOG_CREATION_FLAGS = 0x18,
	// The difficulties offered: entries 0..4 of the names.
	DIFFICULTY_MASK = 31,
	LIST_FLAG_SINGLE_SELECTION = 0x8,
	LIST_FLAG_MULTIPLE_SELECTION = 0x20
};

// Each verb goes to the pages in this order, and the dialog loop ignores their return values. A
// page must therefore pick out its own items, since it also receives hits meant for the others.
const preferences_page_proc preferences_pages[] = {
	game_preferences_page_proc,
	sound_preferences_page_proc,
	handle_screen_preferences_dialog,
	input_preferences_page_proc,
};

struct sound_page_globals_data
{
	// Written at set-up and read at discard; it is needed because moving the slider changes the
	// stored volume directly.
	int16_t volume_at_open;
};
sound_page_globals_data sound_page_globals = {0};

bool has_item(const dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

void set_checkbox(dialog_data *dialog, int16_t item, bool value)
{
	if (has_item(dialog, item)) set_checkbox_value(dialog, item, value);
}

// The caller passes the current setting as the fallback, so applying a dialog without this
// checkbox leaves that setting unchanged.
bool checkbox(const dialog_data *dialog, int16_t item, bool otherwise)
{
	return has_item(dialog, item) ? get_checkbox_value(dialog, item) : otherwise;
}

// Entry n of a string list, empty when the list or the entry is missing.
const char *list_text(tag list_id, int32_t n)
{
	int32_t list = load_string_list(list_id);
	// A list that fails to load just gives empty text, so the error is not left for later code to
	// find.
	clear_error();
	if (list == NONE || n < 0 || n >= get_string_list_count(list)) return "";
	return get_string_from_list(list, n);
}

// With no difficulty selected, a negative value reaches list_text, which returns an empty string
// and so blanks the description.
void show_difficulty_description(dialog_data *dialog)
{
	if (!has_item(dialog, PREFERENCES_DIFFICULTY_TEXT_ITEM) || !has_item(dialog, PREFERENCES_DIFFICULTY_ITEM)) return;
	set_static_text(dialog, PREFERENCES_DIFFICULTY_TEXT_ITEM,
		list_text(DIFFICULTY_DESCRIPTIONS, get_selected_string_list_value(dialog, PREFERENCES_DIFFICULTY_ITEM)));
}

void label_lock_button(dialog_data *dialog)
{
	if (!has_item(dialog, PREFERENCES_LOCK_ITEM)) return;
	bool locked = get_game_preferences()->flags & _game_preference_restricted_content_flag;
	// Entry 1 of the labels is for the locked state, entry 0 for the unlocked one.
	set_button_text(dialog, PREFERENCES_LOCK_ITEM, list_text(LOCK_BUTTON_LABELS, locked ? 1 : 0));
}

// Changes the restricted content flag as soon as the button is hit, without waiting for apply. If
// either password dialog reports failure, the flag stays as it was.
void toggle_lock(dialog_data *dialog)
{
	game_preferences *preferences = get_game_preferences();
	if (preferences->flags & _game_preference_restricted_content_flag)
	{
		// The order of the test matters: with no password set, the lock opens without asking for
		// one.
		if (!preferences_password_is_set(preferences->password) || check_preferences_password())
			preferences->flags &= ~uint32_t(_game_preference_restricted_content_flag);
	}
	else if (set_preferences_password())
	{
		preferences->flags |= _game_preference_restricted_content_flag;
	}
	redraw_dialog(dialog);
	label_lock_button(dialog);
}
} // namespace

bool game_preferences_page_proc(dialog_data *dialog, int16_t verb, int16_t item)
{
	game_preferences *preferences = get_game_preferences();
	switch (verb)
	{
	case _preferences_page_set_up:
		if (has_item(dialog, PREFERENCES_DIFFICULTY_ITEM))
		{
			// Sorting is turned off before the list is filled, so the difficulties keep the order
			// of the names in the tag.
			set_string_list_sorted(dialog, PREFERENCES_DIFFICULTY_ITEM, false);
			fill_string_list_from_tag(dialog, PREFERENCES_DIFFICULTY_ITEM, DIFFICULTY_NAMES, DIFFICULTY_MASK, false);
			clear_error();
			select_string_list_value(dialog, PREFERENCES_DIFFICULTY_ITEM, preferences->difficulty_level);
			set_list_flag(dialog, PREFERENCES_DIFFICULTY_ITEM, LIST_FLAG_SINGLE_SELECTION, true);
			set_list_flag(dialog, PREFERENCES_DIFFICULTY_ITEM, LIST_FLAG_MULTIPLE_SELECTION, false);
		}
		label_lock_button(dialog);
		set_checkbox(dialog, PREFERENCES_GAME_OPTION_ITEM, preferences->flags & _game_preference_game_option_flag);
		set_checkbox(dialog, PREFERENCES_STATUS_BAR_ITEM, preferences->flags & _game_preference_status_bar_flag);
		set_checkbox(dialog, PREFERENCES_CONTROL_BAR_ITEM, preferences->flags & _game_preference_control_bar_flag);
		show_difficulty_description(dialog);
		break;
	case _preferences_page_item_hit:
		if (item == PREFERENCES_DIFFICULTY_ITEM) show_difficulty_description(dialog);
		if (item == PREFERENCES_LOCK_ITEM) toggle_lock(dialog);
		break;
	case _preferences_page_apply:
	{
		const struct
		{
			int16_t item;
			uint32_t flag;
		} boxes[] = {{PREFERENCES_GAME_OPTION_ITEM, _game_preference_game_option_flag},
			{PREFERENCES_STATUS_BAR_ITEM, _game_preference_status_bar_flag},
			{PREFERENCES_CONTROL_BAR_ITEM, _game_preference_control_bar_flag}};
		for (const auto &box : boxes)
		{
			// The fallback is the flag's own bit, so a missing checkbox writes back the value
			// already there.
			if (checkbox(dialog, box.item, preferences->flags & box.flag))
				preferences->flags |= box.flag;
			else
				preferences->flags &= ~box.flag;
		}
		if (has_item(dialog, PREFERENCES_DIFFICULTY_ITEM))
		{
			int32_t difficulty = get_selected_string_list_value(dialog, PREFERENCES_DIFFICULTY_ITEM);
			// A value outside the range, such as a negative one when nothing is selected, leaves
			// the stored difficulty alone.
			if (difficulty >= 0 && difficulty <= MAXIMUM_DIFFICULTY_LEVEL)
				preferences->difficulty_level = int16_t(difficulty);
		}
		save_game_preferences();
		break;
	}
	case _preferences_page_idle:
	case _preferences_page_discard: break;
	default: vhalt("game preferences page verb");
	}
	return true;
}

bool sound_preferences_page_proc(dialog_data *dialog, int16_t verb, int16_t item)
{
	// Without sound, every verb ends here: set-up shows the volume as 0 and disables the controls,
	// and the stored preferences are never read or changed. The zero on the slider therefore can't
	// overwrite the real volume.
	if (!sound_manager_available())
	{
		if (verb == _preferences_page_set_up)
		{
			if (has_item(dialog, PREFERENCES_VOLUME_ITEM))
			{
				set_slider_range(dialog, PREFERENCES_VOLUME_ITEM, 0, MAXIMUM_SOUND_VOLUME);
				set_slider_value(dialog, PREFERENCES_VOLUME_ITEM, 0);
			}
			for (int16_t disabled :
				{PREFERENCES_VOLUME_ITEM, PREFERENCES_3D_SOUND_ITEM, PREFERENCES_AMBIENT_SOUND_ITEM})
				if (has_item(dialog, disabled)) set_dialog_item_enabled(dialog, disabled, false);
		}
		return true;
	}
	sound_preferences *preferences = get_sound_preferences();
	switch (verb)
	{
	case _preferences_page_set_up:
		if (has_item(dialog, PREFERENCES_VOLUME_ITEM))
		{
			set_slider_range(dialog, PREFERENCES_VOLUME_ITEM, 0, MAXIMUM_SOUND_VOLUME);
			set_slider_value(dialog, PREFERENCES_VOLUME_ITEM, preferences->volume);
		}
		set_checkbox(dialog, PREFERENCES_3D_SOUND_ITEM, preferences->flags & _sound_preferences_3d_sound);
		set_checkbox(dialog, PREFERENCES_AMBIENT_SOUND_ITEM, preferences->flags & _sound_preferences_ambient_sounds);
		sound_page_globals.volume_at_open = preferences->volume;
		break;
	case _preferences_page_item_hit:
		if (item == PREFERENCES_VOLUME_ITEM && has_item(dialog, PREFERENCES_VOLUME_ITEM))
		{
			// Heard at once, while the slider moves.
			preferences->volume = int16_t(get_slider_value(dialog, PREFERENCES_VOLUME_ITEM));
			// The volume is already stored at this point, which is why apply has no volume step.
			update_sound_volumes();
		}
		break;
	case _preferences_page_apply:
	{
		// Built in a local copy with both bits cleared and the other flags kept. The fallbacks
		// below still need the old bits from preferences->flags, so that field is replaced only at
		// the end.
		uint16_t flags =
			preferences->flags & ~uint16_t(_sound_preferences_3d_sound | _sound_preferences_ambient_sounds);
		if (checkbox(dialog, PREFERENCES_3D_SOUND_ITEM, preferences->flags & _sound_preferences_3d_sound))
			flags |= _sound_preferences_3d_sound;
		if (checkbox(dialog, PREFERENCES_AMBIENT_SOUND_ITEM, preferences->flags & _sound_preferences_ambient_sounds))
			flags |= _sound_preferences_ambient_sounds;
		preferences->flags = flags;
		break;
	}
	case _preferences_page_discard:
		// If the dialog opened at volume 80 and the slider was dragged to 30, the stored volume is
		// 30 by now; this restores 80 and the update makes it heard.
		preferences->volume = sound_page_globals.volume_at_open;
		update_sound_volumes();
		break;
	case _preferences_page_idle: break;
	default: vhalt("sound preferences page verb");
	}
	return true;
}

// Returns true only when the dialog was closed with OK; cancelling and failing to create the
// dialog both give false.
bool show_preferences_dialog(void)
{
	dialog_data *dialog =
		new_dialog(PREFERENCES_DIALOG, nullptr, nullptr, int16_t(NONE), PREFERENCES_DIALOG_CREATION_FLAGS);
	if (!dialog)
	{
		clear_error();
		return false;
	}
	if (has_item(dialog, PREFERENCES_LOCK_ITEM)) set_dialog_item_visible(dialog, PREFERENCES_LOCK_ITEM, true);
	int16_t collection = load_dialog_collection(PREFERENCES_BACKGROUND);
	clear_error();
	// A background that can't be loaded is not fatal; the dialog runs without it.
	if (collection != NONE) set_dialog_background(dialog, collection, 0);
	set_dialog_default_item(dialog, PREFERENCES_OK_ITEM);
	set_dialog_cancel_item(dialog, PREFERENCES_CANCEL_ITEM);
	for (preferences_page_proc page : preferences_pages) page(dialog, _preferences_page_set_up, int16_t(NONE));

	int16_t hit;
	for (;;)
	{
		hit = run_modal_dialog();
		// Without the host's loop nothing can ever be hit: the dialog is cancelled.
		if (hit == NONE) hit = PREFERENCES_CANCEL_ITEM;
		// OK and cancel leave the loop before the pages see them as item hits; the pages get them
		// with the closing verb instead.
		if (hit == PREFERENCES_OK_ITEM || hit == PREFERENCES_CANCEL_ITEM) break;
		for (preferences_page_proc page : preferences_pages) page(dialog, _preferences_page_item_hit, hit);
	}
	int16_t verb = hit == PREFERENCES_OK_ITEM ? _preferences_page_apply : _preferences_page_discard;
	for (preferences_page_proc page : preferences_pages) page(dialog, verb, hit);
	// Disposed of only after the pages have run, because apply reads its values from the controls.
	dispose_dialog(dialog);
	return hit == PREFERENCES_OK_ITEM;
}
