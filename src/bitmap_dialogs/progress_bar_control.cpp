/*
 * Shows a level as a translucent bar, using a small record attached to the dialog item. The create
 * verb allocates that record, set_progress_bar_fill changes its level and requests a redraw, and
 * the draw verb turns the level into a rectangle and fills it. Verbs not handled here go to
 * default_control_handler.
 */
#include "bitmap_dialogs/progress_bar_control.h"

#include <algorithm>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/memory.h"

namespace
{
constexpr uint16_t BAR_TRANSPARENCY = 0x8000;

intptr_t create_progress_bar(void)
{
	progress_bar_data *data = static_cast<progress_bar_data *>(new_checked_pointer_here(sizeof(progress_bar_data)));
	if (!data) return 0;
	*data = {0, {0, 0, 0xFFFF, 0}};
	return reinterpret_cast<intptr_t>(data);
}

void draw_progress_bar(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const progress_bar_data *data = static_cast<progress_bar_data *>(get_dialog_item_extra_data(dialog, item));
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	const rectangle2d bar = get_fill_bar_rectangle(&bounds, data->fill);
	draw_fill_bar(draw->destination, &bar, &data->bar_color);
}
} // namespace

int16_t pin_fill_level(int32_t level)
{
	return int16_t(std::clamp<int32_t>(level, 0, MAXIMUM_FILL_LEVEL));
}

rectangle2d get_fill_bar_rectangle(const rectangle2d *bounds, int32_t level)
{
	rectangle2d bar = *bounds;
	// Multiplying before dividing keeps the fraction: with left 10, width 200 and level 64, the
	// right edge is 10 + 200 * 64 / 256 = 60.
	bar.right = int16_t(bounds->left + rectangle2d_width(bounds) * pin_fill_level(level) / MAXIMUM_FILL_LEVEL);
	return bar;
}

void draw_fill_bar(bitmap_definition *destination, const rectangle2d *bar, const rgb_color *color)
{
	if (bar->right <= bar->left) return;
	fill_rectangle(destination, color, bar, nullptr, BAR_TRANSPARENCY, get_dialog_transparency_table(BAR_TRANSPARENCY));
}

intptr_t progress_bar_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_progress_bar();
	case _control_verb_click: return 0;
	case _control_verb_draw:
		// draw_progress_bar reads the record unchecked, so an item without one is skipped here.
		if (get_dialog_item_extra_data(dialog, item))
			draw_progress_bar(dialog, item, static_cast<control_draw_data *>(data));
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_progress_bar_fill(dialog_data *dialog, int16_t item, int32_t level)
{
	progress_bar_data *data = static_cast<progress_bar_data *>(get_dialog_item_extra_data(dialog, item));
	if (!data) return;
	const int16_t fill = pin_fill_level(level);
	// The pinned level is compared, so 300 sent to a bar already at 256 causes no redraw.
	if (fill == data->fill) return;
	data->fill = fill;
	redraw_dialog_item(dialog, item);
}
