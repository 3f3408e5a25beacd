/*
 * Turns the links between objects into textured quads for the renderer. For each connector in use,
 * draw_connectors picks one bitmap and walks its linked points, and draw_segment cuts the line
 * between two live objects into pieces. Pieces with an end in the visible region go to draw_piece,
 * which builds four view-space corners in the render pool and hands the quad on. A piece may be
 * submitted a second time, mirrored in the media surface.
 */
#include "render/render_connectors.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/connectors.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "render/render.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"

namespace
{
enum
{
	ROTATION_SHIFT = 14,
	FRACTION_ONE = 256 // piece ends as 8.8 fractions of the segment
};

// World coordinates in 64 bits, so raising, mirroring and interpolating them do not overflow.
struct piece_end
{
	int64_t x, y, z;
};

// An end of a segment: the object's location raised by the attach height's
// share of the object's height.
piece_end segment_end(const object_data *object, int16_t attach_height)
{
	// The attach height is in 256ths: 128 on an object reaching from 10 to 110 adds 50 to the
	// location's z.
	int64_t height = int64_t(object->top) - object->bottom;
	const world_point3d &p = object->location.location;
	return {p.x, p.y, p.z + ((int64_t(attach_height) * height) >> 8)};
}

// Clears in_front when the point is too near, behind the eye or outside 16 bits, and does not set
// it again, so one flag can gather the verdict on four corners. A vertex is returned in either
// case.
render_vertex *new_piece_vertex(const view_data *view, int64_t x, int64_t y, int64_t z, bool *in_front)
{
	const world_point3d &eye = view->eye.location;
	const int64_t d[3] = {x - eye.x, y - eye.y, z - eye.z};
	const int16_t *r = view->rotation.m;
	int64_t v[3];
	// Rotation entries have 14 fraction bits, which the shift removes after the sum.
	for (int k = 0; k < 3; ++k) v[k] = (d[0] * r[k] + d[1] * r[3 + k] + d[2] * r[6 + k]) >> ROTATION_SHIFT;
	*in_front = *in_front && v[2] < MINIMUM_CONNECTOR_DEPTH && v[0] >= INT16_MIN && v[0] <= INT16_MAX &&
		v[1] >= INT16_MIN && v[1] <= INT16_MAX && v[2] >= INT16_MIN;
	auto *vertex = static_cast<render_vertex *>(render_malloc(int32_t(sizeof(render_vertex))));
	*vertex = {};
	// Clamping keeps the stored value in range; a corner that needed it has already cleared
	// in_front.
	vertex->view_x = int16_t(std::clamp<int64_t>(v[0], INT16_MIN, INT16_MAX));
	vertex->view_y = int16_t(std::clamp<int64_t>(v[1], INT16_MIN, INT16_MAX));
	vertex->view_z = int16_t(std::clamp<int64_t>(v[2], INT16_MIN, INT16_MAX));
	return vertex;
}

bool on_reflecting_cell(const piece_end &end)
{
	// Ends can lie off the map, where there is no cell to ask.
	if (end.x < 0 || end.y < 0) return false;
	int64_t cx = end.x >> MESH_CELL_SHIFT, cy = end.y >> MESH_CELL_SHIFT;
	if (cx >= get_mesh_width() || cy >= get_mesh_height()) return false;
	return get_mesh_cell(int32_t(cx), int32_t(cy))->flags & _mesh_cell_reflective_flag;
}

// One upright quad from a to b, or its reflection under the media surface of
// each end's cell.
void draw_piece(view_data *view, const connector_definition *definition, const bitmap_instance_data *instance,
	int16_t shading_block, const piece_end &a, const piece_end &b, bool reflect)
{
	bool in_front = true;
	textured_quad quad = {};
	quad.instance = instance;
	quad.collection = definition->collection_index;
	quad.color_table = shading_block;
	quad.mirrored = reflect;
	// Corners run b top, b bottom, a bottom, a top; the test on i below picks the bitmap's top for
	// the first and last.
	const piece_end *ends[4] = {&b, &b, &a, &a};
	for (int i = 0; i < 4; ++i)
	{
		const piece_end &end = *ends[i];
		int64_t z = end.z + (i == 0 || i == 3 ? instance->world_top : instance->world_bottom);
		if (reflect)
		{
			// The end may be off the map, or its partner may be the one that reflects, so the
			// nearest map cell supplies a height.
			int64_t cx = std::clamp<int64_t>(end.x >> MESH_CELL_SHIFT, 0, get_mesh_width() - 1);
			int64_t cy = std::clamp<int64_t>(end.y >> MESH_CELL_SHIFT, 0, get_mesh_height() - 1);
			int64_t h = get_mesh_cell(int32_t(cx), int32_t(cy))->media_height;
			// Mirrors about the media height: at height 100, a corner at 130 goes to 70, which
			// also swaps top and bottom.
			z = 2 * h - z;
		}
		quad.corners[i] = new_piece_vertex(view, end.x, end.y, z, &in_front);
	}
	// One bad corner drops the whole piece. The quad is not cut here, and its vertices simply stay
	// in the pool.
	if (!in_front) return;
	int32_t depth = INT32_MAX;
	// Depths in front of the eye are negative, so the minimum is the farthest corner.
	for (const render_vertex *corner : quad.corners) depth = std::min<int32_t>(depth, corner->view_z);
	quad.depth = depth;
	if (reflect)
	{
		quad.surface_flags = CONNECTOR_REFLECTION_SURFACE_FLAGS;
		int16_t media = get_mesh_header()->media_definition_index;
		// A zero tint leaves the reflection without the translucent flag.
		quad.shade = media == NONE ? 0 : uint16_t(get_media_definition(media)->reflection_tint);
		if (quad.shade) quad.surface_flags |= _surface_translucent_flag;
	}
	add_textured_quad_surfaces(view, &quad, nullptr);
}

const bitmap_instance_data *connector_instance(const connector_definition *definition)
{
	sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
	// Without a view or a frame, the lookup of frame 0 below would have nothing to find.
	if (sequence->number_of_views < 1 || sequence->frames_per_view < 1) return nullptr;
	sequence_frame_data *frame = get_sequence_frame(sequence, definition->collection_index, definition->sequence, 0);
	const bitmap_instance_data *instance =
		get_collection_bitmap_instance(definition->collection_index, get_sequence_frame_instance_indexes(frame)[0]);
	// Pieces are textured quads: only texture bitmaps can be stretched over them.
	if (instance->bitmap_index == NONE || !(instance->flags & _bitmap_instance_texture_flag)) return nullptr;
	return instance;
}

// Both ends are raised first, so the length and the pieces follow the slanted 3D line and not its
// ground track.
void draw_segment(view_data *view, const mesh_region *region, const connector_data *connector,
	const connector_definition *definition, const bitmap_instance_data *instance, const object_data *from,
	const object_data *to)
{
	piece_end a = segment_end(from, definition->attach_height), b = segment_end(to, definition->attach_height);
	int64_t dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
	auto length = int64_t(std::sqrt(double(dx * dx + dy * dy + dz * dz)));
	int32_t pieces = count_connector_pieces(length, definition->piece_length);
	piece_end start = a;
	for (int32_t k = 1; k <= pieces; ++k)
	{
		// Each end is worked out from a and not from the previous end, so errors do not add up.
		// Three pieces give fractions 85, 170 and 256, and the last lands exactly on b.
		int64_t f = int64_t(k) * FRACTION_ONE / pieces;
		piece_end end = {a.x + ((dx * f) >> 8), a.y + ((dy * f) >> 8), a.z + ((dz * f) >> 8)};
		world_point2d p0 = {int32_t(start.x), int32_t(start.y)}, p1 = {int32_t(end.x), int32_t(end.y)};
		// Testing each piece separately lets a long segment show where it crosses the visible
		// region, even when both objects are outside it.
		if (world_point_in_visible_region(&p0, region) || world_point_in_visible_region(&p1, region))
		{
			draw_piece(view, definition, instance, connector->shading_block_index, start, end, false);
			if (!(view->flags & _view_media_does_not_reflect_flag) &&
				(on_reflecting_cell(start) || on_reflecting_cell(end)))
				draw_piece(view, definition, instance, connector->shading_block_index, start, end, true);
		}
		// Also runs for pieces that were not drawn; the next one must begin where this one ended.
		start = end;
	}
}

// A slot may have been reused for another object since the point was set, so the identifier must
// match as well as the index.
const object_data *live_object(const connector_point &point)
{
	if (point.object_index == NONE) return nullptr;
	const object_data *object = get_object_if_used(point.object_index);
	return object && object->identifier == point.object_identifier ? object : nullptr;
}
} // namespace

int32_t count_connector_pieces(int64_t length, int16_t piece_length)
{
	// Definitions with no piece length are refused; one segment is one piece then.
	if (piece_length <= 0) return 1;
	// Rounds down, so pieces are stretched and not shortened: length 250 with piece length 100
	// gives two pieces of 125. The minimum of 1 matters because draw_segment divides by the
	// result.
	return int32_t(std::clamp<int64_t>(length / piece_length, 1, INT32_MAX));
}

void draw_connectors(view_data *view, mesh_region *region)
{
	data_array *connectors = get_connector_data_array();
	if (!connectors->data || connectors->count == NONE) return;
	// Used slots may have gaps between them, so the walk covers the array's full capacity.
	for (int32_t c = 0; c < connectors->maximum_count; ++c)
	{
		const auto *connector = static_cast<const connector_data *>(get_datum_if_used(connectors, c));
		if (!connector || connector->definition_index == NONE) continue;
		const connector_definition *definition = get_connector_definition(connector->definition_index);
		const bitmap_instance_data *instance = connector_instance(definition);
		if (!instance) continue;
		for (int16_t n = 0; n < connector->point_count; ++n)
		{
			const connector_point &point = connector->points[n];
			// The flag on a point governs the segment that leaves it. On the last point it closes
			// the loop back to the first.
			if (!(point.flags & _connector_point_linked_flag)) continue;
			const object_data *from = live_object(point);
			const object_data *to = live_object(connector->points[n + 1 == connector->point_count ? 0 : n + 1]);
			if (from && to) draw_segment(view, region, connector, definition, instance, from, to);
		}
	}
}
