/*
 * Draws shape bitmaps into screen rectangles: one frame aligned by flags, or a border sequence
 * tiled to fill a rectangle of any size. Both drawing calls look up the bitmap, pair it with a
 * drawing table for the collection and hand them to copy_bitmap; a table made here is disposed of
 * before returning. Border frames are placed in index order, because each corner narrows the
 * shared limits to which later corners and edges are cut. The centre goes first, so the corners
 * and edges draw over it.
 */
#include "engine/graphics/shape_rectangles.h"

#include <algorithm>

#include "engine/graphics/shapes.h"

namespace
{
// Which sides a border frame hugs: 0x1 left, 0x2 right, 0x4 top, 0x8 bottom;
// 0x10 a corner, whose inner sides limit the edges; 0x20 kept between the
// corners.
enum : uint8_t
{
	_piece_left = 0x1,
	_piece_right = 0x2,
	_piece_top = 0x4,
	_piece_bottom = 0x8,
	_piece_corner = 0x10,
	_piece_between_corners = 0x20
};

// Indexed by frame: 0 is the centre and takes the whole rectangle; 1 to 4 are the top left, top
// right, bottom left and bottom right corners; 5 to 8 are the top, left, bottom and right edges.
// Corners have to come before edges, whose runs depend on them.
constexpr uint8_t border_piece_bits[NUMBER_OF_BORDER_PIECES] = {0x00, 0x35, 0x36, 0x39, 0x3A, 0x24, 0x21, 0x28, 0x22};

int32_t ceiling_division(int32_t a, int32_t b)
{
	// Needs b above zero. A run of 84 with tiles of 16 gives 99 / 16 = 6 tiles, the sixth covering
	// the last 4.
	return (a + b - 1) / b;
}
} // namespace

void draw_shape_in_rectangle(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t view,
	int16_t frame, rectangle2d *rectangle, const rectangle2d *clip, const void *colors, uint16_t transparency,
	int16_t transparency_mode, uint32_t flags, int16_t margin)
{
	point2d origin;
	const bitmap_definition *bitmap = get_shape_bitmap(collection, sequence, view, frame, &origin, nullptr);
	if (!bitmap) return;
	bool ready_table = flags & _shape_colors_are_drawing_table_flag;
	const void *table =
		ready_table ? colors : new_collection_drawing_table(collection, static_cast<const rgb_color *>(colors), true);
	if (!table) return;

	int32_t w = bitmap->width, h = bitmap->height, x, y;
	if (flags & _shape_align_right_flag)
		x = rectangle->right - w - margin;
	else if (flags & _shape_align_left_flag)
		x = rectangle->left + margin;
	else
		x = rectangle->left + (rectangle->right - rectangle->left) / 2 - w / 2;
	if (flags & _shape_align_top_flag)
		y = rectangle->top + margin;
	else if (flags & _shape_align_bottom_flag)
		y = rectangle->bottom - h - margin;
	else
		y = rectangle->top + (rectangle->bottom - rectangle->top) / 2 - h / 2;
	// The origin point takes the place the bitmap's middle had. Centred in 10 to 110 with w = 30,
	// x is 45; an origin.x of 4 moves it to 56, which puts the origin on 60.
	if (flags & _shape_align_on_origin_flag)
	{
		x += w / 2 - origin.x;
		y += h / 2 - origin.y;
	}
	// These are the bounds of the whole bitmap, before clip cuts it.
	if (flags & _shape_return_bounds_flag) *rectangle = {int16_t(y), int16_t(x), int16_t(y + h), int16_t(x + w)};

	const point2d position = {int16_t(x), int16_t(y)};
	copy_bitmap(destination, &position, bitmap, clip, table, transparency, get_transparency_table(transparency_mode));
	if (!ready_table) dispose_collection_drawing_table(const_cast<void *>(table));
}

void initialize_border_limits(border_limits *limits, const rectangle2d *rectangle)
{
	*limits = {rectangle->left, rectangle->right, rectangle->left, rectangle->right, rectangle->top, rectangle->bottom,
		rectangle->top, rectangle->bottom};
}

bool place_border_piece(int16_t frame, int16_t width, int16_t height, const rectangle2d *rectangle,
	border_limits *limits, rectangle2d *piece)
{
	// The frame is not checked here; draw_shape_border keeps it below NUMBER_OF_BORDER_PIECES.
	uint8_t bits = border_piece_bits[frame];
	*piece = *rectangle;
	if (bits & _piece_top) piece->bottom = int16_t(rectangle->top + height);
	if (bits & _piece_bottom) piece->top = int16_t(rectangle->bottom - height);
	if (bits & _piece_left) piece->right = int16_t(rectangle->left + width);
	if (bits & _piece_right) piece->left = int16_t(rectangle->right - width);
	if (bits & _piece_between_corners)
	{
		// Top and bottom pieces run between their edge's left and right
		// limits, left and right pieces between their edge's upper and lower.
		auto cut = [](int16_t *low, int16_t *high, int16_t low_limit, int16_t high_limit)
		{
			*low = std::max(*low, low_limit);
			*high = std::min(*high, high_limit);
		};
		if (bits & _piece_top) cut(&piece->left, &piece->right, limits->top_left, limits->top_right);
		if (bits & _piece_bottom) cut(&piece->left, &piece->right, limits->bottom_left, limits->bottom_right);
		if (bits & _piece_left) cut(&piece->top, &piece->bottom, limits->left_top, limits->left_bottom);
		if (bits & _piece_right) cut(&piece->top, &piece->bottom, limits->right_top, limits->right_bottom);
	}
	if (bits & _piece_corner)
	{
		bool top = bits & _piece_top, left = bits & _piece_left;
		int16_t &horizontal =
			top ? (left ? limits->top_left : limits->top_right) : (left ? limits->bottom_left : limits->bottom_right);
		int16_t &vertical =
			left ? (top ? limits->left_top : limits->left_bottom) : (top ? limits->right_top : limits->right_bottom);
		// With corners 8 wide in a rectangle from 0 to 10, the left one takes 0 to 8, the right
		// one is cut to 8 to 10, and the top edge is left with 8 to 8, which is no room.
		horizontal = left ? piece->right : piece->left;
		vertical = top ? piece->bottom : piece->top;
	}
	return piece->left < piece->right && piece->top < piece->bottom;
}

void draw_shape_border(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t view,
	const rectangle2d *rectangle, const rectangle2d *clip, const rgb_color *colors, uint16_t transparency,
	int16_t transparency_mode)
{
	void *table = new_collection_drawing_table(collection, colors, true);
	if (!table) return;
	const uint8_t *transparency_table = get_transparency_table(transparency_mode);
	rectangle2d bounds = *rectangle;
	// Pieces are placed by the full rectangle and only drawn within bounds, so a clip doesn't
	// shift the tiles.
	if (clip && !intersect_rectangle2d(rectangle, clip, &bounds))
	{
		dispose_collection_drawing_table(table);
		return;
	}

	border_limits limits;
	initialize_border_limits(&limits, rectangle);
	int32_t frames = std::min<int32_t>(
		get_sequence_count(collection, sequence, _sequence_count_frames_per_view), NUMBER_OF_BORDER_PIECES);
	for (int16_t k = 0; k < frames; ++k)
	{
		const bitmap_definition *bitmap = get_shape_bitmap(collection, sequence, view, k, nullptr, nullptr);
		// A corner skipped here leaves its limits at the rectangle's sides, and the edges run on
		// through its place.
		if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) continue;
		rectangle2d piece;
		if (!place_border_piece(k, bitmap->width, bitmap->height, rectangle, &limits, &piece)) continue;
		// Whole tiles from the piece's corner; the last ones are cut only by
		// the drawing's bounds.
		int32_t columns = ceiling_division(piece.right - piece.left, bitmap->width);
		int32_t rows = ceiling_division(piece.bottom - piece.top, bitmap->height);
		for (int32_t row = 0; row < rows; ++row)
			for (int32_t column = 0; column < columns; ++column)
			{
				const point2d position = {
					int16_t(piece.left + column * bitmap->width), int16_t(piece.top + row * bitmap->height)};
				copy_bitmap(destination, &position, bitmap, &bounds, table, transparency, transparency_table);
			}
	}
	dispose_collection_drawing_table(table);
}
