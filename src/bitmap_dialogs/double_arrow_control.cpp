#include "bitmap_dialogs/double_arrow_control.h"

#include <algorithm>
#include <cstdio>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"

namespace
{
constexpr uint16_t DISABLED_TRANSPARENCY = 0x8000;
constexpr uint16_t BOX_FRAME_TRANSPARENCY = 0x8000;
constexpr uint16_t BOX_FILL_TRANSPARENCY = 0x5555;
constexpr int32_t NUMBER_TEXT_FLAGS = _text_vertically_centered_flag | _text_right_justified_flag;

int32_t local_time_now(void)
{
	const game_data *game = get_game_data();
	return game ? game->local_time.load() : 0;
}

double_arrow_data *get_double_arrow_data(const dialog_data *dialog, int16_t item)
{
	double_arrow_data *data = static_cast<double_arrow_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "extra_data");
	if (data->cookie != DOUBLE_ARROW_COOKIE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "item #%d isn't a double arrow", item);
		vhalt(reason);
	}
	return data;
}

int32_t clamp_value(int64_t value, int32_t minimum, int32_t maximum)
{
	// The maximum is never below the minimum once set through the setter; a
	// record that says otherwise keeps the minimum.
	if (maximum < minimum) return minimum;
	return int32_t(std::clamp<int64_t>(value, minimum, maximum));
}

intptr_t create_double_arrow(void)
{
	double_arrow_data *data = static_cast<double_arrow_data *>(new_checked_pointer_here(sizeof(double_arrow_data)));
	if (!data) return 0;
	*data = double_arrow_data{};
	data->cookie = DOUBLE_ARROW_COOKIE;
	data->arrows_collection = data->arrows_sequence = int16_t(NONE);
	data->format = format_number;
	return reinterpret_cast<intptr_t>(data);
}

// The union of the arrows' frames centred on the control, grown to hold it.
void initialize_double_arrow(dialog_data *dialog, int16_t item)
{
	double_arrow_data *data = get_double_arrow_data(dialog, item);
	get_dialog_item_bounds(dialog, item, &data->bounds);
	data->arrows_collection = get_dialog_interface_collection();
	data->arrows_sequence = DOUBLE_ARROW_SEQUENCE;
	if (data->arrows_collection == NONE || !collection_sequence_valid(data->arrows_collection, data->arrows_sequence))
		return;
	const int32_t frames =
		get_sequence_count(data->arrows_collection, data->arrows_sequence, _sequence_count_frames_times_views);
	int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
	for (int32_t frame = 0; frame < frames; ++frame)
	{
		point2d origin = {0, 0};
		const bitmap_definition *bitmap = get_shape_bitmap(
			data->arrows_collection, data->arrows_sequence, int16_t(NONE), int16_t(frame), &origin, nullptr);
		if (!bitmap) continue;
		left = std::min<int32_t>(left, -origin.x);
		top = std::min<int32_t>(top, -origin.y);
		right = std::max<int32_t>(right, bitmap->width - origin.x);
		bottom = std::max<int32_t>(bottom, bitmap->height - origin.y);
	}
	if (left > right) return;
	const rectangle2d &b = data->bounds;
	const int32_t centre_x = (b.left + b.right) / 2, centre_y = (b.top + b.bottom) / 2;
	const int32_t width = right - left, height = bottom - top;
	const int32_t placed_left = centre_x - width / 2, placed_top = centre_y - height / 2;
	auto pin = [](int32_t value) { return int16_t(std::clamp<int32_t>(value, -0x8000, 0x7FFF)); };
	const rectangle2d grown = {pin(std::min<int32_t>(placed_top, b.top)), pin(std::min<int32_t>(placed_left, b.left)),
		pin(std::max<int32_t>(placed_top + height, b.bottom)), pin(std::max<int32_t>(placed_left + width, b.right))};
	set_dialog_item_bounds(dialog, item, &grown);
}

intptr_t click_double_arrow(dialog_data *dialog, int16_t item, control_event_data *click)
{
	double_arrow_data *data = get_double_arrow_data(dialog, item);
	const intptr_t hit = default_control_handler(_control_verb_click, dialog, item, click);
	if (hit)
	{
		data->last_step_time = 0;
		data->arrow = _double_arrow_none;
	}
	else
	{
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		const point2d point = {click->event->mouse_x, click->event->mouse_y};
		if (point_in_rectangle2d(&bounds, &point))
		{
			data->arrow =
				point.y < bounds.top + rectangle2d_height(&bounds) / 2 ? _double_arrow_up : _double_arrow_down;
			const int32_t now = local_time_now();
			// In unsigned arithmetic, so that a clock past 2^31 ticks neither
			// overflows nor stops the repeat.
			if (uint32_t(now) - uint32_t(data->last_step_time) > DOUBLE_ARROW_REPEAT_TICKS - 1)
			{
				data->last_step_time = now;
				data->value = step_double_arrow_value(
					data, data->arrow == _double_arrow_up, test_action_flag(click->event, _dialog_shift_flag));
			}
		}
		else
		{
			data->arrow = _double_arrow_none;
		}
	}
	redraw_dialog_item(dialog, item);
	return hit;
}

void draw_double_arrow(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const double_arrow_data *data = get_double_arrow_data(dialog, item);
	const uint16_t transparency = dialog_item_is_enabled(dialog, item) ? 0 : DISABLED_TRANSPARENCY;
	rectangle2d box = data->bounds;
	box.right = int16_t(std::max<int32_t>(box.left, box.right - DOUBLE_ARROW_WIDTH));
	const rgb_color black = {0, 0, 0, 0};
	frame_rectangle(draw->destination, &black, &box, nullptr, BOX_FRAME_TRANSPARENCY,
		get_dialog_transparency_table(BOX_FRAME_TRANSPARENCY));
	inset_rectangle2d(&box, 1, 1);
	fill_rectangle(draw->destination, &black, &box, nullptr, BOX_FILL_TRANSPARENCY,
		get_dialog_transparency_table(BOX_FILL_TRANSPARENCY));
	if (interface_definition_loaded())
	{
		char text[FORMATTED_NUMBER_SIZE];
		data->format(text, data->value);
		rgb_color color;
		get_dialog_color(&color, 1);
		draw_text(draw->destination, nullptr, &box, &box, get_interface_font(0), int16_t(NONE), &color, text,
			NUMBER_TEXT_FLAGS, transparency);
	}
	if (data->arrows_collection != NONE && collection_sequence_valid(data->arrows_collection, data->arrows_sequence))
	{
		rectangle2d placed = data->bounds;
		draw_shape_in_rectangle(draw->destination, data->arrows_collection, data->arrows_sequence, int16_t(NONE),
			int16_t(data->arrow), &placed, nullptr, nullptr, transparency, 0, _shape_align_right_flag, 0);
	}
}
} // namespace

int32_t step_double_arrow_value(const double_arrow_data *data, bool up, bool jump)
{
	if (jump) return up ? data->maximum : data->minimum;
	int32_t step = 1;
	if (data->step_count > 0 && data->steps)
	{
		step = data->steps[data->step_count - 1].step;
		for (int16_t row = 0; row < data->step_count; ++row)
		{
			const int32_t threshold = data->steps[row].threshold;
			if (threshold > data->value || (!up && threshold == data->value))
			{
				step = data->steps[row].step;
				break;
			}
		}
	}
	const int64_t moved = int64_t(data->value) + (up ? int64_t(step) : -int64_t(step));
	return clamp_value(moved, data->minimum, data->maximum);
}

intptr_t double_arrow_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_double_arrow();
	case _control_verb_dispose:
		dispose_checked_pointer_here(static_cast<control_dispose_data *>(data)->extra_data);
		return 0;
	default: break;
	}
	// A control whose record could not be made behaves as a plain one.
	if (!get_dialog_item_extra_data(dialog, item)) return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_initialize: initialize_double_arrow(dialog, item); return 0;
	case _control_verb_click: return click_double_arrow(dialog, item, static_cast<control_event_data *>(data));
	case _control_verb_draw: draw_double_arrow(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_double_arrow_values(dialog_data *dialog, int16_t item, int32_t minimum, int32_t maximum, int32_t value)
{
	double_arrow_data *data = get_double_arrow_data(dialog, item);
	if (minimum != -1) data->minimum = minimum;
	if (maximum != -1) data->maximum = maximum;
	if (value != -1) data->value = value;
	data->maximum = std::max(data->minimum, data->maximum);
	data->value = clamp_value(data->value, data->minimum, data->maximum);
	redraw_dialog_item(dialog, item);
}

int32_t get_double_arrow_value(const dialog_data *dialog, int16_t item)
{
	return get_double_arrow_data(dialog, item)->value;
}

void set_double_arrow_steps(dialog_data *dialog, int16_t item, int16_t row_count, const double_arrow_step *steps)
{
	double_arrow_data *data = get_double_arrow_data(dialog, item);
	data->step_count = steps ? std::max<int16_t>(row_count, 0) : int16_t(0);
	data->steps = steps;
}

void set_double_arrow_formatter(dialog_data *dialog, int16_t item, double_arrow_formatter format)
{
	get_double_arrow_data(dialog, item)->format = format ? format : format_number;
}

void format_number(char *buffer, int32_t value)
{
	std::snprintf(buffer, FORMATTED_NUMBER_SIZE, "%d", value);
}

void format_time(char *buffer, int32_t ticks)
{
	ticks = std::clamp<int32_t>(ticks, 0, MAXIMUM_FORMATTED_TIME);
	std::snprintf(buffer, FORMATTED_NUMBER_SIZE, "%d:%02d", ticks / 1800, (ticks % 1800) / 30);
}
