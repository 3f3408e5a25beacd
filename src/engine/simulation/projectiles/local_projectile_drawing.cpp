/*
 * Draws one particle of a local projectile group, either directly or as its reflection in the
 * media. The particle's offset is added to the centre and tested against the region, ground,
 * distance and depth before a view, frame, opacity and color table are chosen. The bitmap then
 * goes out as a quad directed along the motion or as an upright screen rectangle, and an
 * unmirrored particle may also queue a shadow. Results gather in the view's surface buckets and
 * its shadow and light lists, whose records come from render_malloc.
 */
#include "engine/simulation/projectiles/local_projectile_drawing.h"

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
#include "render/render.h"
#include "render/render_maps.h"
#include "render/render_objects.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"

namespace
{
// The media's 16-bit opacity word (0 for a map without media).
int64_t get_media_reflection_opacity(void)
{
	// The mesh header may be read only once a mesh is loaded, so this test has to come first.
	if (!mesh_is_loaded()) return 0;
	int16_t media = get_mesh_header()->media_definition_index;
	// Read as unsigned, so that words above 0x7FFF count as strong opacity and not as negative
	// numbers.
	return media == NONE ? 0 : int64_t(uint16_t(get_media_definition(media)->reflection_tint));
}

// Multiplies by column k of a 3 by 3 matrix stored row by row, with 0x4000 as one. Column 0 gives
// the sideways component, 1 the vertical and 2 the depth.
int64_t rotate_component(const view_data *view, int k, int64_t dx, int64_t dy, int64_t dz)
{
	const int16_t *r = view->rotation.m;
	return (dx * r[k] + dy * r[3 + k] + dz * r[6 + k]) >> 14;
}

// Saturates, so a coordinate far off the screen stays on its own side instead of wrapping to the
// other.
int16_t to_int16(int64_t value)
{
	return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Here k is one over the depth. For a negative depth a positive x lands right of the centre:
// centre 320, x 100, scale 400 and depth -200 give 520.
int32_t project_x(const view_data *view, int64_t x, float k)
{
	return int32_t(std::trunc(float(view->centre_x) - float(x) * float(view->projection_scale_x) * k));
}

int32_t project_y(const view_data *view, int64_t y, float k)
{
	return int32_t(std::trunc(float(view->centre_y) + float(y) * float(view->projection_scale_y) * k));
}

// The view of the sequence that faces the eye.
int16_t choose_view(const view_data *view, const sequence_data *sequence, const local_projectile_data *projectile,
	const world_point3d &point)
{
	if (sequence->flags & _sequence_has_no_rotation_flag) return projectile->view;
	int32_t views = sequence->number_of_views;
	angle toward_eye = arctangent(view->eye.location.x - point.x, view->eye.location.y - point.y);
	// The direction to the eye relative to the particle's own facing, wrapped to 0..65535.
	uint32_t a = uint16_t(toward_eye - projectile->facing);
	// Rounds to the nearest view, so view 0 is centred on the facing. With 8 views, 0x0FFF still
	// gives 0 and 0x1000 gives 1; from 0xF000 the result is 8, which the next line brings back to
	// 0.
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
	// Also sets the shift for this height, which the stamp position below needs.
	uint32_t strength = get_object_shadow_strength(height, light, &shift);
	// Faded with the particle: whole 1/256 steps of its opacity.
	strength = (strength * uint32_t(opacity >> 8)) >> 8;
	// Strength below one whole 1/256 step is dropped: 0x180 at half opacity becomes 0xC0 and
	// leaves no stamp.
	if (!(strength >> 8)) return;
	world_point2d at = {point.x, point.y};
	int16_t x, y;
	// Tested before allocating, so a stamp without a position takes no render memory.
	if (!get_shadow_stamp_position(&at, shift, region, shadow, &x, &y)) return;
	auto *stamp = static_cast<volatile_map_stamp *>(render_malloc(int32_t(sizeof(volatile_map_stamp))));
	stamp->x = x;
	stamp->y = y;
	stamp->collection = uint8_t(collection);
	stamp->shadow_bitmap_index = shadow->bitmap_index;
	stamp->strength = uint16_t(strength);
	// Shadow maps with the light flag go on a list of their own. The reference lets the same code
	// push the stamp onto the front of either.
	void *&list = light ? view->light_list : view->shadow_list;
	stamp->next = static_cast<volatile_map_stamp *>(list);
	list = stamp;
}
} // namespace

// Maps the fade mode to 0..65535, where 65535 is opaque and also the answer for modes without a
// fade. The lifetime modes compare age with expiration, the animation modes the played ticks with
// one full run of the frames. At age 10 of 40, fading in gives 16384 and fading out 49151.
uint16_t get_local_projectile_opacity(
	const local_projectile_data *projectile, const local_projectile_group_definition *definition)
{
	auto animation_fraction = [&](int64_t *p, int64_t *q)
	{
		// With 8 frames of 3 ticks, frame 2 at tick 1 gives p = 7 and q = 24. This runs just for
		// the animation modes; the others need no sequence.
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
		// The comparison also keeps a zero lifetime away from the division.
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
	// Must come before the cell lookup, which takes its indexes straight from the point. The shift
	// by 9 means 512 units per cell, so x = 1300 falls in column 2.
	if (!world_point_in_visible_region(&flat, drawing->region)) return;
	const mesh_cell *cell = get_mesh_cell(point.x >> 9, point.y >> 9);

	// Stays 0 for particles on the media surface or allowed below ground; the shadow code then
	// treats them as touching the ground. Others are skipped once they sink below the surface.
	int32_t height = 0;
	if (on_surface)
		point.z = cell->media_height;
	else if (!(definition_flags & _local_projectile_group_drawn_below_ground_flag))
	{
		height = point.z - get_mesh_point_height(&flat, _mesh_height_surface);
		if (height < 0) return;
	}

	int64_t dx = int64_t(point.x) - view->eye.location.x;
	int64_t dy = int64_t(point.y) - view->eye.location.y;
	// Compares squares in 64 bits to avoid a root. Height plays no part in this limit.
	if (dx * dx + dy * dy >= int64_t(MAXIMUM_LOCAL_PROJECTILE_DRAW_DISTANCE) * MAXIMUM_LOCAL_PROJECTILE_DRAW_DISTANCE)
		return;

	int16_t collection = definition->collection_index;
	sequence_data *sequence = get_collection_sequence(collection, definition->sequence);
	int16_t view_index = choose_view(view, sequence, projectile, point);

	int64_t dz = int64_t(point.z) - view->eye.location.z;
	int64_t vertical_dz = dz;
	if (mirrored)
	{
		// Reflects the height about the media surface: media 100, point 160 and eye 300 give 200 -
		// 160 - 300 = -260. The vertical position uses this in every mirrored case, but depth and
		// sideways position do so only for a point above the media.
		vertical_dz = 2 * int64_t(cell->media_height) - point.z - view->eye.location.z;
		if (cell->media_height < point.z) dz = vertical_dz;
	}
	int64_t depth = rotate_component(view, 2, dx, dy, dz);
	if (!(depth < MINIMUM_LOCAL_PROJECTILE_DEPTH)) return;
	int64_t vx = rotate_component(view, 0, dx, dy, dz);
	int64_t vy = rotate_component(view, 1, dx, dy, vertical_dz);

	int32_t frame_number = std::clamp<int32_t>(projectile->frame, 0, sequence->frames_per_view - 1);
	sequence_frame_data *frame = get_sequence_frame(sequence, collection, definition->sequence, frame_number);
	int16_t instance_index = get_sequence_frame_instance_indexes(frame)[view_index];
	// Leaving here, or for an instance without a bitmap, also skips the shadow.
	if (instance_index < 0 ||
		instance_index >= get_collection_header(collection)->tables[_collection_bitmap_instances].count)
		return;
	const bitmap_instance_data *instance = get_collection_bitmap_instance(collection, instance_index);
	if (instance->bitmap_index == NONE) return;

	// Both factors are fractions of 65536, so two halves of 0x8000 give 0x4000.
	int64_t opacity = int64_t(drawing->opacity) * get_local_projectile_opacity(projectile, definition) / 65536;
	// Reflections are weakened by the map's media.
	if (mirrored) opacity = opacity * (65535 - get_media_reflection_opacity()) / 65536;
	const collection_reference_definition *colors =
		get_collection_reference_definition(definition->collection_reference_index);
	int32_t permutation =
		std::clamp<int32_t>(projectile->permutation, 0, MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS - 1);
	int16_t color_table = colors->shading_table_indexes[permutation];
	// The group's override needs both the definition's flag and a value other than NONE; otherwise
	// the permutation decides the table.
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
			// Turns the extents upside down while keeping top as the upper edge: 40 and -10 become
			// 10 and -40. Particles on the surface itself are not flipped.
			std::swap(top, bottom);
			top = -top;
			bottom = -bottom;
			surface_flags ^= _surface_flipped_flag;
			transfer = 3;
		}
	}
	if (instance->flags & _bitmap_instance_mirrored_flag) surface_flags ^= _surface_mirrored_flag;
	// Toggled, not set, so a flipped bitmap seen in a reflection comes out upright again.
	if (instance->flags & 0x2) surface_flags ^= _surface_flipped_flag;
	if (instance->flags & 0x4) surface_flags |= _surface_light_transparency_flag | _surface_translucent_flag;

	// NONE falls back to the particle's own scale. In the rectangle path 256 is full size: 384
	// turns an edge at -20 into -30.
	int32_t width_scale = drawing->width_scale == NONE ? projectile->scale : drawing->width_scale;
	int32_t height_scale = drawing->height_scale == NONE ? projectile->scale : drawing->height_scale;
	uint16_t transparency = uint16_t(65535 - std::clamp<int64_t>(opacity, 0, 65535));

	if (instance->flags & _bitmap_instance_texture_flag)
	{
		// Directed bitmaps follow the particle's motion; definitions whose
		// physics gives none are refused at load.
		vassert(definition->physics_index != NONE,
			"Can't have directed bitmaps without some local projectile physics model");
		int16_t model = get_local_physics_definition(definition->physics_index)->model;
		// Linear particles point along their velocity in whole units per tick; cylindrical ones
		// keep this fixed axis, and other models are not accepted here.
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
		// The quad gets the instance and the mirrored flag; the surface flags, swapped extents and
		// transfer value above serve just the rectangle path.
		bitmap_instance_quad_parameters parameters = {mirrored ? _quad_mirrored_flag : 0, collection, color_table,
			transparency, int16_t(width_scale), int16_t(height_scale), 0};
		add_bitmap_instance_surface(instance, centre, direction, view, nullptr, &parameters);
	}
	else
	{
		float k = 1.0f / float(depth);
		int32_t screen_left = project_x(view, vx + ((int64_t(width_scale) * left) >> 8), k);
		int32_t screen_right = project_x(view, vx + ((int64_t(width_scale) * right) >> 8), k);
		int32_t screen_top = project_y(view, vy + ((int64_t(height_scale) * top) >> 8), k);
		int32_t screen_bottom = project_y(view, vy + ((int64_t(height_scale) * bottom) >> 8), k);
		// Skips empty rectangles and those wholly off the screen before allocating. The shadow
		// below is still queued, as it can be visible without the particle.
		if (screen_left < screen_right && screen_right > 0 && screen_left < view->screen_width &&
			screen_top < screen_bottom && screen_bottom > 0 && screen_top < view->screen_height)
		{
			auto *surface =
				static_cast<sprite_rectangle_surface *>(render_malloc(int32_t(sizeof(sprite_rectangle_surface))));
			std::memset(surface, 0, sizeof(*surface));
			// Particles are never picked: no object identity.
			surface->head.flags = surface_flags | 0xFFFF0000u;
			surface->head.shape = _surface_shape_rectangle;
			surface->head.routine = _rasterize_sprite_rectangle;
			surface->head.depth = int32_t(depth);
			surface->collection = uint8_t(collection);
			surface->bitmap_index = instance->bitmap_index;
			surface->color_table = uint8_t(color_table);
			// Holds the transfer value chosen for reflections, not the particle's permutation,
			// which has already gone into the color table.
			surface->permutation = transfer;
			surface->shade = transparency;
			surface->bounds = {to_int16(screen_left), to_int16(screen_top), to_int16(screen_right),
				to_int16(screen_bottom), int16_t(RECTANGLE_NO_CLIP_TOP), int16_t(RECTANGLE_NO_CLIP_BOTTOM)};
			add_surface_to_buckets(view->surface_buckets, &surface->head);
		}
	}

	// A reflection adds no shadow of its own.
	if (!mirrored) queue_shadow(view, drawing->region, collection, frame->values[0], point, height, uint16_t(opacity));
}
