/*
 * Builds a list of texts on top of the general list control, storing each row as a fixed-size
 * record of a number and a string. The handler lets the list control act first and, on initialize,
 * installs the drawing and sorting procedures that understand this record. Callers then address
 * rows by their number: lookups scan the rows, work on copies and write changes back. Rows can
 * also be added in bulk from a string-list tag.
 */
#include "bitmap_dialogs/string_list_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"

namespace
{
constexpr uint16_t SELECTED_FILL_TRANSPARENCY = 0x4000;
constexpr int16_t SELECTED_FILL_COLOR = 6, SELECTED_TEXT_COLOR = 7, ENABLED_TEXT_COLOR = 3, DISABLED_TEXT_COLOR = 4;

// NONE while no interface is loaded; callers then skip measuring and drawing text.
int16_t interface_font(void)
{
	return interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
}
} // namespace

void draw_list_text_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const char *text, int16_t font, uint16_t row_flags)
{
	rgb_color color;
	// Selection is tested before the enabled state, so a selected row takes the selected colours
	// even when disabled.
	if (row_flags & _list_row_selected_flag)
	{
		get_dialog_color(&color, SELECTED_FILL_COLOR);
		fill_rectangle(destination, &color, row_bounds, visible_bounds, SELECTED_FILL_TRANSPARENCY,
			get_dialog_transparency_table(SELECTED_FILL_TRANSPARENCY));
		get_dialog_color(&color, SELECTED_TEXT_COLOR);
	}
	else
	{
		get_dialog_color(&color, (row_flags & _list_row_enabled_flag) ? ENABLED_TEXT_COLOR : DISABLED_TEXT_COLOR);
	}
	// Comes after the fill, so a selection still shows when there is no font.
	if (font == NONE) return;
	// Wraps only in rows that keep their own height; elsewhere the text runs without wrapping.
	const int32_t text_flags = (row_flags & _list_row_keeps_height_flag) ? int32_t(_text_wrap_flag) : 0;
	draw_text(destination, nullptr, row_bounds, visible_bounds, font, int16_t(NONE), &color, text, text_flags, 0);
}

namespace
{
void draw_string_list_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags)
{
	// The list hands rows over as raw bytes, and the length is the one check that they have this
	// record's layout.
	vassert(length == sizeof(string_list_data), "length==sizeof(struct string_list_data)");
	const auto *row = static_cast<const string_list_data *>(data);
	// The row's own copy: its terminator is not trusted.
	char text[MAXIMUM_STRING_LIST_STRING_LENGTH + 1];
	std::memcpy(text, row->string, sizeof(text) - 1);
	text[sizeof(text) - 1] = 0;
	draw_list_text_row(destination, row_bounds, visible_bounds, text, font, row_flags);
}

// Only the text decides the order, ignoring case; the value does not break ties.
int32_t compare_string_list_rows(const void *a, int16_t length_a, const void *b, int16_t length_b)
{
	vassert(length_b == sizeof(string_list_data), "length==sizeof(struct string_list_data)");
	vassert(length_a == sizeof(string_list_data), "new_element_length==sizeof(struct string_list_data)");
	return compare_strings_ignoring_case(
		static_cast<const string_list_data *>(a)->string, static_cast<const string_list_data *>(b)->string);
}

// Returns a copy with a forced terminator. Changing it does not touch the list; set_list_row_data
// has to store it again, as set_string_list_string does.
string_list_data read_row(const dialog_data *dialog, int16_t item, int16_t row)
{
	string_list_data data;
	int16_t length = sizeof(data);
	get_list_row_data(dialog, item, row, &data, &length);
	vassert(length == sizeof(string_list_data), "length==sizeof(struct string_list_data)");
	data.string[MAXIMUM_STRING_LIST_STRING_LENGTH] = 0;
	return data;
}

// The first row with the value (and enabled, when asked); NONE when there is none.
int16_t find_value(const dialog_data *dialog, int16_t item, int32_t value, bool enabled_only)
{
	// Scans from the top, so when several rows share a value the lowest one wins.
	const int16_t count = get_list_row_count(dialog, item);
	for (int16_t row = 0; row < count; ++row)
		if (read_row(dialog, item, row).value == value && (!enabled_only || list_row_is_enabled(dialog, item, row)))
			return row;
	return NONE;
}

void initialize_string_list(dialog_data *dialog, int16_t item)
{
	set_list_draw_proc(dialog, item, draw_string_list_row);
	set_list_sort_proc(dialog, item, compare_string_list_rows);
	const int16_t font = interface_font();
	// Without a font the row height stays as the list control set it.
	if (font != NONE) set_list_row_height(dialog, item, get_font_height(font));
	set_list_flag(dialog, item,
		_list_draws_frame_flag | _list_draws_scroll_bar_background_flag | _list_miss_keeps_selection_flag, true);
}
} // namespace

intptr_t string_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// The list control goes first, because the set-up below needs the list it keeps; if there is
	// none, the set-up is skipped. Its result is returned for every verb.
	const intptr_t result = list_control_handler(verb, dialog, item, data);
	if (verb == _control_verb_initialize && get_list_control_list(dialog, item)) initialize_string_list(dialog, item);
	return result;
}

int16_t add_string_list_string(dialog_data *dialog, int16_t item, const char *string, int32_t value, bool enabled)
{
	// The string must leave room for its terminator, so 255 characters is the longest. Callers
	// with longer text have to cut it first, as fill_string_list_from_tag does.
	vassert(std::strlen(string) < sizeof(string_list_data::string), "strlen(string)<sizeof(data.string)");
	string_list_data row = {};
	row.value = value;
	std::strcpy(row.string, string);
	// The list's own row height serves as the fallback when there is no font to measure with.
	int32_t height = get_list_row_height(dialog, item);
	const int16_t font = interface_font();
	if (font != NONE)
		get_text_height(string, font, get_list_width(dialog, item) - PRIVATE_LIST_SCROLL_BAR_WIDTH, &height);
	// The height is capped before it is narrowed to 16 bits, where a larger value would wrap.
	return add_list_row(dialog, item, &row, sizeof(row), int16_t(std::min<int32_t>(height, INT16_MAX)), enabled);
}

void fill_string_list_from_tag(dialog_data *dialog, int16_t item, tag string_list_id, uint32_t mask, bool all)
{
	const int32_t list = load_string_list(string_list_id);
	// A tag that does not load leaves the list as it is. Rows already present are not cleared in
	// the other case either; the new ones are added to them.
	if (list == NONE) return;
	const int16_t count = get_string_list_count(list);
	for (int16_t n = 0; n < count; ++n)
	{
		// The range test must come first, since shifting a 32-bit value by 32 or more is
		// undefined. With mask 0x5, strings 0 and 2 are added enabled; string 1 is added disabled
		// if `all` is set and skipped if not. Strings from 32 on count as having no bit.
		const bool bit = n < STRING_LIST_MASK_BITS && (mask & (uint32_t(1) << n));
		if (!bit && !all) continue;
		// The tag's strings come from outside: one too long for a row is cut.
		char text[MAXIMUM_STRING_LIST_STRING_LENGTH + 1];
		std::strncpy(text, get_string_from_list(list, n), sizeof(text) - 1);
		text[sizeof(text) - 1] = 0;
		// The value is the index in the tag, so it stays the same when earlier strings are
		// skipped.
		add_string_list_string(dialog, item, text, n, bit);
	}
}

int32_t get_selected_string_list_value(const dialog_data *dialog, int16_t item)
{
	const int16_t row = get_list_selection(dialog, item);
	// A row whose own value is -1 cannot be told apart from no selection.
	return row == NONE ? NONE : read_row(dialog, item, row).value;
}

bool set_string_list_string(dialog_data *dialog, int16_t item, int32_t value, const char *string)
{
	// Disabled rows count too, so their text can be changed.
	const int16_t row = find_value(dialog, item, value, false);
	if (row == NONE) return false;
	string_list_data data = read_row(dialog, item, row);
	std::strncpy(data.string, string, MAXIMUM_STRING_LIST_STRING_LENGTH);
	data.string[MAXIMUM_STRING_LIST_STRING_LENGTH] = 0;
	set_list_row_data(dialog, item, row, &data, sizeof(data));
	redraw_dialog_item(dialog, item);
	return true;
}

bool select_string_list_value(dialog_data *dialog, int16_t item, int32_t value)
{
	// Disabled rows are passed over, even if that means taking a later row with the same value.
	// When none fits, the selection stays as it was.
	const int16_t row = find_value(dialog, item, value, true);
	if (row == NONE) return false;
	select_list_row(dialog, item, row);
	return true;
}

void select_first_enabled_string_list_row(dialog_data *dialog, int16_t item)
{
	// If no row is enabled, the selection is left alone.
	const int16_t count = get_list_row_count(dialog, item);
	for (int16_t row = 0; row < count; ++row)
		if (list_row_is_enabled(dialog, item, row))
		{
			select_list_row(dialog, item, row);
			return;
		}
}

bool get_next_selected_string_list_string(const dialog_data *dialog, int16_t item, char *string, int16_t *row)
{
	// Start *row at 0 and call until it returns false. With rows 1 and 4 selected, the first call
	// copies row 1 and leaves 2, the second copies row 4 and leaves 5, and the third fails.
	if (!get_next_list_selection(dialog, item, row)) return false;
	// Copies all 256 bytes however short the text, so the caller's buffer must be that large.
	std::memcpy(string, read_row(dialog, item, *row).string, MAXIMUM_STRING_LIST_STRING_LENGTH + 1);
	++*row;
	return true;
}

void remove_string_list_value(dialog_data *dialog, int16_t item, int32_t value)
{
	// Removes only the first row with the value; duplicates need further calls.
	const int16_t row = find_value(dialog, item, value, false);
	if (row != NONE) remove_list_row(dialog, item, row);
}

void set_string_list_sorted(dialog_data *dialog, int16_t item, bool sorted)
{
	// Switching sorting off removes the procedure but does not bring back an earlier row order.
	set_list_sort_proc(dialog, item, sorted ? compare_string_list_rows : nullptr);
	if (sorted) sort_list(dialog, item);
}
