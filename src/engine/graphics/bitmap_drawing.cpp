/*
 * Draws lines, outlines, filled shapes and copied bitmaps straight into a bitmap's rows, on top of
 * small rectangle and point helpers. The line and fill routines pack the colour once into a
 * drawing_pixel, cut the work to a half-open pixel_box and then write or blend pixel by pixel.
 * copy_bitmap likewise settles on one copy_operation before its loop, and each row then goes
 * through copy_run or, for span rows, copy_span_row. Blending looks up pairs of 5-bit channels in
 * 32 by 32 tables, one table per transparency level. Unsupported bitmaps lead to a warning or a
 * plain return, broken preconditions to an assertion or halt.
 */
#include "engine/graphics/bitmap_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"

namespace
{

enum : uint16_t
{
	// Span rows, light masks, 4-bit transparency and grayscale: none is a
	// plain grid of pixels the line and fill routines can write.
	UNDRAWABLE_DESTINATION_FLAGS = _1bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag |
		_4bit_transparency_encoded_flag | _grayscale_bitmap_flag,
	UNCOPYABLE_DESTINATION_FLAGS = UNDRAWABLE_DESTINATION_FLAGS | _bitmap_color_key_transparency_flag
};

enum
{
	// One level's blend table has 32 destination rows of 32 source columns, one byte each, so
	// level 3 starts at byte 3072.
	TRANSPARENCY_LEVEL_SIZE = 32 * 32,
	FIXED_FRACTIONAL_BITS = 16,
	FIXED_ONE = 1 << FIXED_FRACTIONAL_BITS
};

uint16_t load16(const uint8_t *address)
{
	// memcpy allows any alignment of the address; the value is read in the machine's own byte
	// order.
	uint16_t value;
	std::memcpy(&value, address, sizeof(value));
	return value;
}

uint32_t load32(const uint8_t *address)
{
	uint32_t value;
	std::memcpy(&value, address, sizeof(value));
	return value;
}

void store16(uint8_t *address, uint32_t value)
{
	uint16_t pixel = uint16_t(value);
	std::memcpy(address, &pixel, sizeof(pixel));
}

void store32(uint8_t *address, uint32_t value)
{
	std::memcpy(address, &value, sizeof(value));
}

// The table's row (destination channel), column (source channel) for each of
// the three 5-bit channels of a 16-bit pixel; a blended 565 pixel always has
// the lowest green bit 0.
uint32_t blend_pixel16(int16_t encoding, uint32_t destination, uint32_t source, const uint8_t *level_table)
{
	int32_t red_shift = encoding == _bitmap_encoding_565 ? 11 : 10;
	// Green in 565 has six bits starting at bit 5. Shifting by 6 takes its upper five, so both
	// encodings can share the same 5-bit tables.
	int32_t green_shift = encoding == _bitmap_encoding_565 ? 6 : 5;
	// Destination channel 10 and source channel 20 read entry 10 * 32 + 20 = 340.
	auto channel = [&](int32_t shift)
	{ return uint32_t(level_table[((destination >> shift) & 0x1F) * 32 + ((source >> shift) & 0x1F)]); };
	return (channel(red_shift) << red_shift) | (channel(green_shift) << green_shift) | channel(0);
}

// 32-bit pixels blend the top five bits of each byte and come out opaque.
uint32_t blend_pixel32(uint32_t destination, uint32_t source, const uint8_t *level_table)
{
	// The extra shift of 3 drops the low bits of each byte, so 0xFF becomes 31. A table result of
	// 31 goes back as 31 << 3 = 248, which is why a blended channel does not reach 255.
	auto channel = [&](int32_t shift)
	{ return uint32_t(level_table[((destination >> (shift + 3)) & 0x1F) * 32 + ((source >> (shift + 3)) & 0x1F)]); };
	return 0xFF000000u | (channel(16) << 19) | (channel(8) << 11) | (channel(0) << 3);
}

const uint8_t *transparency_level_table(const uint8_t *transparency_table, uint32_t level)
{
	return transparency_table + level * TRANSPARENCY_LEVEL_SIZE;
}

[[noreturn]] void halt_on_bad_encoding(const bitmap_definition *bitmap)
{
	vhalt(bounded_sprintf(
		temporary_text, "bitmap @%p has bad encoding #%d", static_cast<const void *>(bitmap), bitmap->encoding));
}

// What the line and fill routines write: one packed colour, written or blended
// into pixels of `byte_depth` bytes.
struct drawing_pixel
{
	// 1, 2 or 4; it selects the store in write_drawing_pixel and the distance between pixels of a
	// run.
	int16_t byte_depth;
	int16_t encoding;
	uint32_t pixel;
	const uint8_t *level_table; // null when opaque
};

// An 8-bit destination takes the colour's index and never blends; 16-bit
// destinations must be 555 or 565 and 32-bit ones encoding 2.
drawing_pixel make_drawing_pixel(const bitmap_definition *destination, const rgb_color *color, uint16_t transparency,
	const uint8_t *transparency_table)
{
	drawing_pixel result = {};
	result.encoding = destination->encoding;
	// Returns before the transparency is looked at, so level_table stays null and the index is
	// written as is. The index is the low byte of the red channel.
	if (destination->logical_bit_depth == 8)
	{
		result.byte_depth = 1;
		result.pixel = color->red & 0xFF;
		return result;
	}

	switch (destination->encoding)
	{
	case _bitmap_encoding_555:
		if (destination->logical_bit_depth != 16) halt_on_bad_encoding(destination);
		result.byte_depth = 2;
		// Keeps the top five bits of each channel: a full 0xFFFF becomes 0x7C00 for red, 0x3E0 for
		// green and 0x1F for blue.
		result.pixel = ((color->red >> 1) & 0x7C00) | ((color->green >> 6) & 0x3E0) | (color->blue >> 11);
		break;
	case _bitmap_encoding_565:
		if (destination->logical_bit_depth != 16) halt_on_bad_encoding(destination);
		result.byte_depth = 2;
		// As above, except that green keeps six bits, so a full channel becomes 0x7E0.
		result.pixel = (color->red & 0xF800) | ((color->green >> 5) & 0x7E0) | (color->blue >> 11);
		break;
	case _bitmap_encoding_32bit:
		if (destination->logical_bit_depth != 32) halt_on_bad_encoding(destination);
		result.byte_depth = 4;
		// The top byte is the inverse of the transparency. It reaches the bitmap only when the
		// transparency is 0, and is then 0xFF; any other value takes the blend path, which sets
		// 0xFF itself.
		result.pixel = (uint32_t((65535 - transparency) >> 8) << 24) | (uint32_t(color->red & 0xFF00) << 8) |
			uint32_t(color->green & 0xFF00) | uint32_t(color->blue >> 8);
		break;
	default: halt_on_bad_encoding(destination);
	}

	if (transparency)
	{
		assertion(transparency_table);
		// The top four bits choose one of 16 levels: 0x8000 uses level 8. A transparency of 1 to
		// 0x0FFF still blends, through the table of level 0.
		result.level_table = transparency_level_table(transparency_table, transparency >> 12);
	}
	return result;
}

void write_drawing_pixel(const drawing_pixel &pixel, uint8_t *address)
{
	switch (pixel.byte_depth)
	{
	case 1: *address = uint8_t(pixel.pixel); break;
	case 2:
		store16(address,
			pixel.level_table ? blend_pixel16(pixel.encoding, load16(address), pixel.pixel, pixel.level_table)
							  : pixel.pixel);
		break;
	case 4:
		store32(
			address, pixel.level_table ? blend_pixel32(load32(address), pixel.pixel, pixel.level_table) : pixel.pixel);
		break;
	}
}

void write_drawing_run(const drawing_pixel &pixel, uint8_t *address, int32_t count)
{
	for (int32_t i = 0; i < count; ++i) write_drawing_pixel(pixel, address + ptrdiff_t(i) * pixel.byte_depth);
}

// Half-open box of columns and rows, in 32 bits so that no arithmetic on it
// can wrap.
struct pixel_box
{
	int32_t left, top, right, bottom;
};

// The bitmap, cut to the clip rectangle when there is one.
pixel_box get_clip_box(const bitmap_definition *bitmap, const rectangle2d *clip)
{
	pixel_box box = {0, 0, bitmap->width, bitmap->height};
	if (clip)
	{
		// A clip rectangle beyond the bitmap leaves the sides crossed: width 640 with a clip from
		// 700 to 800 gives left 700 and right 640. Callers test box_is_empty before using the box.
		box.left = std::max<int32_t>(box.left, clip->left);
		box.top = std::max<int32_t>(box.top, clip->top);
		box.right = std::min<int32_t>(box.right, clip->right);
		box.bottom = std::min<int32_t>(box.bottom, clip->bottom);
	}
	return box;
}

bool box_is_empty(const pixel_box &box)
{
	return box.left >= box.right || box.top >= box.bottom;
}

// The start of a plain row's run at column x.
uint8_t *pixel_run_address(const bitmap_definition *bitmap, int32_t x, int32_t y)
{
	// pixel_upshift is the power of two of the pixel size in bytes: column 5 of a 16-bit row
	// (upshift 1) starts at byte 10.
	return bitmap_row_address(bitmap, y) + (ptrdiff_t(x) << bitmap->pixel_upshift);
}

// Polygon edges walk their x in 16.16 fixed point held in 64 bits, so that a
// steep edge across the whole 16-bit plane cannot overflow.
struct polygon_edge
{
	int32_t top;
	int32_t bottom; // exclusive
	// Where the edge crosses the row being filled. It starts at the upper end point, and
	// fill_polygon moves it on by step after each row.
	int64_t x;
	// Columns per row in 16.16; the division that produces it rounds toward zero.
	int64_t step;
};

int64_t floor_fixed(int64_t x)
{
	// The shift rounds down for negative values too: -0.5 gives -1, where a division would give 0.
	return x >> FIXED_FRACTIONAL_BITS;
}
int64_t ceiling_fixed(int64_t x)
{
	// Adding just under one first rounds up without moving whole numbers: 1.5 gives 2 and 2.0
	// stays 2.
	return (x + FIXED_ONE - 1) >> FIXED_FRACTIONAL_BITS;
}

// The non-horizontal edges, ordered by top row (a new edge before others of
// the same top row); returns their count.
int32_t build_polygon_edges(const point2d *points, int32_t point_count, polygon_edge *edges)
{
	int32_t count = 0;
	for (int32_t i = 0; i < point_count; ++i)
	{
		point2d upper = points[i];
		// The remainder joins the last point back to the first, so the polygon is closed without
		// repeating a vertex.
		point2d lower = points[(i + 1) % point_count];
		// A horizontal edge would divide by zero below, and the edges that meet it already bound
		// its row.
		if (upper.y == lower.y) continue;
		if (upper.y > lower.y) std::swap(upper, lower);

		polygon_edge edge;
		edge.top = upper.y;
		edge.bottom = lower.y;
		edge.x = int64_t(upper.x) * FIXED_ONE;
		// From (0, 0) to (3, 2) the step is 3 * 65536 / 2 = 98304, or 1.5 columns per row.
		edge.step = (int64_t(lower.x - upper.x) * FIXED_ONE) / (lower.y - upper.y);

		int32_t position = 0;
		while (position < count && edges[position].top < edge.top) ++position;
		// Opens a gap by moving the later edges one place up, last first because the ranges
		// overlap. Each point adds at most one edge, so an array of point_count entries is large
		// enough.
		std::move_backward(edges + position, edges + count, edges + count + 1);
		edges[position] = edge;
		++count;
	}
	return count;
}

// The edges crossing row y, sorted by x (a new one before an equal x).
int32_t sort_row_edges(polygon_edge *edges, int32_t edge_count, int32_t y, polygon_edge **row_edges)
{
	int32_t count = 0;
	for (int32_t i = 0; i < edge_count; ++i)
	{
		polygon_edge *edge = &edges[i];
		// The bottom row is excluded, so where one edge ends and the next continues downward only
		// the lower one counts. This keeps the number of crossings in a row even, as the pairing
		// in fill_polygon needs.
		if (!(edge->top <= y && y < edge->bottom)) continue;
		// The order is worked out anew for each row, so edges that cross each other change places
		// from one row to the next.
		int32_t position = 0;
		while (position < count && row_edges[position]->x < edge->x) ++position;
		std::move_backward(row_edges + position, row_edges + count, row_edges + count + 1);
		row_edges[position] = edge;
		++count;
	}
	return count;
}

bool line_is_x_major(const line_stepper_data *stepper)
{
	// A line at exactly 45 degrees counts as y-major, here and in each later step, so the error
	// term is always read the same way.
	return stepper->twice_dy_magnitude < stepper->twice_dx_magnitude;
}

} // namespace

// ---- rectangles and points

rectangle2d *set_rectangle2d(rectangle2d *rectangle, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
	rectangle->left = left;
	rectangle->top = top;
	rectangle->right = right;
	rectangle->bottom = bottom;
	return rectangle;
}

point2d *set_point2d(point2d *point, int16_t x, int16_t y)
{
	point->x = x;
	point->y = y;
	return point;
}

point2d *offset_point2d(point2d *point, int16_t dx, int16_t dy)
{
	// The sum is narrowed back to 16 bits and wraps past the end of the range.
	point->x = int16_t(point->x + dx);
	point->y = int16_t(point->y + dy);
	return point;
}

int32_t rectangle2d_width(const rectangle2d *rectangle)
{
	// Widened first, since two 16-bit sides can lie up to 65535 apart.
	return int32_t(rectangle->right) - rectangle->left;
}

int32_t rectangle2d_height(const rectangle2d *rectangle)
{
	return int32_t(rectangle->bottom) - rectangle->top;
}

rectangle2d *offset_rectangle2d(rectangle2d *rectangle, int16_t dx, int16_t dy)
{
	rectangle->left = int16_t(rectangle->left + dx);
	rectangle->right = int16_t(rectangle->right + dx);
	rectangle->top = int16_t(rectangle->top + dy);
	rectangle->bottom = int16_t(rectangle->bottom + dy);
	return rectangle;
}

rectangle2d *inset_rectangle2d(rectangle2d *rectangle, int16_t dx, int16_t dy)
{
	// Positive values move all four sides inward, so the width falls by twice dx; negative values
	// enlarge the rectangle. Nothing stops the sides from crossing: a width of 10 inset by 6
	// becomes -2.
	rectangle->left = int16_t(rectangle->left + dx);
	rectangle->right = int16_t(rectangle->right - dx);
	rectangle->top = int16_t(rectangle->top + dy);
	rectangle->bottom = int16_t(rectangle->bottom - dy);
	return rectangle;
}

bool intersect_rectangle2d(const rectangle2d *a, const rectangle2d *b, rectangle2d *result)
{
	// Built in a local so that result may be one of the inputs, as fill_rectangle relies on.
	rectangle2d overlap;
	overlap.left = std::max(a->left, b->left);
	overlap.top = std::max(a->top, b->top);
	overlap.right = std::min(a->right, b->right);
	overlap.bottom = std::min(a->bottom, b->bottom);
	// Rectangles that only touch share no pixel, so they return false and a result of all zeros.
	bool not_empty = overlap.left < overlap.right && overlap.top < overlap.bottom;
	*result = not_empty ? overlap : rectangle2d{0, 0, 0, 0};
	return not_empty;
}

bool point_in_rectangle2d(const rectangle2d *rectangle, const point2d *point)
{
	// Left and top belong to the rectangle, right and bottom do not.
	return rectangle->left <= point->x && point->x < rectangle->right && rectangle->top <= point->y &&
		point->y < rectangle->bottom;
}

bool rectangle2d_in_rectangle2d(const rectangle2d *outer, const rectangle2d *inner)
{
	// Shared sides count as inside, so a rectangle contains itself.
	return inner->left >= outer->left && inner->right <= outer->right && inner->top >= outer->top &&
		inner->bottom <= outer->bottom;
}

bool equal_rectangle2d(const rectangle2d *a, const rectangle2d *b)
{
	return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

bool equal_point2d(const point2d *a, const point2d *b)
{
	return a->x == b->x && a->y == b->y;
}

rectangle2d *adjust_rectangle2d(
	const rectangle2d *bounds, const rectangle2d *rectangle, rectangle2d *result, int16_t mode)
{
	rectangle2d adjusted = *rectangle;
	int32_t dx, dy;
	switch (mode)
	{
	case _adjust_rectangle_centered:
		// Each half is rounded on its own: widths 4 and 3 give 2 - 1 = 1, where halving the
		// difference, as the upper third mode does for x, gives 0.
		dx = bounds->left + rectangle2d_width(bounds) / 2 - rectangle2d_width(rectangle) / 2 - rectangle->left;
		dy = bounds->top + rectangle2d_height(bounds) / 2 - rectangle2d_height(rectangle) / 2 - rectangle->top;
		offset_rectangle2d(&adjusted, int16_t(dx), int16_t(dy));
		break;
	case _adjust_rectangle_upper_third:
		dx = bounds->left + (rectangle2d_width(bounds) - rectangle2d_width(rectangle)) / 2 - rectangle->left;
		// One third of the spare height goes above and the rest below: height 40 within 100 leaves
		// 20 above and 40 below.
		dy = bounds->top + (rectangle2d_height(bounds) - rectangle2d_height(rectangle)) / 3 - rectangle->top;
		offset_rectangle2d(&adjusted, int16_t(dx), int16_t(dy));
		break;
	// An unknown mode only warns, and the result is the rectangle unmoved.
	default: vwarn(false, bounded_sprintf(temporary_text, "adjust_rectangle2d() can't handle mode #%d", mode)); break;
	}
	*result = adjusted;
	return result;
}

rectangle2d *fit_rectangle2d(
	const rectangle2d *bounds, const rectangle2d *rectangle, rectangle2d *result, int16_t factor)
{
	int64_t bounds_width = rectangle2d_width(bounds), bounds_height = rectangle2d_height(bounds);
	int64_t width = rectangle2d_width(rectangle), height = rectangle2d_height(rectangle);
	int64_t fitted_width = 0, fitted_height = 0;
	// An empty rectangle has no aspect to keep (and would divide by zero).
	if (width > 0 && height > 0)
	{
		// Compares the two aspects by cross multiplication, in 64 bits because the products can
		// exceed 32. For bounds of 100 by 50 and a 10 by 10 rectangle, 500 <= 1000 makes the
		// height the limit and gives 50 by 50.
		if (bounds_height * width <= height * bounds_width)
		{
			fitted_height = bounds_height;
			fitted_width = bounds_height * width / height;
		}
		else
		{
			fitted_width = bounds_width;
			fitted_height = bounds_width * height / width;
		}
	}
	// factor has eight fractional bits: 256 keeps the fitted size and 128 halves it.
	int64_t scaled_width = (factor * fitted_width) >> 8;
	int64_t scaled_height = (factor * fitted_height) >> 8;
	set_rectangle2d(result, 0, 0, int16_t(scaled_width), int16_t(scaled_height));
	// Centres the scaled size within the bounds; an empty input ends as a zero-sized rectangle at
	// their middle. bounds is read here after result has been written, so the two must be
	// different objects.
	offset_rectangle2d(result, int16_t(bounds->left + (bounds_width - scaled_width) / 2),
		int16_t(bounds->top + (bounds_height - scaled_height) / 2));
	return result;
}

// ---- line stepper

void initialize_line_stepper(line_stepper_data *stepper, const point2d *first, const point2d *second)
{
	stepper->dx = int32_t(second->x) - first->x;
	stepper->dy = int32_t(second->y) - first->y;
	stepper->twice_dx_magnitude = 2 * std::abs(stepper->dx);
	stepper->twice_dy_magnitude = 2 * std::abs(stepper->dy);
	stepper->x_direction = int16_t((stepper->dx > 0) - (stepper->dx < 0));
	stepper->y_direction = int16_t((stepper->dy > 0) - (stepper->dy < 0));
	stepper->current = *first;
	stepper->end = *second;
	// Twice the smaller distance minus the larger one; at zero or more, the next step also moves
	// along the minor axis. From (0, 0) to (4, 2) it starts at 4 - 4 = 0 and the points are (0,
	// 0), (1, 1), (2, 1), (3, 2), (4, 2). Both doubled magnitudes must be set before this.
	stepper->error = line_is_x_major(stepper) ? stepper->twice_dy_magnitude - (stepper->twice_dx_magnitude >> 1)
											  : stepper->twice_dx_magnitude - (stepper->twice_dy_magnitude >> 1);
}

bool step_line_stepper(line_stepper_data *stepper, int16_t mode)
{
	point2d &current = stepper->current;
	if (line_is_x_major(stepper))
	{
		// True means the line was already at its end and nothing moved. The step that arrives
		// there still returns false, so a loop that draws before stepping includes the end point.
		if (current.x == stepper->end.x) return true;
		switch (mode)
		{
		case _line_stepper_next_point:
			if (stepper->error >= 0)
			{
				current.y = int16_t(current.y + stepper->y_direction);
				stepper->error -= stepper->twice_dx_magnitude;
			}
			current.x = int16_t(current.x + stepper->x_direction);
			stepper->error += stepper->twice_dy_magnitude;
			break;
		case _line_stepper_horizontal_run:
			// Moves along the row up to the point where the next step would change y. When the
			// error is already zero or more nothing moves, so a caller has to take a
			// _line_stepper_next_point step to go on.
			while (stepper->error < 0 && current.x != stepper->end.x)
			{
				current.x = int16_t(current.x + stepper->x_direction);
				stepper->error += stepper->twice_dy_magnitude;
			}
			break;
		}
		return false;
	}

	if (current.y == stepper->end.y) return true;
	switch (mode)
	{
	case _line_stepper_next_point:
		if (stepper->error >= 0)
		{
			current.x = int16_t(current.x + stepper->x_direction);
			stepper->error -= stepper->twice_dy_magnitude;
		}
		current.y = int16_t(current.y + stepper->y_direction);
		stepper->error += stepper->twice_dx_magnitude;
		break;
	// The vertical counterpart of the run above. The run mode of the other axis matches no case in
	// either switch and leaves the point where it is.
	case _line_stepper_vertical_run:
		while (stepper->error < 0 && current.y != stepper->end.y)
		{
			current.y = int16_t(current.y + stepper->y_direction);
			stepper->error += stepper->twice_dx_magnitude;
		}
		break;
	}
	return false;
}

// ---- pixels

uint8_t *get_bitmap_pixel_address(const bitmap_definition *bitmap, int16_t x, int16_t y)
{
	if (!(x >= 0 && x < bitmap->width && y >= 0 && y < bitmap->height))
		vhalt(bounded_sprintf(temporary_text, "(#%d,#%d) not in bitmap %p", x, y, static_cast<const void *>(bitmap)));
	if (bitmap->flags & _no_row_address_table_flag)
		assertion(!(bitmap->flags&_1bit_transparency_encoded_flag) && bitmap->bytes_per_row>=bitmap->width);
	uint8_t *address = bitmap_row_address(bitmap, y);
	// A span-encoded row begins with its header and not with pixels, so only its start, column 0,
	// has an address to give.
	if (x != 0)
	{
		assertion(!(bitmap->flags&_1bit_transparency_encoded_flag));
		address += ptrdiff_t(x) << bitmap->pixel_upshift;
	}
	return address;
}

// ---- lines and outlines

void draw_line(bitmap_definition *destination, const rgb_color *color, uint16_t transparency,
	const uint8_t *transparency_table, const rectangle2d *clip, const point2d *first, const point2d *second)
{
	assertion(destination && color);
	assertion(first && second);
	if (destination->flags & UNDRAWABLE_DESTINATION_FLAGS)
	{
		vwarn(false,
			bounded_sprintf(temporary_text, "draw_line() can't handle destination @%p bit depth: %d flags: 0x%x",
				static_cast<const void *>(destination), destination->logical_bit_depth, destination->flags));
		return;
	}
	drawing_pixel pixel = make_drawing_pixel(destination, color, transparency, transparency_table);
	pixel_box box = get_clip_box(destination, clip);
	if (box_is_empty(box)) return;

	// Drawn from the upper end, so a line looks the same whichever way round
	// it was given.
	const point2d *start = first, *end = second;
	// Only the local pointers change places; the caller's points stay as they are.
	if (second->y < first->y) std::swap(start, end);

	line_stepper_data stepper;
	initialize_line_stepper(&stepper, start, end);
	// Drawing before stepping covers both end points, and a line whose ends coincide writes one
	// pixel.
	do
	{
		const point2d &p = stepper.current;
		// The whole line is stepped and each point tested, so clipping removes pixels without
		// shifting those that remain. Moving the ends to the box instead would alter the error
		// term and with it the pattern.
		if (p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom)
			write_drawing_pixel(pixel, pixel_run_address(destination, p.x, p.y));
	} while (!step_line_stepper(&stepper, _line_stepper_next_point));
}

void frame_rectangle(bitmap_definition *destination, const rgb_color *color, const rectangle2d *rectangle,
	const rectangle2d *clip, uint16_t transparency, const uint8_t *transparency_table)
{
	assertion(rectangle);
	// The right and bottom sides are exclusive, so a rectangle from 0 to 10 is outlined on columns
	// 0 and 9.
	const int16_t right = int16_t(rectangle->right - 1), bottom = int16_t(rectangle->bottom - 1);
	const point2d corners[4] = {
		{rectangle->left, rectangle->top}, {right, rectangle->top}, {right, bottom}, {rectangle->left, bottom}};
	frame_polygon(destination, color, clip, transparency, transparency_table, corners, 4);
}

void frame_polygon(bitmap_definition *destination, const rgb_color *color, const rectangle2d *clip,
	uint16_t transparency, const uint8_t *transparency_table, const point2d *points, int16_t point_count)
{
	assertion(points || point_count<=0);
	// The remainder closes the outline; a single point becomes a line onto itself, and a count of
	// 0 or less draws nothing.
	for (int32_t i = 0; i < point_count; ++i)
		draw_line(
			destination, color, transparency, transparency_table, clip, &points[i], &points[(i + 1) % point_count]);
}

// ---- fills

void fill_rectangle(bitmap_definition *destination, const rgb_color *color, const rectangle2d *rectangle,
	const rectangle2d *clip, uint16_t transparency, const uint8_t *transparency_table)
{
	assertion(destination && color);
	assertion(rectangle);
	if (destination->logical_bit_depth != 16 || (destination->flags & UNDRAWABLE_DESTINATION_FLAGS))
	{
		vwarn(false,
			bounded_sprintf(temporary_text, "can't fill_rectangle(%p, ...)", static_cast<const void *>(destination)));
		return;
	}
	if (destination->encoding != _bitmap_encoding_555 && destination->encoding != _bitmap_encoding_565)
		halt_on_bad_encoding(destination);
	drawing_pixel pixel = make_drawing_pixel(destination, color, transparency, transparency_table);

	// A copy, so that clipping does not change the caller's rectangle.
	rectangle2d area = *rectangle;
	if (clip && !intersect_rectangle2d(&area, clip, &area)) return;
	// Clamping both sides collapses an area beyond the bitmap: on a width of 640, columns 700 to
	// 800 become 640 to 640, which the next test finds empty.
	pixel_box box = {std::clamp<int32_t>(area.left, 0, destination->width),
		std::clamp<int32_t>(area.top, 0, destination->height), std::clamp<int32_t>(area.right, 0, destination->width),
		std::clamp<int32_t>(area.bottom, 0, destination->height)};
	if (box_is_empty(box)) return;
	for (int32_t y = box.top; y < box.bottom; ++y)
		write_drawing_run(pixel, pixel_run_address(destination, box.left, y), box.right - box.left);
}

void fill_polygon(bitmap_definition *destination, const rgb_color *color, const rectangle2d *clip,
	uint16_t transparency, const uint8_t *transparency_table, const point2d *points, int16_t point_count)
{
	assertion(destination && color);
	// Returns without the warning that fill_rectangle gives for the same destinations.
	if (destination->logical_bit_depth != 16 || (destination->flags & UNDRAWABLE_DESTINATION_FLAGS)) return;
	if (destination->encoding != _bitmap_encoding_555 && destination->encoding != _bitmap_encoding_565)
		halt_on_bad_encoding(destination);
	// Both edge arrays below have this fixed size, and a polygon yields at most one edge per
	// point.
	vassert(point_count <= MAXIMUM_EDGES_PER_POLYGON, "vertex_count<=MAXIMUM_EDGES_PER_POLYGON");
	assertion(points || point_count<=0);
	if (point_count <= 0) return;
	drawing_pixel pixel = make_drawing_pixel(destination, color, transparency, transparency_table);
	pixel_box box = get_clip_box(destination, clip);
	if (box_is_empty(box)) return;

	polygon_edge edges[MAXIMUM_EDGES_PER_POLYGON];
	int32_t edge_count = build_polygon_edges(points, point_count, edges);
	if (edge_count == 0) return;
	// Edges that start above the box are carried down to its first row: a top of -10 with half a
	// column per row moves x by 5 columns for a box top of 0. Those that also end above it are
	// moved too, but no row picks them up.
	for (int32_t i = 0; i < edge_count; ++i)
		if (edges[i].top < box.top) edges[i].x += (box.top - edges[i].top) * edges[i].step;

	polygon_edge *row_edges[MAXIMUM_EDGES_PER_POLYGON];
	// The edges are ordered by top, so the first one gives the polygon's first row.
	for (int32_t y = std::max(edges[0].top, box.top); y < box.bottom; ++y)
	{
		int32_t count = sort_row_edges(edges, edge_count, y, row_edges);
		// A closed outline crosses every row between its top and bottom, so a row without
		// crossings means the polygon is finished.
		if (count == 0) break;
		uint8_t *row = bitmap_row_address(destination, y);
		// Crossings are taken in pairs, first to second, third to fourth, which leaves the gaps of
		// a concave shape unfilled.
		for (int32_t i = 0; i + 1 < count; i += 2)
		{
			// Rounding outward includes every column the span touches: crossings at 2.5 and 4.25
			// fill columns 2, 3 and 4.
			int64_t left = std::max<int64_t>(floor_fixed(row_edges[i]->x), box.left);
			int64_t right = std::min<int64_t>(ceiling_fixed(row_edges[i + 1]->x), box.right);
			if (left < right)
				write_drawing_run(pixel, row + (ptrdiff_t(left) << destination->pixel_upshift), int32_t(right - left));
		}
		// row_edges points into edges, so this moves the stored edges on for the next row. It also
		// covers rows whose span was clipped away; otherwise x would fall behind y.
		for (int32_t i = 0; i < count; ++i) row_edges[i]->x += row_edges[i]->step;
	}
}

// ---- mirroring

void mirror_bitmap(bitmap_definition *bitmap)
{
	assertion(bitmap);
	// A span row is not a row of pixels; reversing its bytes would wreck it.
	if (bitmap->bytes_per_row == NONE || (bitmap->logical_bit_depth != 8 && bitmap->logical_bit_depth != 16) ||
		(bitmap->flags & _1bit_transparency_encoded_flag))
	{
		vwarn(false, bounded_sprintf(temporary_text, "couldn't mirror bitmap @%p", static_cast<const void *>(bitmap)));
		return;
	}
	int32_t byte_depth = bitmap->logical_bit_depth / 8;
	for (int32_t y = 0; y < bitmap->height; ++y)
	{
		uint8_t *row = bitmap_row_address(bitmap, y);
		// Works from both ends to the middle, leaving the centre pixel of an odd width alone.
		// Whole pixels are exchanged, so the two bytes of a 16-bit pixel keep their order.
		for (int32_t left = 0, right = bitmap->width - 1; left < right; ++left, --right)
			std::swap_ranges(row + left * byte_depth, row + (left + 1) * byte_depth, row + right * byte_depth);
	}
}

// ---- copying

namespace
{

// The pixel operations of copy_bitmap, chosen once per call.
enum copy_operation
{
	_copy_unsupported,
	_copy_indexed_to_16bit,
	_copy_indexed_to_16bit_blended,
	_copy_16bit,
	_copy_555_to_565,
	_copy_565_to_555,
	_copy_4bit_transparency_to_16bit,
	_copy_indexed_to_32bit,
	_copy_indexed_to_32bit_blended,
	_copy_32bit,
	_copy_4bit_transparency_to_32bit
};

struct copy_context
{
	copy_operation operation;
	bool keyed; // index 0 leaves the destination unchanged
	int16_t destination_encoding;
	// The destination pixel for each source index: entries of 2 bytes for a 16-bit destination, 4
	// for a 32-bit one.
	const uint8_t *lookup;
	// The first of all the levels, for 4-bit transparency pixels, which each select their own.
	const uint8_t *transparency_table;
	const uint8_t *level_table; // at the call's level
	uint32_t shifted_transparency; // the level in bits 8-11, beside a 4-bit pixel's value
};

bool is_16bit_encoding(int16_t encoding)
{
	return encoding == _bitmap_encoding_555 || encoding == _bitmap_encoding_565;
}

// A blend into a 16-bit destination needs 555 or 565, into a 32-bit one
// encoding 2.
void check_blend_encoding(const bitmap_definition *destination)
{
	bool valid = destination->logical_bit_depth == 16 ? is_16bit_encoding(destination->encoding)
													  : destination->encoding == _bitmap_encoding_32bit;
	if (!valid) halt_on_bad_encoding(destination);
}

// Decides by the destination's depth first and then by the kind of source; a pairing without a
// routine, including any 8-bit destination, is unsupported. Span encoding plays no part here,
// because it changes how a row is walked and not what happens to a pixel.
copy_operation choose_copy_operation(
	const bitmap_definition *destination, const bitmap_definition *source, uint16_t transparency)
{
	bool four_bit = source->flags & _4bit_transparency_encoded_flag;
	if (source->flags & _grayscale_bitmap_flag) return _copy_unsupported;
	if (four_bit && (source->flags & (_bitmap_color_key_transparency_flag | _grayscale_bitmap_flag)))
		return _copy_unsupported;
	if (four_bit && source->logical_bit_depth != 16) return _copy_unsupported;

	switch (destination->logical_bit_depth)
	{
	case 16:
		if (four_bit)
		{
			check_blend_encoding(destination);
			return _copy_4bit_transparency_to_16bit;
		}
		if (source->logical_bit_depth == 8)
		{
			if (!transparency) return _copy_indexed_to_16bit;
			check_blend_encoding(destination);
			return _copy_indexed_to_16bit_blended;
		}
		// A plain 16-bit source has no colour to blend with.
		if (source->logical_bit_depth != 16 || transparency) return _copy_unsupported;
		if (source->encoding == destination->encoding) return _copy_16bit;
		if (source->encoding == _bitmap_encoding_555 && destination->encoding == _bitmap_encoding_565)
			return _copy_555_to_565;
		if (source->encoding == _bitmap_encoding_565 && destination->encoding == _bitmap_encoding_555)
			return _copy_565_to_555;
		return _copy_unsupported;

	case 32:
		if (four_bit)
		{
			check_blend_encoding(destination);
			return _copy_4bit_transparency_to_32bit;
		}
		switch (source->logical_bit_depth)
		{
		case 8:
			if (!transparency) return _copy_indexed_to_32bit;
			check_blend_encoding(destination);
			return _copy_indexed_to_32bit_blended;
		case 16:
			if (!transparency)
				vhalt(bounded_sprintf(temporary_text,
					"Tried to copy %d bit source to 32 bit dest.  Why did we try to do this?",
					source->logical_bit_depth));
			return _copy_unsupported;
		case 32: return transparency ? _copy_unsupported : _copy_32bit;
		}
		return _copy_unsupported;
	}
	return _copy_unsupported;
}

bool operation_reads_indexes(copy_operation operation)
{
	// True for the operations that go through color_lookup, the 4-bit transparency ones included.
	// copy_bitmap has already turned away _copy_unsupported when it asks.
	return operation != _copy_16bit && operation != _copy_555_to_565 && operation != _copy_565_to_555 &&
		operation != _copy_32bit;
}

// A 4-bit transparency pixel: its colour written where its value (or the
// call's level, when larger) is 0, else blended at that value.
uint32_t four_bit_level(const copy_context &context, uint32_t source_pixel)
{
	// Both values sit in bits 8 to 11 and so compare directly. Pixel 0x0325 under a call
	// transparency of 0x8000 compares 0x0300 with 0x0800 and gives level 8.
	return std::max(source_pixel & 0x0F00, context.shifted_transparency) >> 8;
}

// The operation is a template argument, so each instance holds just its own branch and the inner
// loop makes no choice per pixel.
template <copy_operation operation>
void copy_pixel(const copy_context &context, uint8_t *destination, const uint8_t *source)
{
	if constexpr (operation == _copy_16bit)
		store16(destination, load16(source));
	else if constexpr (operation == _copy_32bit)
		store32(destination, load32(source));
	else if constexpr (operation == _copy_555_to_565)
	{
		// Green gains a lowest bit equal to its old lowest bit.
		uint32_t p = load16(source);
		// The low six bits hold blue and the lowest green bit; the second part moves green and red
		// up by one. Green 1, 0x0020, becomes 0x0060, and white 0x7FFF becomes 0xFFFF.
		store16(destination, (p & 0x3F) | ((p & 0x7FE0) << 1));
	}
	else if constexpr (operation == _copy_565_to_555)
	{
		uint32_t p = load16(source);
		// The shift brings red and green down by one, and the mask drops the lowest green bit:
		// 0xFFFF becomes 0x7FFF, and 0x0020 becomes 0.
		store16(destination, (p & 0x1F) | ((p >> 1) & 0x7FE0));
	}
	else if constexpr (operation == _copy_4bit_transparency_to_16bit || operation == _copy_4bit_transparency_to_32bit)
	{
		uint32_t p = load16(source);
		uint32_t level = four_bit_level(context, p);
		const uint8_t *table = transparency_level_table(context.transparency_table, level);
		if constexpr (operation == _copy_4bit_transparency_to_16bit)
		{
			// The low byte is the index and each entry takes two bytes; bits 8 to 11 have already
			// gone into the level.
			uint32_t color = load16(context.lookup + 2 * (p & 0xFF));
			store16(destination,
				level ? blend_pixel16(context.destination_encoding, load16(destination), color, table) : color);
		}
		else
		{
			uint32_t color = load32(context.lookup + 4 * (p & 0xFF));
			store32(destination, level ? blend_pixel32(load32(destination), color, table) : color);
		}
	}
	else
	{
		uint32_t index = *source;
		if (context.keyed && index == 0) return;
		if constexpr (operation == _copy_indexed_to_16bit)
			store16(destination, load16(context.lookup + 2 * index));
		else if constexpr (operation == _copy_indexed_to_16bit_blended)
			store16(destination,
				blend_pixel16(context.destination_encoding, load16(destination), load16(context.lookup + 2 * index),
					context.level_table));
		else if constexpr (operation == _copy_indexed_to_32bit)
			store32(destination, load32(context.lookup + 4 * index));
		else if constexpr (operation == _copy_indexed_to_32bit_blended)
		{
			uint32_t color = load32(context.lookup + 4 * index);
			// A colour whose top byte is 0 leaves the destination as it was, whether or not the
			// bitmap is keyed.
			if (color >> 24) store32(destination, blend_pixel32(load32(destination), color, context.level_table));
		}
	}
}

template <copy_operation operation>
void copy_run_with(const copy_context &context, uint8_t *destination, int32_t destination_bytes, const uint8_t *source,
	int32_t source_step, int32_t count)
{
	// The two strides are separate because the pixel sizes may differ and because halving doubles
	// the source step.
	for (int32_t i = 0; i < count; ++i)
		copy_pixel<operation>(
			context, destination + ptrdiff_t(i) * destination_bytes, source + ptrdiff_t(i) * source_step);
}

// `count` pixels, the source advancing `source_step` bytes per pixel.
void copy_run(const copy_context &context, uint8_t *destination, int32_t destination_bytes, const uint8_t *source,
	int32_t source_step, int32_t count)
{
	// Turns the run-time operation into a template instance once per run. _copy_unsupported halts
	// here, since copy_bitmap returns before copying when it is chosen.
	switch (context.operation)
	{
#define COPY_CASE(operation) \
	case operation: \
		copy_run_with<operation>(context, destination, destination_bytes, source, source_step, count); \
		break;
		COPY_CASE(_copy_indexed_to_16bit)
		COPY_CASE(_copy_indexed_to_16bit_blended)
		COPY_CASE(_copy_16bit)
		COPY_CASE(_copy_555_to_565)
		COPY_CASE(_copy_565_to_555)
		COPY_CASE(_copy_4bit_transparency_to_16bit)
		COPY_CASE(_copy_indexed_to_32bit)
		COPY_CASE(_copy_indexed_to_32bit_blended)
		COPY_CASE(_copy_32bit)
		COPY_CASE(_copy_4bit_transparency_to_32bit)
#undef COPY_CASE
	case _copy_unsupported: vhalt(nullptr);
	}
}

// One span row: the visible pixels of each span, cut to the source columns
// [left, right), go to the matching destination columns; a span's pixels
// always take up its full length in the row's pixel data.
void copy_span_row(const copy_context &context, const bitmap_definition *source, int32_t source_row, int32_t left,
	int32_t right, uint8_t *destination_row_start, int32_t destination_bytes)
{
	const uint8_t *row = bitmap_row_address(source, source_row);
	bitmap_span_header header;
	std::memcpy(&header, row, sizeof(header));
	assertion(header.span_count>=0 && header.pixel_count>=0 && header.pixel_count<=source->width);

	int32_t source_bytes = 1 << source->pixel_upshift;
	// A row is laid out as the header, then its spans, then the pixels of all spans one after
	// another.
	const uint8_t *pixels = row + sizeof(bitmap_span_header) + sizeof(bitmap_span) * size_t(header.span_count);
	int32_t pixels_seen = 0;
	for (int32_t i = 0; i < header.span_count; ++i)
	{
		bitmap_span span;
		std::memcpy(&span, row + sizeof(bitmap_span_header) + sizeof(bitmap_span) * size_t(i), sizeof(span));
		assertion(span.start>=0 && span.start<=span.end && span.end<=source->width);
		// The running total is checked against the header before the span's pixels are read, so
		// spans cannot claim more data than the row declares.
		pixels_seen += span.end - span.start;
		assertion(pixels_seen<=header.pixel_count);

		// For a span from 10 to 20 and a part from 14 to 18, columns 14 to 17 are copied: reading
		// starts 4 pixels into the span and writing at the first destination pixel.
		int32_t visible_left = std::max<int32_t>(span.start, left);
		int32_t visible_right = std::min<int32_t>(span.end, right);
		if (visible_left < visible_right)
			copy_run(context, destination_row_start + ptrdiff_t(visible_left - left) * destination_bytes,
				destination_bytes, pixels + ptrdiff_t(visible_left - span.start) * source_bytes, source_bytes,
				visible_right - visible_left);
		// Moves on by the full span even when it was cut or lay outside the part, or the next span
		// would read the wrong pixels.
		pixels += ptrdiff_t(span.end - span.start) * source_bytes;
	}
}

void warn_copy_not_supported(const bitmap_definition *destination, const bitmap_definition *source)
{
	vwarn(false,
		bounded_sprintf(temporary_text, "copy_bitmap(%p, %p) not supported", static_cast<const void *>(destination),
			static_cast<const void *>(source)));
}

} // namespace

void copy_bitmap(bitmap_definition *destination, const point2d *point, const bitmap_definition *source,
	const rectangle2d *clip, const void *color_lookup, uint16_t transparency, const uint8_t *transparency_table)
{
	assertion(destination && source);
	assertion(point);
	bool halving = false;
	// The flags differ when just one bitmap is pixel doubled. That has to be the destination,
	// which then takes the source at half size; when both or neither are doubled the copy is one
	// to one.
	if ((destination->flags ^ source->flags) & _pixel_doubled_bitmap_flag)
	{
		assertion(destination->flags&_pixel_doubled_bitmap_flag);
		halving = true;
	}

	// Where the source lands, in 32 bits so that no placement can wrap.
	pixel_box area = get_clip_box(destination, clip);
	int32_t source_width = halving ? source->width / 2 : source->width;
	int32_t source_height = halving ? source->height / 2 : source->height;
	pixel_box placed = {std::max<int32_t>(area.left, point->x), std::max<int32_t>(area.top, point->y),
		std::min<int32_t>(area.right, point->x + source_width),
		std::min<int32_t>(area.bottom, point->y + source_height)};
	if (box_is_empty(placed)) return;
	point2d adjusted_destination_point = {int16_t(placed.left), int16_t(placed.top)};
	int32_t width = placed.right - placed.left, height = placed.bottom - placed.top;
	assertion(adjusted_destination_point.x>=0);
	assertion(adjusted_destination_point.y>=0);
	if (!(placed.right <= destination->width && placed.bottom <= destination->height))
		vhalt(bounded_sprintf(temporary_text, "#%d+#%d(#%d,#%d)<=#%d", adjusted_destination_point.x, width, width,
			height, destination->width));

	assertion(!(source->flags&_no_row_address_table_flag) || source->bytes_per_row!=NONE);
	assertion(!(destination->flags&_no_row_address_table_flag) || destination->bytes_per_row!=NONE);
	assertion(!(destination->flags&(_1bit_transparency_encoded_flag|_4bit_light_mask_encoded_flag|_4bit_transparency_encoded_flag|_grayscale_bitmap_flag|_bitmap_color_key_transparency_flag)));
	// A table is required for any transparency and for every 4-bit transparency source, since such
	// pixels carry their own levels even when the call's is 0.
	assertion((!transparency && !(source->flags&_4bit_transparency_encoded_flag)) || transparency_table);

	copy_context context = {};
	context.operation = choose_copy_operation(destination, source, transparency);
	bool span_encoded = source->flags & _1bit_transparency_encoded_flag;
	// Halving a span row has no defined column mapping; refuse it rather than
	// guess.
	if (context.operation == _copy_unsupported || (span_encoded && halving))
	{
		warn_copy_not_supported(destination, source);
		return;
	}
	if (operation_reads_indexes(context.operation)) assertion(color_lookup);
	// Only 8-bit indexes are keyed; the flag has no effect on sources of other depths.
	context.keyed = (source->flags & _bitmap_color_key_transparency_flag) && source->logical_bit_depth == 8;
	context.destination_encoding = destination->encoding;
	context.lookup = static_cast<const uint8_t *>(color_lookup);
	context.transparency_table = transparency_table;
	// May stay null: the operations that read it are chosen only for a nonzero transparency, for
	// which the table was asserted above.
	context.level_table =
		transparency_table ? transparency_level_table(transparency_table, transparency >> 12) : nullptr;
	context.shifted_transparency = uint32_t(transparency >> 4) & 0x0F00;

	// The part of the source to copy, in (halved) source pixels.
	int32_t part_left = placed.left - point->x, part_top = placed.top - point->y;
	// With a scale of 2, part column 3 reads source column 6, so odd source columns and rows are
	// skipped.
	int32_t scale = halving ? 2 : 1;
	int32_t source_bytes = 1 << source->pixel_upshift, destination_bytes = 1 << destination->pixel_upshift;
	for (int32_t y = 0; y < height; ++y)
	{
		int32_t source_row = (part_top + y) * scale;
		uint8_t *destination_row = pixel_run_address(destination, placed.left, placed.top + y);
		if (span_encoded)
			copy_span_row(
				context, source, source_row, part_left, part_left + width, destination_row, destination_bytes);
		else
			copy_run(context, destination_row, destination_bytes,
				pixel_run_address(source, part_left * scale, source_row), source_bytes * scale, width);
	}
}

// Makes each source pixel a 2 by 2 block. A source word 0xBBBBAAAA becomes 0xAAAAAAAA followed by
// 0xBBBBBBBB, written to the current destination row and to the one bytes_per_row below it.
void double_pixel_rows(const pixel_doubling_data *data)
{
	const uint8_t *source = data->source;
	uint8_t *destination = data->destination;
	for (int32_t y = 0; y < data->rows; ++y)
	{
		for (int32_t i = 0; i < data->source_words_per_row; ++i)
		{
			// Pixel a is the word's first (low) half.
			uint32_t word = load32(source);
			uint32_t a = word & 0xFFFF, b = word >> 16;
			store32(destination, a | (a << 16));
			store32(destination + data->bytes_per_row, a | (a << 16));
			store32(destination + 4, b | (b << 16));
			store32(destination + 4 + data->bytes_per_row, b | (b << 16));
			source += 4;
			destination += 8;
		}
		// source_slop skips the padding of the source row; destination_slop also skips the second
		// destination row, which has already been filled.
		source += data->source_slop;
		destination += data->destination_slop;
	}
}

void copy_bitmap_pixel_doubled(const bitmap_definition *source, bitmap_definition *destination)
{
	assertion(destination && source);
	assertion(source->logical_bit_depth==destination->logical_bit_depth);
	if (2 * source->width != destination->width)
		vhalt(bounded_sprintf(temporary_text, "2*source width %d != dest width %d", source->width, destination->width));
	if (2 * source->height != destination->height)
		vhalt(bounded_sprintf(
			temporary_text, "2*source height %d != dest height %d", source->height, destination->height));
	assertion(source->logical_bit_depth==16);
	// Pixels move two to a word; an odd last pixel would be lost.
	assertion(!(source->width&1));
	assertion(!(source->flags&_1bit_transparency_encoded_flag));
	assertion(source->bytes_per_row!=NONE && destination->bytes_per_row!=NONE);
	// Without rows there is no first or last row address to take below.
	if (source->height == 0) return;

	pixel_doubling_data data;
	data.source = bitmap_row_address(source, 0);
	data.destination = bitmap_row_address(destination, 0);
	data.source_words_per_row = source->width / 2;
	data.rows = source->height;
	data.bytes_per_row = destination->bytes_per_row;
	data.source_slop = source->bytes_per_row - 4 * data.source_words_per_row;
	// Two destination rows less the bytes just written: a 640-pixel row of 1280 bytes holds 160
	// source words, so the slop is 2560 - 1280 = 1280, exactly the second row.
	data.destination_slop = 2 * destination->bytes_per_row - 8 * data.source_words_per_row;
	// The rows are walked by bytes_per_row from the first; make sure that is
	// where they are.
	assertion(bitmap_row_address(source, source->height - 1) ==
			data.source + ptrdiff_t(source->height - 1) * source->bytes_per_row);
	assertion(bitmap_row_address(destination, destination->height - 1) ==
			data.destination + ptrdiff_t(destination->height - 1) * destination->bytes_per_row);
	// With both starts, both slops and the row size multiples of four, every word that
	// double_pixel_rows reads or writes stays aligned from the first row to the last.
	assertion(!(reinterpret_cast<uintptr_t>(data.source)&3));
	assertion(!(reinterpret_cast<uintptr_t>(data.destination)&3));
	assertion(!(data.destination_slop&3));
	assertion(!(data.source_slop&3));
	assertion(!(data.bytes_per_row&3));
	double_pixel_rows(&data);
}
