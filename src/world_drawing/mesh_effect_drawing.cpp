/*
 * Draws the rings of the mesh effects without changing the effects themselves. draw_mesh_effects
 * walks the effects in use, works out radius and transparency from the age and passes them to
 * draw_mesh_effect. That function places points on an inner and an outer circle, has ring_vertex
 * turn each into view and screen coordinates, and joins neighbouring points into textured quads. A
 * quad is accepted or refused as a whole by its four corners.
 */
#include "world_drawing/mesh_effect_drawing.h"

#include <algorithm>

#include "cseries/assertions.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "render/render_submission.h"

namespace
{
enum
{
	// A ring's quad is drawn only when all its corners lie this far in front of the eye.
	MINIMUM_RING_DEPTH = -34,
	RING_SURFACE_FLAGS = 8
};

// A ring point in view space and on the screen; false when it is not in
// front of the eye.
bool ring_vertex(const view_data *view, int64_t x, int64_t y, int64_t z, render_vertex *vertex, bool *on_screen)
{
	const world_point3d &eye = view->eye.location;
	const int64_t d[3] = {x - eye.x, y - eye.y, z - eye.z};
	int64_t v[3];
	for (int k = 0; k < 3; ++k) v[k] = rotate_component(view, k, d[0], d[1], d[2]);
	*vertex = {};
	vertex->view_x = int16_t(std::clamp<int64_t>(v[0], INT16_MIN, INT16_MAX));
	vertex->view_y = int16_t(std::clamp<int64_t>(v[1], INT16_MIN, INT16_MAX));
	vertex->view_z = int16_t(std::clamp<int64_t>(v[2], INT16_MIN, INT16_MAX));
	// A point that does not fit 16 bits is refused, because its clamped copy would lie elsewhere
	// and bend the quad.
	if (v[2] >= MINIMUM_RING_DEPTH || v[2] < INT16_MIN || v[0] < INT16_MIN || v[0] > INT16_MAX || v[1] < INT16_MIN ||
		v[1] > INT16_MAX)
		return false;
	float k = 1.0f / float(v[2]);
	int32_t sx = project_x(view, v[0], k);
	int32_t sy = project_y(view, v[1], k);
	vertex->screen_x = int16_t(std::clamp<int32_t>(sx, INT16_MIN, INT16_MAX));
	vertex->screen_y = int16_t(std::clamp<int32_t>(sy, INT16_MIN, INT16_MAX));
	*on_screen = sx >= 0 && sx <= view->screen_width && sy >= 0 && sy <= view->screen_height;
	return true;
}

// The ring of one effect at radius r: n quads between the inner and the outer
// circle, each drawn when it lies wholly in front of the eye and partly on
// the screen.
void draw_mesh_effect(view_data *view, const world_point2d &centre, int64_t r, int64_t height, uint16_t transparency,
	const mesh_effect_data *effect, const mesh_effect_definition *definition)
{
	int32_t n = definition->number_of_radial_points;
	// One slot beyond the n points is needed for the copy of point 0 that closes the ring.
	vassert(n + 1 < MAXIMUM_RADIAL_POINTS, "definition->number_of_radial_points + 1 < MAXIMUM_RADIAL_POINTS");
	sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
	if (!sequence || sequence->number_of_views < 1 || sequence->frames_per_view < 1) return;
	int32_t frame_number = std::clamp<int32_t>(effect->frame, 0, sequence->frames_per_view - 1);
	sequence_frame_data *frame =
		get_sequence_frame(sequence, definition->collection_index, definition->sequence, frame_number);
	const bitmap_instance_data *instance =
		get_collection_bitmap_instance(definition->collection_index, get_sequence_frame_instance_indexes(frame)[0]);
	// Only a texture can be stretched over the ring; a sprite sequence draws nothing.
	if (!instance || !(instance->flags & _bitmap_instance_texture_flag)) return;

	// The last coordinates inside the map: 64 cells give 64 * 512 - 1 = 32767. Points beyond the
	// map are pulled back to its edge, so the ring flattens there.
	int64_t right = int64_t(get_mesh_width()) * 512 - 1, bottom = int64_t(get_mesh_height()) * 512 - 1;
	render_vertex inner[MAXIMUM_RADIAL_POINTS], outer[MAXIMUM_RADIAL_POINTS];
	bool in_front[MAXIMUM_RADIAL_POINTS][2], on_screen[MAXIMUM_RADIAL_POINTS][2];
	for (int32_t i = 0; i < n; ++i)
	{
		// Computed afresh from i, so rounding does not build up round the ring. With 12 points, i
		// = 3 is a quarter turn.
		auto theta = angle(uint32_t(i) * uint32_t(NUMBER_OF_ANGLES) / uint32_t(n));
		const int64_t radii[2] = {r, r + definition->ring_width};
		render_vertex *vertices[2] = {&inner[i], &outer[i]};
		for (int side = 0; side < 2; ++side)
		{
			int64_t x = std::clamp<int64_t>(centre.x + ((radii[side] * cosine(theta)) >> 14), 0, right);
			int64_t y = std::clamp<int64_t>(centre.y + ((radii[side] * sine(theta)) >> 14), 0, bottom);
			// Preset because ring_vertex leaves it alone for a point it refuses.
			on_screen[i][side] = false;
			in_front[i][side] = ring_vertex(view, x, y, height, vertices[side], &on_screen[i][side]);
		}
	}
	// Point n repeats point 0, so the last quad joins up without a wrapped index.
	inner[n] = inner[0], outer[n] = outer[0];
	in_front[n][0] = in_front[0][0], in_front[n][1] = in_front[0][1];
	on_screen[n][0] = on_screen[0][0], on_screen[n][1] = on_screen[0][1];
	for (int32_t i = 0; i < n; ++i)
	{
		if (!(in_front[i][0] && in_front[i][1] && in_front[i + 1][0] && in_front[i + 1][1])) continue;
		if (!(on_screen[i][0] || on_screen[i][1] || on_screen[i + 1][0] || on_screen[i + 1][1])) continue;
		// The corners go round the quad's edge, inner to outer and back; swapping two neighbours
		// would cross its sides.
		const render_vertex *corners[4] = {&inner[i], &outer[i], &outer[i + 1], &inner[i + 1]};
		textured_quad quad = {};
		quad.surface_flags = RING_SURFACE_FLAGS;
		quad.mirrored = false;
		quad.collection = definition->collection_index;
		quad.color_table = definition->color_table_index;
		quad.shade = transparency;
		quad.instance = instance;
		for (int c = 0; c < 4; ++c)
		{
			// The surfaces keep their corners past this frame's drawing call.
			auto *vertex = static_cast<render_vertex *>(render_malloc(int32_t(sizeof(render_vertex))));
			*vertex = *corners[c];
			quad.corners[c] = vertex;
		}
		quad.depth = corners[0]->view_z;
		add_textured_quad_surfaces(view, &quad, nullptr);
	}
}
} // namespace

void draw_mesh_effects(view_data *view, mesh_region *region)
{
	data_array *effects = get_mesh_effect_data_array();
	if (effects->count == NONE || !mesh_is_loaded()) return;
	for (int16_t i = 0; i < effects->count; ++i)
	{
		const auto *effect = static_cast<const mesh_effect_data *>(get_datum_if_used(effects, i));
		if (!effect) continue;
		const mesh_effect_definition *definition = get_mesh_effect_definition(effect->definition_index);
		// A maximum radius of zero or less is skipped here, before it is used as a divisor.
		if (!(definition->flags & _mesh_effect_is_visible_flag) || definition->maximum_radius <= 0) continue;
		// The centre is the cell's low corner: cell 10 gives 5120. The region test looks at this
		// point alone, so an effect centred outside the region is not drawn even if its ring
		// reaches in.
		world_point2d centre = {effect->center_x * 512, effect->center_y * 512};
		if (!world_point_in_visible_region(&centre, region)) continue;
		int64_t r = int64_t(definition->start_radius) + int64_t(definition->speed) * effect->age;
		// t is the radius in 256ths of the maximum. With start 100, speed 20, age 15 and maximum
		// 800, r = 400, t = 128 and transparency = 128 * 128 + 32768 = 49152. A ring of radius 0
		// is already half transparent, and at the maximum 65536 is clamped to 65535.
		auto t = int16_t(r * 256 / definition->maximum_radius);
		auto transparency = uint16_t(std::clamp<int64_t>(int64_t(t) * 128 + 32768, 0, 65535));
		draw_mesh_effect(view, centre, r, int64_t(effect->ground_height) + definition->ring_height, transparency,
			effect, definition);
	}
}
