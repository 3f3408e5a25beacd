/*
 * Shows plug-ins as list rows that pair a plug-in's index with its name. The index is the row's
 * identity: the tag files are asked about a plug-in by it, rows sort and are removed by it, and it
 * is what gets encoded. A game's encoded list is decoded to fill a list with the plug-ins it uses
 * or with the others, and encode_plugin_list_rows turns rows back into that form.
 */
#include "bitmap_dialogs/plugin_list_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "tag_files/tag_files.h"

namespace
{
constexpr uint16_t SELECTED_FILL_TRANSPARENCY = 0x4000;
constexpr int16_t SELECTED_FILL_COLOR = 6, SELECTED_TEXT_COLOR = 7, ENABLED_TEXT_COLOR = 3, DISABLED_TEXT_COLOR = 4;

void draw_plugin_list_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags)
{
	vassert(length == sizeof(plugin_list_data), "length == sizeof(struct plugin_list_data)");
	plugin_list_data row;
	std::memcpy(&row, data, sizeof(row));
	row.name[PLUGIN_LIST_NAME_SIZE - 1] = 0;
	rgb_color color;
	const bool selected = row_flags & _list_row_selected_flag, enabled = row_flags & _list_row_enabled_flag;
	if (selected)
	{
		get_dialog_color(&color, SELECTED_FILL_COLOR);
		fill_rectangle(destination, &color, row_bounds, visible_bounds, SELECTED_FILL_TRANSPARENCY,
			get_dialog_transparency_table(SELECTED_FILL_TRANSPARENCY));
	}
	// Disabled wins over selected: a selected row that is disabled has the selection fill but
	// keeps the disabled text colour.
	get_dialog_color(&color, !enabled ? DISABLED_TEXT_COLOR : (selected ? SELECTED_TEXT_COLOR : ENABLED_TEXT_COLOR));
	if (font != NONE)
		draw_text(destination, nullptr, row_bounds, visible_bounds, font, int16_t(NONE), &color, row.name, 0, 0);
}

// Orders by plug-in index, not by name.
int32_t compare_plugin_list_rows(const void *a, int16_t, const void *b, int16_t)
{
	plugin_list_data row_a, row_b;
	std::memcpy(&row_a, a, sizeof(row_a));
	std::memcpy(&row_b, b, sizeof(row_b));
	return int32_t(row_a.plugin_index) - int32_t(row_b.plugin_index);
}

// Returns a copy with its name terminated, so callers can use the name as a string.
plugin_list_data read_row(const dialog_data *dialog, int16_t item, int16_t row)
{
	plugin_list_data data;
	int16_t l = sizeof(data);
	get_list_row_data(dialog, item, row, &data, &l);
	vassert(l == sizeof(struct plugin_list_data), "l == sizeof(struct plugin_list_data)");
	data.name[PLUGIN_LIST_NAME_SIZE - 1] = 0;
	return data;
}

void add_row(dialog_data *dialog, int16_t item, int16_t plugin_index, const tag_file_plugin_info &info)
{
	// Zeroing the row supplies the terminator, as the copy below takes at most 31 characters and
	// no ending zero.
	plugin_list_data row = {};
	row.plugin_index = plugin_index;
	// A longer file name is cut to the row's 31 characters.
	std::memcpy(row.name, info.name, size_t(bounded_strlen(info.name, PLUGIN_LIST_NAME_SIZE - 1)));
	add_list_row(dialog, item, &row, sizeof(row), -1, true);
}

bool is_listed(const int16_t *indexes, int16_t count, int16_t plugin_index)
{
	for (int16_t n = 0; n < count; ++n)
		if (indexes[n] == plugin_index) return true;
	return false;
}

void add_unused_plugins(dialog_data *dialog, int16_t item, const int16_t *used, int16_t used_count)
{
	// The first call, with null, only gives the count to allocate for; the second fills the array.
	const int16_t count = tag_file_get_plugins(nullptr);
	if (count <= 0) return;
	auto *infos =
		static_cast<tag_file_plugin_info *>(new_checked_pointer_here(int32_t(sizeof(tag_file_plugin_info)) * count));
	if (!infos) return;
	const int16_t filled = tag_file_get_plugins(infos);
	// Bounded by both counts, since the second call may report another number than was allocated
	// for. The position in the array serves as the plug-in index.
	for (int16_t n = 0; n < filled && n < count; ++n)
		if (!infos[n].patch && !infos[n].has_entry_points && !is_listed(used, used_count, n))
			add_row(dialog, item, n, infos[n]);
	dispose_checked_pointer_here(infos);
}
} // namespace

intptr_t plugin_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// The setup needs an existing list; without one it is skipped, and the verb still goes to the
	// list's handler.
	if (verb == _control_verb_initialize && get_list_control_list(dialog, item))
	{
		set_list_draw_proc(dialog, item, draw_plugin_list_row);
		set_list_sort_proc(dialog, item, compare_plugin_list_rows);
		set_list_flag(dialog, item, _list_draws_frame_flag | _list_draws_scroll_bar_background_flag, true);
	}
	return list_control_handler(verb, dialog, item, data);
}

void fill_plugin_list(dialog_data *dialog, int16_t item, const void *encoded_list, int32_t length, int16_t mode)
{
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS];
	int16_t count = 0;
	bool decoded = false;
	if (encoded_list) decoded = decode_plugin_list(indexes, &count, encoded_list, length, nullptr);
	// A missing or undecodable list counts as empty: the used mode then adds nothing, and the
	// unused mode offers every plug-in that passes its filter. Rows already in the list stay in
	// both cases.
	if (!decoded) count = 0;
	switch (mode)
	{
	case _plugin_list_fill_used:
		for (int16_t n = 0; n < count; ++n)
		{
			tag_file_plugin_info info;
			// An index the tag files cannot resolve is passed over, so the list may show fewer
			// plug-ins than were encoded.
			if (tag_file_get_plugin_info(indexes[n], &info) && !info.has_entry_points)
				add_row(dialog, item, indexes[n], info);
		}
		break;
	case _plugin_list_fill_unused: add_unused_plugins(dialog, item, indexes, count); break;
	default: break;
	}
}

// Adds the plug-in asked for without the filters of fill_plugin_list; false means the index is
// unknown.
bool add_plugin_list_plugin(dialog_data *dialog, int16_t item, int16_t plugin_index)
{
	tag_file_plugin_info info;
	if (!tag_file_get_plugin_info(plugin_index, &info)) return false;
	add_row(dialog, item, plugin_index, info);
	return true;
}

bool remove_plugin_list_plugin(dialog_data *dialog, int16_t item, int16_t plugin_index)
{
	const int16_t count = get_list_row_count(dialog, item);
	for (int16_t row = 0; row < count; ++row)
		if (read_row(dialog, item, row).plugin_index == plugin_index)
		{
			// Removal shifts the rows after it, so the loop ends here and does not go on with old
			// indexes.
			remove_list_row(dialog, item, row);
			return true;
		}
	return false;
}

// Encodes in row order and returns the number of plug-ins, not bytes: 20 rows return 16.
int16_t encode_plugin_list_rows(dialog_data *dialog, int16_t item, void *plugin_data)
{
	vassert(plugin_data, "plugin_data");
	const int16_t count = get_list_row_count(dialog, item);
	// An encoded list holds sixteen: a longer list sends the first sixteen and says so.
	const int16_t encoded = std::min<int16_t>(count, MAXIMUM_ENCODED_PLUGINS);
	if (count > encoded)
		log_message(__FILE_NAME__, __LINE__, "Only the first %d of %d plug-ins go into the game's list.", int(encoded),
			int(count));
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS];
	for (int16_t row = 0; row < encoded; ++row) indexes[row] = read_row(dialog, item, row).plugin_index;
	encode_plugin_list(indexes, encoded, plugin_data);
	return encoded;
}

bool get_selected_plugin_index(const dialog_data *dialog, int16_t item, int16_t *plugin_index)
{
	const int16_t row = get_list_selection(dialog, item);
	if (row == NONE) return false;
	*plugin_index = read_row(dialog, item, row).plugin_index;
	return true;
}

bool get_selected_plugin_name(const dialog_data *dialog, int16_t item, char name[PLUGIN_LIST_NAME_SIZE])
{
	const int16_t row = get_list_selection(dialog, item);
	if (row == NONE) return false;
	// Copies the whole field, so the caller's buffer must have the full PLUGIN_LIST_NAME_SIZE
	// bytes however short the name is.
	std::memcpy(name, read_row(dialog, item, row).name, PLUGIN_LIST_NAME_SIZE);
	return true;
}
