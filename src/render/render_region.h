// The part of the mesh a frame covers: a 64 × 64-cell window ahead of the eye
// and, for each window row, the span of columns the fill walk reached. Every
// scene contributor of the frame draws only what lies in it; its origin is
// also the origin of the volatile maps and of the mesh vertex cache.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct render_vertex;
struct view_data;

enum
{
	MAXIMUM_MESH_REGION_WIDTH = 64
};

// Mesh columns [start, end) of one region row; an unreached row is 0, 0.
struct mesh_region_row
{
	int16_t start;
	int16_t end;
};
static_assert(sizeof(mesh_region_row) == 4);

// One per frame, from the render pool.
struct mesh_region
{
	int16_t origin_x, origin_y; // mesh column and row of the window's corner, both even
	int16_t first_row; // mesh row of the first row holding a span
	int16_t end_row; // rows [first_row, end_row) belong to the region
	int16_t left, right; // smallest span start and largest span end
	mesh_region_row *rows; // first_row's span; the following rows' spans follow it
	// 64 × 64 entries, NULL until the mesh fills them, indexed by
	// (row - origin_y) × 64 + (column - origin_x).
	render_vertex **vertex_cache;
};

mesh_region *find_visible_mesh_region(const view_data *view);
bool world_point_in_visible_region(const world_point2d *point, const mesh_region *region);

// The window's width and height in cells: 64, or the mesh's size when the
// mesh is smaller.
int32_t get_mesh_region_window_width(void);
int32_t get_mesh_region_window_height(void);
