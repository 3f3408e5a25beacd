/*
 * Turns the particles of local projectile groups into sprites, stretched quads and shadow stamps
 * for the scene renderer. draw_local_projectile_groups steps a group and then draws its particles
 * about the group's centre; draw_mirror_groups steps nothing and draws a shown group's particles
 * about a mirror's location. Both fill a local_projectile_drawing and hand it to
 * draw_local_projectile, with mirrored set for the image in the water. That function culls the
 * particle, picks its bitmap, combines the opacities and submits the result.
 */
#include "world_drawing/local_projectile_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/cseries.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/projectiles/mirror_groups.h"
#include "render/render_submission.h"

namespace
{
// The media's 16-bit opacity word (0 for a map without media).
int64_t get_media_reflection_opacity(void)
{
	if (!mesh_is_loaded()) return 0;
	int16_t media = get_mesh_header()->media_definition_index;
	// The cast to uint16_t keeps the word in 0 to 65535 whatever the field's sign, so 65535 less
	// the result cannot go negative.
	return media == NONE ? 0 : int64_t(uint16_t(get_media_definition(media)->reflection_tint));
}

// The view of the sequence that faces the eye.
int16_t choose_view(const view_data *view, const sequence_data *sequence, const local_projectile_data *projectile,
	const world_point3d &point)
{
	if (sequence->flags & _sequence_has_no_rotation_flag) return projectile->view;
	int32_t views = sequence->number_of_views;
	angle toward_eye = arctangent(view->eye.location.x - point.x, view->eye.location.y - point.y);
	// The 16-bit wrap keeps the difference within one turn, and adding 0x8000 rounds to the
	// nearest view. With 8 views, a = 4095 gives view 0 and a = 4096 gives view 1; from a = 61440
	// the result is 8, which is view 0 again.
	uint32_t a = uint16_t(toward_eye - projectile->facing);
	int32_t v = int32_t((int64_t(a) * views + 0x8000) >> 16);
	if (v == views) v = 0;
	vassert(v >= 0 && v < views, "view #%d not in [#0,#%d]");
	return int16_t(v);
}

void queue_shadow(view_data *view, const mesh_region *region, int16_t collection, int16_t shadow_map_index,
	const world_point3d &point, int32_t height, uint16_t opacity)
{
	if (shadow_map_index < 0 ||
		shadow_map_index >= get_collection_header(collection)->tables[_collection_shadow_maps].count)
		return;
	const shadow_map_data *shadow = get_collection_shadow_map(collection, shadow_map_index);
	if (shadow->bitmap_index == NONE) return;
	bool light = shadow->values[_shadow_map_flags] & _shadow_map_light_flag;
	int32_t shift = 0;
	// The call also sets shift, which the stamp position below needs, so the strength must be
	// worked out first.
	uint32_t strength = get_object_shadow_strength(height, light, &shift);
	// Faded with the particle: whole 1/256 steps of its opacity.
	strength = (strength * uint32_t(opacity >> 8)) >> 8;
	// Strength below 256 counts as none: 512 at opacity 0x7FFF becomes 512 * 127 >> 8 = 254, and
	// no stamp is queued.
	if (!(strength >> 8)) return;
	world_point2d at = {point.x, point.y};
	int16_t x, y;
	if (!get_shadow_stamp_position(&at, shift, region, shadow, &x, &y)) return;
	volatile_map_stamp_submission stamp = {light, x, y, collection, shadow->bitmap_index, uint16_t(strength)};
	submit_volatile_map_stamp(view, &stamp);
}
} // namespace

// Modes not listed in the switch stay opaque. At age 15 of 60 the fraction is 15 * 65536 / 60 =
// 16384, so fading in gives 16384 and fading out 65535 - 16384 = 49151.
uint16_t get_local_projectile_opacity(
	const local_projectile_data *projectile, const local_projectile_group_definition *definition)
{
	auto animation_fraction = [&](int64_t *p, int64_t *q)
	{
		// p is the ticks already played, q the length of one run. At frame 2, tick 1, with 3 ticks
		// a frame and 5 frames, p = 7 and q = 15.
		const sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
		*p = int64_t(projectile->frame) * projectile->ticks_per_frame + projectile->tick_in_frame;
		*q = int64_t(sequence->frames_per_view) * projectile->ticks_per_frame;
		vassert(*q != 0, "total_animation_time!= 0");
	};
	int64_t age = projectile->age, lifetime = projectile->expiration_time;
	int64_t p, q;
	switch (definition->fade_mode)
	{
	case _local_projectile_fade_in_over_lifetime:
		// Checking for the end first also keeps a zero lifetime out of the division once age is 0
		// or more.
		return age >= lifetime ? 65535 : uint16_t(std::min<int64_t>(age * 65536 / lifetime, 65535));
	case _local_projectile_fade_in_over_animation:
		animation_fraction(&p, &q);
		return p >= q ? 65535 : uint16_t(std::min<int64_t>(p * 65536 / q, 65535));
	case _local_projectile_fade_out_over_lifetime:
		return age >= lifetime ? 0 : uint16_t(std::clamp<int64_t>(65535 - age * 65536 / lifetime, 0, 65535));
	case _local_projectile_fade_out_over_animation:
		animation_fraction(&p, &q);
		return p >= q ? 0 : uint16_t(std::clamp<int64_t>(65535 - p * 65536 / q, 0, 65535));
	default: return 65535;
	}
}

void draw_local_projectile(const local_projectile_drawing *drawing)
{
	view_data *view = drawing->view;
	const local_projectile_data *projectile = drawing->projectile;
	const local_projectile_group_definition *definition = drawing->definition;
	uint32_t definition_flags = definition->flags;
	bool mirrored = drawing->mirrored;
	bool on_surface = definition_flags & _local_projectile_group_on_media_surface_flag;

	world_point3d point = {int32_t(int64_t(drawing->center->x) + projectile->offset.x),
		int32_t(int64_t(drawing->center->y) + projectile->offset.y),
		int32_t(std::clamp<int64_t>(int64_t(drawing->center->z) + projectile->offset.z, INT32_MIN, INT32_MAX))};
	world_point2d flat = {point.x, point.y};
	// The region test comes before the cell lookup, so only a point in the visible region becomes
	// a cell index. A cell is 512 units wide: x = 1500 lies in column 2.
	if (!world_point_in_visible_region(&flat, drawing->region)) return;
	const mesh_cell *cell = get_mesh_cell(point.x >> 9, point.y >> 9);

	// Surface particles and those allowed below ground keep height 0, so a shadow is reckoned as
	// if they touched the ground.
	int32_t height = 0;
	if (on_surface)
		point.z = cell->media_height;
	else if (!(definition_flags & _local_projectile_group_drawn_below_ground_flag))
	{
		height = point.z - get_mesh_point_height(&flat, _mesh_height_surface);
		if (height < 0) return;
	}

	// Distance is measured on the map only, without height, and compared as squares. The limit of
	// 30720 units is 60 cells.
	int64_t dx = int64_t(point.x) - view->eye.location.x;
	int64_t dy = int64_t(point.y) - view->eye.location.y;
	if (dx * dx + dy * dy >= int64_t(MAXIMUM_LOCAL_PROJECTILE_DRAW_DISTANCE) * MAXIMUM_LOCAL_PROJECTILE_DRAW_DISTANCE)
		return;

	int16_t collection = definition->collection_index;
	sequence_data *sequence = get_collection_sequence(collection, definition->sequence);
	int16_t view_index = choose_view(view, sequence, projectile, point);

	int64_t dz = int64_t(point.z) - view->eye.location.z;
	// A reflection mirrors the height about the media: with media at 100, a particle at 160 has
	// its image at 40. Above the media, the mirrored height serves all three axes; otherwise only
	// the vertical one takes it. A surface particle lies at the media height, so mirroring leaves
	// it in place.
	int64_t vertical_dz = dz;
	if (mirrored)
	{
		vertical_dz = 2 * int64_t(cell->media_height) - point.z - view->eye.location.z;
		if (cell->media_height < point.z) dz = vertical_dz;
	}
	int64_t depth = rotate_component(view, 2, dx, dy, dz);
	// Depth is negative in front of the eye. A particle that passes is at -35 or deeper, so the
	// reciprocal taken later never divides by zero.
	if (!(depth < MINIMUM_LOCAL_PROJECTILE_DEPTH)) return;
	int64_t vx = rotate_component(view, 0, dx, dy, dz);
	int64_t vy = rotate_component(view, 1, dx, dy, vertical_dz);

	int32_t frame_number = std::clamp<int32_t>(projectile->frame, 0, sequence->frames_per_view - 1);
	sequence_frame_data *frame = get_sequence_frame(sequence, collection, definition->sequence, frame_number);
	int16_t instance_index = get_sequence_frame_instance_indexes(frame)[view_index];
	if (instance_index < 0 ||
		instance_index >= get_collection_header(collection)->tables[_collection_bitmap_instances].count)
		return;
	const bitmap_instance_data *instance = get_collection_bitmap_instance(collection, instance_index);
	if (instance->bitmap_index == NONE) return;

	// The group's or mirror's opacity scales the particle's own. Two full values give 65535 *
	// 65535 / 65536 = 65534, still within 16 bits.
	int64_t opacity = int64_t(drawing->opacity) * get_local_projectile_opacity(projectile, definition) / 65536;
	// Reflections are weakened by the map's media.
	if (mirrored) opacity = opacity * (65535 - get_media_reflection_opacity()) / 65536;
	const collection_reference_definition *colors =
		get_collection_reference_definition(definition->collection_reference_index);
	int32_t permutation =
		std::clamp<int32_t>(projectile->permutation, 0, MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS - 1);
	int16_t color_table = colors->shading_table_indexes[permutation];
	if ((definition_flags & _local_projectile_group_color_table_override_flag) &&
		drawing->group->color_table_override != NONE)
		color_table = drawing->group->color_table_override;

	int32_t top = instance->world_top, left = instance->world_left, right = instance->world_right;
	int32_t bottom = instance->world_bottom;
	uint32_t surface_flags = 0;
	uint8_t transfer = 0;
	if (mirrored)
	{
		surface_flags |= _surface_reflected_flag;
		if (!on_surface)
		{
			// The image is upside down, so its bounds are too. Top 96 and bottom -16 become top 16
			// and bottom -96, which keeps top above bottom for the screen test further down.
			std::swap(top, bottom);
			top = -top;
			bottom = -bottom;
			surface_flags ^= _surface_flipped_flag;
			transfer = 3;
		}
	}
	if (instance->flags & _bitmap_instance_mirrored_flag) surface_flags ^= _surface_mirrored_flag;
	// Exclusive or lets two flips cancel: an instance that is already flipped comes out unflipped
	// in its reflection.
	if (instance->flags & 0x2) surface_flags ^= _surface_flipped_flag;
	if (instance->flags & 0x4) surface_flags |= _surface_light_transparency_flag | _surface_translucent_flag;

	int32_t width_scale = drawing->width_scale == NONE ? projectile->scale : drawing->width_scale;
	int32_t height_scale = drawing->height_scale == NONE ? projectile->scale : drawing->height_scale;
	uint16_t transparency = uint16_t(65535 - std::clamp<int64_t>(opacity, 0, 65535));

	// The quad is built from the instance itself, so the sides and surface_flags prepared above
	// serve only the sprite branch; reflection reaches the quad through its own flag.
	if (instance->flags & _bitmap_instance_texture_flag)
	{
		// Directed bitmaps follow the particle's motion; definitions whose
		// physics gives none are refused at load.
		vassert(definition->physics_index != NONE,
			"Can't have directed bitmaps without some local projectile physics model");
		int16_t model = get_local_physics_definition(definition->physics_index)->model;
		// The cylindrical model keeps this fixed direction; the linear one replaces it with the
		// high words of its velocity.
		int16_t direction[3] = {1, 0, 0};
		if (model == _local_physics_linear)
		{
			for (int i = 0; i < 3; ++i) direction[i] = to_int16(projectile->physics.linear.velocity[i] >> 16);
		}
		else
		{
			vassert(model == _local_physics_cylindrical,
				"Tried rendering directed bitmaps with unknown local physics model type");
		}
		const int16_t centre[3] = {to_int16(vx), to_int16(vy), to_int16(depth)};
		bitmap_instance_quad_parameters parameters = {mirrored ? _quad_mirrored_flag : 0, collection, color_table,
			transparency, int16_t(width_scale), int16_t(height_scale), 0};
		add_bitmap_instance_surface(instance, centre, direction, view, nullptr, &parameters);
	}
	else
	{
		float k = 1.0f / float(depth);
		// Scales count in 256ths, so a width scale of 128 turns a left bound of -40 into -20
		// before projection.
		int32_t screen_left = project_x(view, vx + ((int64_t(width_scale) * left) >> 8), k);
		int32_t screen_right = project_x(view, vx + ((int64_t(width_scale) * right) >> 8), k);
		int32_t screen_top = project_y(view, vy + ((int64_t(height_scale) * top) >> 8), k);
		int32_t screen_bottom = project_y(view, vy + ((int64_t(height_scale) * bottom) >> 8), k);
		if (screen_left < screen_right && screen_right > 0 && screen_left < view->screen_width &&
			screen_top < screen_bottom && screen_bottom > 0 && screen_top < view->screen_height)
		{
			// Particles are never picked: no object identity.
			sprite_rectangle_submission sprite = {surface_flags | 0xFFFF0000u, int32_t(depth), collection,
				instance->bitmap_index, color_table, transfer, transparency, screen_left, screen_top, screen_right,
				screen_bottom, RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
			submit_sprite_rectangle(view, &sprite);
		}
	}

	// Queued even when the sprite missed the screen, since the shadow falls at a different place.
	// A reflection casts none.
	if (!mirrored) queue_shadow(view, drawing->region, collection, frame->values[0], point, height, uint16_t(opacity));
}

// Stepping happens here, inside the drawing, so a second call in the same frame would advance the
// groups again.
void draw_local_projectile_groups(view_data *view, mesh_region *region)
{
	if (!local_projectile_arrays_ready()) return;
	int32_t ticks = std::clamp<int32_t>(view->ticks_elapsed, 0, MAXIMUM_LOCAL_PROJECTILE_TICKS_PER_FRAME);
	bool view_reflects = !(view->flags & _view_media_does_not_reflect_flag);
	const data_array *groups = get_local_projectile_group_data_array();
	for (int16_t group_index = 0; group_index < groups->count; ++group_index)
	{
		local_projectile_group_frame frame;
		if (!step_local_projectile_group_for_frame(group_index, ticks, &frame)) continue;
		const local_projectile_group_data *group = get_local_projectile_group(group_index);
		const local_projectile_group_definition *definition =
			get_local_projectile_group_definition(group->definition_index);
		// Tested after the step, so an invisible group still advances while it is not drawn.
		if (group->flags & _local_projectile_group_invisible_flag) continue;

		bool surface_only = definition->flags & _local_projectile_group_on_media_surface_flag;
		bool reflected = view_reflects && (definition->flags & _local_projectile_group_reflected_flag);
		for (int16_t index = group->first_projectile; index != NONE;)
		{
			local_projectile_data *projectile = get_local_projectile(index);
			index = projectile->next;
			world_point3d point = get_local_projectile_point(group, projectile);
			world_point2d cell_point = {point.x, point.y};
			if (!world_point_in_visible_region(&cell_point, region)) continue;
			local_projectile_drawing drawing = {view, region, false, group, projectile, &group->center, definition,
				frame.opacity, frame.width_scale, frame.height_scale};
			// A surface particle has only its mirrored form, and here it is drawn whether or not
			// the view or the cell reflects.
			if (surface_only)
			{
				drawing.mirrored = true;
				draw_local_projectile(&drawing);
				continue;
			}
			draw_local_projectile(&drawing);
			// The second image needs a view that reflects, a definition that asks for it and a
			// reflective cell under the particle.
			if (reflected && (get_mesh_cell(point.x >> 9, point.y >> 9)->flags & _mesh_cell_reflective_flag))
			{
				drawing.mirrored = true;
				draw_local_projectile(&drawing);
			}
		}
	}
}

// Nothing advances here: the particles are drawn in the state the last step left them, so a copy
// at a mirror shows the same frame as its source.
void draw_mirror_groups(view_data *view, mesh_region *region)
{
	data_array *mirrors = get_mirror_group_data_array();
	if (!mirrors->data || mirrors->count == NONE) return;
	bool view_reflects = !(view->flags & _view_media_does_not_reflect_flag);
	for (int16_t i = 0; i < mirrors->count; ++i)
	{
		const auto *mirror = static_cast<const mirror_group_data *>(get_datum_if_used(mirrors, i));
		if (!mirror) continue;
		const local_projectile_group_data *group = get_mirror_group_shown_group(mirror);
		if (!group) continue;
		const local_projectile_group_definition *definition =
			get_local_projectile_group_definition(group->definition_index);
		if (!definition) continue;
		bool surface_only = definition->flags & _local_projectile_group_on_media_surface_flag;
		// Surface groups count as reflecting here because their direct image is skipped below; in
		// a cell that does not reflect they show nothing.
		bool reflects = view_reflects &&
			(definition->flags &
				(_local_projectile_group_reflected_flag | _local_projectile_group_on_media_surface_flag));
		for (int16_t index = group->first_projectile; index != NONE;)
		{
			const local_projectile_data *projectile = get_local_projectile(index);
			index = projectile->next;
			world_point2d point = {int32_t(int64_t(mirror->location.x) + projectile->offset.x),
				int32_t(int64_t(mirror->location.y) + projectile->offset.y)};
			if (!world_point_in_visible_region(&point, region)) continue;
			local_projectile_drawing drawing = {view, region, false, group, projectile, &mirror->location, definition,
				mirror->opacity, int16_t(NONE), int16_t(NONE)};
			if (!surface_only) draw_local_projectile(&drawing);
			if (reflects && (get_mesh_cell(point.x >> 9, point.y >> 9)->flags & _mesh_cell_reflective_flag))
			{
				drawing.mirrored = true;
				draw_local_projectile(&drawing);
			}
		}
	}
}
