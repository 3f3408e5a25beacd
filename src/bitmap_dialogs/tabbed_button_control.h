// The tabbed buttons ('tabc'): a row of overlapping tabs, each a frame of the
// same picture with a name on it, one of them active and drawn in front.
// Pressing an enabled tab makes it active; releasing over the control
// reports the item, and the dialog procedure shows the active tab's page.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t TABBED_BUTTON_COOKIE = 0x99887766;

enum
{
	TAB_NAME_SIZE = 32,
	DEFAULT_TAB_OVERLAP = 8,
	TABS_SEQUENCE = 16
};

// Memory only. The name always ends within its field.
struct tab_data
{
	char name[TAB_NAME_SIZE];
	int32_t enabled;
};

// Memory only.
struct tabbed_button_data
{
	uint32_t cookie;
	int16_t number_of_tabs;
	int16_t active_tab_index;
	int16_t overlap;
	tab_data *tabs;
	rectangle2d bounds;
	rectangle2d tab_bounds;
	int16_t collection, sequence;
	int16_t view_count;
	uint32_t fade;
	rgb_color label_color;
};

intptr_t tabbed_button_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// A new count makes that many empty, disabled tabs; the active tab stays as
// it was, and while it lies beyond the tabs none is drawn in front.
void set_tab_count(dialog_data *dialog, int16_t item, int16_t count);
// At most 31 characters are kept; setting the stored name does nothing, any
// other name enables the tab.
void set_tab_name(dialog_data *dialog, int16_t item, int16_t index, const char *name);
void set_tab_enabled(dialog_data *dialog, int16_t item, int16_t index, bool enabled);
void set_tabs_intensity(dialog_data *dialog, int16_t item, uint32_t fade);
void set_tabs_overlap(dialog_data *dialog, int16_t item, int16_t overlap);
int16_t get_active_tab(const dialog_data *dialog, int16_t item);
void set_active_tab(dialog_data *dialog, int16_t item, int16_t index);
void set_tabs_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence);

// The tab whose hit span holds dialog x, or NONE.
int16_t find_tab_at(const tabbed_button_data *data, int16_t x);
// The transparency of the tabs for an intensity: full (a = 255) or dimmed (127).
uint16_t get_tab_transparency(uint32_t fade, int32_t a);
