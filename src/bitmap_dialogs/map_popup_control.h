// Choosing maps: the map picture ('map_'), a banner showing a map's preview
// pictures; the map popup ('popm'), a popup menu whose items are
// map_popup_data records drawn by their name; and the title of the map entry
// point that uses a given map.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	SIZEOF_STRUCT_MAP_POPUP_DATA = 136,
	MAP_POPUP_NAME_SIZE = 128
};

// One item.
struct map_popup_data
{
	int32_t first_value; // the caller's numbers for the map
	int32_t second_value;
	char name[MAP_POPUP_NAME_SIZE];
};
static_assert(sizeof(map_popup_data) == SIZEOF_STRUCT_MAP_POPUP_DATA);

inline constexpr tag MAP_CONTROL_TYPE = four_cc("map_");
inline constexpr tag MAP_POPUP_CONTROL_TYPE = four_cc("popm");

// The map picture keeps the preview collection it loaded in its item's value
// (NONE for none) and unloads it when it shows another map or goes away.
intptr_t map_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// Shows the preview pictures of the map with that mesh tag; nothing when its
// header cannot be read, names no preview or the preview does not load.
void set_map_control_map(dialog_data *dialog, int16_t item, tag mesh_tag);

intptr_t map_popup_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// NONE when nothing is chosen.
int32_t get_selected_map_popup_first_value(const dialog_data *dialog, int16_t item);
int32_t get_selected_map_popup_second_value(const dialog_data *dialog, int16_t item);
void draw_map_popup_item(bitmap_definition *destination, const rectangle2d *item_bounds, const void *data,
	int16_t length, int16_t font, uint16_t flags);

// The title of the entry point whose map is that mesh tag (the last one
// listed when several are), at most length - 1 characters; the buffer is
// emptied when none is. False when the entry points cannot be listed.
bool find_entry_point_name(tag mesh_tag, char *buffer, int32_t length);
