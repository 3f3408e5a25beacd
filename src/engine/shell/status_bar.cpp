/*
 * Runs the strip of controls along the top edge of the screen during a game: buttons for the map,
 * quitting and information, and a display that shows either the current selection or the kind of
 * game being played. One static record holds its state, and a null dialog pointer in that record
 * means the game runs without a bar. new_status_bar builds the dialog, update_status_bar then
 * refreshes it as the selection changes, and dispose_status_bar has to run before another can be
 * built. Button presses made from code are sent as clicks on the dialog's items, with
 * status_bar_item_filter deciding what may be pressed and status_bar_dialog_proc carrying it out.
 */
#include "engine/shell/status_bar.h"

#include <cstdio>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/monster_status_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "cseries/assertions.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/console.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/game_information.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/monster_placement_dialog.h"
#include "engine/shell/overhead_map.h"
#include "engine/shell/selection.h"
#include "engine/simulation/players/player_statistics.h"

namespace
{
enum
{
	STATUS_BAR_DIALOG_FLAGS = 0x8,
	// Sequences of the bar's collection.
	MAP_BUTTON_SEQUENCE = 0,
	QUIT_BUTTON_SEQUENCE = 3,
	INFORMATION_BUTTON_SEQUENCE = 4,
	SKETCH_BUTTON_SEQUENCE = 5,
	CLEAR_SKETCH_BUTTON_SEQUENCE = 6,
	BACKGROUND_SEQUENCE = 7,
	PICTURE_OVERLAY_SEQUENCE = 8,
	// Status colours: the game type, the names and the network line.
	GAME_TYPE_COLOR = 2,
	NAMES_COLOR = 1,
	NETWORK_COLOR = 3,
	UNIT_STATUS_COLOR = 0,
	GAME_TYPE_TEXT_FLAGS = 0x20,
	NAMES_TEXT_FLAGS = 0x70,
	BOLD_STYLE = 1,
	NO_SCORING_LINE_TYPE = 13
};

// The height, the map toggle and the start latch are reset by new_status_bar, but shown is left
// alone, so a hidden bar stays hidden in the next game.
struct status_bar_globals_data
{
	dialog_data *status_bar = nullptr;
	int16_t height = STATUS_BAR_DEFAULT_HEIGHT;
	bool shown = true;
	int16_t collection = int16_t(NONE);
	// Follows the map button, not the sketch button: true while the bar has the overhead map open.
	bool sketch_toggle = false;
	// Set on the first update of a game, whether or not that update opened the map, so the opening
	// is tried once per bar.
	bool map_opened_at_start = false;
} status_bar_globals;

bool network_game(void)
{
	return get_game_data()->type == _game_type_network;
}

// Reads entry n of the colour sequence in the bar's collection. The colour starts as opaque white,
// which remains the answer when no collection is loaded or it lacks that sequence.
void get_status_color(int16_t n, rgb_color *color)
{
	*color = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	const int16_t collection = status_bar_globals.collection;
	if (collection != NONE && collection_sequence_valid(collection, STATUS_BAR_COLOR_SEQUENCE))
		get_sequence_pixel_color(collection, STATUS_BAR_COLOR_SEQUENCE, n, color);
}

// The bar takes the screen's full width and top edge; only the bottom is computed. With a top of 0
// and a height of 50 it ends at 50. Callers make sure the dialog exists first.
void place_status_bar(void)
{
	rectangle2d bounds;
	get_screen_rectangle(&bounds);
	bounds.bottom = int16_t(bounds.top + status_bar_globals.height);
	set_dialog_bounds(status_bar_globals.status_bar, &bounds);
}

// Layouts may leave items out, so this helper and the two after it quietly skip a control the
// dialog does not have.
void set_up_button(dialog_data *dialog, int16_t item, int16_t sequence)
{
	if (get_dialog_control(dialog, item)) set_button_shape(dialog, item, status_bar_globals.collection, sequence);
}

void set_up_text(dialog_data *dialog, int16_t item, int16_t style, int16_t color_index, int32_t text_flags)
{
	if (!get_dialog_control(dialog, item)) return;
	rgb_color color;
	get_status_color(color_index, &color);
	set_static_text_style(dialog, item, int16_t(NONE), style, &color, text_flags);
}

void show_item(dialog_data *dialog, int16_t item, bool visible)
{
	if (get_dialog_control(dialog, item)) set_dialog_item_visible(dialog, item, visible);
}

// Needs a live bar and asserts otherwise. It clicks the item instead of doing its work directly,
// so the button and the thing it controls change together.
void hit_status_bar_item(int16_t item)
{
	vassert(status_bar_globals.status_bar, "status_bar.status_bar");
	click_dialog_item(status_bar_globals.status_bar, nullptr, item);
}

// The single selected unit's details in the unit status display.
void fill_unit_status(dialog_data *dialog)
{
	if (!get_dialog_control(dialog, _status_bar_unit_status_item)) return;
	char name[MONSTER_STATUS_TEXT_SIZE], description[MONSTER_STATUS_TEXT_SIZE];
	get_selected_monster_name(name, sizeof(name));
	get_selection_description(description, sizeof(description));
	set_monster_status_title(dialog, _status_bar_unit_status_item, name);
	set_monster_status_subtitle(dialog, _status_bar_unit_status_item, description);
	int16_t experience, battles, value;
	get_selected_monster_counters(&experience, &battles, &value);
	set_monster_status_marks(dialog, _status_bar_unit_status_item, battles, experience, value);
	int16_t count, collection, sequence, permutation;
	get_selected_monster_ammunition(&count, &collection, &sequence, &permutation);
	set_monster_status_first_picture(dialog, _status_bar_unit_status_item, count, collection, sequence, permutation);
	int16_t frame;
	get_selected_monster_carried_item(&collection, &sequence, &permutation, &frame);
	set_monster_status_frame(dialog, _status_bar_unit_status_item, frame);
	set_monster_status_second_picture(dialog, _status_bar_unit_status_item, collection, sequence, permutation, 0);
}

// Switches the bar between two faces. A valid picture for the selection shows the picture, names
// and unit status; without one these give way to the game type and, where it applies, the network
// line.
void show_selection(dialog_data *dialog)
{
	fill_unit_status(dialog);
	char names[MONSTER_STATUS_TEXT_SIZE];
	get_selection_names(names, sizeof(names));
	if (get_dialog_control(dialog, _status_bar_names_item)) set_static_text(dialog, _status_bar_names_item, names);
	int16_t collection, sequence;
	const rgb_color *colors;
	get_selection_picture(&collection, &sequence, &colors);
	// An empty selection yields NONE for both numbers, and these tests run before the collection
	// is asked about the sequence, so NONE is never looked up.
	const bool picture = collection != NONE && sequence != NONE && collection_sequence_valid(collection, sequence);
	if (get_dialog_control(dialog, _status_bar_picture_item))
	{
		set_button_shape(dialog, _status_bar_picture_item, picture ? collection : int16_t(NONE), sequence);
		set_button_color_changes(dialog, _status_bar_picture_item, picture ? colors : nullptr);
	}
	show_item(dialog, _status_bar_picture_item, picture);
	show_item(dialog, _status_bar_unit_status_item, picture);
	show_item(dialog, _status_bar_names_item, picture);
	show_item(dialog, _status_bar_game_type_item, !picture);
	// The network line needs all three: no picture, a network game, and a game type other than 13.
	show_item(dialog, _status_bar_network_item,
		!picture && network_game() && get_game_data()->net_game_type != NO_SCORING_LINE_TYPE);
}
} // namespace

// The same tag names both the dialog and its collection. A code outside the table falls back to
// the first layout: 2 gives isb1, while -1 gives isb6.
tag get_status_bar_id(int16_t resolution_code)
{
	static const tag ids[NUMBER_OF_STATUS_BAR_LAYOUTS] = {four_cc("isb6"), four_cc("isb8"), four_cc("isb1")};
	return ids[resolution_code >= 0 && resolution_code < NUMBER_OF_STATUS_BAR_LAYOUTS ? resolution_code : 0];
}

void new_status_bar(void)
{
	status_bar_globals_data &g = status_bar_globals;
	vassert(!g.status_bar, "!status_bar.status_bar");
	tag id = get_status_bar_id(active_screen.resolution_code);
	g.collection = load_collection(id);
	g.status_bar =
		new_dialog(id, status_bar_dialog_proc, status_bar_item_filter, int16_t(NONE), STATUS_BAR_DIALOG_FLAGS);
	// The quit button is the one item a layout must have; every other control is checked for
	// before use.
	if (!g.status_bar || g.collection == NONE || !get_dialog_control(g.status_bar, _status_bar_quit_item))
	{
		// A game without its bar plays on without it; Escape still offers the quit dialog.
		if (g.status_bar) dispose_dialog(g.status_bar);
		g.status_bar = nullptr;
		// The failed load has been dealt with by going on without a bar, so its error must not
		// linger for later code to find.
		clear_error();
		return;
	}
	dialog_data *dialog = g.status_bar;
	g.sketch_toggle = false;
	g.map_opened_at_start = false;
	redraw_dialog(dialog);
	set_up_button(dialog, _status_bar_quit_item, QUIT_BUTTON_SEQUENCE);
	set_up_button(dialog, _status_bar_map_item, MAP_BUTTON_SEQUENCE);
	set_up_button(dialog, _status_bar_clear_sketch_item, CLEAR_SKETCH_BUTTON_SEQUENCE);
	set_up_button(dialog, _status_bar_sketch_item, SKETCH_BUTTON_SEQUENCE);
	set_up_button(dialog, _status_bar_information_item, INFORMATION_BUTTON_SEQUENCE);
	set_dialog_cancel_item(dialog, _status_bar_quit_item);
	// Sketching on the map is offered in network games only.
	if (!network_game())
	{
		show_item(dialog, _status_bar_clear_sketch_item, false);
		show_item(dialog, _status_bar_sketch_item, false);
	}
	if (get_dialog_control(dialog, _status_bar_game_type_item))
		set_static_text(dialog, _status_bar_game_type_item, get_game_type_name());
	set_up_text(dialog, _status_bar_game_type_item, BOLD_STYLE, GAME_TYPE_COLOR, GAME_TYPE_TEXT_FLAGS);
	set_up_text(dialog, _status_bar_network_item, 0, NETWORK_COLOR, NAMES_TEXT_FLAGS);
	set_up_text(dialog, _status_bar_names_item, 0, NAMES_COLOR, NAMES_TEXT_FLAGS);
	if (get_dialog_control(dialog, _status_bar_map_item))
		set_button_state(dialog, _status_bar_map_item, g.sketch_toggle);
	if (get_dialog_control(dialog, _status_bar_picture_item))
		set_button_overlay_shape(dialog, _status_bar_picture_item, g.collection, PICTURE_OVERLAY_SEQUENCE);
	if (get_dialog_control(dialog, _status_bar_unit_status_item))
	{
		rgb_color color;
		get_status_color(UNIT_STATUS_COLOR, &color);
		set_monster_status_color(dialog, _status_bar_unit_status_item, &color);
	}
	set_dialog_background(dialog, g.collection, BACKGROUND_SEQUENCE);
	// A height set during an earlier game is dropped here, before the bounds are worked out from
	// it.
	g.height = STATUS_BAR_DEFAULT_HEIGHT;
	place_status_bar();
	set_dialog_visible(dialog, g.shown);
	// Nothing is selected yet: the game's type shows.
	show_selection(dialog);
}

// Harmless without a bar. Clearing the pointer is what lets the next new_status_bar pass its
// assertion and makes the other functions see that the bar is gone.
void dispose_status_bar(void)
{
	if (status_bar_globals.status_bar) dispose_dialog(status_bar_globals.status_bar);
	status_bar_globals.status_bar = nullptr;
}

// Any negative height restores the default, while 0 is taken literally. Without a bar the value is
// only stored, and building a bar overwrites it.
void set_status_bar_height(int16_t height)
{
	status_bar_globals_data &g = status_bar_globals;
	g.height = height < 0 ? int16_t(STATUS_BAR_DEFAULT_HEIGHT) : height;
	if (!g.status_bar) return;
	place_status_bar();
	redraw_dialog(g.status_bar);
}

void update_status_bar(void)
{
	status_bar_globals_data &g = status_bar_globals;
	if (!g.status_bar) return;
	// On the first update the map opens unless the map's own flag forbids it. This goes through
	// the button, so sketch_toggle and the button agree with the map from the start.
	if (!g.map_opened_at_start)
	{
		g.map_opened_at_start = true;
		if (!(get_mesh_header()->map_flags & _map_status_bar_flag)) set_overhead_map_button(_overhead_map_button_on);
	}
	if (selection_changed())
	{
		// A hidden bar skips the redraw but still gets its new contents, so it is up to date when
		// shown again.
		if (g.shown) redraw_dialog(g.status_bar);
		show_selection(g.status_bar);
	}
}

void show_status_bar(bool shown)
{
	status_bar_globals_data &g = status_bar_globals;
	// The placement dialog stands in the bar's place and puts it back as it
	// was when it closes.
	if (get_monster_placement_dialog_bounds(nullptr))
	{
		if (g.status_bar) redraw_dialog(g.status_bar);
		return;
	}
	// Remembered even when there is no bar; new_status_bar applies it to the next one.
	g.shown = shown;
	if (g.status_bar) set_dialog_visible(g.status_bar, shown);
	// The choice carries over to the next game.
	game_preferences *preferences = get_game_preferences();
	const uint32_t flags = shown ? preferences->flags | _game_preference_status_bar_flag
								 : preferences->flags & ~uint32_t(_game_preference_status_bar_flag);
	// The preferences are saved only when this bit really changes, so repeated calls with the same
	// choice write nothing.
	if (flags != preferences->flags)
	{
		preferences->flags = flags;
		save_game_preferences();
	}
	if (g.status_bar) redraw_dialog(g.status_bar);
}

// Returns true only for a bar that exists and is shown. A hidden bar still fills in the rectangle,
// a missing one leaves it untouched, and null may be passed to ask about visibility alone.
bool get_status_bar_rectangle(rectangle2d *rectangle)
{
	if (!status_bar_globals.status_bar) return false;
	if (rectangle)
	{
		get_screen_rectangle(rectangle);
		rectangle->bottom = int16_t(rectangle->top + status_bar_globals.height);
	}
	return status_bar_globals.shown;
}

int16_t get_status_bar_covered_height(void)
{
	rectangle2d bar;
	// The placement dialog is asked first because it stands where the bar does; the bar's own
	// rectangle counts only when that dialog is absent.
	if (get_monster_placement_dialog_bounds(&bar) || get_status_bar_rectangle(&bar))
		return int16_t(bar.bottom - bar.top);
	return 0;
}

dialog_data *get_status_bar_dialog(void)
{
	return status_bar_globals.status_bar;
}

void set_overhead_map_button(int16_t mode)
{
	status_bar_globals_data &g = status_bar_globals;
	vassert(g.status_bar, "status_bar.status_bar");
	// A click flips the map, so on and off must first compare with the present state. Asking for
	// on while sketch_toggle is already true does nothing; a click there would close the map.
	if (mode == _overhead_map_button_toggle || (mode == _overhead_map_button_on && !g.sketch_toggle) ||
		(mode == _overhead_map_button_off && g.sketch_toggle))
		hit_status_bar_item(_status_bar_map_item);
}

void click_status_bar_quit_button(void)
{
	hit_status_bar_item(_status_bar_quit_item);
}

void click_status_bar_info_button(void)
{
	hit_status_bar_item(_status_bar_information_item);
}

// Keeps the two displays from being opened over each other: quit is refused while the information
// is open, and information while the quit dialog is open or the console is taking typed text.
bool status_bar_item_filter(dialog_data *, int16_t item)
{
	switch (item)
	{
	case _status_bar_quit_item: return !game_information_is_open();
	case _status_bar_information_item: return !quit_dialog_is_open() && !console_is_taking_text();
	default: return true;
	}
}

// Quit, information and sketch act on the state their button already holds, while the map item
// flips its own flag and then sets the button to match.
void status_bar_dialog_proc(dialog_data *dialog, int16_t item)
{
	status_bar_globals_data &g = status_bar_globals;
	switch (item)
	{
	case _status_bar_quit_item:
		if (get_button_state(dialog, item))
			show_quit_dialog();
		else
			close_quit_dialog();
		break;
	case _status_bar_information_item:
		if (get_button_state(dialog, item))
		{
			// A single-player game stands still while the player reads.
			show_game_information(get_game_data()->type == _game_type_local_synchronized);
			// Refused (the map wants no interruption): the button stays off.
			if (!game_information_is_open()) set_button_state(dialog, item, 0);
		}
		else
			close_game_information();
		break;
	case _status_bar_unit_status_item: enter_rename_mode(); break;
	case _status_bar_picture_item: center_observer_on_selection(); break;
	case _status_bar_map_item:
		g.sketch_toggle = !g.sketch_toggle;
		set_button_state(dialog, item, g.sketch_toggle);
		// Sketching needs an open map, so closing the map also turns the sketch button off.
		if (!g.sketch_toggle && get_dialog_control(dialog, _status_bar_sketch_item))
			set_button_state(dialog, _status_bar_sketch_item, 0);
		set_overhead_map_open(g.sketch_toggle);
		break;
	case _status_bar_clear_sketch_item: clear_overhead_map_sketch(true); break;
	case _status_bar_sketch_item:
		set_overhead_map_sketch_mode(get_button_state(dialog, item) != 0);
		// Pressing the sketch button in either direction leaves the map open. If it was closed,
		// this clicks the map item, which flips sketch_toggle to true and so leaves the sketch
		// button as it is.
		set_overhead_map_button(_overhead_map_button_on);
		break;
	default: break;
	}
}
