/*
 * Covers the cells of a mesh region that are not seen now with randomly chosen fog sprites.
 * draw_fog_of_war decides per cell how transparent the fog is and whether it needs a reflection,
 * then calls draw_fog_of_war_sprite for each point. That function rejects points too far away or
 * too near the eye plane, picks a frame, view and colour table, projects the bitmap's world
 * rectangle and submits it. The choices are drawn again on each call, so a sprite can differ from
 * one frame to the next.
 */
#include "world_drawing/fog_of_war_drawing.h"

#include <algorithm>

#include "cseries/assertions.h"
#include "engine/data/world.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/fog_of_war.h"
#include "render/render_submission.h"

namespace
{
// A local draw below `range` (0 for an empty range): only drawn, never shared.
int32_t local_random_below(int32_t range)
{
	// Scales the low 16 bits into the range: 0x8000 with range 10 gives 5, and 0xFFFF gives 9, so
	// the range itself is not reached.
	if (range < 1) return 0;
	return int32_t((int64_t(local_random() & 0xFFFF) * range) >> 16);
}
} // namespace

void draw_fog_of_war(view_data *view, mesh_region *region)
{
	// The sprite function looks its definition up by this index without testing it, so NONE has to
	// be stopped here.
	if (get_fog_of_war_definition_index() == NONE) return;
	for (int32_t y = region->first_row; y < region->end_row; ++y)
	{
		// Rows are stored from the region's first row on, and end_row and row.end are exclusive.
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
					// A cell is 512 units wide and its sprites stand 256 apart: cell 3 gets them
					// at 1536 and 1792 on each axis.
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
		get_local_projectile_group_definition(get_fog_of_war_definition_index());
	// Squares are compared in 64 bits, which avoids both a root and an overflow. Height plays no
	// part in this distance.
	int64_t dx = int64_t(x) - view->eye.location.x;
	int64_t dy = int64_t(y) - view->eye.location.y;
	if (dx * dx + dy * dy >= int64_t(MAXIMUM_FOG_OF_WAR_DRAW_DISTANCE) * MAXIMUM_FOG_OF_WAR_DRAW_DISTANCE) return;

	int16_t collection = definition->collection_index;
	sequence_data *sequence = get_collection_sequence(collection, definition->sequence);
	// An empty sequence would still draw index 0, which names no frame or view.
	if (sequence->frames_per_view < 1 || sequence->number_of_views < 1) return;
	int32_t frame_number = local_random_below(sequence->frames_per_view);
	int32_t view_index = local_random_below(sequence->number_of_views);
	vassert(
		view_index >= 0 && view_index < std::max<int32_t>(sequence->number_of_views, 1), "view #%d not in [#0,#%d]");

	int64_t z = mirrored ? -FOG_OF_WAR_SPRITE_HEIGHT : FOG_OF_WAR_SPRITE_HEIGHT;
	int64_t dz = z - view->eye.location.z;
	int64_t depth = rotate_component(view, 2, dx, dy, dz);
	// Depth is negative in front of the eye. This also keeps zero out of the division for k below.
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
	// At least 1, so the modulo never divides by zero, and at most the maximum, so the index stays
	// inside the table.
	int32_t permutations = std::clamp<int32_t>(colors->permutation_count, 1, MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS);
	int16_t color_table = colors->shading_table_indexes[(local_random() & 0xFFFF) % uint32_t(permutations)];

	int32_t top = instance->world_top, left = instance->world_left, right = instance->world_right;
	int32_t bottom = instance->world_bottom;
	uint32_t surface_flags = 0;
	uint8_t transfer = 0;
	if (mirrored)
	{
		surface_flags = _surface_reflected_flag | _surface_flipped_flag;
		// The rectangle is turned over about its anchor and top remains the larger: top 40 and
		// bottom -8 become 8 and -40.
		std::swap(top, bottom);
		top = -top;
		bottom = -bottom;
		transfer = 3;
	}
	// Toggled instead of set, so a bitmap already flipped comes out unflipped in the reflection.
	if (instance->flags & _bitmap_instance_mirrored_flag) surface_flags ^= _surface_mirrored_flag;
	if (instance->flags & 0x2) surface_flags ^= _surface_flipped_flag;
	if (instance->flags & 0x4) surface_flags |= _surface_light_transparency_flag | _surface_translucent_flag;

	// A scale of 256 is the bitmap's own size: 384 turns a left edge of -20 into -30.
	int64_t scale = int64_t(definition->scale) + local_random_below(definition->scale_range);
	float k = 1.0f / float(depth);
	int32_t screen_left = project_x(view, vx + ((scale * left) >> 8), k);
	int32_t screen_right = project_x(view, vx + ((scale * right) >> 8), k);
	int32_t screen_top = project_y(view, vy + ((scale * top) >> 8), k);
	int32_t screen_bottom = project_y(view, vy + ((scale * bottom) >> 8), k);
	// Drops rectangles that rounded to nothing and those wholly off the screen.
	if (!(screen_left < screen_right && screen_right > 0 && screen_left < view->screen_width &&
			screen_top < screen_bottom && screen_bottom > 0 && screen_top < view->screen_height))
		return;
	sprite_rectangle_submission sprite = {surface_flags | 0xFFFF0000u, int32_t(depth), collection,
		instance->bitmap_index, color_table, transfer, transparency, screen_left, screen_top, screen_right,
		screen_bottom, RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
	submit_sprite_rectangle(view, &sprite);
}
