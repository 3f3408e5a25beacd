/*
 * Runs the in-game information dialog, which pages through tips and the map's hints and lists a
 * description of the level or game type. Opening it loads the texts, restores the last tip and may
 * pause the game; the dialog procedure then moves the page and redraws it, and Done saves the
 * preferences before the dialog closes. One global record holds the open dialog and its page
 * positions, and a null dialog there means closed. Most items are looked up before use, so a
 * layout may lack them, but the Done button is required.
 */
#include "engine/shell/game_information.h"

#include <algorithm>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/private_lists.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "bitmap_dialogs/tabbed_button_control.h"
#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/interface/console.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/lifecycle/recording.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/status_bar.h"
#include "engine/simulation/players/player_statistics.h"

namespace
{
enum : uint16_t
{
	GAME_INFORMATION_CREATION_FLAGS = 0x18,
	DESCRIPTION_LIST_FLAGS_ON = _list_rows_keep_heights_flag | _list_ignores_row_clicks_flag,
	DESCRIPTION_LIST_FLAGS_OFF = _list_takes_focus_flag,
	// 'ingt' entries before the first tip: the tab labels.
	FIRST_TIP_ENTRY = NUMBER_OF_GAME_INFORMATION_TABS
};

// Closing puts the whole record back to these defaults, so nothing carries over to the next
// opening except what was saved in the preferences.
struct game_information_globals_data
{
	dialog_data *dialog = nullptr;
	// Remembers that this dialog asked for the pause, so that closing does not resume a game it
	// never paused.
	bool paused = false;
	int32_t tips = NONE; // 'ingt'
	int16_t tip_count = 0;
	// Counts from 0 at the first tip, not at the first list entry; FIRST_TIP_ENTRY is added when
	// the text is fetched.
	int16_t tip_index = 0;
	int32_t hints = NONE; // the map's hint string list
	int16_t hint_count = 0;
	int16_t hint_page = 0;
} game_information_globals;

bool has_item(dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

// Gives an empty string for a missing list, an entry out of range or a null text, so callers can
// pass the result on unchecked.
const char *list_entry(int32_t list, int32_t entry)
{
	if (list == NONE || entry < 0 || entry >= get_string_list_count(list)) return "";
	const char *text = get_string_from_list(list, entry);
	return text ? text : "";
}

void set_text(dialog_data *dialog, int16_t item, const char *text)
{
	if (has_item(dialog, item)) set_static_text(dialog, item, text);
}

// `shown` counts from 0 and is displayed from 1: page 2 of 10 reads "3 / 10".
void set_counter(dialog_data *dialog, int16_t shown, int16_t count)
{
	char text[32];
	// Nothing to page through reads "0 / 0".
	bounded_sprintf(text, "%d / %d", count > 0 ? shown + 1 : 0, count);
	set_text(dialog, _game_information_page_item, text);
}

// A replay counts as single player when its recording was, so it gets the level's description and
// not the game type's.
bool single_player_game(void)
{
	const game_data *game = get_game_data();
	if (game->type == _game_type_local_synchronized) return true;
	return game->type == _game_type_playback && recording_is_single_player();
}

// A layout without tabs behaves as if the tips tab were active, which leaves the hints out of
// reach.
int16_t active_tab(dialog_data *dialog)
{
	if (!has_item(dialog, _game_information_tabs_item)) return _game_information_tips_tab;
	return get_active_tab(dialog, _game_information_tabs_item);
}

// Redraws the counter and text from the globals for the active tab. Any other tab, or the hints
// tab with no hints, leaves both items as they are.
void refresh(dialog_data *dialog)
{
	game_information_globals_data &g = game_information_globals;
	if (active_tab(dialog) == _game_information_hints_tab && g.hints != NONE)
	{
		set_counter(dialog, g.hint_page, g.hint_count);
		set_text(dialog, _game_information_text_item, list_entry(g.hints, g.hint_page));
	}
	else if (active_tab(dialog) == _game_information_tips_tab)
	{
		set_counter(dialog, g.tip_index, g.tip_count);
		set_text(dialog, _game_information_text_item, list_entry(g.tips, g.tip_index + FIRST_TIP_ENTRY));
	}
}

void fill_description(dialog_data *dialog)
{
	if (!has_item(dialog, _game_information_description_item)) return;
	const int16_t item = _game_information_description_item;
	// With no sort procedure set, the lines are not reordered by one and can read as running text.
	set_list_sort_proc(dialog, item, nullptr);
	set_list_flag(dialog, item, DESCRIPTION_LIST_FLAGS_ON, true);
	set_list_flag(dialog, item, DESCRIPTION_LIST_FLAGS_OFF, false);
	if (single_player_game())
	{
		// The map's string list: its name, then the level's description.
		const mesh_header *header = get_mesh_header();
		const int32_t list = header ? header->string_list_index : NONE;
		const int16_t count = list == NONE ? 0 : get_string_list_count(list);
		// Starts at 1 to skip the map's name: a list of 4 entries adds 1, 2 and 3, and a list with
		// only a name adds nothing.
		for (int16_t n = 1; n < count; ++n) add_string_list_string(dialog, item, list_entry(list, n), n, true);
	}
	else
	{
		add_string_list_string(dialog, item, get_game_type_description(), 0, true);
	}
}
} // namespace

// Does nothing if the dialog is already open, the quit dialog is up, the console is taking text,
// or the map forbids speed changes; that last test applies even when no pause is asked for.
void show_game_information(bool pause)
{
	game_information_globals_data &g = game_information_globals;
	if (g.dialog || quit_dialog_is_open() || console_is_taking_text()) return;
	const mesh_header *header = get_mesh_header();
	if (header && (header->map_flags & _map_no_speed_changes_flag)) return;
	dialog_data *dialog = new_dialog(
		GAME_INFORMATION_DIALOG, game_information_dialog_proc, nullptr, int16_t(NONE), GAME_INFORMATION_CREATION_FLAGS);
	if (!dialog) return;
	if (!has_item(dialog, _game_information_done_item))
	{
		// A dialog that cannot be closed is refused; play goes on.
		dispose_dialog(dialog);
		report_error_here(_error_data_corrupted, "the game information dialog has no done button");
		handle_error();
		return;
	}
	// Recorded only once the dialog has passed its checks, so a refused one leaves the globals
	// reading closed.
	g.dialog = dialog;
	g.tips = load_string_list(GAME_TIPS_STRING_LIST);
	// Missing tips are tolerated: the error is dropped, the tab labels come out empty and the
	// counter reads "0 / 0".
	clear_error();
	// The tab labels are not tips, so they are taken off the count; a list holding fewer entries
	// than that gives 0, not a negative count.
	g.tip_count = g.tips == NONE ? 0 : int16_t(std::max(get_string_list_count(g.tips) - FIRST_TIP_ENTRY, 0));

	const int16_t background = load_dialog_collection(GAME_INFORMATION_BACKGROUND);
	clear_error();
	if (background != NONE) set_dialog_background(dialog, background, 0);
	if (has_item(dialog, _game_information_tabs_item))
	{
		set_tab_count(dialog, _game_information_tabs_item, NUMBER_OF_GAME_INFORMATION_TABS);
		for (int16_t tab = 0; tab < NUMBER_OF_GAME_INFORMATION_TABS; ++tab)
		{
			set_tab_name(dialog, _game_information_tabs_item, tab, list_entry(g.tips, tab));
			set_tab_enabled(dialog, _game_information_tabs_item, tab, true);
		}
		set_active_tab(dialog, _game_information_tabs_item, _game_information_tips_tab);
	}

	const int16_t stored_tip = get_game_preferences()->last_tip_index;
	// The tip list may be shorter than when the index was saved. A stored 9 with 5 tips becomes 4,
	// and a negative index or an empty list gives 0.
	g.tip_index = stored_tip >= 0 ? std::min<int16_t>(stored_tip, int16_t(std::max(g.tip_count - 1, 0))) : 0;

	g.hints = header ? header->second_string_list_index : NONE;
	g.hint_page = 0;
	g.hint_count = g.hints == NONE ? 0 : get_string_list_count(g.hints);
	// An empty list is treated as no list. From here on, `hints` other than NONE means
	// `hint_count` is above 0, which the Next button relies on when it divides by it.
	if (g.hint_count <= 0) g.hints = NONE;
	if (g.hints == NONE && has_item(dialog, _game_information_tabs_item))
		set_tab_enabled(dialog, _game_information_tabs_item, _game_information_hints_tab, false);

	fill_description(dialog);
	refresh(dialog);
	// The preference stores "hide" while the checkbox says "show", so the value is inverted here
	// and again when Done reads it.
	if (has_item(dialog, _game_information_show_item))
		set_checkbox_value(dialog, _game_information_show_item,
			!(get_game_preferences()->flags & _game_preference_hide_game_information_flag));
	// Done is both the default and the cancel item, so either way out reaches the branch that
	// saves the preferences.
	set_dialog_default_item(dialog, _game_information_done_item);
	set_dialog_cancel_item(dialog, _game_information_done_item);
	g.paused = pause;
	if (pause) set_game_paused(true);
}

// Harmless when nothing is open. It does not save the tip index or the checkbox; Done does that
// before it gets here.
void close_game_information(void)
{
	game_information_globals_data &g = game_information_globals;
	if (!g.dialog) return;
	if (g.paused) set_game_paused(false);
	dispose_dialog(g.dialog);
	g = {};
}

bool game_information_is_open(void)
{
	return game_information_globals.dialog != nullptr;
}

dialog_data *get_game_information_dialog(void)
{
	return game_information_globals.dialog;
}

// Reads 0 once the dialog is closed, because closing resets the record; the lasting copy is in the
// preferences.
int16_t get_game_information_tip_index(void)
{
	return game_information_globals.tip_index;
}

int16_t get_game_information_tip_count(void)
{
	return game_information_globals.tip_count;
}

int16_t get_game_information_hint_page(void)
{
	return game_information_globals.hint_page;
}

int16_t get_game_information_hint_count(void)
{
	return game_information_globals.hint_count;
}

void game_information_dialog_proc(dialog_data *dialog, int16_t item)
{
	game_information_globals_data &g = game_information_globals;
	switch (item)
	{
	case _game_information_done_item:
	{
		game_preferences *preferences = get_game_preferences();
		preferences->last_tip_index = g.tip_index;
		// Without a checkbox the current preference is kept, so Done does not change a setting the
		// player could not see.
		const bool show = has_item(dialog, _game_information_show_item)
			? get_checkbox_value(dialog, _game_information_show_item)
			: !(preferences->flags & _game_preference_hide_game_information_flag);
		if (show)
			preferences->flags &= ~uint32_t(_game_preference_hide_game_information_flag);
		else
			preferences->flags |= _game_preference_hide_game_information_flag;
		save_game_preferences();
		// The status bar's button follows the dialog; without a bar the
		// dialog closes itself.
		dialog_data *bar = get_status_bar_dialog();
		if (bar && get_button_state(bar, _status_bar_information_item))
			click_status_bar_info_button();
		else
			close_game_information();
		// Skips the refresh below, since the dialog may already have been disposed of.
		return;
	}
	case _game_information_next_item:
		// Next wraps around: with 5 tips, index 4 goes to (4 + 1) % 5 = 0. The tests before each
		// division keep a count of 0 out of it.
		if (active_tab(dialog) == _game_information_hints_tab && g.hints != NONE)
			g.hint_page = int16_t((g.hint_page + 1) % g.hint_count);
		else if (g.tip_count > 0)
			g.tip_index = int16_t((g.tip_index + 1) % g.tip_count);
		break;
	default: break;
	}
	// Reached for every item but Done, so an item with no case of its own, such as the tabs, still
	// gets the text of the tab now active.
	refresh(dialog);
}
