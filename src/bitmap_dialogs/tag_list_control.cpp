/*
 * Builds a list of tags on top of the general list control. The handler passes each verb on to the
 * list handler and, once the list exists, installs this file's drawing, sorting and flags. Filling
 * searches the tag store for one group and adds a fixed-size record for each accepted tag;
 * drawing, sorting and selection lookup all read that same record. A record holds the group and
 * id, not a tag index, so the selected tag is looked up anew on each call.
 */
#include "bitmap_dialogs/tag_list_control.h"

#include <cstring>

#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"

namespace
{
constexpr int16_t SELECTED_FILL_COLOR = 6, SELECTED_TEXT_COLOR = 7, ENABLED_TEXT_COLOR = 3, DISABLED_TEXT_COLOR = 4;

// Selection outranks the enabled state: a selected row is filled and drawn in the selected colours
// even when it is disabled.
void draw_tag_list_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible_bounds,
	const void *data, int16_t length, int16_t font, uint16_t row_flags)
{
	vassert(length == sizeof(tag_list_data), "length==sizeof(struct tag_list_data)");
	// The copy lets the name be cut to its field without writing to the list's own bytes.
	tag_list_data row;
	std::memcpy(&row, data, sizeof(row));
	row.name[TAG_LIST_NAME_SIZE - 1] = 0;
	rgb_color color;
	if (row_flags & _list_row_selected_flag)
	{
		get_dialog_color(&color, SELECTED_FILL_COLOR);
		fill_rectangle(destination, &color, row_bounds, visible_bounds, 0, nullptr);
		get_dialog_color(&color, SELECTED_TEXT_COLOR);
	}
	else
	{
		get_dialog_color(&color, (row_flags & _list_row_enabled_flag) ? ENABLED_TEXT_COLOR : DISABLED_TEXT_COLOR);
	}
	if (font != NONE)
		draw_text(destination, nullptr, row_bounds, visible_bounds, font, int16_t(NONE), &color, row.name, 0, 0);
}

int32_t compare_tag_list_rows(const void *a, int16_t length_a, const void *b, int16_t length_b)
{
	vassert(length_b == sizeof(tag_list_data) && length_a == sizeof(tag_list_data),
		"length==sizeof(struct tag_list_data) && new_element_length==sizeof(struct tag_list_data)");
	return compare_strings_ignoring_case(
		static_cast<const tag_list_data *>(a)->name, static_cast<const tag_list_data *>(b)->name);
}

void add_tag_row(dialog_data *dialog, int16_t item, tag_index index, bool enabled)
{
	tag_file_info info;
	if (!tag_file_get_info(index, &info)) return;
	tag_list_data row = {};
	row.group_tag = info.group_tag;
	row.subgroup_tag = info.subgroup_tag;
	// The row starts zeroed and at most 31 characters are copied, so the name always ends within
	// its field.
	std::memcpy(row.name, info.name, size_t(bounded_strlen(info.name, TAG_LIST_NAME_SIZE - 1)));
	add_list_row(dialog, item, &row, sizeof(row), -1, enabled);
}
} // namespace

intptr_t tag_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// The option has to be in the definition before the list handler gets the create verb below.
	if (verb == _control_verb_create)
		static_cast<control_create_data *>(data)->definition->options |= _list_miss_keeps_selection_flag;
	const intptr_t result = list_control_handler(verb, dialog, item, data);
	// The list handler has to run first: the procedures and flags are attached to the list it
	// makes.
	if (verb == _control_verb_initialize && get_list_control_list(dialog, item))
	{
		set_list_draw_proc(dialog, item, draw_tag_list_row);
		set_list_sort_proc(dialog, item, compare_tag_list_rows);
		set_list_flag(dialog, item,
			_list_draws_frame_flag | _list_draws_scroll_bar_background_flag | _list_takes_focus_flag, true);
	}
	return result;
}

// Nothing here empties the list, so filling again adds to the rows already there. Without memory
// for the indexes the list stays as it was.
void fill_tag_list(
	dialog_data *dialog, int16_t item, tag group_tag, tag_list_filter_proc filter, void *user_data, bool enabled)
{
	auto *indexes =
		static_cast<tag_index *>(new_checked_pointer_here(int32_t(sizeof(tag_index)) * MAXIMUM_TAG_LIST_TAGS));
	if (!indexes) return;
	tag_file_info search;
	tag_file_initialize_filter(&search);
	search.group_tag = group_tag;
	const int32_t count = tag_file_search(&search, indexes, MAXIMUM_TAG_LIST_TAGS);
	// A null filter lets every found tag in.
	for (int32_t n = 0; n < count; ++n)
		if (!filter || filter(indexes[n], user_data)) add_tag_row(dialog, item, indexes[n], enabled);
	dispose_checked_pointer_here(indexes);
	if (get_list_row_count(dialog, item) > 0) select_list_row(dialog, item, 0);
}

tag_index get_selected_tag_list_tag(const dialog_data *dialog, int16_t item)
{
	const int16_t row = get_list_selection(dialog, item);
	if (row == NONE) return NONE;
	tag_list_data data;
	// The length goes in as the room in data and is checked afterwards as the size of the row.
	int16_t length = sizeof(data);
	get_list_row_data(dialog, item, row, &data, &length);
	vassert(length == sizeof(tag_list_data), "length==sizeof(tag_data)");
	return tag_file_find(data.group_tag, data.subgroup_tag);
}
