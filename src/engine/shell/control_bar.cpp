/*
 * Builds the row of command buttons from a table chosen by screen resolution, keeps two of the
 * buttons current during play, and turns clicks into commands. One shared state holds the dialog,
 * its pictures, the chosen table and the values last shown. Creating the bar fills that state, and
 * each update compares the game with it and touches a button only on a change. A bar must be
 * disposed of before another is made. A null dialog means there is no bar, which updating,
 * showing, measuring and disposing all allow for.
 */
#include "engine/shell/control_bar.h"

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "cseries/assertions.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/console.h"
#include "engine/interface/keyboard.h"
#include "engine/services/simulation_services.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/selection.h"
#include "engine/simulation/players/players.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	SHIFT_KEY = 57,
	CONTROL_BAR_DIALOG_FLAGS = 0x8,
	CONTROL_BAR_BACKGROUND_SEQUENCE = 0,
	// 'incb': the chat button's label, to all and (Shift held) to the team.
	_chat_label_all = 0,
	_chat_label_team = 1,
	_team_cannot_ally_flag = 0x1,
	_game_option_no_alliances_flag = 0x80
};

// The layouts at 640 x 480, 800 x 600 and 1024 x 768: item n is row n - 1.
const control_bar_row small_rows[] = {
	{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 3}, {9, 4}, {10, 5}, {13, 6}, {14, 7}, {15, 8}};
// Adds what the small layout leaves out: the alliance button and kinds 8, 11 and 12, which are
// formations 2, 5 and 6 counted from 0.
const control_bar_row medium_rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {16, 1}, {6, 2}, {7, 3}, {8, 4},
	{9, 5}, {10, 6}, {11, 7}, {12, 8}, {13, 9}, {14, 10}, {15, 11}};
// The three placeholders are hidden but still use up items 2 to 4, so the stop button is item 5
// here and item 2 in the other layouts. The tables must keep the order of the dialog's items.
const control_bar_row large_rows[] = {{0, 1}, {17, 1}, {17, 1}, {17, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
	{16, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {10, 6}, {11, 7}, {12, 8}, {13, 9}, {14, 10}, {15, 11}};

struct control_bar_globals_data
{
	dialog_data *dialog = nullptr;
	bool shown = true;
	int16_t collection = int16_t(NONE);
	const control_bar_row *rows = nullptr;
	int16_t row_count = 0;
	int16_t texts = int16_t(NONE);
	// This and the next field hold what the buttons last showed; NONE means nothing recorded yet.
	int16_t last_shift = int16_t(NONE);
	int16_t last_alliance = int16_t(NONE);
} control_bar_globals;

// A code outside 0..2 falls back to layout 0, so the result can index the id table directly: 3 and
// -1 both give 0.
int16_t layout_index(int16_t resolution_code)
{
	return resolution_code >= 0 && resolution_code < NUMBER_OF_CONTROL_BAR_LAYOUTS ? resolution_code : 0;
}

// A game without the texts keeps the labels the resource gave.
int16_t load_control_bar_texts(void)
{
	// The list is looked up before it is loaded, and a failed load has its error cleared. Either
	// way the result is NONE, and the chat button is then never relabelled.
	if (tag_file_find(four_cc("stli"), CONTROL_BAR_TEXTS) == NONE) return int16_t(NONE);
	int32_t list = load_string_list(CONTROL_BAR_TEXTS);
	if (list == NONE) clear_error();
	return int16_t(list);
}

const team_data *local_team(void)
{
	int16_t team = get_local_team_index();
	return team == NONE ? nullptr : get_team_data(team);
}

// Answers with the item number, one more than the row index. The alliance button is item 7 in the
// medium layout and item 10 in the large one; the small one has none and gives NONE.
int16_t find_row_of_kind(int16_t kind)
{
	for (int16_t i = 0; i < control_bar_globals.row_count; ++i)
		if (control_bar_globals.rows[i].kind == kind) return int16_t(i + 1);
	return int16_t(NONE);
}

// Accepts NONE for the item, so the result of find_row_of_kind can be passed in untested. It
// writes to the shared dialog, which must be set before rows are set up.
void label_chat_button(int16_t item, int16_t text)
{
	if (control_bar_globals.texts == NONE || item == NONE) return;
	set_button_text(control_bar_globals.dialog, item, get_string_from_list(control_bar_globals.texts, text));
}

void set_up_row(dialog_data *dialog, int16_t item, const control_bar_row &row)
{
	static const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	if (!get_dialog_control(dialog, item)) return;
	set_button_shape(dialog, item, control_bar_globals.collection, row.sequence);
	set_button_label_color(dialog, item, &white);
	switch (row.kind)
	{
	case _control_bar_alliance:
	{
		bool available = control_bar_alliances_available();
		set_dialog_item_enabled(dialog, item, available);
		// Recorded so that the next update acts only if the answer has changed since.
		control_bar_globals.last_alliance = available;
		break;
	}
	case _control_bar_placeholder: set_dialog_item_visible(dialog, item, false); break;
	case _control_bar_chat:
	{
		const team_data *team = local_team();
		set_dialog_item_enabled(dialog, item, get_game_data()->type == _game_type_network && team);
		// With no team, or a team of one, the update step leaves this label alone, so it is set
		// once here.
		if (!team || team->member_count == 1) label_chat_button(item, _chat_label_team);
		break;
	}
	default: break;
	}
}
} // namespace

tag get_control_bar_id(int16_t resolution_code)
{
	static const tag ids[NUMBER_OF_CONTROL_BAR_LAYOUTS] = {four_cc("icb6"), four_cc("icb8"), four_cc("icb1")};
	return ids[layout_index(resolution_code)];
}

// The tables are static, so the caller may keep the pointer, as new_control_bar does for later
// clicks and searches.
const control_bar_row *get_control_bar_rows(int16_t resolution_code, int16_t *count)
{
	switch (layout_index(resolution_code))
	{
	case 1: *count = int16_t(number_of_elements(medium_rows)); return medium_rows;
	case 2: *count = int16_t(number_of_elements(large_rows)); return large_rows;
	default: *count = int16_t(number_of_elements(small_rows)); return small_rows;
	}
}

bool control_bar_alliances_available(void)
{
	const game_data *data = get_game_data();
	if (data->type != _game_type_network || (data->option_flags & _game_option_no_alliances_flag)) return false;
	int16_t local = get_local_team_index();
	const team_data *team = local_team();
	if (!team || (team->flags & _team_cannot_ally_flag)) return false;
	int16_t others = 0;
	// Teams without members do not count. Against a single opposing team `others` is 1 and
	// alliances stay unavailable.
	for (int16_t t = 0; t < get_team_count(); ++t)
		if (t != local && get_team_data(t)->member_count > 0) ++others;
	return others >= 2;
}

void new_control_bar(bool shown)
{
	control_bar_globals_data &g = control_bar_globals;
	vassert(!g.dialog, "!control_bar.dialog");
	g.texts = load_control_bar_texts();
	tag id = get_control_bar_id(active_screen.resolution_code);
	g.rows = get_control_bar_rows(active_screen.resolution_code, &g.row_count);
	g.collection = load_collection(id);
	g.dialog = new_dialog(id, control_bar_dialog_proc, nullptr, int16_t(NONE), CONTROL_BAR_DIALOG_FLAGS);
	// The bar needs both its dialog and its pictures. If only the dialog was made it is disposed
	// of, so the null pointer stands for either failure.
	if (!g.dialog || g.collection == NONE)
	{
		// A game without its bar plays on without it.
		if (g.dialog) dispose_dialog(g.dialog);
		g.dialog = nullptr;
		clear_error();
		return;
	}
	g.shown = shown;
	// Must come before the rows are set up: set_up_row records the alliance state, and a later
	// reset would lose it.
	g.last_shift = g.last_alliance = int16_t(NONE);
	for (int16_t i = 0; i < g.row_count; ++i) set_up_row(g.dialog, int16_t(i + 1), g.rows[i]);
	set_dialog_background(g.dialog, g.collection, CONTROL_BAR_BACKGROUND_SEQUENCE);
	// Along the bottom of whatever screen the game has.
	rectangle2d bounds, screen;
	get_dialog_bounds(g.dialog, &bounds);
	get_screen_rectangle(&screen);
	// Only the vertical edges are replaced; left and right stay as the dialog had them. A screen
	// bottom of 480 gives a bar from 448 to 480.
	bounds.bottom = screen.bottom;
	bounds.top = int16_t(screen.bottom - CONTROL_BAR_HEIGHT);
	set_dialog_bounds(g.dialog, &bounds);
	set_dialog_visible(g.dialog, shown);
	redraw_dialog(g.dialog);
}

// May be called without a bar. Clearing the pointer lets the next new_control_bar pass its
// assertion.
void dispose_control_bar(void)
{
	if (control_bar_globals.dialog) dispose_dialog(control_bar_globals.dialog);
	control_bar_globals.dialog = nullptr;
}

void update_control_bar(void)
{
	control_bar_globals_data &g = control_bar_globals;
	if (!g.dialog || !g.shown) return;
	const team_data *team = local_team();
	// Shift switches the label only when the local team has someone else to talk to. While the
	// console takes text the key belongs to typing, so the label holds still.
	if (get_game_data()->type == _game_type_network && team && team->member_count >= 2 && !console_is_taking_text())
	{
		int16_t shift = key_is_down(SHIFT_KEY);
		if (shift != g.last_shift)
		{
			g.last_shift = shift;
			label_chat_button(find_row_of_kind(_control_bar_chat), shift ? _chat_label_team : _chat_label_all);
		}
	}
	// Asked again on each update, because the answer depends on the member counts of the other
	// teams.
	int16_t available = control_bar_alliances_available();
	if (available != g.last_alliance)
	{
		// Recorded even when the layout has no alliance button, so the search below is not
		// repeated until the next change.
		g.last_alliance = available;
		int16_t item = find_row_of_kind(_control_bar_alliance);
		if (item != NONE) set_dialog_item_enabled(g.dialog, item, available);
	}
}

void show_control_bar(bool shown)
{
	control_bar_globals_data &g = control_bar_globals;
	if (get_game_data()->type == _game_type_playback || get_local_team_index() == NONE || shown == g.shown) return;
	g.shown = shown;
	// Without a dialog the choice is still remembered and saved below.
	if (g.dialog) set_dialog_visible(g.dialog, shown);
	// The choice carries over to the next game.
	game_preferences *preferences = get_game_preferences();
	const uint32_t flags = shown ? preferences->flags | _game_preference_control_bar_flag
								 : preferences->flags & ~uint32_t(_game_preference_control_bar_flag);
	// Saves only when the stored bit really changes; the bar may have been created in a state that
	// differs from the preference.
	if (flags != preferences->flags)
	{
		preferences->flags = flags;
		save_game_preferences();
	}
}

bool get_control_bar_rectangle(rectangle2d *rectangle)
{
	if (!control_bar_globals.dialog) return false;
	if (rectangle)
	{
		get_screen_rectangle(rectangle);
		rectangle->bottom = int16_t(rectangle->top + CONTROL_BAR_HEIGHT);
	}
	return control_bar_globals.shown;
}

// Passing null asks only whether the bar exists and is shown.
int16_t get_control_bar_covered_height(void)
{
	return get_control_bar_rectangle(nullptr) ? int16_t(CONTROL_BAR_HEIGHT) : int16_t(0);
}

dialog_data *get_control_bar_dialog(void)
{
	return control_bar_globals.dialog;
}

void control_bar_dialog_proc(dialog_data *, int16_t item)
{
	const control_bar_globals_data &g = control_bar_globals;
	// Checked against the current row count, since the item number indexes the table: row n - 1
	// for item n.
	if (item < 1 || item > g.row_count) return;
	int16_t kind = g.rows[item - 1].kind;
	switch (kind)
	{
	case _control_bar_chat: enter_chat_mode(); break;
	case _control_bar_stop: selection_stop_button(); break;
	case _control_bar_stand_ground: selection_stand_ground_button(); break;
	case _control_bar_scatter: selection_scatter_button(); break;
	case _control_bar_second_scatter: selection_second_scatter_button(); break;
	case _control_bar_special_ability: selection_special_ability_button(); break;
	case _control_bar_alliance: selection_alliance_button(); break;
	default:
		// The ten formation kinds, 6 to 15, become formations 0 to 9. In the small layout item 9
		// is row 8, kind 9, so formation 3. A placeholder, kind 17, falls outside the range and
		// does nothing.
		if (kind >= _control_bar_first_formation && kind < _control_bar_first_formation + 10)
			set_selection_formation(int16_t(kind - _control_bar_first_formation));
		break;
	}
}
