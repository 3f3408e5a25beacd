// The string list ('slst'): a list of texts, each with the caller's number,
// sorted by text ignoring case. It keeps its selection when a click misses,
// draws a translucent frame and the scroll bar's background, and can be
// filled from a string-list tag with a mask of the strings that are enabled.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	SIZEOF_STRUCT_STRING_LIST_DATA = 260,
	MAXIMUM_STRING_LIST_STRING_LENGTH = 255,
	// Strings past these have no bit of the enabled mask.
	STRING_LIST_MASK_BITS = 32
};

// One row.
struct string_list_data
{
	int32_t value; // the string's index when filled from a tag
	char string[MAXIMUM_STRING_LIST_STRING_LENGTH + 1];
};
static_assert(sizeof(string_list_data) == SIZEOF_STRUCT_STRING_LIST_DATA);

intptr_t string_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// Draws one row of text as the string list draws its rows: the selected row
// on a translucent fill, a disabled one dimmed. Lists whose rows carry a
// name among other fields draw the name through it.
void draw_list_text_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const char *text, int16_t font, uint16_t row_flags);

int16_t add_string_list_string(dialog_data *dialog, int16_t item, const char *string, int32_t value, bool enabled);
void fill_string_list_from_tag(dialog_data *dialog, int16_t item, tag string_list_id, uint32_t mask, bool all);
// -1 when nothing is selected.
int32_t get_selected_string_list_value(const dialog_data *dialog, int16_t item);
bool set_string_list_string(dialog_data *dialog, int16_t item, int32_t value, const char *string);
bool select_string_list_value(dialog_data *dialog, int16_t item, int32_t value);
void select_first_enabled_string_list_row(dialog_data *dialog, int16_t item);
// From *row on: copies the next selected row's string (256 bytes) and leaves *row one past it.
bool get_next_selected_string_list_string(const dialog_data *dialog, int16_t item, char *string, int16_t *row);
void remove_string_list_value(dialog_data *dialog, int16_t item, int32_t value);
void set_string_list_sorted(dialog_data *dialog, int16_t item, bool sorted);
