// The status bar ('sacc'): a progress bar with a 2-pixel marker at a second
// level 0..256. It never reacts to the mouse.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	STATUS_BAR_MARKER_WIDTH = 2
};

// Memory only.
struct status_bar_data
{
	int16_t fill;
	int16_t marker;
	rgb_color bar_color;
	rgb_color marker_color;
};

intptr_t status_bar_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// As set_progress_bar_fill.
void set_status_bar_fill(dialog_data *dialog, int16_t item, int32_t level);
void set_status_bar_marker(dialog_data *dialog, int16_t item, int32_t level);
// The marker's rectangle in `bounds` for a level.
rectangle2d get_status_bar_marker_rectangle(const rectangle2d *bounds, int32_t level);
