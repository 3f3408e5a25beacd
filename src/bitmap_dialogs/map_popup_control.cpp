/*
 * Shows maps in dialogs: a banner that displays a map's preview pictures, a popup whose records
 * are drawn by name, and a lookup from mesh tag to entry point title. The picture's item value
 * holds the one collection it has loaded, so a change of map unloads through that value before the
 * next collection is loaded and stored, and disposal unloads what remains. The popup's getters
 * copy the selected record out and return one number from it.
 */
#include "bitmap_dialogs/map_popup_control.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bitmap_dialogs/banner_control.h"
#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/popup_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "tag_files/tag_files.h"

namespace
{
const rgb_color black = {0, 0, 0, 0}, white = {65535, 65535, 65535, 0};

// The preview pictures' sequence the map picture shows.
const int16_t MAP_PREVIEW_SEQUENCE = 1;
// Stops the build if a change to mesh_header moves the tag that set_map_control_map reads.
static_assert(offsetof(mesh_header, map_list_collection_tag) == 148);

void unload_map_preview(dialog_data *dialog, int16_t item)
{
	const int32_t collection = get_dialog_item_value(dialog, item);
	if (collection == NONE) return;
	unload_collection(int16_t(collection));
	// With the value back at NONE, a second call does nothing and disposal cannot unload the same
	// collection again.
	set_dialog_item_value(dialog, item, NONE);
}

bool get_selected_item(const dialog_data *dialog, int16_t item, map_popup_data *map_data)
{
	const int32_t selection = get_popup_selection(dialog, item);
	if (selection == NONE) return false;
	// length goes in as the size of the buffer and must come back as the size of a whole record,
	// or the assertion trips.
	int16_t length = sizeof(*map_data);
	get_popup_item_data(dialog, item, selection, map_data, &length);
	vassert(length == sizeof(map_popup_data), "length==sizeof(map_data)");
	return true;
}
} // namespace

intptr_t map_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	if (verb == _control_verb_dispose)
	{
		const control_data *control = static_cast<control_dispose_data *>(data)->control;
		if (control->user_value != NONE) unload_collection(int16_t(control->user_value));
	}
	const intptr_t result = banner_control_handler(verb, dialog, item, data);
	// Set after the banner handler, so its initialize cannot overwrite the NONE. Any other value
	// would be taken for a loaded collection and unloaded.
	if (verb == _control_verb_initialize) static_cast<control_initialize_data *>(data)->control->user_value = NONE;
	return result;
}

void set_map_control_map(dialog_data *dialog, int16_t item, tag mesh_tag)
{
	// Runs first, so every failure below leaves the value at NONE.
	unload_map_preview(dialog, item);
	mesh_header header;
	int16_t collection = int16_t(NONE);
	if (!read_mesh_header(mesh_tag, &header))
	{
		// A damaged map shows no picture; the map lists have said so already.
		log_message(__FILE_NAME__, __LINE__, "The map '%s' could not be read; its picture is not shown.",
			tag_to_string(mesh_tag));
		clear_error();
	}
	else if (header.map_list_collection_tag != 0 && header.map_list_collection_tag != tag(NONE))
	{
		collection = load_collection(header.map_list_collection_tag);
	}
	if (collection == NONE)
	{
		// The banner may still name the collection just unloaded, so it has to be given NONE
		// rather than left alone.
		set_banner_shape(dialog, item, int16_t(NONE), int16_t(NONE));
		return;
	}
	set_banner_shape(dialog, item, collection, MAP_PREVIEW_SEQUENCE);
	set_dialog_item_value(dialog, item, collection);
}

intptr_t map_popup_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// The popup handler goes first, and its extra data is then tested, so the draw procedure is
	// set only on a popup that has its data.
	const intptr_t result = popup_control_handler(verb, dialog, item, data);
	if (verb == _control_verb_initialize && get_dialog_item_extra_data(dialog, item))
		set_popup_draw_proc(dialog, item, draw_map_popup_item);
	return result;
}

int32_t get_selected_map_popup_first_value(const dialog_data *dialog, int16_t item)
{
	map_popup_data map_data;
	return get_selected_item(dialog, item, &map_data) ? map_data.first_value : NONE;
}

int32_t get_selected_map_popup_second_value(const dialog_data *dialog, int16_t item)
{
	map_popup_data map_data;
	return get_selected_item(dialog, item, &map_data) ? map_data.second_value : NONE;
}

void draw_map_popup_item(bitmap_definition *destination, const rectangle2d *item_bounds, const void *data,
	int16_t length, int16_t font, uint16_t flags)
{
	vassert(length == sizeof(struct map_popup_data), "length==sizeof(struct map_popup_data)");
	map_popup_data map_data;
	// Works on a copy because the item is const. The terminator forced on below keeps draw_text
	// inside the name even when all 128 bytes are filled.
	std::memcpy(&map_data, data, sizeof(map_data));
	map_data.name[MAP_POPUP_NAME_SIZE - 1] = 0;
	const bool highlighted = flags & _popup_item_highlighted_flag;
	if (highlighted) fill_rectangle(destination, &black, item_bounds, nullptr, 0, nullptr);
	if (font != NONE)
		draw_text(destination, nullptr, item_bounds, item_bounds, font, int16_t(NONE), highlighted ? &white : &black,
			map_data.name, 0, 0);
}

bool find_entry_point_name(tag mesh_tag, char *buffer, int32_t length)
{
	const int32_t count = tag_files_get_entry_points(nullptr);
	// Room for at least one record is asked for even when count is 0, so null here means a failed
	// allocation, not an empty list.
	auto *infos = static_cast<tag_file_entry_point_info *>(
		new_checked_pointer_here(int32_t(sizeof(tag_file_entry_point_info)) * std::max<int32_t>(count, 1)));
	if (!infos) return false;
	// The second call fills the records, and the smaller count keeps the loop inside the array.
	const int32_t listed = std::min(count, tag_files_get_entry_points(infos));
	if (buffer && length > 0) buffer[0] = 0;
	for (int32_t n = 0; n < listed; ++n)
	{
		if (infos[n].subgroup_tag != mesh_tag || !buffer || length <= 0) continue;
		// strncpy adds no terminator to a title that fills the space: with length 32 it copies at
		// most 31 characters and the next line ends them at index 31.
		std::strncpy(buffer, infos[n].title, size_t(length - 1));
		buffer[length - 1] = 0;
	}
	dispose_checked_pointer_here(infos);
	return true;
}
