// The snapshot ('snap'): the small picture stored with a saved game, shown
// centred in the control. The control owns a copy of the pixels in native
// byte order, always 2 bytes a pixel (docs/bitmap_values.md says how each
// pixel format is read).
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag SNAPSHOT_CONTROL_TYPE = four_cc("snap");

enum : uint32_t
{
	_snapshot_held_flag = 0x1
};

enum
{
	// The pixel formats a snapshot records: those of the screen.
	_snapshot_format_555 = 0,
	_snapshot_format_565 = 1,
	_snapshot_format_32bit = 2
};

// Memory only.
struct snapshot_data
{
	uint32_t flags;
	uint16_t *pixels; // width × height, native order, owned
	int16_t width;
	int16_t height;
	int16_t pixel_format;
};

// What the snapshot asks of the saved games, which the game shell installs:
// a new block (the guarded heap's, the caller frees it) of width × height
// big-endian 16-bit pixels, or null with the error reported.
struct snapshot_control_hooks
{
	uint16_t *(*read_saved_game_snapshot)(int32_t saved_game, int16_t *width, int16_t *height, int16_t *pixel_format);
};
void install_snapshot_control_hooks(const snapshot_control_hooks *hooks);

intptr_t snapshot_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// NONE (or a saved game whose snapshot cannot be read) shows nothing.
void set_snapshot_saved_game(dialog_data *dialog, int16_t item, int32_t saved_game);
// Copies width × height big-endian pixels; a size of 0, or a copy that
// cannot be made, shows nothing.
void set_snapshot_pixels(
	dialog_data *dialog, int16_t item, const void *pixels, int16_t width, int16_t height, int16_t pixel_format);
// Swaps each 16-bit pixel's two bytes in place.
void byte_swap_snapshot_pixels(uint16_t *pixels, int16_t width, int16_t height);
// The snapshot's top-left corner in a control rectangle.
point2d get_snapshot_corner(const rectangle2d *bounds, int16_t width, int16_t height);
// Draws a held snapshot into a 16- or 32-bit destination.
void draw_snapshot(bitmap_definition *destination, const snapshot_data *data, const rectangle2d *bounds);
