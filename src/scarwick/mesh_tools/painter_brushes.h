// What the height and terrain painters share: the four states of a stroke and
// its undo step, the brush shapes and their distance, the rectangle a brush
// step covers, the dirty rectangle of an undo step and the brush outline drawn
// over the view. Positions are in cells (world units / 512), as floats.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "engine/graphics/bitmap_drawing.h"

struct rgb_color;
struct view_data;

enum : int16_t
{
	_painter_idle_state, // nothing to undo; the mesh shows the committed values
	_painter_painting_state, // a stroke is under way; the working values
	_painter_undone_state, // the last undo step is undone; the committed values
	_painter_done_state, // a stroke ended and can be undone; the working values
	_NUMBER_OF_STATES
};

enum : int16_t
{
	_brush_circle,
	_brush_square,
	NUMBER_OF_BRUSH_TYPES
};

enum
{
	// A stroke begun within this many ticks (1/30 s) of the last step of the
	// previous one joins its undo step.
	PAINTER_JOIN_TICKS = 30,
	// The largest brush radius and feather, in cells. Larger values (a damaged
	// preferences tag, a typed number) are held here, so the brush rectangle
	// always fits the integers it is converted to.
	MAXIMUM_PAINTER_BRUSH_EXTENT = 1024
};

// The 1/30-second tick of a mouse tick (1/60 s).
inline int32_t painter_tick_from_mouse_tick(uint32_t mouse_tick)
{
	return int32_t(mouse_tick >> 1);
}

// Euclidean for the circle, the larger of |dx| and |dy| for the square.
float painter_brush_distance(int16_t brush_type, float dx, float dy);

// The points a brush of reach `reach` at (x, y) touches: from trunc(v - reach
// + 1) to trunc(v + reach + 1), kept to the mesh's points (right and bottom
// exclusive). False when that leaves nothing.
bool get_painter_brush_bounds(
	float x, float y, float reach, int32_t mesh_width, int32_t mesh_height, rectangle2d *bounds);

// The stroke and undo bookkeeping of a painter: its state, the tick of the
// last step and the rectangle of the points changed since the last commit.
struct painter_stroke
{
	int16_t state;
	int32_t last_tick;
	rectangle2d dirty_bounds;
};
// Idle, with nothing to undo.
void reset_painter_stroke(painter_stroke *stroke);
// Whether a step at `tick` must first commit the last undo step: a stroke is
// not under way, and joining is off or the last step was more than
// PAINTER_JOIN_TICKS ago.
bool painter_step_commits(const painter_stroke *stroke, bool join_strokes, int32_t tick);
// The first step of a stroke counts one tick.
void start_painter_stroke(painter_stroke *stroke, int32_t tick);
void end_painter_stroke(painter_stroke *stroke);
// Done and undone trade places; true when they did (the mesh then shows the
// other copy over the dirty rectangle).
bool flip_painter_undo(painter_stroke *stroke);
// 0 nothing to undo, 1 undo possible (painting or done), 2 undone.
int16_t get_painter_undo_state(const painter_stroke *stroke);

// An empty dirty rectangle has top NONE.
void clear_painter_dirty_bounds(rectangle2d *bounds);
bool painter_dirty_bounds_are_empty(const rectangle2d *bounds);
void add_painter_dirty_bounds(rectangle2d *dirty, const rectangle2d *bounds);

// The points of a rectangle the painters write to the mesh: each side kept to
// 0 .. n - 1, so the mesh's last row and column are never written.
rectangle2d get_painter_write_rectangle(const rectangle2d *bounds, int32_t mesh_width, int32_t mesh_height);

// A painter value that stood outside the valid range is held at its nearest
// end (not a number: `fallback`); clamping happens in doubles, before any
// conversion that could overflow.
float clamp_painter_value(double value, float minimum, float maximum, float fallback);

// Picks the mesh under the mesh editor's pointer; false when the first hit is
// no triangle.
bool get_painter_brush_centre(world_point2d *centre);
// The brush outline of radius `radius` world units around the centre, laid on
// the ground: a circle or a square of at least 16 segments, each point kept
// on the map; segments touching a blocked cell are left out.
void draw_painter_brush_outline(
	const view_data *view, const world_point2d *centre, int16_t brush_type, int32_t radius, const rgb_color *color);

// The outline's points before they are kept on the map: one line of n + 1
// points for the circle, four (the sides) for the square, one after the
// other. At most `capacity` are stored; returns the count of all of them and
// the points per line.
int32_t get_painter_brush_outline(const world_point2d *centre, int16_t brush_type, int32_t radius,
	world_point2d *points, int32_t capacity, int32_t *points_per_line);
