// Shapes in rectangles: one frame of a shape collection's sequence aligned
// inside a screen rectangle, and frames, panels and button faces of any size
// built from the nine frames of a border sequence (a tiled centre, four
// corners and four tiled edges). Both draw through copy_bitmap with a drawing
// table made for the collection.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"

// Alignment flags of draw_shape_in_rectangle.
enum : uint32_t
{
	_shape_align_left_flag = 0x1,
	_shape_align_right_flag = 0x2, // wins over left
	_shape_align_top_flag = 0x4, // wins over bottom
	_shape_align_bottom_flag = 0x8,
	_shape_align_on_origin_flag = 0x10,
	_shape_colors_are_drawing_table_flag = 0x20,
	_shape_return_bounds_flag = 0x40
};

enum
{
	NUMBER_OF_BORDER_PIECES = 9
};

// `colors` is the hue change colours (or NULL), or with
// _shape_colors_are_drawing_table_flag a ready drawing table, which is
// neither copied nor freed.
void draw_shape_in_rectangle(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t view,
	int16_t frame, rectangle2d *rectangle, const rectangle2d *clip, const void *colors, uint16_t transparency,
	int16_t transparency_mode, uint32_t flags, int16_t margin);
void draw_shape_border(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t view,
	const rectangle2d *rectangle, const rectangle2d *clip, const rgb_color *colors, uint16_t transparency,
	int16_t transparency_mode);

// Where the piece of border frame k goes in `rectangle`, the limits the
// corners set so far applied: false when the piece has no room.
struct border_limits
{
	int16_t top_left, top_right; // the top edge's run
	int16_t bottom_left, bottom_right; // the bottom edge's run
	int16_t left_top, left_bottom; // the left edge's run
	int16_t right_top, right_bottom; // the right edge's run
};
void initialize_border_limits(border_limits *limits, const rectangle2d *rectangle);
bool place_border_piece(int16_t frame, int16_t width, int16_t height, const rectangle2d *rectangle,
	border_limits *limits, rectangle2d *piece);
