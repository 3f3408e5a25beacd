/*
 * Holds the arithmetic the painters share: which mesh points a brush step covers, how a stroke and
 * its one undo step change state, and where the brush outline runs. painter_step_commits has to be
 * asked before start_painter_stroke, because once the stroke is painting the answer is always
 * false. The dirty rectangle grows by union until it is cleared, and flip_painter_undo reports
 * whether it covers anything to swap. Stroke state lives in the caller's painter_stroke.
 */
#include "scarwick/mesh_tools/painter_brushes.h"

#include <algorithm>
#include <cmath>

#include "cseries/cseries.h"
#include "engine/graphics/editor_services.h"
#include "engine/map/mesh.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/render_wireframe.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/screen_layer.h"

namespace
{
enum
{
	MINIMUM_OUTLINE_SEGMENTS = 16,
	// The outline never needs more segments than this many per side.
	MAXIMUM_OUTLINE_SEGMENTS = 4096
};

// About one segment per cell of length, between 16 and 4096: a length of 10240 gives 20, while
// 2000 would give 3 and is raised to 16.
int32_t outline_segments(int64_t length)
{
	int64_t q = length / WORLD_UNITS_PER_MESH_CELL;
	return q > MINIMUM_OUTLINE_SEGMENTS - 1 ? int32_t(std::min<int64_t>(q, MAXIMUM_OUTLINE_SEGMENTS))
											: MINIMUM_OUTLINE_SEGMENTS;
}

// trunc(value) kept to 0 .. limit, computed before the integer conversion.
int16_t bound_index(double value, int32_t limit)
{
	return int16_t(std::clamp(std::trunc(value), 0.0, double(limit)));
}

void store_point(world_point2d *points, int32_t capacity, int32_t *count, int64_t x, int64_t y)
{
	// Points beyond the capacity are counted but not stored, so the count can exceed the number of
	// filled entries.
	if (*count < capacity) points[*count] = {int32_t(x), int32_t(y)};
	*count += 1;
}
}

float painter_brush_distance(int16_t brush_type, float dx, float dy)
{
	// Any type but the square is measured as a circle: for (3, 4) the square gives 4, the circle
	// 5.
	if (brush_type == _brush_square) return std::max(std::fabs(dx), std::fabs(dy));
	return std::sqrt(dx * dx + dy * dy);
}

bool get_painter_brush_bounds(
	float x, float y, float reach, int32_t mesh_width, int32_t mesh_height, rectangle2d *bounds)
{
	// Here `bounds` is left unwritten; when the rectangle merely turns out empty, it is filled and
	// the result is still false.
	if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(reach)) return false;
	double r = double(reach);
	// With x = 10.5 and reach 2, left is trunc(9.5) = 9 and right is trunc(13.5) = 13, so columns
	// 9 to 12 are covered.
	bounds->top = bound_index(double(y) - r + 1, mesh_height);
	bounds->left = bound_index(double(x) - r + 1, mesh_width);
	bounds->bottom = bound_index(double(y) + r + 1, mesh_height);
	bounds->right = bound_index(double(x) + r + 1, mesh_width);
	return bounds->top < bounds->bottom && bounds->left < bounds->right;
}

void reset_painter_stroke(painter_stroke *stroke)
{
	stroke->state = _painter_idle_state;
	stroke->last_tick = 0;
	clear_painter_dirty_bounds(&stroke->dirty_bounds);
}

bool painter_step_commits(const painter_stroke *stroke, bool join_strokes, int32_t tick)
{
	if (stroke->state == _painter_painting_state) return false;
	// After a last step at tick 100, a step at 130 still joins and one at 131 commits.
	return !join_strokes || tick - stroke->last_tick > PAINTER_JOIN_TICKS;
}

void start_painter_stroke(painter_stroke *stroke, int32_t tick)
{
	// A stroke under way keeps its last_tick. The dirty rectangle is not touched here, so a joined
	// stroke goes on extending the earlier one.
	if (stroke->state == _painter_painting_state) return;
	stroke->state = _painter_painting_state;
	stroke->last_tick = tick - 1;
}

void end_painter_stroke(painter_stroke *stroke)
{
	if (stroke->state == _painter_painting_state) stroke->state = _painter_done_state;
}

bool flip_painter_undo(painter_stroke *stroke)
{
	assertion(stroke->state >= 0 && stroke->state < _NUMBER_OF_STATES);
	if (stroke->state == _painter_done_state)
		stroke->state = _painter_undone_state;
	else if (stroke->state == _painter_undone_state)
		stroke->state = _painter_done_state;
	else
		return false;
	// The state has changed even when this is false; there is just no area to copy.
	return !painter_dirty_bounds_are_empty(&stroke->dirty_bounds);
}

int16_t get_painter_undo_state(const painter_stroke *stroke)
{
	switch (stroke->state)
	{
	case _painter_painting_state:
	case _painter_done_state: return 1;
	case _painter_undone_state: return 2;
	default: return 0;
	}
}

void clear_painter_dirty_bounds(rectangle2d *bounds)
{
	*bounds = {int16_t(NONE), 0, 0, 0};
}

bool painter_dirty_bounds_are_empty(const rectangle2d *bounds)
{
	return bounds->top == NONE;
}

void add_painter_dirty_bounds(rectangle2d *dirty, const rectangle2d *bounds)
{
	// An empty rectangle is replaced, not merged: its placeholder zeros would pull the left side
	// to 0.
	if (painter_dirty_bounds_are_empty(dirty))
	{
		*dirty = *bounds;
		return;
	}
	dirty->top = std::min(dirty->top, bounds->top);
	dirty->left = std::min(dirty->left, bounds->left);
	dirty->bottom = std::max(dirty->bottom, bounds->bottom);
	dirty->right = std::max(dirty->right, bounds->right);
}

rectangle2d get_painter_write_rectangle(const rectangle2d *bounds, int32_t mesh_width, int32_t mesh_height)
{
	// On a mesh 128 wide, an exclusive right of 128 becomes 127, so column 126 is the last one
	// written. Both sizes must be at least 1, or the clamp's limits would cross.
	auto keep = [](int16_t value, int32_t n) { return int16_t(std::clamp<int32_t>(value, 0, n - 1)); };
	return {keep(bounds->top, mesh_height), keep(bounds->left, mesh_width), keep(bounds->bottom, mesh_height),
		keep(bounds->right, mesh_width)};
}

float clamp_painter_value(double value, float minimum, float maximum, float fallback)
{
	// std::clamp would return a NaN unchanged. Infinities need no test; they go to the nearest
	// end.
	if (std::isnan(value)) return fallback;
	return float(std::clamp(value, double(minimum), double(maximum)));
}

bool get_painter_brush_centre(world_point2d *centre)
{
	if (!render_is_initialized() || !get_render_view()) return false;
	int16_t x, y;
	get_mesh_editor_pointer(&x, &y);
	// A pointer beyond the view (over another window) has no ground under it.
	if (x < 0 || y < 0 || x >= EDITOR_VIEW_WIDTH || y >= EDITOR_VIEW_HEIGHT) return false;
	view_point point;
	window_point_to_view_point(x, y, &point);
	pick_data pick;
	start_pick_by_point(&pick, point.x, point.y, _pick_mesh_triangles_flag);
	// Only the first hit is considered, and `centre` stays untouched on every false return.
	if (pick_next(&pick) != _pick_mesh_triangle) return false;
	*centre = pick.mesh_hit_point;
	return true;
}

int32_t get_painter_brush_outline(const world_point2d *centre, int16_t brush_type, int32_t radius,
	world_point2d *points, int32_t capacity, int32_t *points_per_line)
{
	int64_t cx = centre->x, cy = centre->y, r = radius;
	int32_t count = 0;
	if (brush_type == _brush_square)
	{
		int32_t n = outline_segments(2 * r);
		*points_per_line = n + 1;
		// x = cx - r and x = cx + r from the top down, then y = cy - r and
		// y = cy + r from the left across.
		for (int side = 0; side < 4; ++side)
		{
			for (int32_t i = 0; i <= n; ++i)
			{
				// Needs 64 bits: at a radius of 1024 cells (524288 units) n is 2048, and 2 * r * i
				// reaches 2^31.
				int64_t along = 2 * r * i / n, fixed = side & 1 ? r : -r;
				if (side < 2)
					store_point(points, capacity, &count, cx + fixed, cy - r + along);
				else
					store_point(points, capacity, &count, cx - r + along, cy + fixed);
			}
		}
		return count;
	}
	// 6 * r is slightly less than the circumference: radius 5120 gives 60 segments.
	int32_t n = outline_segments(6 * r);
	*points_per_line = n + 1;
	for (int32_t i = 0; i <= n; ++i)
	{
		// i = n completes the turn of 65536, so the last point closes the circle. The shift by 14
		// removes the sine and cosine scale of 16384.
		angle a = angle(int64_t(i) * 65536 / n);
		store_point(points, capacity, &count, cx + ((r * cosine(a)) >> 14), cy + ((r * sine(a)) >> 14));
	}
	return count;
}

void draw_painter_brush_outline(
	const view_data *view, const world_point2d *centre, int16_t brush_type, int32_t radius, const rgb_color *color)
{
	enum
	{
		MAXIMUM_OUTLINE_POINTS = 4 * (MAXIMUM_OUTLINE_SEGMENTS + 1)
	};
	// Room for four sides at the segment limit, 16388 points, so the loop below reads only stored
	// ones.
	static world_point2d points[MAXIMUM_OUTLINE_POINTS];
	int32_t per_line;
	int32_t count = get_painter_brush_outline(centre, brush_type, radius, points, MAXIMUM_OUTLINE_POINTS, &per_line);
	int32_t right = get_mesh_width() * WORLD_UNITS_PER_MESH_CELL - 1,
			bottom = get_mesh_height() * WORLD_UNITS_PER_MESH_CELL - 1;
	world_point3d previous = {};
	for (int32_t i = 0; i < count; ++i)
	{
		// Points outside slide to the border, which keeps the height lookup on the map.
		world_point2d flat = {std::clamp(points[i].x, 0, right), std::clamp(points[i].y, 0, bottom)};
		world_point3d point = {flat.x, flat.y, get_mesh_point_height(&flat, _mesh_height_ground)};
		bool blocked = point.z == BLOCKED_MESH_CELL_HEIGHT || previous.z == BLOCKED_MESH_CELL_HEIGHT;
		// The remainder is 0 at the first point of each line, so separate sides are not joined:
		// with 17 points per side, nothing is drawn from point 16 to 17.
		if (i % per_line != 0 && !blocked) draw_world_line(view, &previous, &point, color);
		previous = point;
	}
}
