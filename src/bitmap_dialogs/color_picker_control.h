// The colour picker ('colr'): a hue/saturation wheel drawn for the current
// value, a value bar drawn for the current hue and saturation, and a swatch
// of the chosen colour. Dragging on the wheel or the bar changes the colour
// and reports the item again and again while the button stays down.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

// Memory only.
struct color_picker_data
{
	rgb_color color;
	rectangle2d wheel_bounds; // dialog-relative
	rectangle2d value_bounds;
	rectangle2d swatch_bounds;
};

intptr_t color_picker_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
void get_color_picker_color(const dialog_data *dialog, int16_t item, rgb_color *color);
void set_color_picker_color(dialog_data *dialog, int16_t item, const rgb_color *color);

// The three parts laid out in the square of the larger side at the
// rectangle's top-left corner.
void lay_out_color_picker(const rectangle2d *bounds, color_picker_data *data);
// What a press at a dialog point does to an HSV colour: true (and the colour
// changed) on the wheel's circle or the value bar, false elsewhere.
bool pick_color_picker_point(const color_picker_data *data, const point2d *point, hsv_color *hsv);
// The wheel's colour at a pixel of its square for a value; false outside the circle.
bool get_color_wheel_pixel(int32_t size, int32_t column, int32_t row, uint16_t value, hsv_color *hsv);
// Draws the wheel alone, as every redraw while dragging does.
void draw_color_wheel(bitmap_definition *destination, const rectangle2d *wheel_bounds, uint16_t value);
