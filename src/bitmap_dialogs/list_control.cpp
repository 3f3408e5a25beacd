/*
 * Wraps a private list as a dialog control, adding focus, keyboard use, type-ahead and redrawing.
 * The item's extra data owns the private list and carries a pointer for the control's user; most
 * public functions fetch the list from it, pass the call on and ask for a redraw if the picture
 * may change. Mouse and key verbs end in the same selection functions that programs call. The
 * typed text and the clock are shared by all lists, so only one type-ahead is in progress at a
 * time.
 */
#include "bitmap_dialogs/list_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "cseries/system_utilities.h"

namespace
{
constexpr uint16_t FOCUS_RING_TRANSPARENCY = 0x8000;

struct list_control_globals
{
	// Type-ahead is shared by every list: what was typed and when.
	char typed[LIST_TYPE_AHEAD_BUFFER_SIZE];
	uint32_t last_typed_time;
	// Null means the machine's tick count.
	list_control_clock_procedure clock;
};
list_control_globals list_globals = {};

uint32_t now(void)
{
	return list_globals.clock ? list_globals.clock() : machine_tick_count();
}

// An empty buffer makes the next character start a new search, whatever the time says.
void clear_type_ahead(void)
{
	list_globals.typed[0] = 0;
	list_globals.last_typed_time = 0;
}

// Null here means that creation ran out of memory, so callers that must cope with such a control
// use this and not the asserting form below.
list_control_data *get_extra_data(const dialog_data *dialog, int16_t item)
{
	return static_cast<list_control_data *>(get_dialog_item_extra_data(dialog, item));
}

list_control_data *get_existing_extra_data(const dialog_data *dialog, int16_t item)
{
	list_control_data *extra_data = get_extra_data(dialog, item);
	vassert(extra_data, "extra_data");
	return extra_data;
}

// The result can be null after dispose_list_control_data, which drops the list but keeps the extra
// data.
private_list_data *get_list(const dialog_data *dialog, int16_t item)
{
	return get_existing_extra_data(dialog, item)->list;
}

intptr_t create_list_control(const control_create_data *create)
{
	// Text typed into an earlier list must not become the start of a search in this one.
	clear_type_ahead();
	auto *extra_data = static_cast<list_control_data *>(new_checked_pointer_here(sizeof(list_control_data)));
	// Without memory the control stays empty: it draws nothing and takes no input.
	if (!extra_data) return 0;
	extra_data->list = new_private_list(&create->definition->bounds, create->definition->options);
	extra_data->user_data = nullptr;
	// Extra data is kept only together with a list, so a result of 0 means that nothing is left
	// allocated.
	if (!extra_data->list)
	{
		dispose_checked_pointer_here(extra_data);
		return 0;
	}
	// Focus is handled by the control through the dialog, so the private list is told not to take
	// it.
	set_private_list_flags(extra_data->list, _list_takes_focus_flag, false);
	return reinterpret_cast<intptr_t>(extra_data);
}

// The list may already be gone through dispose_list_control_data, hence the separate check. The
// user data is not freed, as it belongs to whoever set it.
void dispose_extra_data(list_control_data *extra_data)
{
	if (!extra_data) return;
	if (extra_data->list) dispose_private_list(extra_data->list);
	dispose_checked_pointer_here(extra_data);
}

uint16_t click_modifiers(const action_queue_entry *event)
{
	uint16_t modifiers = 0;
	if (test_action_flag(event, _list_modifier_1_flag)) modifiers |= _list_click_modifier_1;
	if (test_action_flag(event, _list_modifier_2_flag)) modifiers |= _list_click_modifier_2;
	if (test_action_flag(event, _list_modifier_4_flag)) modifiers |= _list_click_modifier_4;
	if (test_action_flag(event, _list_modifier_8_flag)) modifiers |= _list_click_shift;
	return modifiers;
}

// Gives the focus, passes the click to the list and reports whether the first selected row
// changed. The earlier selection has to be read before the list sees the click.
bool list_control_click(dialog_data *dialog, int16_t item, const point2d *point, uint16_t modifiers, bool double_click)
{
	private_list_data *list = get_list(dialog, item);
	const int16_t selected_before = get_list_selection(dialog, item);
	if (get_dialog_focus_item(dialog) != item) list_control_take_focus(dialog, item);
	if (private_list_click(list, point, modifiers, double_click))
	{
		const int16_t double_click_item = get_private_list_double_click_item(list);
		// This runs another item's click inside this one, for example a button that accepts the
		// chosen row. Nothing fetched from the dialog before it may be used afterwards until the
		// control is known to exist.
		if (double_click_item != NONE) click_dialog_item(dialog, nullptr, double_click_item);
	}
	// The double click's item may have closed the dialog.
	if (!get_dialog_control(dialog, item)) return false;
	redraw_dialog_item(dialog, item);
	return get_list_selection(dialog, item) != selected_before;
}

intptr_t handle_click(dialog_data *dialog, int16_t item, const control_event_data *click)
{
	const action_queue_entry *event = click->event;
	// A release only ends the tracking of the pressed row or part; it never counts as a change of
	// selection.
	if (!test_action_flag(event, _dialog_mouse_down_flag))
	{
		clear_private_list_tracking(get_list(dialog, item));
		redraw_dialog_item(dialog, item);
		return 0;
	}
	const point2d point = {event->mouse_x, event->mouse_y};
	return list_control_click(
		dialog, item, &point, click_modifiers(event), test_action_flag(event, _list_double_click_flag));
}

void draw_list_control(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	private_list_data *list = get_list(dialog, item);
	draw_private_list(draw->destination, list, dialog_item_is_enabled(dialog, item));
	if (!draw->has_focus || !test_private_list_flags(list, _list_draws_focus_ring_flag)) return;
	const rgb_color black = {0, 0, 0, 0};
	rectangle2d ring;
	get_private_list_bounds(&ring, list);
	// The negative inset places the ring outside the list's own bounds.
	inset_rectangle2d(&ring, -LIST_FOCUS_RING_OUTSET, -LIST_FOCUS_RING_OUTSET);
	frame_rectangle(draw->destination, &black, &ring, nullptr, FOCUS_RING_TRANSPARENCY,
		get_dialog_transparency_table(FOCUS_RING_TRANSPARENCY));
	// A second frame, one pixel inside the first, is drawn without the transparency table.
	inset_rectangle2d(&ring, 1, 1);
	frame_rectangle(draw->destination, &black, &ring, nullptr, 0, nullptr);
}

// The nearest enabled rows beside a row, never the row itself; NONE when there is none.
int16_t find_previous_enabled_list_row(const private_list_data *list, int16_t row)
{
	for (int16_t n = int16_t(row - 1); n >= 0; --n)
		if (private_list_row_is_enabled(list, n)) return n;
	return NONE;
}

// Starts after the given row, so passing -1 examines row 0 first. In the same way the search
// backwards accepts the row count and begins with the last row.
int16_t find_next_enabled_list_row(const private_list_data *list, int16_t row)
{
	const int16_t count = get_private_list_row_count(list);
	for (int16_t n = int16_t(row + 1); n < count; ++n)
		if (private_list_row_is_enabled(list, n)) return n;
	return NONE;
}

// Home and Up without a selection: the first enabled row; End and Down
// without one: the last. A list with no enabled row goes to its first or
// last row.
int16_t first_enabled_row(const private_list_data *list)
{
	const int16_t row = find_next_enabled_list_row(list, -1);
	// Row 0 exists because list_control_handle_key turns away keys for an empty list;
	// last_enabled_row relies on the same check for count - 1.
	return row == NONE ? 0 : row;
}

int16_t last_enabled_row(const private_list_data *list)
{
	const int16_t count = get_private_list_row_count(list);
	const int16_t row = find_previous_enabled_list_row(list, count);
	return row == NONE ? int16_t(count - 1) : row;
}

// Picks the row that a movement key leads to. Disabled rows are stepped over: with rows 3 and 4
// disabled, Down from 2 gives 5. At either end the selected row itself is returned, so the key
// still scrolls it back into view.
int16_t choose_row_for_key(const private_list_data *list, int16_t key, int16_t selected)
{
	switch (key)
	{
	case _list_up_key:
		if (selected == NONE) return first_enabled_row(list);
		if (const int16_t row = find_previous_enabled_list_row(list, selected); row != NONE) return row;
		return selected;
	case _list_down_key:
		if (selected == NONE) return last_enabled_row(list);
		if (const int16_t row = find_next_enabled_list_row(list, selected); row != NONE) return row;
		return selected;
	case _list_home_key: return first_enabled_row(list);
	case _list_end_key: return last_enabled_row(list);
	default: return NONE;
	}
}

void select_and_show(dialog_data *dialog, int16_t item, int16_t row)
{
	select_list_row(dialog, item, row);
	scroll_private_list_to_row(row, get_list(dialog, item));
}

// Adds the character to the shared text and selects the row that the search finds for the whole of
// it. Typing b and then e soon after searches for "be", while a pause of the timeout or longer
// makes the e a new search. Text that finds no row stays in the buffer, so the next character
// still extends it.
bool type_ahead(dialog_data *dialog, int16_t item, int16_t character)
{
	const uint32_t time = now();
	size_t length = std::strlen(list_globals.typed);
	// The full-buffer test keeps room for one more character and the terminator: the longest text
	// that may still grow has the buffer size less 2 characters. Unsigned subtraction keeps the
	// elapsed time right across a wrap of the clock.
	if (time - list_globals.last_typed_time >= LIST_TYPE_AHEAD_TIMEOUT || length >= LIST_TYPE_AHEAD_BUFFER_SIZE - 1)
		length = 0;
	list_globals.typed[length] = char(character);
	list_globals.typed[length + 1] = 0;
	list_globals.last_typed_time = time;
	int16_t row;
	if (!find_private_list_row(
			list_globals.typed, int16_t(length + 1), match_list_row_text, &row, get_list(dialog, item)))
		return false;
	select_and_show(dialog, item, row);
	return true;
}
} // namespace

intptr_t list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// These two verbs can't use the item's extra data: one creates it, and the other is handed the
	// pointer directly.
	if (verb == _control_verb_create) return create_list_control(static_cast<control_create_data *>(data));
	if (verb == _control_verb_dispose)
	{
		dispose_extra_data(static_cast<list_control_data *>(static_cast<control_dispose_data *>(data)->extra_data));
		return 0;
	}
	if (!get_extra_data(dialog, item))
		return verb == _control_verb_click ? 0 : default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_click: return handle_click(dialog, item, static_cast<control_event_data *>(data));
	case _control_verb_key:
		return list_control_handle_key(dialog, item, static_cast<control_event_data *>(data)->event);
	// A disabled list declines the focus.
	case _control_verb_focus: return private_list_is_enabled(get_list(dialog, item));
	case _control_verb_draw: draw_list_control(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

// Answers null where the functions below would assert, so it can be used to ask whether the
// control has a list.
private_list_data *get_list_control_list(const dialog_data *dialog, int16_t item)
{
	const list_control_data *extra_data = get_extra_data(dialog, item);
	return extra_data ? extra_data->list : nullptr;
}

int16_t add_list_row(dialog_data *dialog, int16_t item, const void *data, int16_t length, int16_t height, bool enabled)
{
	redraw_dialog_item(dialog, item);
	private_list_data *list = get_list(dialog, item);
	// A row's own height counts only if it isn't negative and the list keeps separate heights;
	// otherwise the list's common row height is used.
	if (height < 0 || !test_private_list_flags(list, _list_rows_keep_heights_flag))
		height = get_private_list_row_height(list);
	return add_private_list_row(data, length, list, height, enabled);
}

int16_t add_list_string(dialog_data *dialog, int16_t item, const char *string, bool enabled)
{
	// The terminator is stored with the text, because match_list_row_text accepts only rows that
	// contain one. Text that doesn't fit a 16-bit length adds no row and gives NONE.
	const size_t length = std::strlen(string) + 1;
	if (length > size_t(INT16_MAX)) return NONE;
	return add_list_row(dialog, item, string, int16_t(length), -1, enabled);
}

void remove_list_row(dialog_data *dialog, int16_t item, int16_t row)
{
	remove_private_list_row(row, get_list(dialog, item));
	redraw_dialog_item(dialog, item);
}

void remove_all_list_rows(dialog_data *dialog, int16_t item)
{
	private_list_data *list = get_list(dialog, item);
	remove_private_list_rows(get_private_list_row_count(list), 0, list);
	redraw_dialog_item(dialog, item);
}

int16_t get_list_row_count(const dialog_data *dialog, int16_t item)
{
	return get_private_list_row_count(get_list(dialog, item));
}

void get_list_row_data(const dialog_data *dialog, int16_t item, int16_t row, void *buffer, int16_t *length)
{
	get_private_list_row_data(get_list(dialog, item), row, buffer, length);
}

void set_list_row_data(dialog_data *dialog, int16_t item, int16_t row, const void *data, int16_t length)
{
	private_list_data *list = get_list(dialog, item);
	set_private_list_row_data(list, row, data, length);
	// With the quiet flag set, the owner asks for the redraw itself, for example once after
	// changing many rows.
	if (!test_private_list_flags(list, _list_data_changes_quietly_flag)) redraw_dialog_item(dialog, item);
}

void set_list_row_enabled(dialog_data *dialog, int16_t item, int16_t row, bool enabled)
{
	redraw_dialog_item(dialog, item);
	set_private_list_row_enabled(get_list(dialog, item), row, enabled);
}

bool list_row_is_enabled(const dialog_data *dialog, int16_t item, int16_t row)
{
	return private_list_row_is_enabled(get_list(dialog, item), row);
}

int16_t get_list_selection(const dialog_data *dialog, int16_t item)
{
	// The search starts at row 0, so with several rows selected this gives the first of them.
	int16_t row = 0;
	return get_next_list_selection(dialog, item, &row) ? row : int16_t(NONE);
}

// The row is both input and output: the search begins there and leaves the row it found. To go on,
// add 1 before the next call, as the loops below do.
bool get_next_list_selection(const dialog_data *dialog, int16_t item, int16_t *start_row)
{
	return find_next_selected_private_list_row(true, start_row, get_list(dialog, item));
}

// Makes the row the only selected one. With 2 and 5 selected and 5 requested, 2 is cleared, 5 is
// passed over and then selected again, so it is never switched off on the way.
void select_list_row(dialog_data *dialog, int16_t item, int16_t row)
{
	private_list_data *list = get_list(dialog, item);
	for (int16_t other = 0; find_next_selected_private_list_row(true, &other, list); ++other)
		if (other != row) select_private_list_row(false, other, list);
	select_private_list_row(true, row, list);
	redraw_dialog_item(dialog, item);
}

void deselect_all_list_rows(dialog_data *dialog, int16_t item)
{
	private_list_data *list = get_list(dialog, item);
	// Stepping past each cleared row lets one pass through the list reach every selected row.
	for (int16_t row = 0; find_next_selected_private_list_row(true, &row, list); ++row)
		select_private_list_row(false, row, list);
	redraw_dialog_item(dialog, item);
}

// The item is clicked on a double click in the list; NONE turns this off.
void set_list_double_click_item(dialog_data *dialog, int16_t item, int16_t double_click_item)
{
	set_private_list_double_click_item(get_list(dialog, item), double_click_item);
}

void set_list_flag(dialog_data *dialog, int16_t item, uint16_t bits, bool on)
{
	set_private_list_flags(get_list(dialog, item), bits, on);
	redraw_dialog_item(dialog, item);
}

uint16_t test_list_flags(const dialog_data *dialog, int16_t item, uint16_t bits)
{
	return test_private_list_flags(get_list(dialog, item), bits);
}

void set_list_draw_proc(dialog_data *dialog, int16_t item, private_list_draw_proc proc)
{
	set_private_list_draw_proc(get_list(dialog, item), proc);
	redraw_dialog_item(dialog, item);
}

void set_list_sort_proc(dialog_data *dialog, int16_t item, private_list_sort_proc proc)
{
	set_private_list_sort_proc(get_list(dialog, item), proc);
}

void sort_list(dialog_data *dialog, int16_t item)
{
	sort_private_list(get_list(dialog, item));
	redraw_dialog_item(dialog, item);
}

void set_list_maximum_rows(dialog_data *dialog, int16_t item, int16_t count)
{
	set_private_list_maximum_rows(get_list(dialog, item), count);
}

void set_list_margins(dialog_data *dialog, int16_t item, int16_t horizontal, int16_t vertical)
{
	set_private_list_margins(get_list(dialog, item), horizontal, vertical);
	redraw_dialog_item(dialog, item);
}

void set_list_scroll_step(dialog_data *dialog, int16_t item, int16_t pixels)
{
	set_private_list_scroll_step(get_list(dialog, item), pixels);
}

int16_t get_list_row_height(const dialog_data *dialog, int16_t item)
{
	return get_private_list_row_height(get_list(dialog, item));
}

void set_list_row_height(dialog_data *dialog, int16_t item, int16_t height)
{
	set_private_list_row_height(get_list(dialog, item), height);
	redraw_dialog_item(dialog, item);
}

int16_t get_list_width(const dialog_data *dialog, int16_t item)
{
	return get_private_list_width(get_list(dialog, item));
}

int16_t get_list_font(const dialog_data *dialog, int16_t item)
{
	return get_private_list_font(get_list(dialog, item));
}

// The pointer stays the caller's to free; the control only hands it back. The redraw is for draw
// procedures that show what it points to.
void set_list_user_data(dialog_data *dialog, int16_t item, void *user_data)
{
	get_existing_extra_data(dialog, item)->user_data = user_data;
	redraw_dialog_item(dialog, item);
}

void *get_list_user_data(const dialog_data *dialog, int16_t item)
{
	const list_control_data *extra_data = get_extra_data(dialog, item);
	return extra_data ? extra_data->user_data : nullptr;
}

// Frees the list ahead of the control itself. The extra data and user data stay until the dispose
// verb, and the null pointer keeps that verb from freeing the list twice.
void dispose_list_control_data(dialog_data *dialog, int16_t item)
{
	list_control_data *extra_data = get_existing_extra_data(dialog, item);
	if (extra_data->list) dispose_private_list(extra_data->list);
	extra_data->list = nullptr;
}

void clear_list_hot_row(dialog_data *dialog, int16_t item)
{
	clear_private_list_tracking(get_list(dialog, item));
}

bool list_control_take_focus(dialog_data *dialog, int16_t item)
{
	// A disabled list leaves the focus where it was.
	if (!private_list_is_enabled(get_list(dialog, item))) return false;
	set_dialog_focus_item(dialog, item);
	redraw_dialog_item(dialog, item);
	return true;
}

// Returns whether the key was used. Movement keys on a list with rows count as used even when the
// selection can't move further, while an empty list uses no key.
bool list_control_handle_key(dialog_data *dialog, int16_t item, const action_queue_entry *event)
{
	private_list_data *list = get_list(dialog, item);
	if (get_private_list_row_count(list) == 0) return false;
	switch (event->key_code)
	{
	// Paging moves the view and leaves the selection alone, unlike the movement keys below.
	case _list_page_up_key: scroll_private_list_by_part(list, _list_part_page_up); return true;
	case _list_page_down_key: scroll_private_list_by_part(list, _list_part_page_down); return true;
	case _list_up_key:
	case _list_down_key:
	case _list_home_key:
	case _list_end_key:
		// With several rows selected, the movement starts from the first of them, and
		// select_list_row then leaves only the new one.
		select_and_show(dialog, item, choose_row_for_key(list, event->key_code, get_list_selection(dialog, item)));
		return true;
	default: break;
	}
	// Keys that produce no character can't take part in type-ahead and are reported as unused.
	if (event->character == NONE || event->character <= 0) return false;
	return type_ahead(dialog, item, event->character);
}

// Tells whether the row's text begins with the typed key, ignoring case. A row holding "Beaver"
// and its terminator has length 7, and the key "be" of length 2 is compared with "Be" and matches.
// An empty text or an empty key matches nothing.
bool match_list_row_text(const void *row, const void *key, int16_t row_length, int16_t key_length)
{
	const auto *text = static_cast<const uint8_t *>(row);
	int16_t end = 0;
	while (end < row_length && text[end] != 0)
	{
		// Rows may hold any bytes, so a control character before the terminator marks the row as
		// something other than text.
		if (text[end] < ' ') return false;
		++end;
	}
	// No terminator inside the row, or a key longer than the text: no match.
	if (end == row_length || end == 0 || key_length <= 0 || key_length > end) return false;
	// The comparison needs terminated strings of equal length, and the row's text runs on past the
	// prefix, so both sides are copied and cut at the same count.
	char prefix[LIST_TYPE_AHEAD_BUFFER_SIZE], typed[LIST_TYPE_AHEAD_BUFFER_SIZE];
	const int16_t count = std::min<int16_t>(key_length, LIST_TYPE_AHEAD_BUFFER_SIZE - 1);
	std::memcpy(prefix, text, size_t(count));
	prefix[count] = 0;
	std::memcpy(typed, key, size_t(count));
	typed[count] = 0;
	return compare_strings_ignoring_case(prefix, typed) == 0;
}

// Replaces the time source for type-ahead and for controls that read get_list_control_time, such
// as the game list's preference interval. Null goes back to the machine's tick count.
void set_list_control_clock(list_control_clock_procedure clock)
{
	list_globals.clock = clock;
}

uint32_t get_list_control_time(void)
{
	return now();
}
