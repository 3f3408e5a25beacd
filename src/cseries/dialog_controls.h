// The controls of the editor's dialogs, addressed by dialog and item id:
// enabling, highlighting, checking and selecting by control class; texts,
// integers and reals; radio groups; default buttons; showing and hiding; and
// combo boxes, among them owner-drawn ones whose items carry a one-character
// prefix ("E" enabled, "e" disabled, "-" separator), filled by hand or from a
// combo box initialisation table of ours.
//
// The controls themselves belong to the window system behind
// platform/platform_dialog_controls; a dialog is the window system's handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "platform/platform_dialog_controls.h"

typedef void *dialog_handle;

// States for modify_control; any other value changes nothing.
enum : int16_t
{
	_control_enabled = 0,
	_control_highlighted = 1,
	_control_disabled = 255
};

enum
{
	// Texts added to owner-drawn combo boxes stay below this, so the copy
	// with its prefix fits.
	TEMPORARY_COPY_LENGTH = 80,
	DIALOG_ITEM_TEXT_SIZE = 256,
	// Longest control class name read.
	DIALOG_ITEM_CLASS_NAME_SIZE = 40
};

// value NONE leaves the value alone; for a combo box it is the 1-based item
// number, for a button its check state.
void modify_control(dialog_handle dialog, int16_t item, int16_t state, int16_t value);
// A combo box's 0-based selection (one must exist), a button's check state.
int16_t get_dialog_control_value(dialog_handle dialog, int16_t item);
void select_dialog_radio_button(dialog_handle dialog, int16_t first_item, int16_t last_item, int16_t chosen_item);

// A missing item is ignored.
void set_dialog_item_text(dialog_handle dialog, int16_t item, const char *text);
// Edit and static items only: at most 255 characters; returns the length.
int16_t get_dialog_item_text(dialog_handle dialog, int16_t item, char buffer[DIALOG_ITEM_TEXT_SIZE]);
void get_dialog_item_rectangle(dialog_handle dialog, int16_t item, platform_control_rectangle *rectangle);
bool dialog_item_class_is(dialog_handle dialog, int16_t item, const char *class_name);
// Edit items only; start -32768 with end 32767 selects the whole text.
void select_dialog_item_text(dialog_handle dialog, int16_t item, int16_t start, int16_t end);
// True when the item is an enabled button, shown pushed for 125 ms.
bool flash_dialog_button(dialog_handle dialog, int16_t item);

// The item's text read as a decimal integer or real (0 for a non-number).
int32_t get_dialog_item_number(dialog_handle dialog, int16_t item);
double get_dialog_item_real(dialog_handle dialog, int16_t item);
void set_dialog_item_number(dialog_handle dialog, int16_t item, int32_t number);
// "%3.2f".
void set_dialog_item_real(dialog_handle dialog, int16_t item, float real);

void set_dialog_default_button(dialog_handle dialog, int16_t item);
void hide_dialog_item(dialog_handle dialog, int16_t item);
void show_dialog_item(dialog_handle dialog, int16_t item);

void add_combo_box_string(dialog_handle dialog, int16_t item, const char *text);
void clear_combo_box(dialog_handle dialog, int16_t item);
int16_t get_combo_box_count(dialog_handle dialog, int16_t item);

// Combo box initialisation tables: 16-bit values in the machine's order, an
// entry count, then per entry an item id relative to the caller's base, a
// string count n and n zero-terminated strings, each starting with its
// prefix. The editor registers its tables by id at start-up.
void register_combo_box_table(int16_t table_id, const uint8_t *data, size_t size);
// Fills the combo boxes the table names and selects each one's first item;
// a plain box takes the texts without their prefix and leaves out the
// disabled ones. Returns the table's size, 0 when there is no such table.
size_t fill_combo_boxes_from_resource(dialog_handle dialog, int16_t table_id, int16_t item_base);

// What an owner-drawn item looks like, from its prefixed text.
enum combo_box_item_kind : int16_t
{
	_combo_box_item_enabled,
	_combo_box_item_disabled,
	_combo_box_item_separator
};
// A prefix other than "E", "e" or a separator is fatal.
combo_box_item_kind get_combo_box_item_kind(const char *prefixed_text);
