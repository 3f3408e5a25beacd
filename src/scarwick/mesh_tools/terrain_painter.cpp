/*
 * Paints terrain types into the mesh cells' flags and keeps one undo step. One heap block holds
 * the preferences, the stroke and two copies of the cells' types. A stroke step settles the
 * previous undo step when a new one begins, paints the working copy under the brush and writes
 * that rectangle to the mesh. Undo leaves both copies alone and flips the stroke state, which
 * decides the copy the mesh is written from. Edits made outside a stroke have to be reported
 * through note_terrain_cell_changed, or the copies fall behind the mesh.
 */
#include "scarwick/mesh_tools/terrain_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmaps.h"
#include "engine/interface/console.h"
#include "engine/map/mesh.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/scarwick_shell.h"

namespace
{
// Both arrays hold mesh_width x mesh_height values, row by row, in the size the mesh had when the
// painter was built. Outside the dirty bounds the two copies agree; inside them they may differ by
// the current undo step.
struct terrain_painter_globals_data
{
	terrain_painter_preferences preferences;
	painter_stroke stroke;
	int16_t mesh_width, mesh_height;
	terrain_value *committed_terrain;
	terrain_value *working_terrain;
};

terrain_painter_globals_data *tp_globals = nullptr;

enum : uint8_t
{
	_terrain_painter_key_delete = 0x2E,
	_terrain_painter_key_f8 = 0x77,
	_terrain_painter_key_f9 = 0x78,
	_terrain_painter_key_f10 = 0x79
};

enum : uint16_t
{
	TERRAIN_FLAGS_MASK = 0xFF
};

constexpr float WORLD_UNITS_PER_CELL = float(WORLD_UNITS_PER_MESH_CELL);
constexpr float BRUSH_STEP = 0.25f;
const rgb_color brush_color = {0xFFFF, 0xFFFF, 0, 0};

terrain_painter_globals_data &painter(void)
{
	assertion(tp_globals);
	return *tp_globals;
}

// Row-major position in the copies: with a width of 64, column 3 of row 2 is 2 x 64 + 3 = 131. The
// caller keeps both inside the mesh.
int32_t point_index(const terrain_painter_globals_data &tp, int32_t column, int32_t row)
{
	return row * tp.mesh_width + column;
}

template <typename visitor> void for_each_point(const rectangle2d *bounds, visitor visit)
{
	for (int32_t row = bounds->top; row < bounds->bottom; ++row)
		for (int32_t column = bounds->left; column < bounds->right; ++column) visit(column, row);
}

// Flags of 0x1263 give a = 6 and b = 3; the upper eight bits are no part of the value.
terrain_value read_cell_terrain(int32_t column, int32_t row)
{
	uint16_t flags = get_mesh_cell(column, row)->flags;
	return {int16_t((flags >> 4) & 0xF), int16_t(flags & 0xF)};
}

// The source follows the stroke state: committed once the step is undone, working otherwise. Only
// the low eight flag bits are replaced, so 0x1263 with the value {7, 7} becomes 0x1277 and the
// cell's other flags survive.
void write_terrain(const terrain_painter_globals_data &tp, const rectangle2d *bounds)
{
	if (tp.stroke.state == _painter_idle_state || !current_terrain_type_is_selectable()) return;
	const terrain_value *source = tp.stroke.state == _painter_undone_state ? tp.committed_terrain : tp.working_terrain;
	rectangle2d r = get_painter_write_rectangle(bounds, tp.mesh_width, tp.mesh_height);
	for_each_point(&r,
		[&](int32_t column, int32_t row)
		{
			const terrain_value &value = source[point_index(tp, column, row)];
			mesh_cell *cell = get_mesh_cell(column, row);
			cell->flags = uint16_t((cell->flags & ~TERRAIN_FLAGS_MASK) | ((value.a & 0xF) << 4) | (value.b & 0xF));
		});
}

// Makes the two copies agree over the dirty rectangle, which ends the undo step. After a finished
// stroke the committed copy takes the working types; after an undo the working copy takes the
// committed ones, so a later stroke doesn't bring the undone paint back. While idle or painting it
// does nothing.
void commit(terrain_painter_globals_data &tp)
{
	if (tp.stroke.state != _painter_done_state && tp.stroke.state != _painter_undone_state) return;
	if (painter_dirty_bounds_are_empty(&tp.stroke.dirty_bounds)) return;
	terrain_value *destination = tp.stroke.state == _painter_done_state ? tp.committed_terrain : tp.working_terrain;
	const terrain_value *source = tp.stroke.state == _painter_done_state ? tp.working_terrain : tp.committed_terrain;
	for_each_point(&tp.stroke.dirty_bounds,
		[&](int32_t column, int32_t row)
		{
			int32_t i = point_index(tp, column, row);
			destination[i] = source[i];
		});
	clear_painter_dirty_bounds(&tp.stroke.dirty_bounds);
}

void free_painter(terrain_painter_globals_data *tp)
{
	if (!tp) return;
	dispose_and_clear_pointer(tp->committed_terrain);
	dispose_and_clear_pointer(tp->working_terrain);
	dispose_checked_pointer_here(tp);
}

// A Mesh command that resized the map: the painter is built again.
void match_painter_to_mesh(void)
{
	const terrain_painter_globals_data &tp = painter();
	if (tp.mesh_width == get_mesh_width() && tp.mesh_height == get_mesh_height()) return;
	// Taken by value before the painter goes, since tp refers to the block that
	// dispose_terrain_painter frees. The stroke and its undo step aren't carried over: their
	// bounds and copies belong to the old size.
	terrain_painter_preferences preferences = tp.preferences;
	dispose_terrain_painter();
	bool rebuilt = initialize_terrain_painter();
	assertion(rebuilt);
	painter().preferences = preferences;
}

void push_preferences(const terrain_painter_preferences *preferences)
{
	if (scarwick_preferences *stored = get_scarwick_preferences())
	{
		stored->terrain_painter = *preferences;
		apply_scarwick_preferences();
	}
	else
	{
		set_terrain_painter_preferences(preferences);
	}
}
}

void default_terrain_painter_preferences(terrain_painter_preferences *preferences)
{
	*preferences = {};
	preferences->join_strokes = 1;
	preferences->brush_type = _brush_circle;
	preferences->radius = 2.5f;
}

bool terrain_painter_preferences_are_valid(const terrain_painter_preferences *preferences)
{
	return preferences->brush_type >= 0 && preferences->brush_type < NUMBER_OF_BRUSH_TYPES &&
		std::isfinite(preferences->radius) && preferences->radius > 0;
}

bool initialize_terrain_painter(void)
{
	assertion(!tp_globals);
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// Computed in 64 bits because the product can pass 32, while the allocator is given an
	// int32_t. Each cell takes 4 bytes, so a copy of 256 x 256 cells needs 262144.
	int64_t bytes = int64_t(width) * height * int64_t(sizeof(terrain_value));
	if (width <= 0 || height <= 0 || bytes > INT32_MAX) return false;
	terrain_painter_globals_data *tp = static_cast<terrain_painter_globals_data *>(
		new_checked_pointer_here(int32_t(sizeof(terrain_painter_globals_data))));
	if (!tp) return false;
	std::memset(static_cast<void *>(tp), 0, sizeof(*tp));
	tp->committed_terrain = static_cast<terrain_value *>(new_checked_pointer_here(int32_t(bytes)));
	tp->working_terrain = static_cast<terrain_value *>(new_checked_pointer_here(int32_t(bytes)));
	if (!tp->committed_terrain || !tp->working_terrain)
	{
		free_painter(tp);
		return false;
	}
	default_terrain_painter_preferences(&tp->preferences);
	reset_painter_stroke(&tp->stroke);
	tp->mesh_width = int16_t(width);
	tp->mesh_height = int16_t(height);
	for (int32_t row = 0; row < height; ++row)
		for (int32_t column = 0; column < width; ++column)
			tp->committed_terrain[row * width + column] = read_cell_terrain(column, row);
	// Both copies start equal to the mesh, which the first write relies on for the cells its brush
	// misses.
	std::copy_n(tp->committed_terrain, width * height, tp->working_terrain);
	// Published only when complete, so a failed start leaves no painter behind.
	tp_globals = tp;
	return true;
}

void dispose_terrain_painter(void)
{
	free_painter(tp_globals);
	tp_globals = nullptr;
}

bool terrain_painter_is_active(void)
{
	return tp_globals != nullptr;
}

void set_terrain_painter_preferences(const terrain_painter_preferences *preferences)
{
	terrain_painter_globals_data &tp = painter();
	if (tp.stroke.state == _painter_painting_state) return;
	if (!preferences || !terrain_painter_preferences_are_valid(preferences))
	{
		default_terrain_painter_preferences(&tp.preferences);
		return;
	}
	tp.preferences = *preferences;
	tp.preferences.radius = std::min(tp.preferences.radius, float(MAXIMUM_PAINTER_BRUSH_EXTENT));
}

void get_terrain_painter_preferences(terrain_painter_preferences *preferences)
{
	*preferences = painter().preferences;
}

void terrain_painter_mouse(bool right_button, const world_point2d *point, uint32_t mouse_tick)
{
	if (right_button)
		paint_terrain_triangle(point);
	else
		terrain_painter_stroke(float(point->x) / WORLD_UNITS_PER_CELL, float(point->y) / WORLD_UNITS_PER_CELL,
			painter_tick_from_mouse_tick(mouse_tick));
	mark_document_changed();
}

void terrain_painter_stroke(float x, float y, int32_t tick)
{
	match_painter_to_mesh();
	terrain_painter_globals_data &tp = painter();
	// commit picks its direction from the state the last stroke left, so it has to run before
	// start_painter_stroke touches the stroke.
	if (painter_step_commits(&tp.stroke, tp.preferences.join_strokes, tick)) commit(tp);
	start_painter_stroke(&tp.stroke, tick);
	rectangle2d bounds;
	const terrain_painter_preferences &preferences = tp.preferences;
	// A type that cannot be chosen is not painted into the copies either,
	// where a later write would carry it to the mesh.
	if (tick != tp.stroke.last_tick && current_terrain_type_is_selectable() &&
		get_painter_brush_bounds(x, y, preferences.radius, tp.mesh_width, tp.mesh_height, &bounds))
	{
		int16_t type = int16_t(get_current_terrain_type());
		for_each_point(&bounds,
			[&](int32_t column, int32_t row)
			{
				float d = painter_brush_distance(preferences.brush_type, x - float(column), y - float(row));
				if (d <= preferences.radius) tp.working_terrain[point_index(tp, column, row)] = {type, type};
			});
		// The whole rectangle is written, also the corners a circle misses. Those cells get their
		// own types back, provided that the working copy still matches the mesh there.
		write_terrain(tp, &bounds);
		add_painter_dirty_bounds(&tp.stroke.dirty_bounds, &bounds);
	}
	tp.stroke.last_tick = tick;
}

void terrain_painter_end_stroke(void)
{
	terrain_painter_globals_data &tp = painter();
	end_painter_stroke(&tp.stroke);
}

void terrain_painter_undo(void)
{
	match_painter_to_mesh();
	terrain_painter_globals_data &tp = painter();
	// The flip comes first because write_terrain picks its copy from the new state. Neither copy
	// changes, so a second undo can write the working types again.
	if (flip_painter_undo(&tp.stroke)) write_terrain(tp, &tp.stroke.dirty_bounds);
}

int16_t terrain_painter_undo_state(void)
{
	return get_painter_undo_state(&painter().stroke);
}

void terrain_painter_key(uint8_t key, uint8_t raw_key)
{
	terrain_painter_preferences preferences = painter().preferences;
	if (key == _terrain_painter_key_delete)
	{
		terrain_painter_undo();
		return;
	}
	switch (raw_key)
	{
	case _terrain_painter_key_f8:
		preferences.brush_type = preferences.brush_type == _brush_circle ? _brush_square : _brush_circle;
		console_printf(true, preferences.brush_type == _brush_circle ? "Circle Brush" : "Square Brush");
		break;
	case _terrain_painter_key_f9:
		// At 0.25 or below nothing is changed or printed. Above it the result is held to 0.25, so
		// a radius of 0.4 goes to 0.25 and not to 0.15.
		if (!(preferences.radius > BRUSH_STEP)) return;
		preferences.radius = std::max(BRUSH_STEP, preferences.radius - BRUSH_STEP);
		console_printf(true, "Decreased brush radius to %.3f", preferences.radius);
		break;
	case _terrain_painter_key_f10:
		if (!(preferences.radius < float(MAXIMUM_PAINTER_BRUSH_EXTENT))) return;
		preferences.radius = std::min(float(MAXIMUM_PAINTER_BRUSH_EXTENT), preferences.radius + BRUSH_STEP);
		console_printf(true, "Increased brush radius to %.3f", preferences.radius);
		break;
	default: return;
	}
	push_preferences(&preferences);
}

void draw_terrain_painter_brush(const view_data *view)
{
	const terrain_painter_preferences &preferences = painter().preferences;
	world_point2d centre;
	if (!get_painter_brush_centre(&centre)) return;
	int32_t radius = int32_t(clamp_painter_value(double(preferences.radius) * WORLD_UNITS_PER_CELL, 0,
		float(MAXIMUM_PAINTER_BRUSH_EXTENT) * WORLD_UNITS_PER_CELL, 0));
	draw_painter_brush_outline(view, &centre, preferences.brush_type, radius, &brush_color);
}

// The point's triangle number picks the half: odd sets b in the low four bits, even sets a in bits
// 4 to 7, and the other half is kept. With type 7, flags of 0x63 become 0x67 or 0x73.
void paint_terrain_triangle(const world_point2d *point)
{
	if (!current_terrain_type_is_selectable()) return;
	int32_t column = point->x >> MESH_CELL_SHIFT, row = point->y >> MESH_CELL_SHIFT;
	// The shift rounds down, so a point just left of or above the mesh gives -1 and is refused
	// here; a division would give 0.
	if (column < 0 || column >= get_mesh_width() || row < 0 || row >= get_mesh_height()) return;
	mesh_cell *cell = get_mesh_cell(column, row);
	uint16_t type = uint16_t(get_current_terrain_type());
	if (get_mesh_point_triangle(point->x, point->y) & 1)
		cell->flags = uint16_t((cell->flags & ~0xFu) | type);
	else
		cell->flags = uint16_t((cell->flags & ~0xF0u) | (type << 4));
	// Called after the flags are set, because the painter reads the types back from the mesh.
	note_terrain_cell_changed(column, row);
}

void note_terrain_cell_changed(int32_t column, int32_t row)
{
	if (!tp_globals) return;
	terrain_painter_globals_data &tp = *tp_globals;
	// Tested against the painter's own sizes, which lag behind a resized mesh until
	// match_painter_to_mesh runs.
	if (column < 0 || column >= tp.mesh_width || row < 0 || row >= tp.mesh_height) return;
	int32_t i = point_index(tp, column, row);
	tp.committed_terrain[i] = tp.working_terrain[i] = read_cell_terrain(column, row);
}

// The pointers lead to the live arrays, so they hold only until the painter is disposed of or
// rebuilt.
terrain_painter_state get_terrain_painter_state(void)
{
	const terrain_painter_globals_data &tp = painter();
	return {tp.stroke.state, tp.stroke.last_tick, tp.stroke.dirty_bounds, tp.mesh_width, tp.mesh_height,
		tp.committed_terrain, tp.working_terrain};
}
