// Model geometry submission: placed models and objects drawn as a geometry
// become textured triangles (routine 0). One geometry at one placement is
// carried into view space, its faces that look toward the eye and touch the
// visible region are kept, the faces its dependency list names are ordered
// first, and the faces go into the depth buckets. Models standing in
// reflecting media are drawn a second time, mirrored at the media's surface.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct geometry_definition;
struct geometry_material;
struct geometry_surface;
struct mesh_region;
struct textured_triangle_surface;
struct view_data;

enum
{
	// Faces closer to the eye plane than this are not drawn.
	MINIMUM_GEOMETRY_DEPTH = -34,
	// Lowered depth of a face pushed back.
	GEOMETRY_PUSHED_BACK_DEPTH = 512
};

// One vertex of the geometry being drawn, carried into view space.
struct transformed_geometry_point
{
	int32_t visible;
	int16_t x, y, z;
};

// Each placed model found on the region's cells, once per frame.
void draw_models(view_data *view, mesh_region *region);
// Resolves the materials for the permutation, draws the geometry, then its
// reflection when the model reflects and the view shows reflections.
void draw_model(view_data *view, mesh_region *region, int16_t model_index, int16_t permutation, uint16_t shade);
// One geometry at one placement; the geometry.
geometry_definition *build_geometry_surfaces(view_data *view, mesh_region *region, int16_t owner_index,
	geometry_definition *geometry, const world_point3d *location, const world_vector3d *forward,
	const world_vector3d *up, const world_vector3d *scale, bool reflect, uint16_t shade);
// Fills the transformed point table of the geometry being drawn.
// How far the waves of the map's media move a reflected point at (x, y) along
// the axis (0 x, 1 y, 2 z) at the game time: 0 without a media or a wave.
int32_t media_wave_offset(int64_t x, int64_t y, int16_t axis);
void transform_geometry_points(view_data *view, mesh_region *region, geometry_definition *geometry,
	const world_point3d *location, const fixed_matrix3d *transform, bool reflect);
// One routine-0 surface, recorded for its index when it lies in front of the
// eye; NULL when it was dropped.
textured_triangle_surface *add_geometry_surface(view_data *view, int16_t surface_index, const geometry_surface *surface,
	const geometry_material *material, const int16_t vertex_indexes[3], int16_t owner_index, bool reflect,
	uint16_t shade);
// An object drawn as a geometry: its materials take the first permutation of
// the geometry's collection reference and the first view of their sequences.
void resolve_geometry_object_materials(geometry_definition *geometry, int16_t object_index);
// Raises depths so that the surfaces a surface lists are painted before it.
void sort_geometry_dependencies(geometry_definition *geometry);

// The point table and recorded surfaces of the last geometry drawn (tests).
const transformed_geometry_point *get_transformed_geometry_points(void);
textured_triangle_surface *get_recorded_geometry_surface(int16_t surface_index);
