#include "engine/simulation/world_effects/fog_of_war.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/data/world.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/units/monster_visibility.h"
#include "render/render.h"
#include "render/render_region.h"
#include "render/render_scene.h"
#include "render/render_surfaces.h"

namespace
{
struct fog_of_war_globals_data
{
	tag fog_tag = tag(NONE);
	int16_t definition_index = int16_t(NONE);
	fog_of_war_visibility_procedure visibility = nullptr;
};
fog_of_war_globals_data fog_of_war_globals;

int16_t to_int16(int64_t value)
{
	return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

int64_t rotate_component(const view_data *view, int k, int64_t dx, int64_t dy, int64_t dz)
{
	const int16_t *r = view->rotation.m;
	return (dx * r[k] + dy * r[3 + k] + dz * r[6 + k]) >> 14;
}

int32_t project_x(const view_data *view, int64_t x, float k)
{
	return int32_t(std::trunc(float(view->centre_x) - float(x) * float(view->projection_scale_x) * k));
}

int32_t project_y(const view_data *view, int64_t y, float k)
{
	return int32_t(std::trunc(float(view->centre_y) + float(y) * float(view->projection_scale_y) * k));
}

// A local draw below `range` (0 for an empty range): only drawn, never shared.
int32_t local_random_below(int32_t range)
{
	if (range < 1) return 0;
	return int32_t((int64_t(local_random() & 0xFFFF) * range) >> 16);
}

// The local side's sight: seen now where the front bitmap shows the cell,
// seen before where the explored bitmap does.
int16_t visibility_from_sight(int32_t x, int32_t y)
{
	const uint32_t *front = get_front_visibility_bitmap();
	const uint32_t *permanent = get_permanent_visibility_bitmap();
	if (!front || !permanent) return _fog_cell_seen_now_bit | _fog_cell_seen_before_bit;
	int16_t value = 0;
	if (get_visibility_cell_value(front, x, y) != _cell_unseen) value |= _fog_cell_seen_now_bit;
	if (get_visibility_cell_value(permanent, x, y) != _cell_unseen) value |= _fog_cell_seen_before_bit;
	return value;
}
}

void set_fog_of_war_tag(tag fog_tag)
{
	fog_of_war_globals.fog_tag = fog_tag;
}

tag get_fog_of_war_tag(void)
{
	return fog_of_war_globals.fog_tag;
}

void initialize_fog_of_war_for_new_map(void)
{
	set_fog_of_war_drawing_procedure(draw_fog_of_war);
	fog_of_war_globals.definition_index = int16_t(NONE);
	if (fog_of_war_globals.fog_tag == tag(NONE)) return;
	int32_t index = load_local_projectile_group_definition(fog_of_war_globals.fog_tag);
	fog_of_war_globals.definition_index = int16_t(index);
}

int16_t get_fog_of_war_definition_index(void)
{
	return fog_of_war_globals.definition_index;
}

bool fog_of_war_query(void)
{
	return fog_of_war_globals.definition_index != NONE;
}

int16_t get_fog_of_war_cell_visibility(int32_t cell_x, int32_t cell_y)
{
	if (fog_of_war_globals.visibility) return fog_of_war_globals.visibility(cell_x, cell_y);
	return visibility_from_sight(cell_x, cell_y);
}

void set_fog_of_war_visibility_procedure(fog_of_war_visibility_procedure procedure)
{
	fog_of_war_globals.visibility = procedure;
}

void draw_fog_of_war(view_data *view, mesh_region *region)
{
	if (fog_of_war_globals.definition_index == NONE) return;
	for (int32_t y = region->first_row; y < region->end_row; ++y)
	{
		const mesh_region_row &row = region->rows[y - region->first_row];
		for (int32_t x = row.start; x < row.end; ++x)
		{
			int16_t visibility = get_fog_of_war_cell_visibility(x, y);
			if (visibility & _fog_cell_seen_now_bit) continue;
			uint16_t transparency =
				(visibility & _fog_cell_seen_before_bit) ? uint16_t(FOG_OF_WAR_SEEN_BEFORE_TRANSPARENCY) : 0;
			bool reflective = get_mesh_cell(x, y)->flags & _mesh_cell_reflective_flag;
			for (int32_t i = 0; i < 2; ++i)
				for (int32_t j = 0; j < 2; ++j)
				{
					int32_t px = x * 512 + i * 256, py = y * 512 + j * 256;
					draw_fog_of_war_sprite(view, false, px, py, transparency);
					if (reflective) draw_fog_of_war_sprite(view, true, px, py, transparency);
				}
		}
	}
}

void draw_fog_of_war_sprite(view_data *view, bool mirrored, int32_t x, int32_t y, uint16_t transparency)
{
	const local_projectile_group_definition *definition =
		get_local_projectile_group_definition(fog_of_war_globals.definition_index);
	int64_t dx = int64_t(x) - view->eye.location.x;
	int64_t dy = int64_t(y) - view->eye.location.y;
	if (dx * dx + dy * dy >= int64_t(MAXIMUM_FOG_OF_WAR_DRAW_DISTANCE) * MAXIMUM_FOG_OF_WAR_DRAW_DISTANCE) return;

	int16_t collection = definition->collection_index;
	sequence_data *sequence = get_collection_sequence(collection, definition->sequence);
	if (sequence->frames_per_view < 1 || sequence->number_of_views < 1) return;
	int32_t frame_number = local_random_below(sequence->frames_per_view);
	int32_t view_index = local_random_below(sequence->number_of_views);
	vassert(
		view_index >= 0 && view_index < std::max<int32_t>(sequence->number_of_views, 1), "view #%d not in [#0,#%d]");

	int64_t z = mirrored ? -FOG_OF_WAR_SPRITE_HEIGHT : FOG_OF_WAR_SPRITE_HEIGHT;
	int64_t dz = z - view->eye.location.z;
	int64_t depth = rotate_component(view, 2, dx, dy, dz);
	if (!(depth < -34)) return;
	int64_t vx = rotate_component(view, 0, dx, dy, dz);
	int64_t vy = rotate_component(view, 1, dx, dy, dz);

	sequence_frame_data *frame = get_sequence_frame(sequence, collection, definition->sequence, frame_number);
	int16_t instance_index = get_sequence_frame_instance_indexes(frame)[view_index];
	if (instance_index < 0 ||
		instance_index >= get_collection_header(collection)->tables[_collection_bitmap_instances].count)
		return;
	const bitmap_instance_data *instance = get_collection_bitmap_instance(collection, instance_index);
	if (instance->bitmap_index == NONE) return;
	// The fog is flat sprites; a directed (texture) instance has no direction here.
	if (instance->flags & _bitmap_instance_texture_flag)
	{
		vwarn(false, "Fog of war bitmap can't be a texture like the arrows");
		return;
	}

	const collection_reference_definition *colors =
		get_collection_reference_definition(definition->collection_reference_index);
	int32_t permutations = std::clamp<int32_t>(colors->permutation_count, 1, MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS);
	int16_t color_table = colors->shading_table_indexes[(local_random() & 0xFFFF) % uint32_t(permutations)];

	int32_t top = instance->world_top, left = instance->world_left, right = instance->world_right;
	int32_t bottom = instance->world_bottom;
	uint32_t surface_flags = 0;
	uint8_t transfer = 0;
	if (mirrored)
	{
		surface_flags = _surface_reflected_flag | _surface_flipped_flag;
		std::swap(top, bottom);
		top = -top;
		bottom = -bottom;
		transfer = 3;
	}
	if (instance->flags & _bitmap_instance_mirrored_flag) surface_flags ^= _surface_mirrored_flag;
	if (instance->flags & 0x2) surface_flags ^= _surface_flipped_flag;
	if (instance->flags & 0x4) surface_flags |= _surface_light_transparency_flag | _surface_translucent_flag;

	int64_t scale = int64_t(definition->scale) + local_random_below(definition->scale_range);
	float k = 1.0f / float(depth);
	int32_t screen_left = project_x(view, vx + ((scale * left) >> 8), k);
	int32_t screen_right = project_x(view, vx + ((scale * right) >> 8), k);
	int32_t screen_top = project_y(view, vy + ((scale * top) >> 8), k);
	int32_t screen_bottom = project_y(view, vy + ((scale * bottom) >> 8), k);
	if (!(screen_left < screen_right && screen_right > 0 && screen_left < view->screen_width &&
			screen_top < screen_bottom && screen_bottom > 0 && screen_top < view->screen_height))
		return;
	auto *surface = static_cast<sprite_rectangle_surface *>(render_malloc(int32_t(sizeof(sprite_rectangle_surface))));
	std::memset(surface, 0, sizeof(*surface));
	surface->head.flags = surface_flags | 0xFFFF0000u;
	surface->head.shape = _surface_shape_rectangle;
	surface->head.routine = _rasterize_sprite_rectangle;
	surface->head.depth = int32_t(depth);
	surface->collection = uint8_t(collection);
	surface->bitmap_index = instance->bitmap_index;
	surface->color_table = uint8_t(color_table);
	surface->permutation = transfer;
	surface->shade = transparency;
	surface->bounds = {to_int16(screen_left), to_int16(screen_top), to_int16(screen_right), to_int16(screen_bottom),
		int16_t(RECTANGLE_NO_CLIP_TOP), int16_t(RECTANGLE_NO_CLIP_BOTTOM)};
	add_surface_to_buckets(view->surface_buckets, &surface->head);
}
