/*
 * Lets the user drag a thumb to choose an integer, with the range, value and drag state kept in a
 * record on the dialog item. Mouse events go to click_slider, which converts the mouse position to
 * a value through get_slider_drag_value, while drawing and hit testing convert the value back to a
 * position through get_slider_thumb_rectangle. Both conversions rely on slider_has_track to rule
 * out a zero or negative divisor. The accessors assert that the record exists, so they may be used
 * only after a successful create.
 */
#include "bitmap_dialogs/slider_control.h"

#include <algorithm>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"

namespace
{
constexpr uint16_t DISABLED_TRANSPARENCY = 0x8000;

slider_data *get_slider_data(const dialog_data *dialog, int16_t item)
{
	slider_data *data = static_cast<slider_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "data");
	vassert(data->cookie == SLIDER_COOKIE, "data->cookie== SLIDER_COOKIE");
	return data;
}

// The track length and the range, both divisors: a slider no wider than its
// thumb, or with no room between its ends, has neither, and its thumb stays
// at the left end.
bool slider_has_track(const slider_data *data, const rectangle2d *bounds, int64_t *length, int64_t *range)
{
	*length = int64_t(rectangle2d_width(bounds)) - SLIDER_THUMB_WIDTH;
	*range = int64_t(data->maximum) - data->minimum;
	return *length > 0 && *range > 0;
}

intptr_t create_slider(void)
{
	slider_data *data = static_cast<slider_data *>(new_checked_pointer_here(sizeof(slider_data)));
	if (!data) return 0;
	*data = slider_data{};
	data->cookie = SLIDER_COOKIE;
	// Needed because the zeroed record would otherwise mean a drag in progress.
	data->drag = int16_t(NONE);
	return reinterpret_cast<intptr_t>(data);
}

intptr_t click_slider(dialog_data *dialog, int16_t item, const control_event_data *click)
{
	slider_data *data = get_slider_data(dialog, item);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	const bool down = test_action_flag(click->event, _dialog_mouse_down_flag);
	if (down)
	{
		bool changed = false;
		// A drag under way follows the mouse even outside the control, since only starting one
		// requires the point to be inside. A press on the track away from the thumb changes
		// nothing.
		if (data->drag == 0)
		{
			data->value = get_slider_drag_value(data, &bounds, click->event->mouse_x);
			changed = true;
		}
		const point2d point = {click->event->mouse_x, click->event->mouse_y};
		// Computed after the value is updated, so the hit test uses the thumb's new place.
		const rectangle2d thumb = get_slider_thumb_rectangle(data, &bounds);
		if (point_in_rectangle2d(&bounds, &point) && point_in_rectangle2d(&thumb, &point))
		{
			data->drag = 0;
			changed = true;
		}
		if (changed) redraw_dialog_item(dialog, item);
	}
	else
	{
		data->drag = int16_t(NONE);
		redraw_dialog_item(dialog, item);
	}
	// Returns 0 while the button is held and 1 on its release, whether or not a drag was under
	// way.
	return !down;
}

void draw_slider(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const slider_data *data = get_slider_data(dialog, item);
	const int16_t collection = get_dialog_interface_collection();
	// Without an interface collection that has the thumb's sequence, nothing is drawn, but
	// dragging still works.
	if (collection == NONE || !collection_sequence_valid(collection, SLIDER_THUMB_SEQUENCE)) return;
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	rectangle2d thumb = get_slider_thumb_rectangle(data, &bounds);
	const uint16_t transparency = dialog_item_is_enabled(dialog, item) ? 0 : DISABLED_TRANSPARENCY;
	draw_shape_in_rectangle(draw->destination, collection, SLIDER_THUMB_SEQUENCE, int16_t(data->drag == 0 ? 1 : 0), 0,
		&thumb, nullptr, nullptr, transparency, 0, _shape_align_on_origin_flag, 0);
}
} // namespace

rectangle2d get_slider_thumb_rectangle(const slider_data *data, const rectangle2d *bounds)
{
	int64_t length, range;
	int64_t left = bounds->left;
	// With left 100, width 216 and a range of 0 to 100, the track is 200 long and value 25 puts
	// the thumb at 150. The 64-bit arithmetic keeps wide ranges from overflowing.
	if (slider_has_track(data, bounds, &length, &range))
		left += (int64_t(data->value) - data->minimum) * length / range;
	// A value stored outside the range is shown as stored; the thumb's
	// coordinates still stay within what a rectangle holds.
	const int16_t thumb_left = int16_t(std::clamp<int64_t>(left, -0x8000, 0x7FFF - SLIDER_THUMB_WIDTH));
	return {bounds->top, thumb_left, bounds->bottom, int16_t(thumb_left + SLIDER_THUMB_WIDTH)};
}

int32_t get_slider_drag_value(const slider_data *data, const rectangle2d *bounds, int16_t x)
{
	int64_t length, range;
	if (!slider_has_track(data, bounds, &length, &range)) return data->minimum;
	// Half the thumb's width is subtracted so that the thumb centres on the mouse. On that same
	// track, x 158 gives (158 - 100 - 8) * 100 / 200 = 25, while x 90 gives -9, which is clamped
	// to 0.
	const int64_t value = (int64_t(x) - bounds->left - SLIDER_THUMB_WIDTH / 2) * range / length + data->minimum;
	return int32_t(std::clamp<int64_t>(value, data->minimum, data->maximum));
}

intptr_t slider_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_slider();
	default: break;
	}
	// Create is handled above because the record does not exist until it returns; an item still
	// without one gets the default behaviour.
	if (!get_dialog_item_extra_data(dialog, item)) return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_click: return click_slider(dialog, item, static_cast<control_event_data *>(data));
	case _control_verb_draw: draw_slider(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

int32_t get_slider_value(const dialog_data *dialog, int16_t item)
{
	return get_slider_data(dialog, item)->value;
}

void set_slider_value(dialog_data *dialog, int16_t item, int32_t value)
{
	get_slider_data(dialog, item)->value = value;
}

void set_slider_range(dialog_data *dialog, int16_t item, int32_t minimum, int32_t maximum)
{
	slider_data *data = get_slider_data(dialog, item);
	// The stored value is not adjusted to the new range. It may lie outside until a drag or
	// set_slider_value replaces it, and get_slider_value returns it as it is.
	data->minimum = minimum;
	data->maximum = maximum;
}
