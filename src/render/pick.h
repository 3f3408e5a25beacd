// Picking: what lies under a screen point or inside a screen rectangle of the
// 3D view. No ray is cast into the world; the point or rectangle is matched
// against the last frame's surface list, the projected vertices and screen
// rectangles exactly as they were drawn. A pick is an iterator: start it, then
// call pick_next until it returns 0. The list lives until the next frame
// starts, so a pick must be finished before the next frame is rendered.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/data/world.h"

struct render_surface;

enum : int32_t
{
	_pick_by_point_flag = 0x1,
	_pick_by_rectangle_flag = 0x2,
	// Objects within PICK_TOLERANCE pixels count as near misses.
	_pick_with_tolerance_flag = 0x4,
	// Objects without the solid flag are never hit.
	_pick_solid_objects_only_flag = 0x8,
	_pick_mesh_vertices_flag = 0x10,
	_pick_mesh_triangles_flag = 0x20, // point picks only
	_pick_model_vertices_flag = 0x40,
	_pick_model_triangles_flag = 0x80, // point picks only
	_pick_objects_flag = 0x100,
	NUMBER_OF_PICK_FLAGS = 9,

	_pick_triangle_flags = _pick_mesh_triangles_flag | _pick_model_triangles_flag
};
static_assert(NUMBER_OF_PICK_FLAGS <= 32);

// What pick_next returns: the kind bit of the hit, 0 when the list is done.
enum : int32_t
{
	_pick_nothing = 0,
	_pick_mesh_vertex = _pick_mesh_vertices_flag,
	_pick_mesh_triangle = _pick_mesh_triangles_flag,
	_pick_model_vertex = _pick_model_vertices_flag,
	_pick_model_triangle = _pick_model_triangles_flag,
	_pick_object = _pick_objects_flag
};

enum
{
	PICK_TOLERANCE = 15, // halved on a pixel-doubled screen
	// A vertex is hit within this many pixels in both x and y.
	PICK_VERTEX_RADIUS = 5,
	// World objects: the solid flag, as the object pool keeps it.
	PICK_OBJECT_SOLID_FLAG = 0x400,

	// A model triangle names its placed model in 7 bits and its geometry
	// surface in 9 bits of its surface flags (bits 16..22 and 23..31). The
	// geometry loader refuses geometries of more surfaces, the model pool has
	// no more slots, and the encoder below halts on anything wider, so a
	// drawn surface can never be reported as another one.
	MAXIMUM_PICKABLE_MODELS = 1 << 7,
	MAXIMUM_PICKABLE_MODEL_SURFACES = 1 << 9
};

// Caller-owned (usually on its stack); memory only.
struct pick_data
{
	int32_t flags;
	point2d point; // point picks
	rectangle2d rectangle; // rectangle picks: top, left, bottom, right
	int32_t last_kind; // what the last pick_next returned
	int16_t picked_vertex[2]; // mesh vertex: cell x, cell y; model vertex: geometry point index, 0
	world_point2d mesh_hit_point;
	int16_t object;
	int32_t object_near; // 1: the object hit is a near miss
	int16_t model, model_surface;
	world_point3d model_hit_point;
	render_surface *current_item; // where the next search begins, NULL at the end
	int16_t surface_vertex_index; // 0..3: where the next vertex test of the current triangle begins
	int16_t tolerance;
};

// Each returns the first item of the last frame's list (NULL when there is
// none). The point is clamped to the last view's screen; the rectangle's top
// and left are raised to 0 and its bottom and right lowered to the screen.
render_surface *start_pick_by_point(pick_data *pick, int16_t x, int16_t y, int32_t flags);
render_surface *start_pick_by_rectangle(pick_data *pick, const rectangle2d *rectangle, int32_t flags);
render_surface *rewind_pick(pick_data *pick);
// The kind of the next hit, also stored as the last kind; 0 at the end.
int32_t pick_next(pick_data *pick);

// The surface flags that carry a model triangle's identity; halts when either
// index is beyond its bits.
uint32_t model_triangle_identity_flags(int16_t model_index, int16_t surface_index);

// What picking reads of a world object. The object pool installs its reader;
// a reader answers false for a slot that holds no object, and such an object
// (like every object while no reader is installed) cannot be picked.
struct pick_object_facts
{
	uint32_t flags;
	world_point3d location;
	int16_t radius;
	int16_t bottom; // offsets from the location's z
	int16_t top;
};
typedef bool (*pick_object_reader)(int16_t object_index, pick_object_facts *facts);
// NULL removes the reader.
void install_pick_object_reader(pick_object_reader reader);
