// Placed models: model definitions standing on the map with a location, an
// orientation, a scale and a colour permutation (buildings, bridges, walls).
// Placing one marks the mesh cells under it solid or impassable and pulls the
// landscape heights to its flagged vertices; removing it gives the cells back
// the terrain they had. The module also answers segment tests against placed
// models (a quick slab clip against the world bounding box, then an exact
// test against the geometry's triangles) and keeps a table of evenly spread
// unit normals.
//
// Which model stands on a cell: the mesh cell record keeps no model index, so
// the module keeps a per-cell lookup of its own, sized to the loaded mesh.
// A model claims every cell of its covered-cell rectangle and of its world
// bounds' rectangle, so a segment test or the renderer's per-cell pass finds
// it wherever its geometry reaches. Where models overlap, a cell names the
// lowest model index among those claiming it (an answer that depends only on
// which models stand there, not on the order they were placed in).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/markers.h"
#include "engine/data/world.h"

enum
{
	MAXIMUM_MODELS_PER_MAP = 128,
	SIZEOF_STRUCT_MODEL_DATA = 128,
	NUMBER_OF_PRECALCULATED_MODEL_NORMALS = 2599,

	// Terrain types written into both nibbles of a marked cell's low byte.
	MODEL_SOLID_TERRAIN_TYPE = 14,
	MODEL_IMPASSABLE_TERRAIN_TYPE = 15,

	// Clip parameters are 16.16 fractions of the segment.
	MODEL_CLIP_PARAMETER_ONE = 0x10000
};

// Model flags.
enum : uint16_t
{
	_model_reflective_flag = 0x1 // draw a reflected copy
};

struct model_data
{
	int16_t identifier; // data-array identifier; a marker's for models made from markers
	uint16_t flags;
	int16_t definition; // 'mode' index
	int16_t permutation; // the one being left during a cross-fade
	world_point3d location; // where the geometry's origin lands
	world_vector3d up;
	world_vector3d forward;
	world_vector3d scale; // GEOMETRY_MATRIX_ONE per axis
	int16_t unused_38;
	// Half open: x first .. x last, y first .. y last.
	int32_t covered_cells[4];
	int16_t fade_permutation; // the one being entered; equals permutation otherwise
	uint16_t second_fade_shade;
	angle facing;
	int16_t elevation;
	uint16_t first_fade_shade;
	int16_t model_animation; // NONE: none
	world_point3d bounds[2]; // the geometry's corners carried into the world
	fixed_matrix3d matrix;
	fixed_matrix3d inverse;
};
static_assert(sizeof(model_data) == SIZEOF_STRUCT_MODEL_DATA);
static_assert(offsetof(model_data, location) == 8 && offsetof(model_data, up) == 20);
static_assert(offsetof(model_data, covered_cells) == 40 && offsetof(model_data, fade_permutation) == 56);
static_assert(offsetof(model_data, model_animation) == 66 && offsetof(model_data, bounds) == 68);
static_assert(offsetof(model_data, matrix) == 92 && offsetof(model_data, inverse) == 110);

enum
{
	_covered_x_first,
	_covered_x_last,
	_covered_y_first,
	_covered_y_last
};

// What `new_model` is asked to place.
struct model_placement
{
	int16_t definition;
	int16_t permutation;
	world_point3d location;
	angle facing;
	int16_t elevation;
	int16_t model_animation;
};

// Lifecycle -------------------------------------------------------------------

// Allocates the "model" array and builds the normal table (the model and
// geometry groups have start steps of their own).
void initialize_models(void);
void initialize_models_for_new_map(void);
// Empties the array and drops the per-cell lookup.
void dispose_models_for_map(void);
data_array *get_model_data_array(void);
model_data *get_model_data(int16_t model_index);

// Placing and removing ---------------------------------------------------------

// NONE for a definition of NONE or a full pool.
int16_t new_model(const model_placement *placement);
// The "Model" row of the marker type table.
int16_t new_model_from_marker(marker_data *marker);
void add_model_palette_entry(marker_palette_entry *entry);
void delete_model(int16_t model_index);

int16_t find_model(int16_t identifier);
int16_t get_model_indices(const int16_t *identifiers, int16_t *indices, int16_t count);
void get_model_origin(int16_t model_index, world_point2d *origin);

// Marks (add) or unmarks the mesh cells under the model, recomputes its
// covered cells and its reflective flag, and updates the per-cell lookup.
bool update_model_mesh_cells(int16_t model_index, bool add);
void snap_mesh_heights_to_model(int16_t model_index);

// The model covering the cell, or NONE (also outside the map).
int16_t get_mesh_cell_model(int32_t x, int32_t y);
// A cell's flags as the map stores them: the terrain type and solid flag the
// cell had before any placed model marked it, so that saving with models on
// the map never makes their marks the ground's own.
uint16_t get_mesh_cell_flags_without_models(int32_t cell_index, uint16_t flags);

// The unit normal table ----------------------------------------------------------

void build_precalculated_model_normal_table(void);
int16_t find_nearest_model_normal(const world_vector3d *vector);
void get_model_normal(int16_t normal_index, world_vector3d *normal);

// Segment tests ----------------------------------------------------------------

// From the cell of `from`, then the cell of `to`; on a hit `to` becomes the
// (pushed off) hit point and the model and its surface's world normal are given.
bool find_model_collision(
	const world_point3d *from, world_point3d *to, world_vector3d *normal, int16_t *model_index, int32_t radius);
// A lob from `from` to `to`: two legs of about 2048 units rising by the half
// launch angle; a short throw is one straight walk.
void test_models_along_trajectory(
	const world_point3d *from, const world_point3d *to, angle launch_angle, bool *first_leg_hit, bool *second_leg_hit);
bool model_segment_intersection(
	int16_t model_index, const world_point3d *from, world_point3d *to, world_vector3d *normal, int32_t radius);
// The surface whose crossing is nearest q on the segment q -> p, or NONE.
int16_t geometry_segment_intersection(
	const geometry_definition *geometry, const geometry_vertex *p, const geometry_vertex *q, geometry_vertex *hit);
bool model_bounds_intersect_segment(int16_t model_index, const world_point3d *from, const world_point3d *to);
// 1 for a contact on a y side, 0 on an x side, NONE for none.
int16_t intersect_segment_with_rectangle(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const world_point2d *from,
	const world_point2d *to, world_point2d *contact);
// One slab: a segment of direction d whose start lies n short of the slab's
// near plane (n > 0: outside). Narrows [t enter, t exit]; false when empty.
bool clip_segment_parameter(int32_t d, int32_t n, int32_t *t_enter, int32_t *t_exit);
bool point_in_geometry_surface(
	const geometry_vertex *point, const geometry_definition *geometry, int16_t surface_index);
