/*
 * Runs one report dialog at a time; its pointer in the shared globals tells whether a report is
 * open and is what closing disposes of. Opening builds the dialog, sets up its buttons, shows the
 * standings and pauses the game last, and closing undoes both the dialog and the pause. In
 * between, the dialog procedure turns a clicked item number into a page, and the page function
 * swaps the list and the graph. Apart from the done button, an item may be absent from the dialog,
 * so each is looked up before use.
 */
#include "engine/shell/carnage_report.h"

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/carnage_graph_control.h"
#include "bitmap_dialogs/carnage_header_control.h"
#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/game_clock.h"

namespace
{
enum : uint16_t
{
	CARNAGE_REPORT_CREATION_FLAGS = 0x18,
	STATISTICS_LIST_FLAGS = 0x20,
	// A click never turns a page button off: the page shown stays chosen.
	PAGE_BUTTON_LAYOUT = 2
};

struct carnage_report_globals_data
{
	dialog_data *dialog = nullptr;
} carnage_report_globals;

bool has_item(dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

// The page a button shows: statistics types 0 and 1, then graph kinds 0..4.
void button_page(int16_t item, int16_t *kind, bool *graph)
{
	*graph = item >= _carnage_report_first_graph_item;
	*kind = int16_t(item - (*graph ? _carnage_report_first_graph_item : _carnage_report_first_button_item));
}

// Writes the state of each button in the range, not just the chosen one, so the button of the page
// before is released.
void select_page_button(dialog_data *dialog, int16_t chosen)
{
	for (int16_t item = _carnage_report_first_button_item; item <= _carnage_report_last_button_item; ++item)
		if (has_item(dialog, item)) set_button_state(dialog, item, item == chosen ? 1 : 0);
}

// Uses the same validity tests as the page function, so a button is enabled just when its page can
// be shown: item 6 asks for statistics type 1, item 9 for graph kind 2.
void enable_page_buttons(dialog_data *dialog)
{
	for (int16_t item = _carnage_report_first_button_item; item <= _carnage_report_last_button_item; ++item)
	{
		if (!has_item(dialog, item)) continue;
		int16_t kind;
		bool graph;
		button_page(item, &kind, &graph);
		set_dialog_item_enabled(
			dialog, item, graph ? carnage_graph_type_is_valid(kind) : carnage_stats_type_is_valid(kind));
	}
}
} // namespace

void show_carnage_report_page(dialog_data *dialog, int16_t kind, bool graph)
{
	const bool has_list = has_item(dialog, _carnage_report_statistics_item);
	const bool has_graph = has_item(dialog, _carnage_report_graph_item);
	if (graph)
	{
		// Tested before any item is hidden, so a refused page leaves the one before it on screen.
		if (!carnage_graph_type_is_valid(kind) || !has_graph) return;
		if (has_list) set_dialog_item_visible(dialog, _carnage_report_statistics_item, false);
		set_dialog_item_visible(dialog, _carnage_report_graph_item, true);
		set_carnage_graph_type(dialog, _carnage_report_graph_item, kind);
	}
	else
	{
		if (!carnage_stats_type_is_valid(kind) || !has_list) return;
		set_dialog_item_visible(dialog, _carnage_report_statistics_item, true);
		if (has_graph) set_dialog_item_visible(dialog, _carnage_report_graph_item, false);
		set_carnage_stats_type(dialog, _carnage_report_statistics_item, kind);
	}
	// The header needs `graph` as well as `kind`, since kind 0 alone could be a table or a graph.
	if (has_item(dialog, _carnage_report_header_item))
		set_carnage_header_type(dialog, _carnage_report_header_item, kind, graph);
}

void show_carnage_report(void)
{
	carnage_report_globals_data &g = carnage_report_globals;
	// A second dialog would overwrite the pointer, and the first could no longer be closed.
	if (g.dialog) return;
	const game_data *game = get_game_data();
	// Option 0x80: the game counts as single-player; its report is the epilogue's.
	if (game->option_flags & _game_option_kept_at_end_flag) return;
	dialog_data *dialog = new_dialog(
		CARNAGE_REPORT_DIALOG, carnage_report_dialog_proc, nullptr, int16_t(NONE), CARNAGE_REPORT_CREATION_FLAGS);
	if (!dialog) return;
	if (!has_item(dialog, _carnage_report_done_item))
	{
		// A report that cannot be closed is refused; play goes on.
		dispose_dialog(dialog);
		report_error_here(_error_data_corrupted, "the carnage report has no done button");
		handle_error();
		return;
	}
	// From here the report counts as open; the early returns above leave the pointer null.
	g.dialog = dialog;
	set_dialog_default_item(dialog, _carnage_report_done_item);
	if (has_item(dialog, _carnage_report_statistics_item))
		set_list_flag(dialog, _carnage_report_statistics_item, STATISTICS_LIST_FLAGS, true);
	const int16_t background = load_dialog_collection(CARNAGE_REPORT_BACKGROUND);
	if (background != NONE) set_dialog_background(dialog, background, 0);
	const int16_t interface = load_dialog_collection(INTERFACE_COLLECTION_TAG);
	// Both collections are optional. One that did not load is NONE and its pictures are skipped,
	// so an error left by loading must not outlive this point.
	clear_error();
	for (int16_t item = _carnage_report_first_button_item; item <= _carnage_report_last_button_item; ++item)
	{
		if (!has_item(dialog, item)) continue;
		set_button_flags(dialog, item, PAGE_BUTTON_LAYOUT);
		if (interface != NONE) set_button_shape(dialog, item, interface, CARNAGE_REPORT_BUTTON_SEQUENCE);
	}
	enable_page_buttons(dialog);
	show_carnage_report_page(dialog, _carnage_stats_standings, false);
	select_page_button(dialog, _carnage_report_first_button_item);
	// Comes after the last early return, so a report that fails to open never leaves the game
	// paused.
	set_game_paused(true);
}

// The report must be open, or the assertion fires. Clearing the pointer is what lets the next show
// call through.
void close_carnage_report(void)
{
	carnage_report_globals_data &g = carnage_report_globals;
	vassert(g.dialog, "carnage_dialog");
	dispose_dialog(g.dialog);
	g.dialog = nullptr;
	set_game_paused(false);
}

bool carnage_report_is_open(void)
{
	return carnage_report_globals.dialog != nullptr;
}

dialog_data *get_carnage_report_dialog(void)
{
	return carnage_report_globals.dialog;
}

void carnage_report_dialog_proc(dialog_data *dialog, int16_t item)
{
	if (item == _carnage_report_done_item)
	{
		// Closing disposes of the dialog, so the procedure returns at once and does not touch
		// `dialog` again.
		close_carnage_report();
		return;
	}
	if (item < _carnage_report_first_button_item || item > _carnage_report_last_button_item) return;
	int16_t kind;
	bool graph;
	button_page(item, &kind, &graph);
	show_carnage_report_page(dialog, kind, graph);
	select_page_button(dialog, item);
}
