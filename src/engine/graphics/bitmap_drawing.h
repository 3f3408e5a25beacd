// 2D drawing: the screen-space point and rectangle records shared by the
// drawing routines, the shape lookups and the interface; rectangle arithmetic,
// a Bresenham line stepper, lines, outlines, solid and translucent fills,
// convex polygons, pixel addressing, mirroring, and the general blitter.
//
// Every routine draws into any bitmap_definition and clips every write to it;
// a destination a routine cannot draw into is reported as a warning and left
// untouched.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"

struct point2d
{
	int16_t x;
	int16_t y;
};
static_assert(sizeof(point2d) == 4);

// Right and bottom are exclusive.
struct rectangle2d
{
	int16_t top;
	int16_t left;
	int16_t bottom;
	int16_t right;
};
static_assert(sizeof(rectangle2d) == 8);

enum
{
	MAXIMUM_EDGES_PER_POLYGON = 32
};

// Placements of adjust_rectangle2d.
enum
{
	_adjust_rectangle_centered = 0,
	_adjust_rectangle_upper_third = 1
};

// Modes of step_line_stepper.
enum
{
	_line_stepper_next_point = 0,
	// Runs along a y-major line until x is due to change (nothing on x-major).
	_line_stepper_vertical_run = 1,
	// Runs along an x-major line until y is due to change (nothing on y-major).
	_line_stepper_horizontal_run = 2
};

// Memory only. The doubled deltas and the error term are 32-bit so that a line
// between any two 16-bit points steps without overflow.
struct line_stepper_data
{
	int32_t twice_dx_magnitude;
	int32_t twice_dy_magnitude;
	int16_t x_direction; // -1, 0 or +1
	int16_t y_direction;
	int32_t dx;
	int32_t dy;
	int32_t error;
	point2d current;
	point2d end;
};

rectangle2d *set_rectangle2d(rectangle2d *rectangle, int16_t left, int16_t top, int16_t right, int16_t bottom);
point2d *set_point2d(point2d *point, int16_t x, int16_t y);
point2d *offset_point2d(point2d *point, int16_t dx, int16_t dy);
int32_t rectangle2d_width(const rectangle2d *rectangle);
int32_t rectangle2d_height(const rectangle2d *rectangle);
rectangle2d *offset_rectangle2d(rectangle2d *rectangle, int16_t dx, int16_t dy);
// Negative insets grow the rectangle.
rectangle2d *inset_rectangle2d(rectangle2d *rectangle, int16_t dx, int16_t dy);
// The overlap and true, or all zero and false when it is empty; `result` may
// be `a` or `b`.
bool intersect_rectangle2d(const rectangle2d *a, const rectangle2d *b, rectangle2d *result);
bool point_in_rectangle2d(const rectangle2d *rectangle, const point2d *point);
bool rectangle2d_in_rectangle2d(const rectangle2d *outer, const rectangle2d *inner);
bool equal_rectangle2d(const rectangle2d *a, const rectangle2d *b);
bool equal_point2d(const point2d *a, const point2d *b);
// `rectangle` moved into `bounds` as `mode` says (_adjust_rectangle_*).
rectangle2d *adjust_rectangle2d(
	const rectangle2d *bounds, const rectangle2d *rectangle, rectangle2d *result, int16_t mode);
// The largest rectangle of `rectangle`'s aspect inside `bounds`, scaled by
// factor/256 and centred; an empty `rectangle` gives an empty result.
rectangle2d *fit_rectangle2d(
	const rectangle2d *bounds, const rectangle2d *rectangle, rectangle2d *result, int16_t factor);

void initialize_line_stepper(line_stepper_data *stepper, const point2d *first, const point2d *second);
// True when the end point had already been reached (nothing moved).
bool step_line_stepper(line_stepper_data *stepper, int16_t mode);

// The pixel at (x, y); for a span-encoded bitmap only x = 0, the row's span
// header. Coordinates outside the bitmap are fatal.
uint8_t *get_bitmap_pixel_address(const bitmap_definition *bitmap, int16_t x, int16_t y);

// A transparency of 0 is opaque; otherwise its top four bits are the level
// into the 16 KB transparency table, which must then be given.
void draw_line(bitmap_definition *destination, const rgb_color *color, uint16_t transparency,
	const uint8_t *transparency_table, const rectangle2d *clip, const point2d *first, const point2d *second);
void frame_rectangle(bitmap_definition *destination, const rgb_color *color, const rectangle2d *rectangle,
	const rectangle2d *clip, uint16_t transparency, const uint8_t *transparency_table);
void frame_polygon(bitmap_definition *destination, const rgb_color *color, const rectangle2d *clip,
	uint16_t transparency, const uint8_t *transparency_table, const point2d *points, int16_t point_count);
void fill_rectangle(bitmap_definition *destination, const rgb_color *color, const rectangle2d *rectangle,
	const rectangle2d *clip, uint16_t transparency, const uint8_t *transparency_table);
// Convex polygons, points in either order; a row between two separate parts
// of a concave polygon ends the fill.
void fill_polygon(bitmap_definition *destination, const rgb_color *color, const rectangle2d *clip,
	uint16_t transparency, const uint8_t *transparency_table, const point2d *points, int16_t point_count);
// Reverses every row in place (8 and 16-bit plain bitmaps).
void mirror_bitmap(bitmap_definition *bitmap);

// Puts `source`'s top-left pixel at `point` of `destination`, clipped to the
// destination and `clip` (destination pixels, or NULL). `color_lookup` maps
// the indexes of 8-bit and 4-bit transparency sources to destination pixels
// (256 entries of 2 or 4 bytes). A pixel-doubled destination takes every
// other pixel of every other row of a plain source.
void copy_bitmap(bitmap_definition *destination, const point2d *point, const bitmap_definition *source,
	const rectangle2d *clip, const void *color_lookup, uint16_t transparency, const uint8_t *transparency_table);

// Each 16-bit pixel becomes a 2 x 2 block; `destination` is exactly twice as
// wide and high, and both bitmaps have evenly spaced, 4-byte aligned rows.
void copy_bitmap_pixel_doubled(const bitmap_definition *source, bitmap_definition *destination);

// The rows of copy_bitmap_pixel_doubled: two source pixels per 32-bit word.
struct pixel_doubling_data
{
	const uint8_t *source;
	uint8_t *destination;
	int32_t source_words_per_row;
	int32_t rows;
	int32_t bytes_per_row; // destination
	int32_t source_slop; // bytes after a source row's pixels
	int32_t destination_slop; // twice bytes_per_row minus one row's pixel bytes
};

void double_pixel_rows(const pixel_doubling_data *data);
