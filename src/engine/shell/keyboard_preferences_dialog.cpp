/*
 * Edits working copies of the input sets in a modal dialog, and draws the current set's keys over
 * the game view. run_keyboard_preferences_dialog allocates the copies, builds a name and a key
 * control per binding, then loops over dialog hits. show_input_set_in_dialog copies a set into the
 * controls and read_input_set_from_dialog copies it back, as the first step of the conflict check
 * that enables or disables OK. The copies, the row table and the edited set's index live in
 * keyboard_dialog, so the code serves one dialog at a time. An accepted OK saves the copies; a
 * cancel discards them.
 */
#include "engine/shell/keyboard_preferences_dialog.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/keybinding_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/assertions.h"
#include "cseries/checked_formatting.h"
#include "cseries/memory.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "engine/interface/keyboard.h"
#include "engine/interface/keyboard_configurations.h"
#include "render/render_rasterize.h"

namespace
{
enum
{
	KEYBOARD_DIALOG_CREATION_FLAGS = 56,
	ROW_HEIGHT = 19,
	ROW_TEXT_HEIGHT = 17,
	KEY_FIELD_WIDTH = 115,
	NAME_GAP = 5,
	KEY_FIELD_GAP = 3,
	NAME_TEXT_FLAGS = _text_right_justified_flag | _text_shadow_flag, // 36
	LIST_FLAG_SINGLE_SELECTION = 0x8,
	LIST_FLAG_MULTIPLE_SELECTION = 0x20,
	CONFLICT_TEXT_SIZE = 256,
	OVERLAY_BOX_WIDTH = 310,
	OVERLAY_BOX_HEIGHT = 25,
	OVERLAY_COLUMN_GAP = 10,
	DOUBLED_OVERLAY_BOX_WIDTH = 155,
	DOUBLED_OVERLAY_BOX_HEIGHT = 10,
	DOUBLED_OVERLAY_COLUMN_GAP = 5,
	OVERLAY_MARGIN = 3
};
constexpr uint16_t OVERLAY_TRANSPARENCY = 0x8000;

// State shared by the functions below. sets and mouse are allocated for one opening and indexed
// alike by input set. rows maps a row on screen to its index in a set's controls array, with
// row_count entries in use.
struct keyboard_dialog_globals_data
{
	int16_t set_index; // kept between openings; NONE before the first
	input_definition *sets;
	mouse_controls *mouse;
	int16_t row_count;
	int16_t rows[MAXIMUM_INPUT_CONTROLS];
	int32_t action_list;
	int32_t key_list;
	bool open;
};
keyboard_dialog_globals_data keyboard_dialog = {int16_t(NONE), nullptr, nullptr, 0, {}, NONE, NONE, false};

bool has_item(const dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

// Answers an empty string for a missing list or an index outside it, so an odd action or key code
// shows as blank text instead of reading past the list.
const char *list_string(int32_t list, int32_t n)
{
	if (list == NONE || n < 0 || n >= get_string_list_count(list)) return "";
	return get_string_from_list(list, n);
}

// Names and keys alternate from item 14 on: row 3 has its name at 20 and its key at 21.
int16_t name_item(int16_t row)
{
	return int16_t(KEYBOARD_FIRST_ROW_ITEM + 2 * row);
}

int16_t key_item(int16_t row)
{
	return int16_t(KEYBOARD_FIRST_ROW_ITEM + 1 + 2 * row);
}

bool row_binding(const input_control &control)
{
	return control.device == _input_device_keyboard && (control.modifiers & _input_control_configurable_flag);
}

// Creates the row controls, so it must run before show_input_set_in_dialog, which fills them. The
// current input definition decides which rows there are, not the set being edited; the same
// control indexes are then used on whichever set is shown.
void build_key_binding_rows(dialog_data *dialog)
{
	const input_definition *current = get_current_input_definition();
	keyboard_dialog.row_count = get_key_binding_rows(keyboard_dialog.rows);
	int16_t n = keyboard_dialog.row_count;
	// Rounded up, so an odd count gives the first column the extra row: 21 rows split into 11 and
	// 10, and row 11 lands in column 1, row 0.
	int16_t per_column = int16_t((n + 1) / 2);
	vassert(per_column != 0, "number_of_controls_per_column");

	rectangle2d first = {}, second = {};
	// The two column items are only position markers. Their bounds give the first row's corner and
	// the distance between the columns, and they are then hidden.
	get_dialog_item_bounds(dialog, KEYBOARD_FIRST_COLUMN_ITEM, &first);
	get_dialog_item_bounds(dialog, KEYBOARD_SECOND_COLUMN_ITEM, &second);
	set_dialog_item_visible(dialog, KEYBOARD_FIRST_COLUMN_ITEM, false);
	set_dialog_item_visible(dialog, KEYBOARD_SECOND_COLUMN_ITEM, false);
	int16_t step = int16_t(second.left - first.left);

	int16_t font = get_interface_font(0);
	int32_t widest = 0;
	// The widest action name sets one width for all names, so the key fields line up in each
	// column.
	for (int16_t i = 0; i < n; ++i)
		widest = std::max(widest,
			get_text_width(font, int16_t(NONE),
				list_string(keyboard_dialog.action_list, current->controls[keyboard_dialog.rows[i]].action_flag)));
	int16_t name_width = int16_t(widest + NAME_GAP);

	for (int16_t i = 0; i < n; ++i)
	{
		const input_control &control = current->controls[keyboard_dialog.rows[i]];
		int16_t column = int16_t(i / per_column), row = int16_t(i % per_column);
		int16_t x = int16_t(first.left + column * step), y = int16_t(first.top + row * ROW_HEIGHT);
		rectangle2d name = {int16_t(y + 2), x, int16_t(y + 2 + ROW_TEXT_HEIGHT), int16_t(x + name_width)};
		add_dialog_control(dialog, four_cc("stat"), name_item(i), &name,
			list_string(keyboard_dialog.action_list, control.action_flag));
		// With first.left 20, name_width 100 and step 250, the key fields start at 20 + 100 + 0 +
		// 3 = 123 in the first column and at 373 in the second.
		int16_t key_left = int16_t(first.left + name_width + column * step + KEY_FIELD_GAP);
		rectangle2d key = {y, key_left, int16_t(y + ROW_TEXT_HEIGHT), int16_t(key_left + KEY_FIELD_WIDTH)};
		add_dialog_control(dialog, KEYBINDING_CONTROL_TYPE, key_item(i), &key, "");
		if (has_item(dialog, key_item(i))) set_keybinding_key_name(dialog, key_item(i), control.code);
	}
}

void enable_edge_scrolling_options(dialog_data *dialog, bool enabled)
{
	for (int16_t item : {KEYBOARD_TOP_CORNERS_ITEM, KEYBOARD_BOTTOM_CORNERS_ITEM, KEYBOARD_REVERSE_EDGES_ITEM})
		if (has_item(dialog, item)) set_dialog_item_enabled(dialog, item, enabled);
}

// Pairs each checkbox with its bit in the mouse flags. Showing and reading a set both walk this
// table, so the two stay in step.
const struct
{
	int16_t item;
	uint32_t bit;
} mouse_boxes[] = {{KEYBOARD_EDGE_SCROLLING_ITEM, _mouse_edge_scrolling_flag},
	{KEYBOARD_TOP_CORNERS_ITEM, _mouse_top_corners_turn_flag},
	{KEYBOARD_BOTTOM_CORNERS_ITEM, _mouse_bottom_corners_orbit_flag},
	{KEYBOARD_REVERSE_EDGES_ITEM, _mouse_reverse_horizontal_edges_flag}};

// Overwrites the fields from the working copy, so edits not yet read back by
// read_input_set_from_dialog are lost.
void show_input_set_in_dialog(dialog_data *dialog)
{
	const input_definition &set = keyboard_dialog.sets[keyboard_dialog.set_index];
	const mouse_controls &mouse = keyboard_dialog.mouse[keyboard_dialog.set_index];
	for (int16_t i = 0; i < keyboard_dialog.row_count; ++i)
	{
		if (has_item(dialog, name_item(i)))
			set_static_text_style(dialog, name_item(i), int16_t(NONE), int16_t(NONE), nullptr, NAME_TEXT_FLAGS);
		if (has_item(dialog, key_item(i)))
			set_keybinding_key_name(dialog, key_item(i), set.controls[keyboard_dialog.rows[i]].code);
	}
	if (has_item(dialog, KEYBOARD_RIGHT_BUTTON_ITEM))
		set_checkbox_value(
			dialog, KEYBOARD_RIGHT_BUTTON_ITEM, set.flags & _input_definition_right_button_clears_selection_flag);
	for (const auto &box : mouse_boxes)
		if (has_item(dialog, box.item)) set_checkbox_value(dialog, box.item, mouse.flags & box.bit);
	enable_edge_scrolling_options(dialog, mouse.flags & _mouse_edge_scrolling_flag);
}

// The key code a field names: the last key name equal to its text; the
// binding's own code when none is.
int16_t key_code_from_field(const dialog_data *dialog, int16_t item, int16_t code)
{
	char text[256] = "";
	get_edittext_control_text(dialog, item, text, sizeof(text));
	// A name's position in the key list is the key code itself, which is why the loop index can be
	// returned.
	int16_t count = keyboard_dialog.key_list == NONE ? int16_t(0) : get_string_list_count(keyboard_dialog.key_list);
	for (int16_t n = int16_t(count - 1); n >= 0; --n)
		if (std::strcmp(get_string_from_list(keyboard_dialog.key_list, n), text) == 0) return n;
	return code;
}

// Writes into the set that set_index names, so set_index must not change until the old set's
// fields have been read. Only the working copies change here.
void read_input_set_from_dialog(const dialog_data *dialog)
{
	input_definition &set = keyboard_dialog.sets[keyboard_dialog.set_index];
	mouse_controls &mouse = keyboard_dialog.mouse[keyboard_dialog.set_index];
	for (int16_t i = 0; i < keyboard_dialog.row_count; ++i)
	{
		input_control &control = set.controls[keyboard_dialog.rows[i]];
		if (has_item(dialog, key_item(i))) control.code = key_code_from_field(dialog, key_item(i), control.code);
	}
	for (const auto &box : mouse_boxes)
	{
		if (!has_item(dialog, box.item)) continue;
		if (get_checkbox_value(dialog, box.item))
			mouse.flags |= box.bit;
		else
			mouse.flags &= ~box.bit;
	}
	if (has_item(dialog, KEYBOARD_RIGHT_BUTTON_ITEM))
	{
		if (get_checkbox_value(dialog, KEYBOARD_RIGHT_BUTTON_ITEM))
			set.flags |= _input_definition_right_button_clears_selection_flag;
		else
			set.flags &= ~uint32_t(_input_definition_right_button_clears_selection_flag);
	}
	// The edges' actions are fixed: turn at the top corners, orbit at the bottom ones.
	mouse.edge_actions[2] = 6;
	mouse.edge_actions[3] = 7;
	mouse.edge_actions[6] = 0;
	mouse.edge_actions[7] = 1;
}

// The message of the first row whose key another row has too (the last such
// row), empty without one.
bool find_key_binding_conflict(char message[CONFLICT_TEXT_SIZE])
{
	message[0] = 0;
	const input_definition &set = keyboard_dialog.sets[keyboard_dialog.set_index];
	for (int16_t i = 0; i < keyboard_dialog.row_count; ++i)
	{
		const input_control &first = set.controls[keyboard_dialog.rows[i]];
		int16_t other = int16_t(NONE);
		// Rows 2, 5 and 7 on one key are reported as 2 against 7: the outer loop stops at 2, and
		// other is overwritten until the last match.
		for (int16_t j = 0; j < keyboard_dialog.row_count; ++j)
			if (j != i && set.controls[keyboard_dialog.rows[j]].code == first.code) other = j;
		if (other == NONE) continue;
		const input_control &second = set.controls[keyboard_dialog.rows[other]];
		int32_t strings = load_string_list(KEYBOARD_PREFERENCES_STRINGS);
		clear_error();
		format_data_text(message, CONFLICT_TEXT_SIZE, list_string(strings, 0), "sss",
			list_string(keyboard_dialog.key_list, first.code),
			list_string(keyboard_dialog.action_list, first.action_flag),
			list_string(keyboard_dialog.action_list, second.action_flag));
		// A message text that is missing still says something is wrong.
		if (!message[0]) std::strncpy(message, "?", CONFLICT_TEXT_SIZE);
		return true;
	}
	return false;
}

// Brings the working set, the message and the OK button up to date with the fields. The reading
// comes first because the conflict is searched for in the set, not in the controls. True means a
// conflict keeps the set from being accepted.
bool update_key_binding_conflict(dialog_data *dialog)
{
	read_input_set_from_dialog(dialog);
	char message[CONFLICT_TEXT_SIZE];
	bool conflict = find_key_binding_conflict(message);
	if (has_item(dialog, KEYBOARD_CONFLICT_ITEM))
	{
		char shown[CONFLICT_TEXT_SIZE] = "";
		get_static_text(dialog, KEYBOARD_CONFLICT_ITEM, shown, sizeof(shown));
		if (std::strcmp(shown, message) != 0) set_static_text(dialog, KEYBOARD_CONFLICT_ITEM, message);
	}
	// Enabled equal to conflict means the button is in the wrong state: enabled with a conflict,
	// or disabled without one. Otherwise it is left alone.
	if (has_item(dialog, KEYBOARD_OK_ITEM) && dialog_item_is_enabled(dialog, KEYBOARD_OK_ITEM) == conflict)
		set_dialog_item_enabled(dialog, KEYBOARD_OK_ITEM, !conflict);
	return conflict;
}

// Each return after the dialog is created comes through here, including a failed allocation or
// load, when the copies may be only partly made. set_index is left as it is, so the next opening
// starts on the set last edited.
void close_keyboard_dialog(dialog_data *dialog)
{
	dispose_and_clear_pointer(keyboard_dialog.sets);
	dispose_and_clear_pointer(keyboard_dialog.mouse);
	if (dialog) dispose_dialog(dialog);
	keyboard_dialog.open = false;
}
} // namespace

// rows must have room for MAXIMUM_INPUT_CONTROLS entries; those past the returned count are not
// written.
int16_t get_key_binding_rows(int16_t rows[])
{
	const input_definition *current = get_current_input_definition();
	int16_t count = 0;
	for (int16_t i = 0; i < MAXIMUM_INPUT_CONTROLS; ++i)
		if (row_binding(current->controls[i])) rows[count++] = i;
	return count;
}

int16_t get_keyboard_dialog_set_index(void)
{
	return keyboard_dialog.set_index;
}

bool input_preferences_page_proc(dialog_data *, int16_t verb, int16_t item)
{
	vassert(verb >= 0 && verb <= 4, "verb >= 0 && verb <= 4");
	if (verb == 2 && item == 17) run_keyboard_preferences_dialog();
	return true;
}

bool run_keyboard_preferences_dialog(void)
{
	keyboard_dialog.action_list = load_string_list(ACTION_NAMES);
	keyboard_dialog.key_list = load_string_list(KEY_NAME_STRING_LIST_TAG);
	clear_error();
	vassert(keyboard_dialog.action_list != NONE && keyboard_dialog.key_list != NONE,
		"action_list_index!= NONE && key_list_index!= NONE");
	dialog_data *dialog =
		new_dialog(KEYBOARD_PREFERENCES_DIALOG, nullptr, nullptr, int16_t(NONE), KEYBOARD_DIALOG_CREATION_FLAGS);
	if (!dialog)
	{
		clear_error();
		return false;
	}
	const int32_t sets_size = NUMBER_OF_INPUT_SETS * int32_t(sizeof(input_definition));
	const int32_t mouse_size = NUMBER_OF_INPUT_SETS * int32_t(sizeof(mouse_controls));
	keyboard_dialog.sets = static_cast<input_definition *>(new_checked_pointer_here(sets_size));
	if (!keyboard_dialog.sets)
	{
		report_error_here(
			_error_out_of_memory, "not enough memory to allocate %d bytes for input definitions!", sets_size);
		close_keyboard_dialog(dialog);
		return false;
	}
	keyboard_dialog.mouse = static_cast<mouse_controls *>(new_checked_pointer_here(mouse_size));
	if (!keyboard_dialog.mouse)
	{
		report_error_here(
			_error_out_of_memory, "not enough memory to allocate %d bytes for mouse controls!", mouse_size);
		close_keyboard_dialog(dialog);
		return false;
	}
	keyboard_dialog.open = true;
	if (!load_input_sets(keyboard_dialog.sets, keyboard_dialog.mouse))
	{
		close_keyboard_dialog(dialog);
		return false;
	}
	int16_t collection = load_dialog_collection(KEYBOARD_PREFERENCES_BACKGROUND);
	clear_error();
	if (collection != NONE) set_dialog_background(dialog, collection, 0);
	build_key_binding_rows(dialog);

	if (keyboard_dialog.set_index == NONE) keyboard_dialog.set_index = get_current_input_set_index();
	vassert(keyboard_dialog.set_index != NONE, "set_index!= NONE");
	if (has_item(dialog, KEYBOARD_SET_LIST_ITEM))
	{
		// Sorting is off so the sets stay in index order. Each string carries its set index n as
		// its value, which the selection calls below pass and return.
		set_string_list_sorted(dialog, KEYBOARD_SET_LIST_ITEM, false);
		for (int16_t n = 0; n < NUMBER_OF_INPUT_SETS; ++n)
			add_string_list_string(dialog, KEYBOARD_SET_LIST_ITEM, keyboard_dialog.sets[n].name, n, true);
		select_string_list_value(dialog, KEYBOARD_SET_LIST_ITEM, keyboard_dialog.set_index);
		set_list_flag(dialog, KEYBOARD_SET_LIST_ITEM, LIST_FLAG_SINGLE_SELECTION, true);
		set_list_flag(dialog, KEYBOARD_SET_LIST_ITEM, LIST_FLAG_MULTIPLE_SELECTION, false);
	}
	set_dialog_default_item(dialog, KEYBOARD_OK_ITEM);
	set_dialog_cancel_item(dialog, KEYBOARD_CANCEL_ITEM);
	// The fields still hold the current set's keys from build_key_binding_rows. They must be
	// refilled from the edited set before the conflict check reads them back, or those keys would
	// be copied into the edited set.
	show_input_set_in_dialog(dialog);
	if (has_item(dialog, key_item(0))) set_dialog_focus_item(dialog, key_item(0));
	update_key_binding_conflict(dialog);

	// The loop ends only on a cancel or on an OK without conflicts, so the last hit alone tells
	// which way the dialog closed.
	int16_t last_hit = int16_t(NONE);
	for (bool done = false; !done;)
	{
		int16_t hit = run_modal_dialog();
		// Without the host's loop nothing can ever be hit.
		if (hit == NONE) hit = KEYBOARD_CANCEL_ITEM;
		last_hit = hit;
		switch (hit)
		{
		case KEYBOARD_OK_ITEM:
			if (!update_key_binding_conflict(dialog))
			{
				save_input_sets(keyboard_dialog.sets, keyboard_dialog.mouse, keyboard_dialog.set_index);
				done = true;
			}
			select_input_set(keyboard_dialog.set_index);
			break;
		case KEYBOARD_CANCEL_ITEM: done = true; break;
		case KEYBOARD_SET_LIST_ITEM:
		{
			int32_t chosen = get_selected_string_list_value(dialog, KEYBOARD_SET_LIST_ITEM);
			if (chosen < 0 || chosen >= NUMBER_OF_INPUT_SETS || chosen == keyboard_dialog.set_index) break;
			// The list already shows the new choice: the set being edited is read back first.
			if (update_key_binding_conflict(dialog))
			{
				// The list goes back to the set still on screen, so list and fields agree while
				// the conflict lasts.
				select_string_list_value(dialog, KEYBOARD_SET_LIST_ITEM, keyboard_dialog.set_index);
			}
			else
			{
				// Changed only after the old set was read back above; from here on, reads and
				// writes go to the new set.
				keyboard_dialog.set_index = int16_t(chosen);
				show_input_set_in_dialog(dialog);
				if (has_item(dialog, key_item(0))) set_dialog_focus_item(dialog, key_item(0));
			}
			break;
		}
		case KEYBOARD_DEFAULTS_ITEM:
		{
			int32_t index = has_item(dialog, KEYBOARD_SET_LIST_ITEM)
				? get_selected_string_list_value(dialog, KEYBOARD_SET_LIST_ITEM)
				: keyboard_dialog.set_index;
			vassert(index >= 0 && index < NUMBER_OF_INPUT_SETS, "index>= _set_0 && index<= _set_4");
			// Only the working copy is reset, so a cancel still keeps the old bindings. The fields
			// must be refilled before the check at the loop's end, which would otherwise read the
			// old keys back over the defaults.
			build_default_input_set(&keyboard_dialog.sets[index], &keyboard_dialog.mouse[index], int16_t(index));
			show_input_set_in_dialog(dialog);
			break;
		}
		case KEYBOARD_EDGE_SCROLLING_ITEM:
		{
			bool on = get_checkbox_value(dialog, KEYBOARD_EDGE_SCROLLING_ITEM);
			mouse_controls &mouse = keyboard_dialog.mouse[keyboard_dialog.set_index];
			if (on)
				mouse.flags |= _mouse_edge_scrolling_flag;
			else
				mouse.flags &= ~uint32_t(_mouse_edge_scrolling_flag);
			enable_edge_scrolling_options(dialog, on);
			break;
		}
		default: break;
		}
		// Runs for hits the switch ignores too, so a hit from a key field also updates the message
		// and the OK button.
		if (!done) update_key_binding_conflict(dialog);
	}
	close_keyboard_dialog(dialog);
	return last_hit == KEYBOARD_OK_ITEM;
}

void install_key_list_overlay(void)
{
	// Keeps a repeated call from registering the overlay twice.
	if (!render_post_effect_registered(draw_key_list_overlay))
		register_render_post_effect(KEY_LIST_OVERLAY_PRIORITY, draw_key_list_overlay);
}

void draw_key_list_overlay(view_data *view)
{
	if (!key_is_down(KEY_LIST_OVERLAY_KEY_CODE) || !view || !view->screen) return;
	int32_t actions = load_string_list(ACTION_NAMES), keys = load_string_list(KEY_NAME_STRING_LIST_TAG);
	clear_error();
	if (actions == NONE || keys == NONE) return;
	// Reads the set in use, not the dialog's working copy, so unsaved edits do not appear here.
	const input_definition *set = get_current_input_definition();
	bitmap_definition *destination = view->screen;
	bool doubled = destination->flags & _pixel_doubled_bitmap_flag;
	int16_t width = int16_t(doubled ? DOUBLED_OVERLAY_BOX_WIDTH : OVERLAY_BOX_WIDTH);
	int16_t height = int16_t(doubled ? DOUBLED_OVERLAY_BOX_HEIGHT : OVERLAY_BOX_HEIGHT);
	int16_t gap = int16_t(doubled ? DOUBLED_OVERLAY_COLUMN_GAP : OVERLAY_COLUMN_GAP);
	int16_t font = get_interface_font(doubled ? 2 : 1);
	int16_t n = 0;
	for (const input_control &control : set->controls)
		if (control.device != _input_device_none && (control.modifiers & _input_control_configurable_flag)) ++n;
	int16_t per_column = int16_t((n + 1) / 2);
	const rgb_color black = {0, 0, 0, 0}, white = {65535, 65535, 65535, 0};
	int16_t k = 0;
	for (const input_control &control : set->controls)
	{
		// k counts drawn rows only, so skipped controls leave no gap in the list.
		if (!row_binding(control)) continue;
		int16_t row = k, left = OVERLAY_MARGIN;
		if (per_column > 0 && row >= per_column)
		{
			row = int16_t(row - per_column);
			// With the plain sizes the second column starts at 3 + 310 + 10 = 323, with the
			// doubled ones at 3 + 155 + 5 = 163.
			left = int16_t(left + width + gap);
		}
		int16_t top = int16_t(OVERLAY_MARGIN + row * height);
		rectangle2d box = {top, left, int16_t(top + height), int16_t(left + width)};
		fill_rectangle(destination, &black, &box, nullptr, OVERLAY_TRANSPARENCY, get_transparency_table(0));
		const char *key_name = list_string(keys, control.code);
		draw_text(destination, nullptr, &box, nullptr, font, int16_t(NONE), &white, key_name,
			_text_right_justified_flag | _text_vertically_centered_flag, 0);
		// Cutting the box by the key name's width leaves the action name only the room to its
		// left, so the two do not share space.
		box.right = int16_t(box.right - get_text_width(font, int16_t(NONE), key_name));
		draw_text(destination, nullptr, &box, nullptr, font, int16_t(NONE), &white,
			list_string(actions, control.action_flag), _text_vertically_centered_flag, 0);
		++k;
	}
}
