/*
 * Walks the mesh cells of the visible region and turns the objects standing on them into surfaces
 * in the view's buckets, without drawing a pixel itself. draw_objects decides per object whether a
 * direct pass, a reflected pass or both are needed; draw_object then culls, projects and submits
 * the image, and in the direct pass adds selection box, shadow stamp and attached object. Shadow
 * and light stamps go onto two linked lists in the view. Movement markers live in one global list
 * and pass through the same path as temporary objects. Box colours, unit styles and scenery
 * animation come from installed hooks, each with a fallback when absent.
 */
#include "render/render_objects.h"
#include "platform/hook_tables.h"
#include "render/render_submission.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/render_geometry.h"
#include "render/render_maps.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"

namespace
{
struct destination_indicator
{
	int16_t collection;
	int16_t sequence;
	world_location location;
};

// The first count entries are valid. An uncommitted list stays visible and can grow; once
// committed it runs out by game time, and the next add starts a fresh list.
struct destination_indicator_list
{
	int16_t count;
	int32_t commit_time; // -1 while not committed
	destination_indicator indicators[MAXIMUM_DESTINATION_INDICATORS];
};

struct render_objects_globals_data
{
	destination_indicator_list *indicators;
	render_object_hooks hooks;
};

render_objects_globals_data render_objects_globals = {};

// Interface colours of the selection boxes.
rgb_color selection_color(int16_t index)
{
	rgb_color color = {65535, 65535, 65535, 0};
	// White is set again on failure because the hook may have written part of the colour before
	// returning false.
	if (render_objects_globals.hooks.interface_color && !render_objects_globals.hooks.interface_color(index, &color))
		color = {65535, 65535, 65535, 0};
	return color;
}

bool read_pick_object(int16_t object_index, pick_object_facts *facts)
{
	const data_array *objects = get_object_data_array();
	// The index is checked against the array before any lookup, so picking may pass a stale or
	// negative index and simply get false.
	if (!objects->data || objects->count == NONE || object_index < 0 || object_index >= objects->maximum_count)
		return false;
	const object_data *object = get_object_if_used(object_index);
	if (!object) return false;
	facts->flags = object->flags & _object_solid_flag ? uint32_t(PICK_OBJECT_SOLID_FLAG) : 0u;
	facts->location = object->location.location;
	facts->radius = object->radius;
	facts->bottom = object->bottom;
	facts->top = object->top;
	return true;
}

// Whether the object's collection holds a sequence it can show; objects
// whose shape was never set, or whose collection went away, draw nothing.
bool object_sequence_drawable(const object_data *object)
{
	if (object->collection < 0 || !get_definition_if_loaded(get_collection_definition_group(), object->collection))
		return false;
	if (object->sequence < 0 || object->sequence >= get_collection_sequence_count(object->collection)) return false;
	// The sequence is fetched only once its index is known to be in range. Frames count from 0, so
	// with 8 frames per view the last drawable frame is 7.
	const sequence_data *sequence = get_collection_sequence(object->collection, object->sequence);
	return sequence->number_of_views >= 1 && sequence->frames_per_view >= 1 && object->frame >= 0 &&
		object->frame < sequence->frames_per_view;
}

struct view_position
{
	int64_t x, y, depth;
};

// The screen row of the media surface under the object.
int32_t media_surface_row(const view_data *view, const object_data *object, int16_t media_height)
{
	// Projects the object's own x and y at the height of the media, so the row is where the
	// surface crosses the object's vertical line.
	int64_t dx = int64_t(object->location.location.x) - view->eye.location.x;
	int64_t dy = int64_t(object->location.location.y) - view->eye.location.y;
	int64_t dz = int64_t(media_height) - view->eye.location.z;
	int64_t depth = rotate_component(view, 2, dx, dy, dz);
	int64_t y = rotate_component(view, 1, dx, dy, dz);
	// Points in front of the eye have negative depth, so for a positive scale a positive y heads
	// for the top of the screen as depth nears zero. The fixed results continue that trend and
	// avoid a division by zero.
	if (depth == 0) return y > 0 ? INT16_MIN : INT16_MAX;
	return int32_t(std::clamp<int64_t>(view->centre_y + (y * view->projection_scale_y) / depth, INT16_MIN, INT16_MAX));
}

// Objects drawn as a geometry: the first and third columns of the rotation of
// their facing and elevation, at unit scale, through the model drawing.
void draw_geometry_object(view_data *view, mesh_region *region, bool reflect, object_data *object, int16_t object_index)
{
	if (!get_definition_if_loaded(get_geometry_definition_group(), object->geometry)) return;
	fixed_matrix3d rotation;
	build_rotation_matrix(&rotation, object->location.facing, angle(object->location.elevation));
	const world_vector3d forward = {rotation.m[0], rotation.m[3], rotation.m[6]};
	const world_vector3d up = {rotation.m[2], rotation.m[5], rotation.m[8]};
	const world_vector3d scale = {GEOMETRY_MATRIX_ONE, GEOMETRY_MATRIX_ONE, GEOMETRY_MATRIX_ONE};
	geometry_definition *geometry = get_geometry_definition(object->geometry);
	resolve_geometry_object_materials(geometry, object_index);
	build_geometry_surfaces(
		view, region, object_index, geometry, &object->location.location, &forward, &up, &scale, reflect, 0);
}

unit_selection_style selection_style_of(const object_data *object)
{
	// Objects that are not units, a null object and a missing hook all end up with this plain
	// style.
	unit_selection_style style = {_object_selection_color, false};
	if (object && object->owner == _object_is_unit && render_objects_globals.hooks.selection_style)
		style = render_objects_globals.hooks.selection_style(object->owner_index);
	return style;
}

void queue_shadow(view_data *view, const mesh_region *region, const object_data *object, int32_t z,
	int16_t shadow_map_index, int16_t transfer_mode, uint16_t fraction)
{
	// The index comes straight from the frame data, so a value outside the collection's table,
	// NONE included, means no shadow.
	if (shadow_map_index < 0 ||
		shadow_map_index >= get_collection_header(object->collection)->tables[_collection_shadow_maps].count)
		return;
	const shadow_map_data *shadow = get_collection_shadow_map(object->collection, shadow_map_index);
	bool light = shadow->values[_shadow_map_flags] & _shadow_map_light_flag;
	world_point2d point = {object->location.location.x, object->location.location.y};
	// Height is measured from the mesh surface under the object. It sets both how strong the stamp
	// is and how far it slides.
	int32_t w = z - get_mesh_point_height(&point, _mesh_height_surface);
	int32_t shift = 0;
	uint16_t strength = get_object_shadow_strength(w, light, &shift);
	if (!strength || shadow->bitmap_index == NONE) return;

	int16_t x, y;
	if (!get_shadow_stamp_position(&point, shift, region, shadow, &x, &y)) return;

	auto *stamp = static_cast<volatile_map_stamp *>(render_malloc(int32_t(sizeof(volatile_map_stamp))));
	stamp->x = x;
	stamp->y = y;
	stamp->collection = uint8_t(object->collection);
	stamp->shadow_bitmap_index = shadow->bitmap_index;
	stamp->strength = strength;
	if (transfer_mode != _transfer_mode_none) apply_shadow_fade(stamp, transfer_mode, fraction);
	// Binds to whichever list head applies, so the push below updates the view itself. Stamps are
	// pushed at the front, which leaves the latest one first.
	void *&list = light ? view->light_list : view->shadow_list;
	stamp->next = static_cast<volatile_map_stamp *>(list);
	list = stamp;
}

void draw_destination_indicators(view_data *view, mesh_region *region)
{
	const destination_indicator_list *list = render_objects_globals.indicators;
	if (!list || !list->count) return;
	// With a commit at tick 100 the markers still show at tick 107 and stop at 108. The entries
	// are not removed here, so the count stays as it was until the next add or reset.
	if (list->commit_time != -1 && get_game_data()->game_time - list->commit_time > DESTINATION_INDICATOR_TICKS) return;
	for (int16_t i = 0; i < list->count; ++i)
	{
		const destination_indicator &indicator = list->indicators[i];
		object_data object;
		// Zero is a valid index for geometry and attached object, so both are set to NONE below;
		// left at zero they would draw something unrelated. The scale must be set too, since a
		// zero scale collapses the rectangle and nothing is submitted.
		std::memset(&object, 0, sizeof(object));
		object.scale = OBJECT_FACTOR_ONE;
		object.location = indicator.location;
		object.collection = int8_t(indicator.collection);
		object.sequence = int8_t(indicator.sequence);
		// Mode 1 with phase 0 of period 1 gives a fraction of 0, so the marker gets shade 0 but is
		// still flagged translucent by apply_sprite_fade.
		object.transfer_mode = 1;
		object.transfer_period = 1;
		object.geometry = int8_t(NONE);
		object.parasitic_object_index = int16_t(NONE);
		draw_object(view, region, false, true, false, &object, int16_t(NONE));
	}
}
} // namespace

// Start-up and indicators -----------------------------------------------------------

void initialize_render_objects(void)
{
	initialize_destination_indicators();
	install_pick_object_reader(read_pick_object);
}

void initialize_destination_indicators(void)
{
	// A second call keeps the existing list and its contents; only the first one allocates and
	// resets.
	if (render_objects_globals.indicators) return;
	render_objects_globals.indicators = static_cast<destination_indicator_list *>(
		new_checked_pointer_here(int32_t(sizeof(destination_indicator_list))));
	assertion(render_objects_globals.indicators);
	reset_destination_indicators();
}

void reset_destination_indicators(void)
{
	if (!render_objects_globals.indicators) return;
	render_objects_globals.indicators->count = 0;
	render_objects_globals.indicators->commit_time = -1;
}

void add_destination_indicator(const world_location *location, int16_t collection, int16_t sequence)
{
	destination_indicator_list *list = render_objects_globals.indicators;
	if (!list) return;
	// Adding after a commit discards the old order's markers first, so committed and new markers
	// are not mixed.
	if (list->commit_time != -1) reset_destination_indicators();
	// Markers past the thirtieth are dropped silently.
	if (list->count >= MAXIMUM_DESTINATION_INDICATORS) return;
	list->indicators[list->count++] = {collection, sequence, *location};
}

void set_destination_indicators_state(int16_t mode)
{
	destination_indicator_list *list = render_objects_globals.indicators;
	if (!list) return;
	// Committing again restarts the countdown from the current tick.
	if (mode == _destination_indicators_commit)
		list->commit_time = get_game_data()->game_time;
	else if (mode == _destination_indicators_drop_uncommitted && list->commit_time == -1)
		list->count = 0;
}

int16_t get_destination_indicator_count(void)
{
	return render_objects_globals.indicators ? render_objects_globals.indicators->count : 0;
}

// Drawing -----------------------------------------------------------------------------

void draw_objects(view_data *view, mesh_region *region)
{
	for (int32_t y = region->first_row; y < region->end_row; ++y)
	{
		// Rows are stored from the region's first row, so the world row has to be made relative
		// before indexing.
		const mesh_region_row &span = region->rows[y - region->first_row];
		for (int32_t x = span.start; x < span.end; ++x)
		{
			const mesh_cell *cell = get_mesh_cell(x, y);
			bool reflecting =
				(cell->flags & _mesh_cell_reflective_flag) && !(view->flags & _view_media_does_not_reflect_flag);
			for (int16_t i = cell->object_list_head; i != NONE;)
			{
				object_data *object = get_object(i);
				// Read before drawing, so the walk down the cell's list does not depend on the
				// object after its draw calls.
				int16_t next = object->next_object;
				if (!(object->flags & (_object_invisible_flag | _object_not_drawn_flag)))
				{
					// Both flags are needed for dimming, and game flags are exempt. A dimmed
					// object is passed on with full_shade false.
					bool dimmed = (object->flags & _object_dimmed_flag) && (object->flags & _object_dimmed_too_flag) &&
						object->owner != _object_is_game_flag;
					world_point2d point = {object->location.location.x, object->location.location.y};
					bool media_cut = (cell->flags & _mesh_cell_media_flags) &&
						!(view->flags & _view_media_hidden_flag) && object_point_in_media_coverage(&point);
					// A reflection-only object skips the direct pass, so it shows up solely in
					// cells that reflect.
					if (!(object->flags & _object_reflection_only_flag))
						draw_object(view, region, false, !dimmed, media_cut, object, i);
					if (reflecting) draw_object(view, region, true, !dimmed, media_cut, object, i);
				}
				i = next;
			}
		}
	}
	draw_destination_indicators(view, region);
}

namespace
{
animated_scenery_state_procedure animated_scenery_state = nullptr;
}

void install_animated_scenery_state_procedure(animated_scenery_state_procedure procedure)
{
	animated_scenery_state = procedure;
}

void get_object_drawn_sequence_and_frame(const object_data *object, int16_t *sequence, int16_t *frame)
{
	*sequence = object->sequence;
	*frame = object->frame;
	// An animation index of 255 means the scenery has none. The object's own values are already in
	// the outputs, so every early return leaves a usable answer.
	if (object->owner != _object_is_scenery || object->scenery_animation_index == 255 || !animated_scenery_state)
		return;
	// Starting from NONE means a procedure that writes nothing fails the range checks below and
	// the object keeps its own frame.
	int16_t entry_sequence = int16_t(NONE), entry_frame = int16_t(NONE);
	animated_scenery_state(object->scenery_animation_index, &entry_sequence, &entry_frame);
	// An entry that lost its shape leaves the object showing its own.
	if (object->collection == NONE || entry_sequence < 0 ||
		entry_sequence >= get_collection_sequence_count(object->collection))
		return;
	const sequence_data *data = get_collection_sequence(object->collection, entry_sequence);
	if (data->number_of_views < 1 || entry_frame < 0 || entry_frame >= data->frames_per_view) return;
	*sequence = entry_sequence;
	*frame = entry_frame;
}

// Submits one object for one pass. Geometry objects are handed off at once; sprites go through
// culling, choice of view and frame, flips and tints, projection and clipping. An early return
// also skips the shadow and the attached object, whereas a rectangle that is merely off screen
// does not.
void draw_object(view_data *view, mesh_region *region, bool reflect, bool full_shade, bool media_cut,
	object_data *object, int16_t object_index)
{
	if (object->geometry != NONE)
	{
		draw_geometry_object(view, region, reflect, object, object_index);
		return;
	}
	// The object's own sequence is tested even when animated scenery will show another one, so a
	// bad shape of its own hides it regardless.
	if (!object_sequence_drawable(object)) return;
	int16_t shown_sequence, shown_frame;
	get_object_drawn_sequence_and_frame(object, &shown_sequence, &shown_frame);
	uint32_t flags = object->flags;
	bool reflection_only = flags & _object_reflection_only_flag;
	const mesh_cell *cell =
		get_mesh_cell(object->location.location.x >> MESH_CELL_SHIFT, object->location.location.y >> MESH_CELL_SHIFT);

	int32_t z = int16_t(object->location.location.z);
	// The index shifts the phase so that neighbours do not bob in step. Unsigned arithmetic lets
	// the growing product wrap harmlessly instead of overflowing.
	if ((flags & _object_bobbing_flag) || ((flags & _object_floats_flag) && (flags & _object_resting_on_media_flag)))
		z += cosine(angle(uint32_t(get_game_data()->game_time) * 1024u - uint32_t(object_index) * 7168u)) >> 9;

	int64_t dx = int64_t(object->location.location.x) - view->eye.location.x;
	int64_t dy = int64_t(object->location.location.y) - view->eye.location.y;
	int64_t dz = int16_t(z - view->eye.location.z);
	int64_t reflected_dz = dz;
	if (reflect)
	{
		// Mirrors the height about the media surface. With media at 100, z at 300 and the eye at
		// 500, the image stands at -100 and the difference is -600. An object at or below the
		// surface keeps its real dz for depth and x, and takes only its screen row from the
		// mirrored height.
		reflected_dz = 2 * int64_t(cell->media_height) - z - view->eye.location.z;
		if (cell->media_height < z) dz = reflected_dz;
	}
	int64_t depth = rotate_component(view, 2, dx, dy, dz);
	// Visible points have negative depth: -35 is drawn, -34 is not. This also keeps zero away from
	// the reciprocal below.
	if (!(depth < MINIMUM_OBJECT_DEPTH)) return;
	int64_t vx = rotate_component(view, 0, dx, dy, dz);
	int64_t vy = rotate_component(view, 1, dx, dy, reflected_dz);

	sequence_data *sequence = get_collection_sequence(object->collection, shown_sequence);
	world_point2d eye = {view->eye.location.x, view->eye.location.y};
	// The view depends on where the eye stands relative to the object, and it selects the bitmap
	// instance within the frame.
	int16_t view_index = get_object_sequence_view(object, sequence, &eye);
	sequence_frame_data *frame = get_sequence_frame(sequence, object->collection, shown_sequence, shown_frame);
	int16_t instance_index = get_sequence_frame_instance_indexes(frame)[view_index];
	const bitmap_instance_data *instance = get_collection_bitmap_instance(object->collection, instance_index);
	int16_t shadow_map = frame->values[0];
	uint16_t fraction = 0;
	// Progress through the transfer as a 16-bit fraction: phase 5 of 20 gives 327680 / 20 = 16384.
	// A finished phase would reach 65536, so it is held at 65535, and a period of zero is never
	// divided by.
	if (object->transfer_mode != _transfer_mode_none && object->transfer_period > 0)
		fraction =
			uint16_t(std::min<int64_t>((int64_t(object->transfer_phase) << 16) / object->transfer_period, 0xFFFF));

	// Local copies, because the flips below rewrite the extents while the instance belongs to the
	// collection.
	int32_t top = instance->world_top, left = instance->world_left, right = instance->world_right;
	int32_t bottom = instance->world_bottom;
	uint32_t shade = 0, surface_flags = 0;
	if (reflect)
	{
		// A reflection of something standing still ripples with the water's
		// wave; one that moves is broken up enough by its own motion.
		const world_vector3d &velocity = object->location.velocity;
		if (velocity.x == 0 && velocity.y == 0 && velocity.z == 0)
			top += media_wave_offset(object->location.location.x, object->location.location.y, 2);
		if (!reflection_only)
		{
			// Swapping and negating keeps top above bottom: -200 and 10 become -10 and 200. The
			// wave was added to top beforehand, so in the flipped image it moves the lower edge.
			std::swap(top, bottom);
			top = -top;
			bottom = -bottom;
			surface_flags ^= _surface_flipped_flag;
			int16_t media = get_mesh_header()->media_definition_index;
			if (media != NONE) shade = uint16_t(get_media_definition(media)->reflection_tint);
		}
		// The rasterizer draws surfaces with this flag in a pass of their own, ahead of the
		// ordinary ones.
		surface_flags |= _surface_reflected_flag;
	}
	if (flags & _object_mirrored_flag)
	{
		std::swap(left, right);
		left = -left;
		right = -right;
		// Toggled rather than set, here and for the other flips, so two flips cancel: an
		// upside-down object comes out upright in its reflection.
		surface_flags ^= _surface_mirrored_flag;
	}
	if (flags & _object_upside_down_flag)
	{
		std::swap(top, bottom);
		top = -top;
		bottom = -bottom;
		surface_flags ^= _surface_flipped_flag;
	}
	// The instance's own flips change only how the bitmap is read; its extents are left alone.
	if (instance->flags & _bitmap_instance_mirrored_flag) surface_flags ^= _surface_mirrored_flag;
	if (instance->flags & 0x2) surface_flags ^= _surface_flipped_flag;
	if (instance->flags & 0x4) surface_flags |= _surface_light_transparency_flag | _surface_translucent_flag;

	// The permutation byte packs two values: 21 means colour table 2 with 5 in the low three bits,
	// which the sprite path passes on separately.
	int16_t color_table = int16_t(object->permutation >> 3);
	// A textured instance becomes a quad oriented by the object's velocity. This path applies no
	// transfer fade, media clip or selection box, but shadow and attached object still follow.
	if (instance->flags & _bitmap_instance_texture_flag)
	{
		const int16_t centre[3] = {to_int16(vx), to_int16(vy), to_int16(depth)};
		const int16_t direction[3] = {
			object->location.velocity.x, object->location.velocity.y, object->location.velocity.z};
		bitmap_instance_quad_parameters parameters = {
			reflect ? _quad_oriented_flag | _quad_mirrored_flag : _quad_oriented_flag, object->collection, color_table,
			uint16_t(full_shade ? 0 : 32768), object->scale, object->scale, 0};
		add_bitmap_instance_surface(instance, centre, direction, view, nullptr, &parameters);
	}
	else
	{
		float k = 1.0f / float(depth);
		// Scale is in 256ths: at 128 an extent of -100 becomes -50. Extents are scaled in view
		// space before the perspective division.
		int32_t screen_left = project_x(view, vx + ((int64_t(object->scale) * left) >> 8), k);
		int32_t screen_right = project_x(view, vx + ((int64_t(object->scale) * right) >> 8), k);
		int32_t screen_top = project_y(view, vy + ((int64_t(object->scale) * top) >> 8), k);
		int32_t screen_bottom = project_y(view, vy + ((int64_t(object->scale) * bottom) >> 8), k);
		if (screen_left < screen_right && screen_right > 0 && screen_left < view->screen_width &&
			screen_top < screen_bottom && screen_bottom > 0 && screen_top < view->screen_height)
		{
			int32_t clip_top = RECTANGLE_NO_CLIP_TOP, clip_bottom = RECTANGLE_NO_CLIP_BOTTOM;
			// The media row splits the two images: the direct one keeps what lies above it, the
			// reflection what lies below.
			if (media_cut && !reflection_only)
			{
				int32_t row = media_surface_row(view, object, cell->media_height);
				if (reflect)
					clip_top = row;
				else
					clip_bottom = row;
				// When the cut leaves no rows, the whole call ends, shadow and attached object
				// included. Units are exempt and carry on to those steps.
				if (object->owner != _object_is_unit &&
					std::max(screen_top, clip_top) >= std::min(screen_bottom, clip_bottom))
					return;
			}
			// The rasterizer draws sprites from bitmaps with 1-bit transparency; a
			// collection whose sequence names another kind is damaged data, and
			// the object is left out rather than halting the frame.
			const bitmap_definition *sprite_bitmap = get_collection_bitmap(object->collection, instance->bitmap_index);
			if (!sprite_bitmap || !(sprite_bitmap->flags & _1bit_transparency_encoded_flag)) return;
			// The object index travels in the high bits of the flags, where NONE becomes 65535. An
			// undimmed surface keeps its shade; a dimmed one with shade 0 gets 32768.
			sprite_rectangle_submission sprite = {
				surface_flags | uint32_t(uint16_t(object_index)) << SURFACE_IDENTITY_SHIFT, int32_t(depth),
				object->collection, instance->bitmap_index, color_table,
				uint8_t(reflect && !reflection_only ? 3 : object->permutation & 7),
				uint16_t(full_shade ? shade : 32768 + (shade + 1) / 2), screen_left, screen_top, screen_right,
				screen_bottom, clip_top, clip_bottom};
			sprite_rectangle_surface *surface = new_sprite_rectangle_surface(&sprite);
			// The fade overwrites the shade set above, so during a transfer neither dimming nor
			// the media tint remains.
			if (object->transfer_mode != _transfer_mode_none)
				apply_sprite_fade(surface, object->transfer_mode, fraction);
			add_surface_to_buckets(view->surface_buckets, &surface->head);

			if (!reflect && !(view->flags & _view_no_selection_boxes_flag) && (flags & _object_selection_flags))
			{
				// The box is built from the object's radius and heights, not the bitmap's extents,
				// so it does not change size with the animation frame.
				int32_t box_top = object->top, box_bottom = object->bottom;
				if (flags & _object_upside_down_flag)
				{
					box_top = -object->bottom;
					box_bottom = -object->top;
				}
				int32_t l = project_x(view, vx - object->radius, k), r = project_x(view, vx + object->radius, k);
				int32_t t = project_y(view, vy + box_top, k), b = project_y(view, vy + box_bottom, k);
				uint16_t transparency = (flags & _object_highlighted_flag) && !(flags & _object_targeted_flag)
					? uint16_t(HIGHLIGHT_TRANSPARENCY)
					: uint16_t(SELECTION_TRANSPARENCY);
				// Tested separately from the sprite, since the box has its own size and may be
				// empty or off screen while the sprite is not.
				if (l < r && r > 0 && l < view->screen_width && t < b && b > 0 && t < view->screen_height)
					draw_object_selection(view, object_index, int32_t(depth), to_int16(l), to_int16(t), to_int16(r),
						to_int16(b), int16_t(clip_top), int16_t(clip_bottom), transparency);
			}
		}
	}

	// In a media cell a shadow needs the object's top above the surface: with z 100, top 150 and
	// media at 200 it is cast, with top 80 it is not. Attached objects leave the shadow to their
	// carrier.
	if (!reflect && !(flags & _object_parasitic_flag) && (!media_cut || cell->media_height < z + object->top))
		queue_shadow(view, region, object, z, shadow_map, object->transfer_mode, fraction);
	if (!reflect && object->parasitic_object_index != NONE)
	{
		object_data *parasite = get_object(object->parasitic_object_index);
		// The attached object inherits this object's shading and media cut, and may carry another
		// in turn. The recursion ends only at NONE, so a chain must not lead back to itself.
		draw_object(view, region, reflect, full_shade, media_cut, parasite, object->parasitic_object_index);
	}
}

bool get_shadow_stamp_position(const world_point2d *point, int32_t shift, const mesh_region *region,
	const shadow_map_data *shadow, int16_t *x, int16_t *y)
{
	// Computed wide: a stamp beyond the maps' reach is dropped, never wrapped
	// round onto the other side of them.
	int64_t wide_x =
		int64_t(point->x) + shift - int64_t(region->left) * 512 - (shadow->values[_shadow_map_x_offset] >> 10);
	// The shift is added to both axes, which makes the slide diagonal. A mesh cell is 512 units
	// wide: x 5000 with left 4 and an offset value of 102400 gives 5000 - 2048 - 100 = 2852.
	int64_t wide_y =
		int64_t(point->y) + shift - int64_t(region->first_row) * 512 - (shadow->values[_shadow_map_y_offset] >> 10);
	// On false the outputs are left unwritten, so the caller must not read them.
	if (wide_x < INT16_MIN || wide_x > INT16_MAX || wide_y < INT16_MIN || wide_y > INT16_MAX) return false;
	*x = int16_t(wide_x);
	*y = int16_t(wide_y);
	return true;
}

uint16_t get_object_shadow_strength(int32_t height, bool light_map, int32_t *shift)
{
	*shift = 0;
	// Below the surface strength runs out at -512, and light maps reach zero at 1024. A shadow at
	// height 1536 has fade 32768, so strength 32768 and a shift of 768. Ground level is given
	// directly as 65535, the largest value that fits.
	int64_t strength;
	if (height == 0)
		strength = 65535;
	else if (height < 0)
		strength = 65536 + int64_t(height) * 128;
	else if (light_map)
		strength = 65536 - int64_t(height) * 64;
	else
	{
		int64_t fade = int64_t(height) * 65536 / SHADOW_FADE_HEIGHT;
		strength = 65536 - fade;
		*shift = int32_t((fade * 1536) >> 16);
	}
	return uint16_t(std::clamp<int64_t>(strength, 0, 65535));
}

// Turns transfer progress into a shade. Mode 1 rises from 0 to 65535 and mode 2 falls back; the
// runs-once mode goes from 65535 to 32768, and the holds-at-end mode returns from there to 65535.
// Unlisted modes leave the surface untouched.
void apply_sprite_fade(sprite_rectangle_surface *surface, int16_t transfer_mode, uint16_t fraction)
{
	int32_t shade;
	switch (transfer_mode)
	{
	case 1: shade = fraction; break;
	case 2: shade = 65535 - fraction; break;
	case _transfer_mode_runs_once: shade = 65535 - fraction / 2; break;
	case _transfer_mode_holds_at_end: shade = 32768 + fraction / 2; break;
	case _transfer_mode_after_run_once: shade = sine(angle(fraction)) + 32767; break;
	default: return;
	}
	surface->shade = uint16_t(shade);
	// Needed even at shade 0, since get_surface_blend treats an unflagged surface with no shade as
	// opaque.
	surface->head.flags |= _surface_translucent_flag;
}

// Runs opposite to apply_sprite_fade, weakening the shadow as the sprite's shade rises. Both
// factors are cut to 8 bits, so the product is at most 255 * 255 = 65025 and fits. Full strength
// in mode 1 at fraction 32768 gives 255 * 127 = 32385. The after-run-once mode has no case here
// and keeps its strength.
void apply_shadow_fade(volatile_map_stamp *stamp, int16_t transfer_mode, uint16_t fraction)
{
	int32_t s = stamp->strength >> 8, f = fraction;
	switch (transfer_mode)
	{
	case 1: s = s * (255 - (f >> 8)); break;
	case 2: s = s * (f >> 8); break;
	case _transfer_mode_runs_once: s = s * (255 - ((65535 - f / 2) >> 8)); break;
	case _transfer_mode_holds_at_end: s = s * (255 - ((f / 2 + 32767) >> 8)); break;
	default: return;
	}
	stamp->strength = uint16_t(s);
}

namespace
{
// Four transparent strips of thickness 1 along the inside of the rectangle.
void add_box_strips(view_data *view, int32_t depth, int16_t left, int16_t top, int16_t right, int16_t bottom,
	int16_t clip_top, int16_t clip_bottom, uint16_t transparency, rgb_color color)
{
	// The side strips leave out the first and last rows, so no corner is blended twice. For a box
	// from 10,20 to 50,60 they cover rows 21 to 58, in columns 10 and 49.
	const rectangle_surface_bounds strips[4] = {{left, top, right, int16_t(top + 1), clip_top, clip_bottom},
		{left, int16_t(bottom - 1), right, bottom, clip_top, clip_bottom},
		{left, int16_t(top + 1), int16_t(left + 1), int16_t(bottom - 1), clip_top, clip_bottom},
		{int16_t(right - 1), int16_t(top + 1), right, int16_t(bottom - 1), clip_top, clip_bottom}};
	for (const rectangle_surface_bounds &strip : strips)
	{
		auto *surface =
			static_cast<transparent_rectangle_surface *>(render_malloc(int32_t(sizeof(transparent_rectangle_surface))));
		// Clears the fields that are not assigned below, so none carries leftover memory into the
		// rasterizer.
		std::memset(surface, 0, sizeof(*surface));
		surface->head.flags = 0xFFFF0000u;
		surface->head.shape = _surface_shape_rectangle;
		surface->head.routine = _rasterize_transparent_rectangle;
		surface->head.depth = depth;
		surface->bounds = strip;
		surface->transparency = transparency;
		surface->red = color.red;
		surface->green = color.green;
		surface->blue = color.blue;
		add_surface_to_buckets(view->surface_buckets, &surface->head);
	}
}
}

void draw_object_selection(view_data *view, int16_t object_index, int32_t depth, int16_t left, int16_t top,
	int16_t right, int16_t bottom, int16_t clip_top, int16_t clip_bottom, uint16_t transparency)
{
	// The box stays for every selected object and the two bars never show.
	draw_selection_box(view, object_index, depth, left, top, right, bottom, clip_top, clip_bottom, transparency);
}

void draw_selection_box(view_data *view, int16_t object_index, int32_t depth, int16_t left, int16_t top, int16_t right,
	int16_t bottom, int16_t clip_top, int16_t clip_bottom, uint16_t transparency)
{
	// NONE is accepted and leads to the plain object style.
	const object_data *object = object_index != NONE ? get_object(object_index) : nullptr;
	unit_selection_style style = selection_style_of(object);
	add_box_strips(
		view, depth, left, top, right, bottom, clip_top, clip_bottom, transparency, selection_color(style.color_index));
	// A marked unit gets an opaque orange frame one pixel outside the box.
	if (style.marked)
		add_box_strips(view, depth, int16_t(left - 1), int16_t(top - 1), int16_t(right + 1), int16_t(bottom + 1),
			clip_top, clip_bottom, 0, {65535, 32767, 0, 0});
}

void install_render_object_hooks(const render_object_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call. Null clears both hooks and
	// brings back white boxes and the plain style.
	render_objects_globals.hooks = hooks ? *hooks : render_object_hooks{};
}

namespace
{
void describe_render_object_hooks(hook_entry_visitor visitor, void *context)
{
	// This procedure is a lone pointer outside the hooks structure, so it is reported by hand.
	visitor("animated_scenery_state_procedure", "animated_scenery_state", animated_scenery_state != nullptr, context);
	DESCRIBE_HOOK_ENTRY(visitor, context, "render_object_hooks", render_objects_globals.hooks, selection_style);
	DESCRIBE_HOOK_ENTRY(visitor, context, "render_object_hooks", render_objects_globals.hooks, interface_color);
}

// The initializer registers the description during static initialization; the constant itself is
// not read.
[[maybe_unused]] const bool render_object_hooks_described = register_hook_table(describe_render_object_hooks);
}
