#include "bitmap_dialogs/color_picker_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/data/world.h"
#include "engine/graphics/render_tables.h"

namespace
{
color_picker_data *get_color_picker_data(const dialog_data *dialog, int16_t item)
{
	color_picker_data *data = static_cast<color_picker_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "extra_data");
	return data;
}

// The largest n with n * n <= value: the distance truncated, as a press is
// measured. A press may lie far outside the wheel, so the square is 64-bit.
int64_t truncated_square_root(uint64_t value)
{
	int64_t root = int64_t(std::sqrt(double(value)));
	while (root > 0 && uint64_t(root) * uint64_t(root) > value) --root;
	while (uint64_t(root + 1) * uint64_t(root + 1) <= value) ++root;
	return root;
}

int32_t smaller_side(const rectangle2d &bounds)
{
	return std::max<int32_t>(0, std::min(rectangle2d_width(&bounds), rectangle2d_height(&bounds)));
}

// Writes opaque pixels of one colour straight into a 16- or 32-bit
// destination, clipped to it; the wheel is drawn a pixel at a time.
struct pixel_writer
{
	bitmap_definition *destination;
	int32_t byte_depth;

	explicit pixel_writer(bitmap_definition *bitmap) : destination(bitmap)
	{
		byte_depth = bitmap->logical_bit_depth == 32 ? 4 : 2;
	}

	uint32_t pack(const rgb_color &color) const
	{
		if (byte_depth == 4) return pack_pixel_888(color.red, color.green, color.blue);
		if (destination->encoding == _bitmap_encoding_565) return pack_pixel_565(color.red, color.green, color.blue);
		return pack_pixel_555(color.red, color.green, color.blue);
	}

	void put(int32_t x, int32_t y, uint32_t pixel) const
	{
		if (x < 0 || y < 0 || x >= destination->width || y >= destination->height) return;
		uint8_t *address = bitmap_row_address(destination, y) + ptrdiff_t(x) * byte_depth;
		if (byte_depth == 4)
		{
			std::memcpy(address, &pixel, 4);
		}
		else
		{
			const uint16_t narrow = uint16_t(pixel);
			std::memcpy(address, &narrow, 2);
		}
	}
};

intptr_t create_color_picker(const control_create_data *create)
{
	color_picker_data *data = static_cast<color_picker_data *>(new_checked_pointer_here(sizeof(color_picker_data)));
	if (!data) return 0;
	*data = color_picker_data{};
	lay_out_color_picker(&create->definition->bounds, data);
	return reinterpret_cast<intptr_t>(data);
}

void draw_value_bar(bitmap_definition *destination, const color_picker_data *data, const hsv_color &hsv)
{
	const rectangle2d &bar = data->value_bounds;
	const bool rows = rectangle2d_height(&bar) >= rectangle2d_width(&bar);
	const int32_t length = std::max(rectangle2d_width(&bar), rectangle2d_height(&bar));
	for (int32_t i = 0; i < length; ++i)
	{
		const hsv_color shade = {hsv.hue, hsv.saturation, uint16_t(int64_t(0xFFFF) * i / length), 0};
		rgb_color color;
		hsv_to_rgb(&shade, &color);
		const rectangle2d line = rows
			? rectangle2d{int16_t(bar.top + i), bar.left, int16_t(bar.top + i + 1), bar.right}
			: rectangle2d{bar.top, int16_t(bar.left + i), bar.bottom, int16_t(bar.left + i + 1)};
		fill_rectangle(destination, &color, &line, nullptr, 0, nullptr);
	}
}

void draw_color_picker(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const color_picker_data *data = get_color_picker_data(dialog, item);
	hsv_color hsv;
	rgb_to_hsv(&data->color, &hsv);
	draw_color_wheel(draw->destination, &data->wheel_bounds, hsv.value);
	draw_value_bar(draw->destination, data, hsv);
	const rgb_color black = {0, 0, 0, 0};
	fill_rectangle(draw->destination, &data->color, &data->swatch_bounds, nullptr, 0, nullptr);
	frame_rectangle(draw->destination, &black, &data->swatch_bounds, nullptr, 0, nullptr);
}

intptr_t click_color_picker(dialog_data *dialog, int16_t item, const control_event_data *click)
{
	if (!test_action_flag(click->event, _dialog_mouse_down_flag)) return 0;
	color_picker_data *data = get_color_picker_data(dialog, item);
	hsv_color hsv;
	rgb_to_hsv(&data->color, &hsv);
	const point2d point = {click->event->mouse_x, click->event->mouse_y};
	if (!pick_color_picker_point(data, &point, &hsv)) return 0;
	hsv_to_rgb(&hsv, &data->color);
	redraw_dialog_item(dialog, item);
	return 1;
}
} // namespace

void lay_out_color_picker(const rectangle2d *bounds, color_picker_data *data)
{
	const int32_t e = std::max(rectangle2d_width(bounds), rectangle2d_height(bounds));
	const int32_t g = std::max<int32_t>(0, (e - 3) / 4);
	const auto at = [&](int32_t top, int32_t left, int32_t bottom, int32_t right)
	{
		const auto pin = [](int32_t value) { return int16_t(std::clamp<int32_t>(value, -0x8000, 0x7FFF)); };
		return rectangle2d{
			pin(bounds->top + top), pin(bounds->left + left), pin(bounds->top + bottom), pin(bounds->left + right)};
	};
	data->wheel_bounds = at(0, 0, 3 * g, 3 * g);
	data->value_bounds = at(0, 3 * g + 3, 3 * g, 4 * g + 3);
	data->swatch_bounds = at(3 * g + 3, 0, 4 * g + 3, 4 * g + 3);
}

bool get_color_wheel_pixel(int32_t size, int32_t column, int32_t row, uint16_t value, hsv_color *hsv)
{
	const int32_t r = size / 2;
	if (r <= 0) return false;
	const int32_t dx = column - r, dy = row - r;
	// Within a 16-bit wheel the square fits 32 unsigned bits.
	const int32_t d = integer_square_root(uint32_t(int64_t(dx) * dx + int64_t(dy) * dy));
	if (d >= r) return false;
	*hsv = {uint16_t(arctangent(dx, dy)), uint16_t(int64_t(d) * 65536 / r), value, 0};
	return true;
}

void draw_color_wheel(bitmap_definition *destination, const rectangle2d *wheel_bounds, uint16_t value)
{
	// Dialogs draw into the 16- and 32-bit screens only.
	if (destination->logical_bit_depth != 16 && destination->logical_bit_depth != 32) return;
	const int32_t size = smaller_side(*wheel_bounds);
	const pixel_writer writer(destination);
	// Only the part of the square inside the destination is worked out.
	const int32_t first_row = std::max<int32_t>(0, -wheel_bounds->top);
	const int32_t last_row = std::min<int32_t>(size, destination->height - wheel_bounds->top);
	const int32_t first_column = std::max<int32_t>(0, -wheel_bounds->left);
	const int32_t last_column = std::min<int32_t>(size, destination->width - wheel_bounds->left);
	for (int32_t row = first_row; row < last_row; ++row)
	{
		for (int32_t column = first_column; column < last_column; ++column)
		{
			hsv_color hsv;
			if (!get_color_wheel_pixel(size, column, row, value, &hsv)) continue;
			rgb_color color;
			hsv_to_rgb(&hsv, &color);
			writer.put(wheel_bounds->left + column, wheel_bounds->top + row, writer.pack(color));
		}
	}
}

bool pick_color_picker_point(const color_picker_data *data, const point2d *point, hsv_color *hsv)
{
	if (point_in_rectangle2d(&data->wheel_bounds, point))
	{
		const int32_t r = smaller_side(data->wheel_bounds) / 2;
		const int64_t dx = int64_t(point->x) - data->wheel_bounds.left - r;
		const int64_t dy = int64_t(point->y) - data->wheel_bounds.top - r;
		const int64_t d = truncated_square_root(uint64_t(dx * dx + dy * dy));
		if (r <= 0 || d >= r) return false;
		hsv->hue = uint16_t(arctangent(int32_t(dx), int32_t(dy)));
		hsv->saturation = uint16_t(int64_t(d) * 65536 / r);
		return true;
	}
	if (point_in_rectangle2d(&data->value_bounds, point))
	{
		const rectangle2d &bar = data->value_bounds;
		const bool along_x = rectangle2d_width(&bar) > rectangle2d_height(&bar);
		const int32_t length = along_x ? rectangle2d_width(&bar) : rectangle2d_height(&bar);
		const int32_t offset = along_x ? point->x - bar.left : point->y - bar.top;
		if (length <= 0) return false;
		hsv->value = uint16_t(int64_t(0xFFFF) * offset / length);
		return true;
	}
	return false;
}

intptr_t color_picker_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_color_picker(static_cast<control_create_data *>(data));
	default: break;
	}
	if (!get_dialog_item_extra_data(dialog, item)) return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_click: return click_color_picker(dialog, item, static_cast<control_event_data *>(data));
	case _control_verb_draw: draw_color_picker(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void get_color_picker_color(const dialog_data *dialog, int16_t item, rgb_color *color)
{
	*color = get_color_picker_data(dialog, item)->color;
}

void set_color_picker_color(dialog_data *dialog, int16_t item, const rgb_color *color)
{
	get_color_picker_data(dialog, item)->color = *color;
	redraw_dialog_item(dialog, item);
}
