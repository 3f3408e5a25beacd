/*
 * Loads and checks the light description of a map and works out how much light reaches a point of
 * the landscape. A record goes through load_mesh_lighting, whose postprocess step checks the
 * ranges and normalises the light vector; the light functions count on that unit length. For a
 * point, model shadows are tried first, then the terrain is marched toward the light, and both
 * shaded and lit ground get their value from the same diffuse formula. Callers supply height and
 * normal grids that reach past the region by the margins computed here.
 */
#include "engine/map/mesh_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"
#include "engine/map/mesh.h"

namespace
{
// The group has room for a single record, which is why load_mesh_lighting has to remove a refused
// one.
definition_group mesh_lighting_group = {"mesh lighting", MESH_LIGHTING_GROUP_TAG, MESH_LIGHTING_VERSION,
	MAXIMUM_MESH_LIGHTING_DEFINITIONS, SIZEOF_STRUCT_MESH_LIGHTING_DATA, nullptr, postprocess_mesh_lighting, nullptr,
	nullptr, mesh_lighting_data_bs_data, DEFINITION_GROUP_VERSION_CODE};

// Adding half a step before the truncating cast rounds to nearest, with the sign followed for
// negatives: -0.6 x 65536 = -39321.6 becomes -39322, not -39321.
constexpr fixed fixed_from_double(double value)
{
	return fixed(value * FIXED_ONE + (value < 0 ? -0.5 : 0.5));
}

mesh_lighting_data make_default_mesh_lighting_data(void)
{
	mesh_lighting_data lighting;
	std::memset(&lighting, 0, sizeof(lighting));
	// Not of unit length: a copy of these defaults needs prepare_mesh_lighting before any light is
	// computed from it.
	lighting.light_vector = {FIXED_ONE, FIXED_ONE, fixed_from_double(-0.6)};
	lighting.ambient_light = 6554;
	lighting.diffuse_light_scale = FIXED_ONE;
	lighting.model_shadow_light = 19661;
	lighting.maximum_total_light_intensity = 62259;
	lighting.ray_length = 64;
	lighting.blur_radius = 3;
	// The stored word 0x40000000.
	lighting.blur_sigma = 2.0f;
	return lighting;
}

const mesh_lighting_data default_mesh_lighting_data = make_default_mesh_lighting_data();

// Records whose postprocess passed; a refused one is dropped again.
bool mesh_lighting_usable[MAXIMUM_MESH_LIGHTING_DEFINITIONS] = {};

// The light points at the ground, so the dot product is negated, then moved from -1..1 to 0..1. A
// surface facing the light gets FIXED_ONE, one edge-on to it half, one facing away 0. Dropping 8
// bits of the light first is made up for by the factor 256: a normal of (0, 0, TRIG_MAGNITUDE)
// under a light of (0, 0, -65536) gives -256 x TRIG_MAGNITUDE, then 65536, and finally (65536 +
// 65536) / 2 = 65536.
fixed diffuse_light(const fixed_vector3d &light, const world_vector3d &normal)
{
	int64_t dot =
		int64_t(normal.x) * (light.x >> 8) + int64_t(normal.y) * (light.y >> 8) + int64_t(normal.z) * (light.z >> 8);
	// A normal or light a rounding longer than one stays within 0..1.
	return fixed(std::clamp<int64_t>((dot * -256 / TRIG_MAGNITUDE + FIXED_ONE) / 2, 0, FIXED_ONE));
}

// The constant false lets a check report and fail in one return statement.
bool refuse(const char *what, double value)
{
	report_error_here(_error_data_corrupted, "mesh lighting %s (%.3f) is out of range.", what, value);
	return false;
}

// Whether a placed model (not a model animation's frame) cuts the segment.
bool placed_model_cuts_segment(const world_point3d *point, const world_point3d *light_point)
{
	data_array *models = get_model_data_array();
	if (!models->data || models->count == NONE) return false;
	// Slots past the highest one in use hold no model.
	for (int16_t m = 0; m < models->count; ++m)
	{
		const auto *model = static_cast<const model_data *>(get_datum_if_used(models, m));
		if (!model || model->model_animation != NONE) continue;
		// The bounds test spares most work: only models it lets through have their geometry
		// examined.
		if (!model_bounds_intersect_segment(m, point, light_point)) continue;
		const geometry_definition *geometry =
			get_geometry_definition(get_model_definition(model->definition)->geometry_index);
		// Both ends are brought into the model's own space, so the geometry can be tested as it is
		// stored. Any hit is enough, and its position is not used.
		geometry_vertex p, q, hit;
		inverse_transform_geometry_point(&model->location, &geometry->origin, point, &model->inverse, &p);
		inverse_transform_geometry_point(&model->location, &geometry->origin, light_point, &model->inverse, &q);
		if (geometry_segment_intersection(geometry, &q, &p, &hit) != NONE) return true;
	}
	return false;
}
} // namespace

// Lifecycle -------------------------------------------------------------------

void initialize_mesh_lighting_definitions(void)
{
	if (!mesh_lighting_group.definitions) initialize_definition_group(&mesh_lighting_group);
}

void initialize_mesh_lighting_for_new_map(void)
{
	initialize_definition_group_for_new_map(&mesh_lighting_group);
}

void dispose_mesh_lighting_for_map(void)
{
	if (mesh_lighting_group.definitions) dispose_definition_group_for_map(&mesh_lighting_group);
}

definition_group *get_mesh_lighting_definition_group(void)
{
	return &mesh_lighting_group;
}

mesh_lighting_data *load_mesh_lighting(tag subgroup_tag)
{
	// Nothing is loaded for a map that names no lighting, or while the group's count is NONE.
	if (subgroup_tag == tag(NONE) || mesh_lighting_group.count == NONE) return nullptr;
	int32_t index = load_definition(&mesh_lighting_group, subgroup_tag);
	if (index == NONE) return nullptr;
	// A refused record stays in its slot unprepared: drop it.
	if (!mesh_lighting_usable[index])
	{
		remove_definition(&mesh_lighting_group, index);
		return nullptr;
	}
	return static_cast<mesh_lighting_data *>(get_definition(&mesh_lighting_group, index));
}

bool postprocess_mesh_lighting(definition_group *, int32_t definition_index, tag_index, void *definition)
{
	auto *lighting = static_cast<mesh_lighting_data *>(definition);
	// Cleared before the checks so that each early return leaves the slot unusable, even if an
	// earlier record in it had passed.
	mesh_lighting_usable[definition_index] = false;
	const fixed_vector3d &v = lighting->light_vector;
	// A zero vector has no direction and could not be normalised.
	if (v.x == 0 && v.y == 0 && v.z == 0) return refuse("light vector", 0.0);
	if (lighting->maximum_total_light_intensity < 0 || lighting->maximum_total_light_intensity > FIXED_ONE)
		return refuse("maximum total light intensity", double(lighting->maximum_total_light_intensity) / FIXED_ONE);
	if (lighting->ray_length < 0 || lighting->ray_length > MAXIMUM_MESH_LIGHTING_RAY_LENGTH)
		return refuse("ray length", lighting->ray_length);
	if (lighting->blur_radius < 0 || lighting->blur_radius > MAXIMUM_MESH_LIGHTING_BLUR_RADIUS)
		return refuse("blur radius", lighting->blur_radius);
	float sigma = lighting->blur_sigma;
	// Infinities and NaN are refused along with zero and negatives, and are reported as 0.0.
	if (!std::isfinite(sigma) || !(sigma > 0.0f) || sigma > MAXIMUM_MESH_LIGHTING_BLUR_SIGMA)
		return refuse("blur sigma", std::isfinite(sigma) ? double(sigma) : 0.0);
	// Runs only once the checks have passed, since it asserts the intensity limit and needs a
	// vector that is not zero.
	prepare_mesh_lighting(lighting);
	mesh_lighting_usable[definition_index] = true;
	return true;
}

const mesh_lighting_data *get_default_mesh_lighting_data(void)
{
	return &default_mesh_lighting_data;
}

int16_t get_mesh_lighting_default_index(int32_t)
{
	return int16_t(NONE);
}

// Light -------------------------------------------------------------------------

void prepare_mesh_lighting(mesh_lighting_data *lighting)
{
	vassert(lighting->maximum_total_light_intensity <= FIXED_ONE, "lighting->maximum_total_light_intensity<=FIXED_ONE");
	normalize_fixed_vector3d(&lighting->light_vector);
}

void get_mesh_lighting_margins(const mesh_lighting_data *lighting, rectangle2d *margins)
{
	// Two samples more than the march can take. With a ray length of 64 and light.x at one half,
	// -66 x 32768 >> 16 = -33, so left is -33 and right is 0.
	int64_t n = int64_t(lighting->ray_length) + 2;
	// The march reaches sample floor(-n x light) at most: a component of a
	// fraction of a sample still reads one sample over, toward the light.
	int64_t reach_x = (-n * lighting->light_vector.x) >> 16, reach_y = (-n * lighting->light_vector.y) >> 16;
	margins->left = int16_t(std::min<int64_t>(reach_x, 0)), margins->right = int16_t(std::max<int64_t>(reach_x, 0));
	margins->top = int16_t(std::min<int64_t>(reach_y, 0)), margins->bottom = int16_t(std::max<int64_t>(reach_y, 0));
}

fixed calculate_mesh_light_intensity(const mesh_lighting_data *lighting, const world_vector3d *normal)
{
	return diffuse_light(lighting->light_vector, *normal);
}

fixed calculate_mesh_terrain_shadow(
	const mesh_lighting_data *lighting, int32_t stride, const int16_t *heights, const world_vector3d *normals)
{
	const fixed_vector3d &light = lighting->light_vector;
	// Half of FIXED_ONE is the value of a surface edge-on to the light, hence the test against it
	// below.
	fixed lit = diffuse_light(light, normals[0]);
	// A surface turned away from the light is its own shadow.
	if (lit <= FIXED_ONE / 2) return lit;
	// Offsets from the starting sample with 16 fraction bits; ray is the height of the march in
	// the same scale.
	int64_t x = 0, y = 0;
	int64_t ray = int64_t(heights[0]) << 16;
	// One step covers a light vector's length of one sample, 64 world units. With light.z at -0.5
	// the ray climbs 32 units a step.
	const int64_t rise = -int64_t(light.z) * MESH_LIGHTING_SAMPLE_SIZE;
	for (int16_t step = 0; step < lighting->ray_length; ++step)
	{
		x -= light.x;
		y -= light.y;
		ray += rise;
		// The shifts round down, also below zero: x = y = -1.5 with a stride of 100 gives 100 x -2
		// - 2 = -202. Negative indices are normal, so the pointers must sit inside larger grids.
		int64_t sample = int64_t(stride) * (y >> 16) + (x >> 16);
		// Shadowed ground takes the diffuse light of the sample that blocks it. Terrain exactly as
		// high as the ray does not block.
		if (ray < int64_t(heights[sample]) << 16) return diffuse_light(light, normals[sample]);
	}
	return lit;
}

fixed calculate_mesh_point_light(const mesh_lighting_data *lighting, int32_t stride, const int16_t *heights,
	const world_vector3d *normals, const world_point3d *point, const world_point3d *light_point)
{
	// A cell is 512 world units wide, so x = 1300 lies in cell 2. Points off the map skip the cell
	// test but still get the others.
	int32_t cx = point->x >> 9, cy = point->y >> 9;
	if (cx >= 0 && cy >= 0 && cx < get_mesh_width() && cy < get_mesh_height() &&
		(get_mesh_cell(cx, cy)->flags & _mesh_cell_blocked_by_model_flag))
		return lighting->model_shadow_light;
	// A model's shadow replaces the terrain result outright, even where the terrain would have
	// been darker.
	if (placed_model_cuts_segment(point, light_point)) return lighting->model_shadow_light;
	return calculate_mesh_terrain_shadow(lighting, stride, heights, normals);
}

// Cells -------------------------------------------------------------------------

void get_mesh_point_triangle_vertices(
	const world_point2d *point, mesh_lighting_point *r, mesh_lighting_point *s, mesh_lighting_point *p)
{
	int16_t triangle = get_mesh_point_triangle(point->x, point->y);
	// The order must match the vertex numbers 0, 1 and 2 of get_mesh_triangle_vertex_offset.
	mesh_lighting_point *out[3] = {r, s, p};
	for (int16_t n = 0; n < 3; ++n)
	{
		int32_t dx, dy;
		get_mesh_triangle_vertex_offset(triangle, n, &dx, &dy);
		*out[n] = {(point->x >> 9) + dx, (point->y >> 9) + dy};
	}
}

void get_mesh_point_cell_corners(const world_point2d *point, mesh_lighting_point corners[4])
{
	// Not clamped to the map: a point in the last column yields corners with x equal to the map's
	// width.
	int32_t x = point->x >> 9, y = point->y >> 9;
	corners[0] = {x, y};
	corners[1] = {x + 1, y};
	corners[2] = {x, y + 1};
	corners[3] = {x + 1, y + 1};
}

void get_mesh_cell_coordinates(const mesh_cell *cell, mesh_lighting_point *coordinates)
{
	const mesh_cell *cells = get_mesh_cells();
	vassert(cells && cell >= cells && cell < cells + int64_t(get_mesh_width()) * get_mesh_height(),
		"cell>=mesh_cells && cell<mesh_cells+mesh_width*mesh_height");
	// Cells are stored row by row: with a width of 128, index 300 is x = 44, y = 2.
	int64_t index = cell - cells;
	coordinates->x = int32_t(index % get_mesh_width());
	coordinates->y = int32_t(index / get_mesh_width());
}
