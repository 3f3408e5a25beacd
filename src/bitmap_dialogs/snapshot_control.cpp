/*
 * Shows a saved game's small picture centred in a dialog control. Pixels arrive either through the
 * installed hook, given a saved game, or straight from the caller; both routes first drop the old
 * picture, then hand a block to the control, which converts it to native byte order and frees it
 * later. Drawing decodes each held pixel to 16-bit intensities and packs it again for the
 * destination. The held flag in the control's record says whether there is a block to draw or
 * free.
 */
#include "bitmap_dialogs/snapshot_control.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/graphics/render_tables.h"
#include "platform/hook_tables.h"

namespace
{
struct snapshot_control_globals
{
	// Starts zeroed, so until the hooks are installed a saved game's snapshot shows nothing.
	snapshot_control_hooks hooks;
};
snapshot_control_globals snapshot_globals = {};

void describe_snapshot_control_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "snapshot_control_hooks", snapshot_globals.hooks, read_saved_game_snapshot);
}
[[maybe_unused]] const bool snapshot_hooks_described = register_hook_table(describe_snapshot_control_hooks);

// For the setters, which need a record. The draw and dispose verbs test for null themselves,
// because creation can fail.
snapshot_data *get_snapshot_data(const dialog_data *dialog, int16_t item)
{
	snapshot_data *data = static_cast<snapshot_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "extra_data");
	return data;
}

// The held flag decides whether there is a block to free, so a second call in a row does nothing
// more. The pixel format may stay behind, as drawing reads it only while the flag is set.
void drop_snapshot(snapshot_data *data)
{
	if (data->flags & _snapshot_held_flag)
	{
		vassert(data->pixels, "snapshot_data->snapshot_data");
		dispose_checked_pointer_here(data->pixels);
	}
	data->pixels = nullptr;
	data->flags &= ~_snapshot_held_flag;
	data->width = data->height = 0;
}

// Takes a block of big-endian pixels the control now owns.
void hold_snapshot(snapshot_data *data, uint16_t *pixels, int16_t width, int16_t height, int16_t pixel_format)
{
	// Must run exactly once per block: on a little-endian machine a second pass would restore the
	// big-endian order.
	byte_swap_snapshot_pixels(pixels, width, height);
	// Overwrites the pointer without freeing it, so callers run drop_snapshot first.
	data->pixels = pixels;
	data->width = width;
	data->height = height;
	data->pixel_format = pixel_format;
	data->flags |= _snapshot_held_flag;
}

intptr_t create_snapshot(void)
{
	snapshot_data *data = static_cast<snapshot_data *>(new_checked_pointer_here(sizeof(snapshot_data)));
	if (!data) return 0;
	*data = snapshot_data{};
	return reinterpret_cast<intptr_t>(data);
}

// A held pixel as 16-bit intensities.
rgb_color snapshot_pixel_color(uint16_t pixel, int16_t pixel_format)
{
	// Held pixels are 2 bytes each even for the 32-bit format, which is read with the 5-6-5
	// layout.
	if (pixel_format == _snapshot_format_565 || pixel_format == _snapshot_format_32bit)
	{
		// Scaling by 0xFFFF and dividing by the channel's maximum maps full to full: 0xF800 has
		// red 31 and gives red 0xFFFF, green 0, blue 0. A red of 16 gives 16 * 65535 / 31 = 33824.
		const uint32_t red = (pixel >> 11) & 0x1F, green = (pixel >> 5) & 0x3F, blue = pixel & 0x1F;
		return {uint16_t(red * 0xFFFF / 31), uint16_t(green * 0xFFFF / 63), uint16_t(blue * 0xFFFF / 31), 0};
	}
	// Every other format value is read as 5-5-5, with the top bit ignored.
	const uint32_t red = (pixel >> 10) & 0x1F, green = (pixel >> 5) & 0x1F, blue = pixel & 0x1F;
	return {uint16_t(red * 0xFFFF / 31), uint16_t(green * 0xFFFF / 31), uint16_t(blue * 0xFFFF / 31), 0};
}
} // namespace

void install_snapshot_control_hooks(const snapshot_control_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call; null removes the hooks.
	snapshot_globals.hooks = hooks ? *hooks : snapshot_control_hooks{};
}

void byte_swap_snapshot_pixels(uint16_t *pixels, int16_t width, int16_t height)
{
	if (!pixels || width <= 0 || height <= 0) return;
	const int64_t count = int64_t(width) * height;
	for (int64_t n = 0; n < count; ++n)
	{
		uint8_t bytes[2];
		std::memcpy(bytes, &pixels[n], 2);
		// Building the value from its bytes works on any machine: bytes 0x12, 0x34 in memory
		// become the value 0x1234.
		pixels[n] = uint16_t(bytes[0] << 8 | bytes[1]);
	}
}

point2d get_snapshot_corner(const rectangle2d *bounds, int16_t width, int16_t height)
{
	// Half the spare space goes on each side: left 10, width 100 and a 64-wide picture give x = 10
	// + 36 / 2 = 28. A 120-wide picture gives a negative margin and x = 0, so it overhangs both
	// sides equally.
	return {int16_t(bounds->left + (rectangle2d_width(bounds) - width) / 2),
		int16_t(bounds->top + (rectangle2d_height(bounds) - height) / 2)};
}

void draw_snapshot(bitmap_definition *destination, const snapshot_data *data, const rectangle2d *bounds)
{
	if (!(data->flags & _snapshot_held_flag) || !data->pixels) return;
	const point2d corner = get_snapshot_corner(bounds, data->width, data->height);
	const int16_t depth = destination->logical_bit_depth;
	// Other depths leave the destination untouched, as the pixel writes below know only 2 and 4
	// bytes.
	if (depth != 16 && depth != 32) return;
	const int16_t encoding = destination->encoding;
	// Pixel by pixel, clipped to the destination, so that any held format
	// reaches any of the screen's formats.
	for (int32_t row = 0; row < data->height; ++row)
	{
		const int32_t y = corner.y + row;
		// Skips instead of stopping, since a picture that starts above the destination can still
		// have visible rows further down.
		if (y < 0 || y >= destination->height) continue;
		uint8_t *line = bitmap_row_address(destination, y);
		for (int32_t column = 0; column < data->width; ++column)
		{
			const int32_t x = corner.x + column;
			if (x < 0 || x >= destination->width) continue;
			const rgb_color color =
				snapshot_pixel_color(data->pixels[int64_t(row) * data->width + column], data->pixel_format);
			if (depth == 32)
			{
				const uint32_t pixel = pack_pixel_888(color.red, color.green, color.blue);
				// The row address counts bytes, so x is multiplied by the pixel size; memcpy puts
				// no alignment demand on the row.
				std::memcpy(line + ptrdiff_t(x) * 4, &pixel, 4);
			}
			else
			{
				const uint16_t pixel = encoding == _bitmap_encoding_565
					? pack_pixel_565(color.red, color.green, color.blue)
					: pack_pixel_555(color.red, color.green, color.blue);
				std::memcpy(line + ptrdiff_t(x) * 2, &pixel, 2);
			}
		}
	}
}

intptr_t snapshot_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_snapshot();
	case _control_verb_dispose:
		if (snapshot_data *snapshot =
				static_cast<snapshot_data *>(static_cast<control_dispose_data *>(data)->extra_data))
		{
			// The pixels go first, because their pointer is kept in the record freed next.
			drop_snapshot(snapshot);
			dispose_checked_pointer_here(snapshot);
		}
		return 0;
	case _control_verb_draw:
		if (const snapshot_data *snapshot = static_cast<snapshot_data *>(get_dialog_item_extra_data(dialog, item)))
		{
			rectangle2d bounds;
			get_dialog_item_bounds(dialog, item, &bounds);
			draw_snapshot(static_cast<control_draw_data *>(data)->destination, snapshot, &bounds);
		}
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_snapshot_saved_game(dialog_data *dialog, int16_t item, int32_t saved_game)
{
	snapshot_data *data = get_snapshot_data(dialog, item);
	// Dropping before the read means a failed read leaves an empty control, not the previous
	// game's picture.
	drop_snapshot(data);
	if (saved_game != NONE && snapshot_globals.hooks.read_saved_game_snapshot)
	{
		int16_t width = 0, height = 0, pixel_format = 0;
		uint16_t *pixels = snapshot_globals.hooks.read_saved_game_snapshot(saved_game, &width, &height, &pixel_format);
		// An unreadable snapshot comes back without pixels, or with a size the
		// control cannot hold: it then shows nothing.
		if (pixels && width > 0 && height > 0)
			hold_snapshot(data, pixels, width, height, pixel_format);
		else if (pixels)
			dispose_checked_pointer_here(pixels);
	}
	redraw_dialog_item(dialog, item);
}

void set_snapshot_pixels(
	dialog_data *dialog, int16_t item, const void *pixels, int16_t width, int16_t height, int16_t pixel_format)
{
	snapshot_data *data = get_snapshot_data(dialog, item);
	// Frees the old block before the copy below, so `pixels` must not point into what the control
	// already holds.
	drop_snapshot(data);
	if (pixels && width > 0 && height > 0)
	{
		// The largest size, 32767 × 32767, takes 2147352578 bytes, just within INT32_MAX, so the
		// cast for the allocation keeps the value.
		const int64_t size = int64_t(width) * height * 2;
		uint16_t *copy = size <= INT32_MAX ? static_cast<uint16_t *>(new_checked_pointer_here(int32_t(size))) : nullptr;
		if (copy)
		{
			std::memcpy(copy, pixels, size_t(size));
			hold_snapshot(data, copy, width, height, pixel_format);
		}
	}
	redraw_dialog_item(dialog, item);
}
