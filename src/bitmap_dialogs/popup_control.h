// The popup menu ('popu'): one chosen item in a one-line box; a press opens
// a menu over the dialog, centred on the chosen item as far as the dialog's
// height allows, that the user drags over and releases on. Items are byte
// strings, plain texts unless the owner installs its own drawing procedure.
// Menus taller than the dialog scroll when the pointer reaches their first
// or last shown item.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t POPUP_COOKIE = four_cc("popu");

enum
{
	POPUP_ITEM_GROWTH = 5,
	POPUP_SHADOW_SIZE = 2,
	POPUP_ARROW_RIGHT_INSET = 18
};

enum : uint16_t
{
	_popup_item_disabled_flag = 0x1,
	_popup_item_highlighted_flag = 0x2 // only reaches the drawing procedure
};

typedef void (*popup_draw_proc)(bitmap_definition *destination, const rectangle2d *item_bounds, const void *data,
	int16_t length, int16_t font, uint16_t flags);

// Memory only.
struct popup_item_data
{
	void *data; // the control's own copy
	uint16_t flags;
	int16_t length;
};

// The control's extra data. Memory only.
struct popup_data
{
	uint32_t cookie;
	popup_draw_proc draw_proc;
	int32_t item_count;
	int32_t saved_selection;
	int32_t selection; // while open, the highlighted item (NONE none)
	int32_t allocated_item_count;
	int32_t first_shown_item;
	int32_t last_shown_item;
	int32_t item_height;
	int16_t font;
	rectangle2d closed_bounds;
	int32_t open;
	popup_item_data *items;
};

intptr_t popup_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// The index, or NONE when memory runs out (nothing is added then).
int32_t add_popup_item(dialog_data *dialog, int16_t item, const void *data, int16_t length);
int32_t add_popup_string(dialog_data *dialog, int16_t item, const char *string);
void fill_popup_from_string_list(dialog_data *dialog, int16_t item, tag string_list_id);
void fill_popup_from_string_list_masked(dialog_data *dialog, int16_t item, tag string_list_id, uint32_t mask);
void remove_all_popup_items(dialog_data *dialog, int16_t item);
void set_popup_selection(dialog_data *dialog, int16_t item, int32_t index);
int32_t get_popup_selection(const dialog_data *dialog, int16_t item);
int32_t get_popup_item_count(const dialog_data *dialog, int16_t item);
void set_popup_item_enabled(dialog_data *dialog, int16_t item, int32_t index, bool enabled);
void get_popup_item_data(const dialog_data *dialog, int16_t item, int32_t index, void *buffer, int16_t *length);
void set_popup_draw_proc(dialog_data *dialog, int16_t item, popup_draw_proc proc);
// The control's record: asserts that it has one and that it is a popup's.
popup_data *get_popup_data(const dialog_data *dialog, int16_t item);

// The default item drawing: the item's text, black, or white on black when highlighted.
void draw_popup_item_text(bitmap_definition *destination, const rectangle2d *item_bounds, const void *data,
	int16_t length, int16_t font, uint16_t flags);
