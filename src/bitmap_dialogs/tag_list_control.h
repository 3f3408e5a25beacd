// The tag list ('lstg'): the tags of one group of the tag store, by name,
// sorted ignoring case. It takes the keyboard focus and keeps its selection
// when a click misses.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "tag_files/tag_files.h"

enum
{
	SIZEOF_STRUCT_TAG_LIST_DATA = 40,
	TAG_LIST_NAME_SIZE = 32,
	MAXIMUM_TAG_LIST_TAGS = 500
};

// One row.
struct tag_list_data
{
	tag group_tag;
	tag subgroup_tag; // the tag's own id
	char name[TAG_LIST_NAME_SIZE];
};
static_assert(sizeof(tag_list_data) == SIZEOF_STRUCT_TAG_LIST_DATA);

inline constexpr tag TAG_LIST_CONTROL_TYPE = four_cc("lstg");

intptr_t tag_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// Nonzero when the tag belongs in the list.
typedef bool (*tag_list_filter_proc)(tag_index index, void *user_data);
void fill_tag_list(
	dialog_data *dialog, int16_t item, tag group_tag, tag_list_filter_proc filter, void *user_data, bool enabled);
// NONE when nothing is selected.
tag_index get_selected_tag_list_tag(const dialog_data *dialog, int16_t item);
