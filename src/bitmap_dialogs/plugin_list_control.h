// The plug-in list ('lstp'): loaded plug-in files of the tag store by name,
// in plug-in index order, and the conversion between its rows and the
// encoded plug-in list that network games carry. The game's plug-in chooser
// moves rows between two of them: the plug-ins a game uses and the others.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	SIZEOF_STRUCT_PLUGIN_LIST_DATA = 34,
	PLUGIN_LIST_NAME_SIZE = 32
};

// How fill_plugin_list reads its list.
enum : int16_t
{
	_plugin_list_fill_used = 0, // the decoded plug-ins themselves
	_plugin_list_fill_unused = 1 // every other loaded plug-in
};

// One row.
struct plugin_list_data
{
	int16_t plugin_index;
	char name[PLUGIN_LIST_NAME_SIZE];
};
static_assert(sizeof(plugin_list_data) == SIZEOF_STRUCT_PLUGIN_LIST_DATA);

inline constexpr tag PLUGIN_LIST_CONTROL_TYPE = four_cc("lstp");

intptr_t plugin_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

void fill_plugin_list(dialog_data *dialog, int16_t item, const void *encoded_list, int32_t length, int16_t mode);
bool add_plugin_list_plugin(dialog_data *dialog, int16_t item, int16_t plugin_index);
bool remove_plugin_list_plugin(dialog_data *dialog, int16_t item, int16_t plugin_index);
// Encodes the rows' plug-ins in row order into the buffer (512 bytes) and
// returns how many were encoded: at most the 16 an encoded list holds.
int16_t encode_plugin_list_rows(dialog_data *dialog, int16_t item, void *plugin_data);
bool get_selected_plugin_index(const dialog_data *dialog, int16_t item, int16_t *plugin_index);
bool get_selected_plugin_name(const dialog_data *dialog, int16_t item, char name[PLUGIN_LIST_NAME_SIZE]);
