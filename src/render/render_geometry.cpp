/*
 * Turns models and other geometry into view-space textured triangles and files them in the view's
 * surface buckets. draw_models finds the models in the visible cells, and draw_model resolves
 * their materials and builds each one, with a second build for a reflection. A build transforms
 * the points, drops surfaces that face away or have no visible corner, records the rest, adjusts
 * their depths and then buckets them. Materials are resolved into the geometry definition itself,
 * so this must happen before the build that uses them. The scratch tables are shared, so what the
 * getters return describes the latest build.
 */
#include "render/render_geometry.h"

#include <algorithm>
#include <vector>

#include "cseries/assertions.h"
#include "engine/data/game_data.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"
#include "render/render.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"

namespace
{
enum
{
	// The media definition's wave: amplitudes then frequencies, x, y, z.
	MEDIA_WAVE_AMPLITUDES = 0,
	MEDIA_WAVE_FREQUENCIES = 3,
	WAVE_ROW_FACTOR = 377,
	WAVE_COLUMN_FACTOR = 211,
	REFLECTED_SHADING_PERMUTATION = 3,
	// Rotations and sines: 0x4000 is one.
	ROTATION_SHIFT = 14
};

// Scratch tables of the geometry being drawn, reused for every geometry and
// grown to the largest seen.
struct render_geometry_globals_data
{
	// Indexed by the geometry's vertex number, as is the vertices table.
	std::vector<transformed_geometry_point> points;
	// Null until a surface first uses the vertex. The pointers lead into the render pool and are
	// not owned here.
	std::vector<render_vertex *> vertices;
	// Indexed by surface number; null marks a surface that is not drawn in this build.
	std::vector<textured_triangle_surface *> surfaces;
};

render_geometry_globals_data render_geometry_globals;

int32_t view_game_time(void)
{
	const game_data *game = get_game_data();
	return game ? game->game_time : 0;
}

const media_definition *map_media_definition(void)
{
	const mesh_header *header = get_mesh_header();
	if (!header || header->media_definition_index == NONE) return nullptr;
	return get_media_definition(header->media_definition_index);
}

// The media height of the cell under a world point; 0 off the map.
int32_t media_height_at(int64_t x, int64_t y)
{
	// A negative coordinate stays negative after the shift, so points just off the low edges are
	// caught and do not land in cell 0.
	int64_t cx = x >> MESH_CELL_SHIFT, cy = y >> MESH_CELL_SHIFT;
	if (cx < 0 || cy < 0 || cx >= get_mesh_width() || cy >= get_mesh_height()) return 0;
	return get_mesh_cell(int32_t(cx), int32_t(cy))->media_height;
}

bool fits_in_16_bits(int64_t value)
{
	return value >= INT16_MIN && value <= INT16_MAX;
}

void clear_scratch_tables(const geometry_definition *geometry)
{
	render_geometry_globals_data &g = render_geometry_globals;
	// A negative count becomes an empty table; cast directly it would be an enormous size.
	size_t vertex_count = size_t(std::max<int16_t>(geometry->vertex_count, 0));
	size_t surface_count = size_t(std::max<int16_t>(geometry->surface_count, 0));
	// Assigning overwrites every element, so no pointer from the previous geometry survives, while
	// the storage is kept for reuse.
	g.points.assign(vertex_count, transformed_geometry_point{});
	g.vertices.assign(vertex_count, nullptr);
	g.surfaces.assign(surface_count, nullptr);
}

// The eye carried into geometry space with the inverse placement, in 64 bits:
// an eye far from the model stays on the right side of every plane.
void eye_in_geometry_space(const world_point3d *eye, const world_point3d *location, const geometry_vertex *origin,
	const fixed_matrix3d *inverse, int64_t out[3])
{
	// The location comes off before the inverse matrix is applied and the origin goes on after it.
	const int64_t d[3] = {int64_t(eye->x) - location->x, int64_t(eye->y) - location->y, int64_t(eye->z) - location->z};
	for (int i = 0; i < 3; ++i)
		out[i] =
			((d[0] * inverse->m[i] + d[1] * inverse->m[3 + i] + d[2] * inverse->m[6 + i]) >> GEOMETRY_MATRIX_SHIFT) +
			(i == 0          ? origin->x
					: i == 1 ? origin->y
							 : origin->z);
}

// Reads the visible marks that transform_geometry_points leaves, so it must run after that. One
// visible corner is enough to keep a surface.
bool any_corner_visible(const geometry_surface *surface)
{
	const std::vector<transformed_geometry_point> &points = render_geometry_globals.points;
	for (const geometry_corner &corner : surface->corners)
		if (points[size_t(corner.vertex_index)].visible) return true;
	return false;
}

// Every table index of a surface, checked once more before it is used: the
// loader refuses tags that break them, so a failure is the program's own.
bool surface_indexes_valid(const geometry_definition *geometry, const geometry_surface *surface)
{
	for (const geometry_corner &corner : surface->corners)
		if (corner.vertex_index < 0 || corner.vertex_index >= geometry->vertex_count) return false;
	return surface->material_index < geometry->material_count;
}

// The view (MODEL_PERMUTATION_NO_VIEW for none) each material shows.
typedef uint8_t (*material_view_procedure)(const void *data, int16_t material_index);

// Writes its answers into the geometry's own materials. Models sharing one geometry overwrite each
// other's, so a call must precede the build for each owner. A color table or bitmap of NONE tells
// build_geometry_surfaces to skip the surfaces that use the material.
void resolve_geometry_materials(geometry_definition *geometry, int16_t collection_index, int16_t color_table_index,
	int16_t stagger, material_view_procedure view_of, const void *data)
{
	int32_t time = view_game_time();
	for (int16_t i = 0; i < geometry->material_count; ++i)
	{
		geometry_material *material = get_geometry_material(geometry, i);
		if (material->sequence_index == NONE || collection_index == NONE)
		{
			// The other fields may still hold values from an earlier owner; this one alone stops
			// the material from being drawn.
			material->color_table_index = int16_t(NONE);
			continue;
		}
		material->collection_index = collection_index;
		material->color_table_index = color_table_index;
		uint8_t view = view_of(data, i);
		if (view == MODEL_PERMUTATION_NO_VIEW)
		{
			material->bitmap_index = int16_t(NONE);
			continue;
		}
		sequence_data *sequence = get_collection_sequence(material->collection_index, material->sequence_index);
		// Both counts are raised to at least 1, as they are divisors below.
		int32_t ticks = std::max<int32_t>(sequence->ticks_per_frame, 1);
		int32_t frames = std::max<int32_t>(sequence->frames_per_view, 1);
		// The owner and the material stagger the frames of animated textures.
		int64_t step = (int64_t(stagger) + time + i) / ticks;
		// The remainder of a negative step is negative, so it is lifted back into range: step -1
		// with 4 frames gives (-1 + 4) % 4 = 3. With stagger 2, time 30, material 1 and 5 ticks
		// per frame, the step is 33 / 5 = 6 and the frame is 2.
		auto frame = int16_t(((step % frames) + frames) % frames);
		material->bitmap_index = get_shape_bitmap_index(
			material->collection_index, material->sequence_index, int16_t(view), frame, nullptr, nullptr);
		// Faces are textured by shifts and masks: art that is not a
		// power-of-two texture is not drawn rather than read out of bounds.
		if (material->bitmap_index != NONE &&
			!(get_collection_bitmap(material->collection_index, material->bitmap_index)->flags & _power_of_two_flag))
			material->bitmap_index = int16_t(NONE);
	}
}

uint8_t permutation_material_view(const void *data, int16_t material_index)
{
	// Materials past the end of the permutation's table are not shown.
	const auto *permutation = static_cast<const model_permutation *>(data);
	return material_index < MAXIMUM_MATERIALS_PER_MODEL_PERMUTATION ? permutation->material_views[material_index]
																	: MODEL_PERMUTATION_NO_VIEW;
}

// For geometry that has no permutation to choose a view per material.
uint8_t first_view(const void *, int16_t)
{
	return 0;
}
} // namespace

// Scans the cells of the visible region, so a model is drawn when at least one cell assigned to it
// falls in a row's span.
void draw_models(view_data *view, mesh_region *region)
{
	// A model can cover several cells; the mark keeps it from being drawn again for each one. It
	// starts clear on every call.
	bool drawn[MAXIMUM_MODELS_PER_MAP] = {};
	for (int32_t y = region->first_row; y < region->end_row; ++y)
	{
		// Rows are stored relative to the region's first row, and a span's end is exclusive.
		const mesh_region_row &span = region->rows[y - region->first_row];
		for (int32_t x = span.start; x < span.end; ++x)
		{
			int16_t model_index = get_mesh_cell_model(x, y);
			if (model_index == NONE || drawn[model_index]) continue;
			drawn[model_index] = true;
			const model_data *model = get_model_data(model_index);
			draw_model(view, region, model_index, model->fade_permutation, model->first_fade_shade);
			// Cross-fading: the permutation being left shows through the one entered.
			if (model->permutation != model->fade_permutation)
				draw_model(view, region, model_index, model->permutation, model->second_fade_shade);
		}
	}
}

void draw_model(view_data *view, mesh_region *region, int16_t model_index, int16_t permutation, uint16_t shade)
{
	model_data *model = get_model_data(model_index);
	const model_definition *definition = get_model_definition(model->definition);
	geometry_definition *geometry = get_geometry_definition(definition->geometry_index);
	int16_t count = definition->model_permutation_count;
	assertion(count > 0);
	// Wraps any permutation number into the table, negative ones too: with 3 permutations, 4
	// becomes 1 and -1 becomes 2.
	auto permutation_index = int16_t(((permutation % count) + count) % count);
	const model_permutation *resolved = get_model_permutation(definition, permutation_index);
	// One call serves both builds below. The model index staggers the animation, so models sharing
	// a geometry need not show the same frame.
	resolve_geometry_materials(geometry, resolved->collection_index, resolved->color_table_index, model_index,
		permutation_material_view, resolved);

	build_geometry_surfaces(view, region, model_index, geometry, &model->location, &model->forward, &model->up,
		&model->scale, false, shade);
	if ((view->flags & _view_media_does_not_reflect_flag) || !(model->flags & _model_reflective_flag)) return;
	const media_definition *media = map_media_definition();
	uint32_t tint = media ? uint16_t(media->reflection_tint) : 0u;
	// Multiplies what the tint and the shade each leave over, so the reflection is at least as
	// strongly shaded as either. Both at 32768 give 65535 - 16383 = 49152. The largest product,
	// 65535 * 65535, still fits in 32 unsigned bits.
	auto reflected_shade = uint16_t(65535u - (((65535u - tint) * (65535u - shade)) >> 16));
	build_geometry_surfaces(view, region, model_index, geometry, &model->location, &model->forward, &model->up,
		&model->scale, true, reflected_shade);
}

// Needs resolved materials and a view with buckets. The geometry is not only read: the back-side
// flags of its two-sided surfaces are updated. The pointer returned is the one passed in.
geometry_definition *build_geometry_surfaces(view_data *view, mesh_region *region, int16_t owner_index,
	geometry_definition *geometry, const world_point3d *location, const world_vector3d *forward,
	const world_vector3d *up, const world_vector3d *scale, bool reflect, uint16_t shade)
{
	vassert(view, "view");
	vassert(view->surface_buckets, "view->surface_buckets");
	vassert(geometry, "geometry");
	// Must precede the transform, which writes into the points table by index and relies on its
	// new size.
	clear_scratch_tables(geometry);

	fixed_matrix3d transform, inverse;
	build_geometry_transform(forward, up, scale, &transform, &inverse);
	transform_geometry_points(view, region, geometry, location, &transform, reflect);

	world_point3d eye = view->eye.location;
	// The planes stay in unreflected geometry space, so the eye is mirrored in place of the model.
	// With the media at 100 under the eye, an eye at 300 is tested from -100.
	if (reflect) eye.z = int32_t(2 * int64_t(media_height_at(eye.x, eye.y)) - eye.z);
	int64_t eye_g[3];
	eye_in_geometry_space(&eye, location, &geometry->origin, &inverse, eye_g);

	for (int16_t i = 0; i < geometry->surface_count; ++i)
	{
		geometry_surface *surface = get_geometry_surface(geometry, i);
		// NONE is dropped first, since it would pass the upper bound check on the material index.
		if (surface->material_index == NONE || !surface_indexes_valid(geometry, surface)) continue;
		const geometry_material *material = get_geometry_material(geometry, surface->material_index);
		if (material->color_table_index == NONE || material->bitmap_index == NONE) continue;
		// Positive when the eye is on the side the normal points to. The eye is in 64 bits, so the
		// products are as well.
		int64_t d = eye_g[0] * surface->normal.x + eye_g[1] * surface->normal.y + eye_g[2] * surface->normal.z +
			surface->plane_offset;
		bool two_sided = surface->flags & _geometry_surface_two_sided_flag;
		// An eye exactly in the plane sees a one-sided surface edge-on, so zero counts as facing
		// away.
		if (!(d > 0 || two_sided) || !any_corner_visible(surface)) continue;
		if (two_sided)
		{
			// Stored before add_geometry_surface runs, which reads it to choose the corner order.
			// It is set or cleared on each build that keeps the surface, as the eye may have
			// changed sides.
			if (d <= 0)
				surface->flags |= _geometry_surface_back_side_seen_flag;
			else
				surface->flags &= uint16_t(~_geometry_surface_back_side_seen_flag);
		}
		const int16_t corners[3] = {
			surface->corners[0].vertex_index, surface->corners[1].vertex_index, surface->corners[2].vertex_index};
		add_geometry_surface(view, i, surface, material, corners, owner_index, reflect, shade);
	}

	// Needs the complete table, because a surface may depend on one with a higher index. Bucketing
	// waits until after it, since the depths can still change here.
	sort_geometry_dependencies(geometry);
	for (textured_triangle_surface *surface : render_geometry_globals.surfaces)
		if (surface) add_sorted_surface_to_buckets(view->surface_buckets, &surface->head);
	return geometry;
}

// Gives a point's displacement along one axis from the media definition's wave. Without a media
// definition, with an axis outside 0..2 or with zero amplitude there is none.
int32_t media_wave_offset(int64_t x, int64_t y, int16_t axis)
{
	const media_definition *media = map_media_definition();
	if (!media || axis < 0 || axis > 2) return 0;
	int64_t amplitude = media->unused_104[MEDIA_WAVE_AMPLITUDES + axis];
	if (amplitude == 0) return 0;
	// Works on cell numbers, so points in one cell move together, while the two factors shift the
	// phase between neighbouring cells. Adding the game time makes the wave move.
	int64_t k =
		(x >> MESH_CELL_SHIFT) * WAVE_ROW_FACTOR + (y >> MESH_CELL_SHIFT) * WAVE_COLUMN_FACTOR + view_game_time();
	auto phase = angle(uint64_t(int64_t(media->unused_104[MEDIA_WAVE_FREQUENCIES + axis]) * k));
	// The sine has 14 fraction bits: amplitude 8 and a sine of 0x2000, one half, give 65536 >> 14
	// = 4.
	return int32_t((amplitude * sine(phase)) >> ROTATION_SHIFT);
}

// Takes each vertex from geometry space to the world, mirrors it if asked, and then turns its
// offset from the eye into view space. Results go to the shared points table under the vertex's
// own index.
void transform_geometry_points(view_data *view, mesh_region *region, geometry_definition *geometry,
	const world_point3d *location, const fixed_matrix3d *transform, bool reflect)
{
	const world_point3d &eye = view->eye.location;
	const int16_t *r = view->rotation.m;
	for (int16_t i = 0; i < geometry->vertex_count; ++i)
	{
		world_point3d world;
		transform_geometry_point(location, &geometry->origin, get_geometry_vertex(geometry, i), transform, &world);
		int64_t p[3] = {world.x, world.y, world.z};
		if (reflect)
		{
			// Each vertex is mirrored about the height of its own cell, so one model can reflect
			// at different levels.
			int64_t h = media_height_at(world.x, world.y);
			// Taken before the mirroring, which would reverse the answer. Points at or under the
			// surface are mirrored but not moved by the wave.
			bool above = p[2] > h;
			p[2] = h - (p[2] - h);
			if (above)
			{
				// Each axis from the same (x, y) before any of them moves.
				int32_t offsets[3];
				for (int16_t axis = 0; axis < 3; ++axis) offsets[axis] = media_wave_offset(p[0], p[1], axis);
				for (int axis = 0; axis < 3; ++axis) p[axis] += offsets[axis];
			}
		}

		transformed_geometry_point &point = render_geometry_globals.points[size_t(i)];
		// Reset first, so a point too far from the eye for 16 bits stays invisible at zero when
		// the loop skips it. project_vertex treats a view_z of zero as unprojectable.
		point = {};
		const int64_t d[3] = {p[0] - eye.x, p[1] - eye.y, p[2] - eye.z};
		if (!fits_in_16_bits(d[0]) || !fits_in_16_bits(d[1]) || !fits_in_16_bits(d[2])) continue;
		int64_t v[3];
		for (int k = 0; k < 3; ++k) v[k] = (d[0] * r[k] + d[1] * r[3 + k] + d[2] * r[6 + k]) >> ROTATION_SHIFT;
		point.x = int16_t(std::clamp<int64_t>(v[0], INT16_MIN, INT16_MAX));
		point.y = int16_t(std::clamp<int64_t>(v[1], INT16_MIN, INT16_MAX));
		point.z = int16_t(std::clamp<int64_t>(v[2], INT16_MIN, INT16_MAX));
		world_point2d cell_point = {int32_t(p[0]), int32_t(p[1])};
		// Tests the unclamped depth and the position after mirroring and waves, which may lie in a
		// different cell from the original point.
		point.visible = v[2] < MINIMUM_GEOMETRY_DEPTH && world_point_in_visible_region(&cell_point, region);
	}
}

// Builds one triangle in the render pool and records it under its surface index. Null means its
// depth is not in front of the eye; it is then missing from the table, so sorting and bucketing
// pass over it.
textured_triangle_surface *add_geometry_surface(view_data *view, int16_t surface_index, const geometry_surface *surface,
	const geometry_material *material, const int16_t vertex_indexes[3], int16_t owner_index, bool reflect,
	uint16_t shade)
{
	render_geometry_globals_data &g = render_geometry_globals;
	// Rounds the size up to a multiple of 4: 45 bytes would become 48.
	auto *triangle = static_cast<textured_triangle_surface *>(
		render_malloc(int32_t((sizeof(textured_triangle_surface) + 3) & ~size_t(3))));
	*triangle = textured_triangle_surface{};
	// Seeing the back reverses the corner order, and so does a reflection; the two together cancel
	// out.
	bool mirrored =
		(surface->flags & _geometry_surface_two_sided_flag) && (surface->flags & _geometry_surface_back_side_seen_flag);
	if (reflect) mirrored = !mirrored;

	// Packs the owner and the surface number into the flag word. The masks stop a large or
	// negative index from spilling into neighbouring bits.
	uint32_t flags = (uint32_t(owner_index) & ((1u << SURFACE_MODEL_INDEX_BITS) - 1)) << SURFACE_IDENTITY_SHIFT |
		(uint32_t(surface_index) & ((1u << SURFACE_GEOMETRY_SURFACE_BITS) - 1)) << SURFACE_GEOMETRY_SURFACE_SHIFT;
	if (reflect && !(view->flags & _view_media_hidden_flag)) flags |= _surface_reflected_flag;
	triangle->head.shape = _surface_shape_triangle;
	triangle->head.routine = _rasterize_textured_triangle;
	triangle->collection = uint8_t(material->collection_index);
	triangle->color_table = uint8_t(material->color_table_index);
	triangle->bitmap_index = material->bitmap_index;
	triangle->permutation = reflect ? uint8_t(REFLECTED_SHADING_PERMUTATION) : uint8_t(0);
	// The stronger of the surface's own shade and the caller's wins; they are not added.
	triangle->shade = std::max(surface->shade, shade);
	if (triangle->shade != 0 || (surface->flags & _geometry_surface_translucent_flag))
		flags |= _surface_translucent_flag;

	bool nearest = surface->flags & _geometry_surface_nearest_point_depth_flag;
	// Starts from the extreme opposite to the comparison, so the first corner always replaces it.
	// For corners at -100, -200 and -300, the nearest-point rule gives -100 and the normal one
	// -300.
	int32_t depth = nearest ? INT16_MIN : INT16_MAX;
	for (int i = 0; i < 3; ++i)
	{
		auto index = size_t(vertex_indexes[i]);
		// A reference into the table, so the vertex made here is found by later surfaces that
		// share the corner. They then agree on its position, and clipping projects it once.
		render_vertex *&vertex = g.vertices[index];
		if (!vertex)
		{
			vertex = static_cast<render_vertex *>(render_malloc(int32_t(sizeof(render_vertex))));
			const transformed_geometry_point &point = g.points[index];
			*vertex = render_vertex{};
			vertex->identity_a = vertex_indexes[i];
			vertex->view_x = point.x;
			vertex->view_y = point.y;
			vertex->view_z = point.z;
		}
		const geometry_corner &corner = surface->corners[i];
		// Writing the corners from the far end reverses the winding. Without that, a back side or
		// reflection would have negative screen area and be excluded by triangle_excluded. The
		// second texture coordinate is stored ahead of the first.
		triangle->vertices[mirrored ? 2 - i : i] = {
			vertex, corner.texture_coordinates[1], corner.texture_coordinates[0]};
		depth = nearest ? std::max<int32_t>(depth, vertex->view_z) : std::min<int32_t>(depth, vertex->view_z);
	}
	// Depths are negative in front of the eye, so subtracting moves the surface farther away in
	// the order. Its vertices do not move.
	if (surface->flags & _geometry_surface_pushed_back_flag) depth -= GEOMETRY_PUSHED_BACK_DEPTH;
	// A reflection does not inherit the first-pass flag.
	if (!reflect && (surface->flags & _geometry_surface_first_pass_flag)) flags |= _surface_first_pass_flag;
	triangle->head.flags = flags;
	triangle->head.depth = depth;

	if (depth >= 0) return nullptr;
	g.surfaces[size_t(surface_index)] = triangle;
	return triangle;
}

// Raises a surface's depth above that of each drawn surface its dependency list names. One pass in
// index order is made, so depths raised for lower indexes are already in effect when higher ones
// are compared.
void sort_geometry_dependencies(geometry_definition *geometry)
{
	std::vector<textured_triangle_surface *> &surfaces = render_geometry_globals.surfaces;
	for (int16_t i = 0; i < geometry->surface_count && size_t(i) < surfaces.size(); ++i)
	{
		const geometry_surface *surface = get_geometry_surface(geometry, i);
		int16_t index = surface->dependency_list_start;
		// A surface that is not drawn has no depth to adjust, and NONE means it has no list.
		if (!surfaces[size_t(i)] || index == NONE) continue;
		const int16_t *list = get_geometry_dependency_list(geometry);
		vassert(list, "geometry->dependency_list");
		vassert(index >= 0 && index < geometry->dependency_count, "index>=0 && index<geometry->dependency_count");
		// Lists lie end to end in one table, each closed by NONE. The check inside the loop stops
		// a list without its NONE from running past the table.
		for (;; ++index)
		{
			vassert(index < geometry->dependency_count, "index<geometry->dependency_count");
			int16_t must_be_before_surface_index = list[index];
			if (must_be_before_surface_index == NONE) break;
			vassert(must_be_before_surface_index >= 0 && must_be_before_surface_index < geometry->surface_count,
				"must_be_before_surface_index>=0 && must_be_before_surface_index<geometry->surface_count");
			const textured_triangle_surface *before = surfaces[size_t(must_be_before_surface_index)];
			// Equal depths are separated too. If the other surface is at -200 and this one at
			// -210, this one becomes -199; at -150 it is left alone.
			if (before && before->head.depth >= surfaces[size_t(i)]->head.depth)
				surfaces[size_t(i)]->head.depth = before->head.depth + 1;
		}
	}
}

// The counterpart of the permutation lookup in draw_model, for geometry carried by an object; call
// it before building that geometry. The object index staggers the animation.
void resolve_geometry_object_materials(geometry_definition *geometry, int16_t object_index)
{
	// Without a collection reference both stay NONE, which marks every material as undrawn.
	int16_t collection = int16_t(NONE), color_table = int16_t(NONE);
	if (geometry->collection_reference_index != NONE)
	{
		const collection_reference_definition *reference =
			get_collection_reference_definition(geometry->collection_reference_index);
		collection = reference->collection_index;
		color_table = reference->shading_table_indexes[0];
	}
	resolve_geometry_materials(geometry, collection, color_table, object_index, first_view, nullptr);
}

// Indexed by vertex number. The next build refills the table and may move its storage, so the
// pointer should not be kept across one.
const transformed_geometry_point *get_transformed_geometry_points(void)
{
	return render_geometry_globals.points.data();
}

textured_triangle_surface *get_recorded_geometry_surface(int16_t surface_index)
{
	const std::vector<textured_triangle_surface *> &surfaces = render_geometry_globals.surfaces;
	// The table has the size of the last geometry built, so an index from a larger geometry
	// returns null, as does a surface that was not recorded.
	if (surface_index < 0 || size_t(surface_index) >= surfaces.size()) return nullptr;
	return surfaces[size_t(surface_index)];
}
