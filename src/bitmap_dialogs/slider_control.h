// The slider ('slid'): a 16-pixel thumb dragged along the control's width to
// choose an integer between a minimum and a maximum. Only the thumb is drawn;
// the track belongs to the dialog's background picture. The item is reported
// when the mouse button is released, wherever the mouse is.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t SLIDER_COOKIE = four_cc("slid");

enum
{
	SLIDER_THUMB_WIDTH = 16,
	SLIDER_THUMB_SEQUENCE = 14
};

// Memory only.
struct slider_data
{
	uint32_t cookie;
	int32_t minimum, maximum, value;
	int16_t drag; // NONE when idle, 0 while the thumb is dragged
};

intptr_t slider_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
int32_t get_slider_value(const dialog_data *dialog, int16_t item);
// Stored as given: no clamping, no redraw.
void set_slider_value(dialog_data *dialog, int16_t item, int32_t value);
// No redraw. An empty or reversed range holds the thumb at the left end.
void set_slider_range(dialog_data *dialog, int16_t item, int32_t minimum, int32_t maximum);

// Where the thumb lies in a control rectangle for the record's value.
rectangle2d get_slider_thumb_rectangle(const slider_data *data, const rectangle2d *bounds);
// The value a drag to mouse x gives, clamped into the range.
int32_t get_slider_drag_value(const slider_data *data, const rectangle2d *bounds, int16_t x);
