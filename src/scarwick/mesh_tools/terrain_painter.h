// The terrain painter (tool 9): a stroke paints both triangles of every cell
// point inside a round or square brush with the current terrain type, the
// right button paints the single triangle under the pointer, and a
// Shift-click fills the connected area of the clicked type (terrain_window).
//
// Strokes, undo steps and joining work as the height painter's, on two copies
// of the cells' types (committed: before the current undo step; working: with
// it) and without a soft edge. The single-triangle paint and the fill write
// into both copies as well as the mesh, so neither a later stroke nor an undo
// over a rectangle they share puts the old types back.
//
// The painter exists only while tool 9 is the current tool.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "scarwick/mesh_tools/painter_brushes.h"
#include "scarwick/document/scarwick_preferences.h"

struct view_data;

// A cell's two types as the painter keeps them.
struct terrain_value
{
	int16_t a; // bits 4 to 7 of the cell's flags
	int16_t b; // bits 0 to 3
};

void default_terrain_painter_preferences(terrain_painter_preferences *preferences);
// The brush type is 0 or 1 and the radius a finite number above 0.
bool terrain_painter_preferences_are_valid(const terrain_painter_preferences *preferences);

bool initialize_terrain_painter(void);
void dispose_terrain_painter(void);
bool terrain_painter_is_active(void);
// Ignored while painting; a null or invalid block installs the defaults; the
// radius is held to MAXIMUM_PAINTER_BRUSH_EXTENT.
void set_terrain_painter_preferences(const terrain_painter_preferences *preferences);
void get_terrain_painter_preferences(terrain_painter_preferences *preferences);

// A press without Shift or a drag step over the mesh: with the right button
// the triangle under the point, otherwise a stroke step at the point / 512
// and the mouse tick halved. The document is changed.
void terrain_painter_mouse(bool right_button, const world_point2d *point, uint32_t mouse_tick);
void terrain_painter_stroke(float x, float y, int32_t tick);
void terrain_painter_end_stroke(void);
void terrain_painter_undo(void);
// 0 nothing to undo, 1 undo possible, 2 undone.
int16_t terrain_painter_undo_state(void);
void terrain_painter_key(uint8_t key, uint8_t raw_key);
void draw_terrain_painter_brush(const view_data *view);

// Sets the triangle under the world point to the current type (when it is
// selectable), in the mesh and in the painter's copies.
void paint_terrain_triangle(const world_point2d *point);
// A cell whose types changed outside a stroke (the single-triangle paint, the
// fill): the painter takes them into both copies. Nothing without a painter.
void note_terrain_cell_changed(int32_t column, int32_t row);

// The painter's state, for tests and the map check tool.
struct terrain_painter_state
{
	int16_t state;
	int32_t last_tick;
	rectangle2d dirty_bounds;
	int16_t mesh_width, mesh_height;
	const terrain_value *committed_terrain;
	const terrain_value *working_terrain;
};
terrain_painter_state get_terrain_painter_state(void);
