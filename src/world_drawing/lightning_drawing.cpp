/*
 * Draws lightning as chains of stretched texture segments between an origin and a destination.
 * draw_lightning works out which stretch of the path is lit from the system's age, scatters points
 * along it and joins them, sometimes growing a branch from a point. Main segments and branches
 * both go through draw_segment_and_reflection, which adds a mirrored copy over reflecting cells,
 * and end in draw_lightning_segment, which tests the view and submits the surface. Scatter,
 * transparency and branches come from local random draws on each call, so the shape changes from
 * draw to draw.
 */
#include "world_drawing/lightning_drawing.h"

#include <algorithm>
#include <cstdlib>

#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/lightning.h"
#include "render/render_submission.h"

namespace
{
enum
{
	// A segment is drawn only when its nearer end lies this far in front of the eye.
	MINIMUM_SEGMENT_DEPTH = -34,
	MAIN_SEGMENT_WIDTH_SCALE = 128,
	BRANCH_SEGMENT_WIDTH_SCALE = 256,
	SEGMENT_LENGTH_SCALE = 256,
	// One segment point in this many grows a branch.
	BRANCH_ODDS = 4
};

// n × r / 65536 from one local draw; 0 when n < 1.
int32_t local_random_range(int32_t n)
{
	if (n < 1) return 0;
	uint32_t r = local_random();
	return int32_t(int64_t(n) * int64_t(r) / 65536);
}

bool cell_reflects(const world_point3d &point)
{
	// Points off the map count as not reflecting, which keeps the cell lookup inside the mesh.
	// Cells are 512 units wide, so x = 1300 lies in column 2.
	if (point.x < 0 || point.y < 0) return false;
	int32_t x = point.x >> 9, y = point.y >> 9;
	if (x >= get_mesh_width() || y >= get_mesh_height()) return false;
	return (get_mesh_cell(x, y)->flags & _mesh_cell_reflective_flag) != 0;
}

bool point_visible(const world_point3d &point, const mesh_region *region)
{
	world_point2d flat = {point.x, point.y};
	return world_point_in_visible_region(&flat, region);
}

// Mirrored under the media surface of the point's cell.
world_point3d reflected(const world_point3d &point)
{
	// Clamped because a segment is reflected when either end lies over a reflecting cell, and the
	// other end may be off the map.
	int32_t x = std::clamp(point.x >> 9, 0, get_mesh_width() - 1),
			y = std::clamp(point.y >> 9, 0, get_mesh_height() - 1);
	// With the surface at 100, a point at height 900 goes to 2 * 100 - 900 = -700.
	int64_t surface = get_mesh_cell(x, y)->media_height;
	return {point.x, point.y, int32_t(std::clamp<int64_t>(2 * surface - point.z, INT32_MIN, INT32_MAX))};
}

// A point relative to the eye along the view's axes. z is negative in front of the eye, and
// on_screen stays false for a point at or behind it.
struct view_point
{
	int64_t x, y, z;
	bool on_screen;
};

view_point to_view(const view_data *view, const world_point3d &point)
{
	const world_point3d &eye = view->eye.location;
	const int64_t d[3] = {int64_t(point.x) - eye.x, int64_t(point.y) - eye.y, int64_t(point.z) - eye.z};
	view_point v = {};
	v.x = rotate_component(view, 0, d[0], d[1], d[2]);
	v.y = rotate_component(view, 1, d[0], d[1], d[2]);
	v.z = rotate_component(view, 2, d[0], d[1], d[2]);
	// Only points in front are projected: z = 0 would divide by zero, and a point behind could
	// land on the screen turned about.
	if (v.z < 0)
	{
		float k = 1.0f / float(v.z);
		float sx = float(view->centre_x) - float(v.x) * float(view->projection_scale_x) * k;
		float sy = float(view->centre_y) + float(v.y) * float(view->projection_scale_y) * k;
		v.on_screen = sx >= 0 && sx <= float(view->screen_width) && sy >= 0 && sy <= float(view->screen_height);
	}
	return v;
}

void draw_lightning_segment(view_data *view, world_point3d from, world_point3d to, int16_t color_table,
	uint16_t transparency, bool branch, bool mirrored, const lightning_definition *definition)
{
	// Both ends are reflected before the view tests, so a mirrored segment can be visible when the
	// real one is not, and the other way round.
	if (mirrored) from = reflected(from), to = reflected(to);
	view_point a = to_view(view, from), b = to_view(view, to);
	// Depths are negative, so the larger one is nearer: -50 is nearer than -900. Testing that end
	// puts the whole segment beyond the minimum depth.
	const view_point &near = a.z > b.z ? a : b;
	if (near.z >= MINIMUM_SEGMENT_DEPTH || !(a.on_screen || b.on_screen)) return;
	// Sequence 0 holds the branch texture and sequence 1 the main bolt's. Only the first instance
	// of frame 0 is used, so the texture itself is not animated.
	int16_t sequence_index = definition->sequences[branch ? 0 : 1];
	sequence_data *sequence = get_collection_sequence(definition->collection_index, sequence_index);
	if (!sequence || sequence->number_of_views < 1 || sequence->frames_per_view < 1) return;
	sequence_frame_data *frame = get_sequence_frame(sequence, definition->collection_index, sequence_index, 0);
	const bitmap_instance_data *instance =
		get_collection_bitmap_instance(definition->collection_index, get_sequence_frame_instance_indexes(frame)[0]);
	// A segment is a stretched texture; a sprite sequence draws nothing.
	if (!instance || !(instance->flags & _bitmap_instance_texture_flag)) return;
	bitmap_instance_quad_parameters parameters = {};
	if (mirrored)
	{
		parameters.flags = _quad_mirrored_flag;
		int16_t media = get_mesh_header()->media_definition_index;
		int64_t opacity = media == NONE ? 0 : uint16_t(get_media_definition(media)->reflection_tint);
		// The opaque shares are multiplied, so the reflection is never less transparent than the
		// segment: transparency 0 with opacity 16384 gives 65535 - 49150 = 16385. Without a media
		// definition the opacity is 0.
		transparency = uint16_t(65535 - (int64_t(65535) - transparency) * (65535 - opacity) / 65536);
	}
	parameters.collection = definition->collection_index;
	parameters.color_table = color_table;
	parameters.shade = transparency;
	parameters.horizontal_scale = SEGMENT_LENGTH_SCALE;
	parameters.vertical_scale = branch ? BRANCH_SEGMENT_WIDTH_SCALE : MAIN_SEGMENT_WIDTH_SCALE;
	parameters.extra_length = branch ? definition->branch_overlap : definition->bolt_overlap;
	// The centre is the nearer end in view axes, while the direction is a difference of world
	// points.
	const int16_t centre[3] = {to_int16(near.x), to_int16(near.y), to_int16(near.z)};
	const int16_t direction[3] = {
		to_int16(int64_t(from.x) - to.x), to_int16(int64_t(from.y) - to.y), to_int16(int64_t(from.z) - to.z)};
	add_bitmap_instance_surface(instance, centre, direction, view, nullptr, &parameters);
}

// The segment, and its reflection where either end lies over a reflecting cell.
void draw_segment_and_reflection(view_data *view, const world_point3d &from, const world_point3d &to,
	const lightning_data *lightning, uint16_t transparency, bool branch, const lightning_definition *definition)
{
	draw_lightning_segment(view, from, to, lightning->color_table_index, transparency, branch, false, definition);
	if (cell_reflects(from) || cell_reflects(to))
		draw_lightning_segment(view, from, to, lightning->color_table_index, transparency, branch, true, definition);
}

void draw_branch(view_data *view, const world_point3d &from, const world_point3d &previous,
	const lightning_data *lightning, uint16_t transparency, const lightning_definition *definition)
{
	// Branch segments are half as long as the main segment they grow from, and the first one
	// starts out along that segment's heading.
	int64_t length = lightning_distance(&from, &previous) / 2;
	angle heading = arctangent(from.x - previous.x, from.y - previous.y);
	world_point3d current = from;
	// The bound is drawn again at every test. The minimum number of segments always passes; beyond
	// it each further segment needs a new draw that exceeds the count so far, so long branches are
	// rare.
	for (int32_t count = 0;
		 count < definition->minimum_branch_segments + local_random_range(definition->random_branch_segments); ++count)
	{
		// Centred on zero: a spread of 1000 turns the heading by -1000 to 999.
		int32_t swing = local_random_range(2 * definition->branch_angle_spread) - definition->branch_angle_spread;
		auto theta = angle(heading + swing);
		// Cosine and sine are scaled by 16384, hence the shift: length 100 with cosine 8192 moves
		// 50. The height is kept, so a branch stays level with the point it grew from.
		world_point3d next = {int32_t(current.x + ((length * cosine(theta)) >> 14)),
			int32_t(current.y + ((length * sine(theta)) >> 14)), current.z};
		draw_segment_and_reflection(view, current, next, lightning, transparency, true, definition);
		// Taken from the step just made, so the swings add up along the branch.
		heading = arctangent(next.x - current.x, next.y - current.y);
		current = next;
	}
}
} // namespace

void draw_lightning(view_data *view, mesh_region *region)
{
	if (!lightning_map_is_ready() || !mesh_is_loaded()) return;
	data_array *systems = get_lightning_data_array();
	for (int16_t i = 0; i < systems->count; ++i)
	{
		const auto *lightning = static_cast<const lightning_data *>(get_datum_if_used(systems, i));
		// A system with no segments would divide by zero in the step and path computations below.
		if (!lightning || lightning->segments == 0) continue;
		const lightning_definition *definition = get_lightning_definition(lightning->definition_index);
		// The lit stretch lies strictly between tail and front, both distances from the origin. At
		// age 10, velocity 200 and length 500 the front is at 2000 and the tail at 1500; without a
		// finite length the tail stays at the origin.
		int64_t front = int64_t(lightning->age) * definition->velocity;
		int64_t length = lightning_distance(&lightning->origin, &lightning->destination);
		int64_t tail = (definition->flags & _lightning_has_finite_length_flag) ? front - definition->length : 0;
		const world_point3d &o = lightning->origin, &d = lightning->destination;
		int64_t m =
			std::max({std::llabs(int64_t(d.x) - o.x), std::llabs(int64_t(d.y) - o.y), std::llabs(int64_t(d.z) - o.z)});
		// One segment's share of the longest axis, times 256. The jitter is two thirds of that
		// share: m = 3000 with 10 segments gives a step of 76800 and a jitter of 200, so each axis
		// moves by -100 to 99.
		int64_t step = m * 256 / lightning->segments;
		auto jitter = int32_t(std::min<int64_t>(step * 2 / 768, INT32_MAX));
		for (int16_t bolt = 0; bolt < definition->bolt_count; ++bolt)
		{
			world_point3d previous = o;
			// One value for the whole bolt, shared with its branches and reflections, so they fade
			// alike.
			auto transparency = uint16_t(local_random());
			for (int32_t k = 1; k < lightning->segments; ++k)
			{
				// The position along the path is given in 256ths: point 3 of 10 is at 768 / 10 =
				// 76.
				world_point3d p = lightning_path_point(lightning, k * 256 / lightning->segments);
				p.x += -jitter / 2 + local_random_range(jitter);
				p.y += -jitter / 2 + local_random_range(jitter);
				p.z += -jitter / 2 + local_random_range(jitter);
				int64_t reached = lightning_distance(&o, &p);
				// A segment is judged by its far end alone, both for the lit stretch and for the
				// region.
				if (tail < reached && reached < front && point_visible(p, region))
				{
					draw_segment_and_reflection(view, previous, p, lightning, transparency, false, definition);
					// True for draws below 16384.
					if (int64_t(local_random()) * BRANCH_ODDS / 65536 == 0)
						draw_branch(view, p, previous, lightning, transparency, definition);
				}
				// Advanced even when nothing was drawn, so the next visible segment starts at its
				// true neighbour.
				previous = p;
			}
			// The last segment runs to the destination itself without jitter. It appears only
			// after the front has passed the full length, and goes once the tail reaches it.
			if (tail < length && length < front && point_visible(d, region))
				draw_segment_and_reflection(view, previous, d, lightning, transparency, false, definition);
		}
	}
}
