/*
 * Draws a filled bar with a thin marker over it, each at its own level. Both setters go through
 * one routine that pins the level, stores it and redraws only on a change; drawing turns the
 * stored levels into rectangles inside the item's bounds. A control whose record could not be made
 * ignores the setters and draws nothing.
 */
#include "bitmap_dialogs/status_bar_control.h"

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/progress_bar_control.h"
#include "cseries/memory.h"

namespace
{
// Both levels start at 0, with a blue bar and a white marker.
intptr_t create_status_bar(void)
{
	status_bar_data *data = static_cast<status_bar_data *>(new_checked_pointer_here(sizeof(status_bar_data)));
	if (!data) return 0;
	*data = {0, 0, {0, 0, 0xFFFF, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0}};
	return reinterpret_cast<intptr_t>(data);
}

// Reads the record without a test, so the handler checks that it exists before calling.
void draw_status_bar(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const status_bar_data *data = static_cast<status_bar_data *>(get_dialog_item_extra_data(dialog, item));
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	const rectangle2d bar = get_fill_bar_rectangle(&bounds, data->fill);
	draw_fill_bar(draw->destination, &bar, &data->bar_color);
	// Drawn after the bar, so the marker stays visible where the two overlap.
	const rectangle2d marker = get_status_bar_marker_rectangle(&bounds, data->marker);
	draw_fill_bar(draw->destination, &marker, &data->marker_color);
}

void set_level(dialog_data *dialog, int16_t item, int32_t level, bool marker)
{
	status_bar_data *data = static_cast<status_bar_data *>(get_dialog_item_extra_data(dialog, item));
	if (!data) return;
	int16_t &stored = marker ? data->marker : data->fill;
	// Pinned before the comparison, so repeated levels beyond the same end count as no change and
	// cause no redraw.
	const int16_t pinned = pin_fill_level(level);
	if (pinned == stored) return;
	stored = pinned;
	redraw_dialog_item(dialog, item);
}
} // namespace

rectangle2d get_status_bar_marker_rectangle(const rectangle2d *bounds, int32_t level)
{
	rectangle2d marker = *bounds;
	// Multiplies before dividing, since dividing first would give 0 for any level below the
	// maximum. With left 10 and width 100, half the maximum level gives 10 + 50 = 60, and the
	// marker covers 60 to 62. Top and bottom stay those of the bounds.
	marker.left = int16_t(bounds->left + pin_fill_level(level) * rectangle2d_width(bounds) / MAXIMUM_FILL_LEVEL);
	marker.right = int16_t(marker.left + STATUS_BAR_MARKER_WIDTH);
	return marker;
}

intptr_t status_bar_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_status_bar();
	// Answered here so that the click never reaches the default handler.
	case _control_verb_click: return 0;
	case _control_verb_draw:
		if (get_dialog_item_extra_data(dialog, item))
			draw_status_bar(dialog, item, static_cast<control_draw_data *>(data));
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_status_bar_fill(dialog_data *dialog, int16_t item, int32_t level)
{
	set_level(dialog, item, level, false);
}

void set_status_bar_marker(dialog_data *dialog, int16_t item, int32_t level)
{
	set_level(dialog, item, level, true);
}
