/*
 * Lets the captain trade units for others within a budget of points during a game's placement
 * phase. update_monster_placement_dialog drives it by opening the dialog once placement has begun
 * and closing it when the phase ends. The offered entries are copied into one shared record and
 * stay unchanged while the dialog is up; the player's counts live in the arrow controls. Each
 * change on a row recomputes the points left and the limits of the rows, and only the accepting
 * item sends the counts as a command.
 */
#include "engine/shell/monster_placement_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/double_arrow_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "cseries/assertions.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/services/simulation_services.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/status_bar.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/unit_definitions.h"

namespace
{
enum
{
	MONSTER_PLACEMENT_DIALOG_FLAGS = 0x18,
	NUMBER_OF_MONSTER_PLACEMENT_LAYOUTS = 3,
	FIRST_LABEL_ITEM = 4,
	LAST_LABEL_ITEM = 11,
	LABEL_STYLE = 1,
	// Text flags: left-aligned labels, centred ones, and right-aligned numbers.
	LEFT_TEXT_FLAGS = 32,
	CENTERED_TEXT_FLAGS = 36,
	NUMBER_TEXT_FLAGS = 4,
	// Any kind's name in the plural.
	PLURAL_COUNT = 2
};

// State of the one dialog there can be. A null dialog means it is closed, and the other fields
// except asked matter only while it is open.
struct monster_placement_dialog_globals_data
{
	dialog_data *dialog = nullptr;
	// Counts the offered entries, including those that cannot be traded and have no visible row.
	int16_t entry_count = 0;
	monster_placement_entry entries[MAXIMUM_MONSTER_PLACEMENT_ENTRIES] = {};
	// What the tradable units cost at opening. This is the whole budget: points come only from
	// giving units up.
	int32_t base_points = 0;
	bool status_bar_was_shown = true;
	// NONE when the strings could not be loaded; the points are then shown as a bare number.
	int32_t points_strings = NONE; // 'inut'
	bool asked = false; // this game's captain has seen the dialog
} monster_placement_dialog_globals;

bool tradable(const monster_placement_entry &entry)
{
	return entry.flags & _monster_placement_entry_is_tradable_flag;
}

int16_t count_item(int16_t row)
{
	return monster_placement_row_item(row, _monster_placement_count_item);
}

// The two arrays run in parallel, indexed by the resolution code. A code out of range falls back
// to the first layout.
void layout_of_interface(tag *resource, tag *collection)
{
	static const tag resources[NUMBER_OF_MONSTER_PLACEMENT_LAYOUTS] = {
		four_cc("untr"), four_cc("unt8"), four_cc("unt1")};
	static const tag collections[NUMBER_OF_MONSTER_PLACEMENT_LAYOUTS] = {
		four_cc("inut"), four_cc("inuu"), four_cc("inuv")};
	int16_t size = active_screen.resolution_code;
	if (size < 0 || size >= NUMBER_OF_MONSTER_PLACEMENT_LAYOUTS) size = 0;
	*resource = resources[size];
	*collection = collections[size];
}

// Needs a game with unit trading on, still in its placement phase and not a playback, and a local
// player who is captain of a team.
bool can_offer_trades(void)
{
	const game_data *game = get_game_data();
	if (!game || !(game->option_flags & _game_option_unit_trading_flag)) return false;
	if (game->game_phase != _game_phase_placement) return false;
	// A replay's captain traded (or not) when it was recorded: the recording
	// brings that trade, and one sent now would not be the recorded game's.
	if (game->type == _game_type_playback) return false;
	return get_local_team_index() != NONE && local_player_is_captain();
}

// The text of string 0 of 'inut' with the points in place of its "%d". The
// text comes from the game's data: any other '%' is shown as it stands.
std::string format_points(int32_t points)
{
	monster_placement_dialog_globals_data &g = monster_placement_dialog_globals;
	const char *format = g.points_strings != NONE && get_string_list_count(g.points_strings) > 0
		? get_string_from_list(g.points_strings, 0)
		: nullptr;
	std::string number = std::to_string(points);
	if (!format) return number;
	std::string text;
	bool placed = false;
	for (const char *c = format; *c; ++c)
	{
		// Only the first "%d" is replaced: "%d of %d" with 5 gives "5 of %d". Looking at c[1]
		// stays within the text, since c[0] is not the terminator.
		if (!placed && c[0] == '%' && c[1] == 'd')
		{
			text += number;
			placed = true;
			// Skips the 'd'; the loop's own step has already to pass the '%'.
			++c;
		}
		else
			text += *c;
	}
	return text;
}

void set_text(dialog_data *dialog, int16_t item, const char *text, int32_t text_flags)
{
	// A layout may lack an item; the text is then left out.
	if (!get_dialog_control(dialog, item)) return;
	set_static_text_style(dialog, item, int16_t(NONE), 0, nullptr, text_flags);
	set_static_text(dialog, item, text);
}

void show_row(dialog_data *dialog, int16_t row, bool shown)
{
	for (int16_t control = 0; control < MONSTER_PLACEMENT_ITEMS_PER_ROW; ++control)
	{
		int16_t item = monster_placement_row_item(row, control);
		if (get_dialog_control(dialog, item)) set_dialog_item_visible(dialog, item, shown);
	}
}

void fill_row(dialog_data *dialog, int16_t row, const monster_placement_entry &entry)
{
	const unit_definition *unit = get_unit_definition(entry.unit_definition_index);
	set_text(dialog, monster_placement_row_item(row, _monster_placement_name_item),
		get_monster_type_name(unit->monster_definition_index, PLURAL_COUNT), LEFT_TEXT_FLAGS);
	char text[32];
	std::snprintf(text, sizeof(text), "%d", int(entry.cost));
	set_text(dialog, monster_placement_row_item(row, _monster_placement_cost_item), text, NUMBER_TEXT_FLAGS);
	// A row with a minimum of 2 and a maximum of 8 reads "2/8".
	std::snprintf(text, sizeof(text), "%d/%d", int(entry.minimum), int(entry.maximum));
	set_text(dialog, monster_placement_row_item(row, _monster_placement_range_item), text, NUMBER_TEXT_FLAGS);
}

// The count the player has set, held within the entry's range. An entry without an arrow control
// keeps the count it was offered with, so a value exists for each entry sent.
int16_t row_value(dialog_data *dialog, int16_t row)
{
	const monster_placement_entry &entry = monster_placement_dialog_globals.entries[row];
	if (!get_dialog_control(dialog, count_item(row))) return entry.count;
	return int16_t(std::clamp<int32_t>(get_double_arrow_value(dialog, count_item(row)), entry.minimum, entry.maximum));
}

// Each count may rise only as far as the points left over allow.
void recompute_monster_placement_dialog(dialog_data *dialog)
{
	monster_placement_dialog_globals_data &g = monster_placement_dialog_globals;
	int16_t values[NUMBER_OF_MONSTER_PLACEMENT_DIALOG_ENTRIES];
	// Summed in 64 bits and clamped afterwards, so large counts and costs cannot overflow.
	int64_t spent = 0;
	for (int16_t row = 0; row < g.entry_count; ++row)
	{
		values[row] = row_value(dialog, row);
		if (tradable(g.entries[row])) spent += int64_t(values[row]) * g.entries[row].cost;
	}
	// With 3 units at 4 points and 2 at 5 the budget is 22. Lowering the second count to 1 makes
	// 17 spent and 5 remaining.
	int32_t remaining = int32_t(std::clamp<int64_t>(g.base_points - spent, INT32_MIN, INT32_MAX));
	// A second pass is needed because the points left depend on the counts of all rows. The
	// maximum is never set below the row's present count, so recomputing does not push a count
	// down.
	for (int16_t row = 0; row < g.entry_count; ++row)
		if (get_dialog_control(dialog, count_item(row)))
			set_double_arrow_values(dialog, count_item(row), -1,
				std::max(monster_placement_row_maximum(&g.entries[row], values[row], remaining), values[row]), -1);
	set_text(dialog, _monster_placement_points_item, format_points(remaining).c_str(), -1);
}

// Puts the arrows back to the counts of the entries, which the player's changes do not touch. It
// thus serves both to fill a new dialog and to undo the changes made in an open one.
void refresh_monster_placement_dialog(dialog_data *dialog)
{
	monster_placement_dialog_globals_data &g = monster_placement_dialog_globals;
	for (int16_t row = 0; row < g.entry_count; ++row)
		if (get_dialog_control(dialog, count_item(row)))
			set_double_arrow_values(
				dialog, count_item(row), g.entries[row].minimum, g.entries[row].maximum, g.entries[row].count);
	recompute_monster_placement_dialog(dialog);
}

// Sends one value per offered entry, in the order of the entries, including those that were not
// tradable. The counts are read from the controls, so the dialog must still exist.
void send_monster_placement(dialog_data *dialog)
{
	monster_placement_dialog_globals_data &g = monster_placement_dialog_globals;
	int16_t values[NUMBER_OF_MONSTER_PLACEMENT_DIALOG_ENTRIES];
	for (int16_t row = 0; row < g.entry_count; ++row) values[row] = row_value(dialog, row);
	issue_unit_adjustment_command(0, g.entry_count, values);
}

void style_labels(dialog_data *dialog)
{
	if (get_dialog_control(dialog, _monster_placement_points_item))
		set_static_text_style(dialog, _monster_placement_points_item, int16_t(NONE), 0, nullptr, CENTERED_TEXT_FLAGS);
	for (int16_t item = FIRST_LABEL_ITEM; item <= LAST_LABEL_ITEM; ++item)
	{
		if (!get_dialog_control(dialog, item)) continue;
		// The first and last label of each half of the header sit at its edges.
		const int16_t place = int16_t((item - FIRST_LABEL_ITEM) % 4);
		// Items 4 to 11 give places 0 to 3 twice, so items 4, 7, 8 and 11 are the edges and the
		// others are centred.
		const bool edge = place == 0 || place == 3;
		set_static_text_style(
			dialog, item, int16_t(NONE), LABEL_STYLE, nullptr, edge ? LEFT_TEXT_FLAGS : CENTERED_TEXT_FLAGS);
	}
}

// Puts the dialog at the top of the screen, where the status bar stood, and
// makes the bar's band as high as the dialog.
void place_monster_placement_dialog(dialog_data *dialog)
{
	rectangle2d screen, bounds;
	get_screen_rectangle(&screen);
	get_dialog_bounds(dialog, &bounds);
	// The size is taken before bounds is overwritten with the new place. A dialog 100 high then
	// spans from the screen's top to 100 below it, and the bar's band becomes 100 high.
	const int16_t width = int16_t(bounds.right - bounds.left), height = int16_t(bounds.bottom - bounds.top);
	bounds = {screen.top, screen.left, int16_t(screen.top + height), int16_t(screen.left + width)};
	set_dialog_bounds(dialog, &bounds);
	set_status_bar_height(height);
}
} // namespace

// Numbers the items row by row without gaps, so the first control of a row follows the last one of
// the row before. The dialog's items must be numbered the same way.
int16_t monster_placement_row_item(int16_t row, int16_t control)
{
	return int16_t(FIRST_MONSTER_PLACEMENT_ROW_ITEM + MONSTER_PLACEMENT_ITEMS_PER_ROW * row + control);
}

// Does nothing when the dialog is already open or trading is not possible. A failure to load the
// strings or the background is cleared and the dialog still opens; only a missing dialog gives up.
void open_monster_placement_dialog(void)
{
	monster_placement_dialog_globals_data &g = monster_placement_dialog_globals;
	if (g.dialog || !can_offer_trades()) return;
	int16_t offered = 0;
	build_monster_placement_entries(get_local_team_index(), g.entries, &offered);
	// The offered entries come tradable first: they are the rows. A team with
	// nothing to trade is not asked.
	int16_t rows = 0;
	while (rows < offered && tradable(g.entries[rows])) ++rows;
	if (!rows) return;

	tag resource, collection_tag;
	layout_of_interface(&resource, &collection_tag);
	// Remembers the preference, so that closing the dialog, or failing to open it, brings the bar
	// back only for players who have it on.
	g.status_bar_was_shown = get_game_preferences()->flags & _game_preference_status_bar_flag;
	show_status_bar(false);
	g.dialog = new_dialog(resource, monster_placement_dialog_proc, nullptr, 0, MONSTER_PLACEMENT_DIALOG_FLAGS);
	if (!g.dialog)
	{
		// The game plays on without the dialog; the team keeps its units.
		clear_error();
		show_status_bar(g.status_bar_was_shown);
		return;
	}
	// All offered entries are counted, not just the rows, because the command sent later carries a
	// value for each of them.
	g.entry_count = offered;
	g.points_strings = load_string_list(four_cc("inut"));
	if (g.points_strings == NONE) clear_error();
	dialog_data *dialog = g.dialog;
	place_monster_placement_dialog(dialog);
	int16_t collection = load_collection(collection_tag);
	if (collection != NONE)
		set_dialog_background(dialog, collection, 0);
	else
		clear_error();
	style_labels(dialog);

	g.base_points = 0;
	// Goes over every row the dialog has room for, so that the unused ones are hidden.
	for (int16_t row = 0; row < NUMBER_OF_MONSTER_PLACEMENT_DIALOG_ENTRIES; ++row)
	{
		const bool shown = row < rows;
		show_row(dialog, row, shown);
		if (!shown) continue;
		fill_row(dialog, row, g.entries[row]);
		// Adds up what the shown units cost now. The points left therefore start at 0 when the
		// counts lie within their ranges, and grow only as units are given up.
		g.base_points += int32_t(g.entries[row].count) * g.entries[row].cost;
	}
	// Must come after the budget is summed, since it works out the points left from it.
	refresh_monster_placement_dialog(dialog);
	redraw_dialog(dialog);
	log_message(SOURCE_MODULE, __LINE__, "the unit placement dialog opens for team #%d (%d kinds to trade)",
		int(get_local_team_index()), int(rows));
}

// The shared record is cleared before the dialog is disposed of, so a query made meanwhile finds
// no dialog. Closing twice does no harm.
void close_monster_placement_dialog(void)
{
	monster_placement_dialog_globals_data &g = monster_placement_dialog_globals;
	if (!g.dialog) return;
	dialog_data *dialog = g.dialog;
	g.dialog = nullptr;
	g.entry_count = 0;
	// Replaces the band's height that was set from the dialog when it opened.
	set_status_bar_height(-1);
	dispose_dialog(dialog);
	show_status_bar(g.status_bar_was_shown);
}

// Allows the dialog to be opened again by the next update in a placement phase. It does not close
// one that is open.
void reset_monster_placement_dialog(void)
{
	monster_placement_dialog_globals.asked = false;
}

// Meant to be called repeatedly: each call compares the game's phase with the dialog's state and
// opens or closes it as needed.
void update_monster_placement_dialog(void)
{
	monster_placement_dialog_globals_data &g = monster_placement_dialog_globals;
	const game_data *game = get_game_data();
	const bool placing = game && game->game_phase == _game_phase_placement;
	if (g.dialog)
	{
		// A trade sent after the placement time would be refused.
		if (!placing) close_monster_placement_dialog();
		return;
	}
	if (g.asked || !placing) return;
	open_monster_placement_dialog();
	// Set only when the dialog really opened. A call that could not open it, for instance because
	// the local player is not captain, leaves the next call free to try again.
	g.asked = g.dialog != nullptr;
}

// The bounds pointer may be null when the caller only wants to know whether the dialog is open.
bool get_monster_placement_dialog_bounds(rectangle2d *bounds)
{
	dialog_data *dialog = monster_placement_dialog_globals.dialog;
	if (!dialog) return false;
	if (bounds) get_dialog_bounds(dialog, bounds);
	return true;
}

dialog_data *get_monster_placement_dialog(void)
{
	return monster_placement_dialog_globals.dialog;
}

void monster_placement_dialog_proc(dialog_data *dialog, int16_t item)
{
	const int16_t last_row_item =
		monster_placement_row_item(NUMBER_OF_MONSTER_PLACEMENT_DIALOG_ENTRIES - 1, MONSTER_PLACEMENT_ITEMS_PER_ROW - 1);
	switch (item)
	{
	case 1:
		// Sending comes first: closing sets the entry count to 0 and disposes of the controls the
		// counts are read from.
		send_monster_placement(dialog);
		close_monster_placement_dialog();
		break;
	// Leaves without sending, so no trade is made.
	case 2: close_monster_placement_dialog(); break;
	case 3: refresh_monster_placement_dialog(dialog); break;
	default:
		// A hit anywhere in the rows recomputes the whole dialog, since a change in one row moves
		// the limits of the others. Other items, NONE among them, are ignored.
		if (item >= FIRST_MONSTER_PLACEMENT_ROW_ITEM && item <= last_row_item)
			recompute_monster_placement_dialog(dialog);
		break;
	}
}
