// Mesh lighting: the light description a map names ('meli') and the light of
// one point of the landscape's shadow maps: diffuse light from the surface's
// normal, shadows the terrain casts along the ray toward the light, and
// shadows placed models cast. The editor runs these over every shadow-map
// pixel; the samples it hands in lie one per 64 world units, row by row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

struct mesh_cell;
struct rectangle2d;

inline constexpr tag MESH_LIGHTING_GROUP_TAG = four_cc("meli");

enum
{
	MESH_LIGHTING_VERSION = 1,
	MAXIMUM_MESH_LIGHTING_DEFINITIONS = 1,
	SIZEOF_STRUCT_MESH_LIGHTING_DATA = 64,
	// World units between two samples of the grids.
	MESH_LIGHTING_SAMPLE_SIZE = 64,
	// What a record may ask for: longer rays and wider blurs would read far
	// past any pass the editor makes.
	MAXIMUM_MESH_LIGHTING_RAY_LENGTH = 1024,
	MAXIMUM_MESH_LIGHTING_BLUR_RADIUS = 32
};

inline constexpr float MAXIMUM_MESH_LIGHTING_BLUR_SIGMA = 1024.0f;

struct mesh_lighting_data
{
	fixed_vector3d light_vector; // from the light toward the ground; normalised before use
	fixed ambient_light;
	fixed diffuse_light_scale;
	fixed model_shadow_light;
	fixed maximum_total_light_intensity; // at most FIXED_ONE
	int16_t ray_length; // samples marched toward the light
	int16_t blur_radius; // samples, used by the editor
	float blur_sigma; // used by the editor
	uint8_t unused_36[28];
};
static_assert(sizeof(mesh_lighting_data) == SIZEOF_STRUCT_MESH_LIGHTING_DATA);
static_assert(offsetof(mesh_lighting_data, ambient_light) == 12);
static_assert(offsetof(mesh_lighting_data, maximum_total_light_intensity) == 24);
static_assert(offsetof(mesh_lighting_data, ray_length) == 28 && offsetof(mesh_lighting_data, blur_sigma) == 32);

inline constexpr bs_data mesh_lighting_data_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, _4byte,
	_4byte, _4byte, _2byte, _2byte, _4byte, 28, _bs_array_end};

// A grid position: sample, cell or vertex coordinates.
struct mesh_lighting_point
{
	int32_t x, y;
};

// Lifecycle -------------------------------------------------------------------

void initialize_mesh_lighting_definitions(void);
void initialize_mesh_lighting_for_new_map(void);
void dispose_mesh_lighting_for_map(void);
definition_group *get_mesh_lighting_definition_group(void);
// The record of that tag, checked and prepared, or NULL when it is missing or
// refused (reported through the error manager).
mesh_lighting_data *load_mesh_lighting(tag subgroup_tag);
// Refuses (error 10, false) a record whose light vector is zero, whose
// maximum intensity lies outside 0..1, or whose ray length, blur radius or
// blur sigma is out of range.
bool postprocess_mesh_lighting(definition_group *group, int32_t definition_index, tag_index index, void *definition);
const mesh_lighting_data *get_default_mesh_lighting_data(void);
int16_t get_mesh_lighting_default_index(int32_t);

// Light -------------------------------------------------------------------------

// Normalises the light vector to length FIXED_ONE.
void prepare_mesh_lighting(mesh_lighting_data *lighting);
// How far past a region a computation reads, in samples: left and top zero or
// negative, right and bottom zero or positive.
void get_mesh_lighting_margins(const mesh_lighting_data *lighting, rectangle2d *margins);
// Diffuse light of a normal (TRIG_MAGNITUDE as one): 0 .. FIXED_ONE.
fixed calculate_mesh_light_intensity(const mesh_lighting_data *lighting, const world_vector3d *normal);
// `heights` and `normals` point at the sample of the point in grids of that
// row stride; the march reads toward the light as far as the margins say.
fixed calculate_mesh_terrain_shadow(
	const mesh_lighting_data *lighting, int32_t stride, const int16_t *heights, const world_vector3d *normals);
// The terrain shadow, or the model shadow light when the point's cell is
// blocked by a model or a placed model (not one of a model animation) cuts
// the segment from the point to the light point.
fixed calculate_mesh_point_light(const mesh_lighting_data *lighting, int32_t stride, const int16_t *heights,
	const world_vector3d *normals, const world_point3d *point, const world_point3d *light_point);

// Cells -------------------------------------------------------------------------

// Cell coordinates of the vertices r, s, p of the triangle under the point.
void get_mesh_point_triangle_vertices(
	const world_point2d *point, mesh_lighting_point *r, mesh_lighting_point *s, mesh_lighting_point *p);
// The point's cell and the cells right, below and below-right of it.
void get_mesh_point_cell_corners(const world_point2d *point, mesh_lighting_point corners[4]);
void get_mesh_cell_coordinates(const mesh_cell *cell, mesh_lighting_point *coordinates);
