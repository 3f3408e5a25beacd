// The progress bar ('prog'): a passive bar filled from the left in
// proportion to a level 0..256. It never reacts to the mouse.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	MAXIMUM_FILL_LEVEL = 256
};

// Memory only.
struct progress_bar_data
{
	int16_t fill;
	rgb_color bar_color;
};

intptr_t progress_bar_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// Levels outside 0..256 are pinned to the nearer end; an unchanged level does
// nothing; nothing for an item without a record.
void set_progress_bar_fill(dialog_data *dialog, int16_t item, int32_t level);

// The part of `bounds` a fill level covers, and the level's pinned value.
rectangle2d get_fill_bar_rectangle(const rectangle2d *bounds, int32_t level);
int16_t pin_fill_level(int32_t level);
// The translucent fill both bars draw.
void draw_fill_bar(bitmap_definition *destination, const rectangle2d *bar, const rgb_color *color);
