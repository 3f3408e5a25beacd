/*
 * Turns the map's scenery markers into objects and looks after what hangs on them: the cells they
 * block, their animation and the models under them. A marker's palette entry is resolved to a
 * checked definition first; creating the object then marks its cells and may add an animation
 * entry. Damage goes through the object's vitality and ends in a projectile group, a model change,
 * a destroyed shape or removal. A definition counts only while its flag in
 * scenery_definition_usable is set, and the blocked cells are derived from the object's current
 * shape, so the order of shape changes, deletion and marking matters.
 */
#include "engine/simulation/world_effects/scenery.h"

#include <algorithm>
#include <cstring>

#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/markers.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_definitions.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/mesh.h"
#include "engine/map/object_shapes.h"
#include "engine/map/object_motion.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	// How far around a removed footprint other solid scenery marks again.
	BLOCKED_CELL_MARGIN = 3,
	// A cell is 512 world units wide, so a shift by 9 turns a coordinate into a cell index,
	// rounding down for negative ones too.
	CELL_SHIFT = 9,
	HALF_CELL = 256
};

// Definitions whose postprocess succeeded; a refused one is dropped again.
bool scenery_definition_usable[MAXIMUM_SCENERY_DEFINITIONS] = {};

// An object refers to its entry here through an 8-bit index, which limits how far the maximum can
// be raised.
data_array animated_scenery_array = {
	"anim. scenery", 0, MAXIMUM_ANIMATED_SCENERY_PER_MAP, int16_t(sizeof(animated_scenery_data)), 0};

definition_group scenery_definition_group = {"scenery", SCENERY_DEFINITION_GROUP_TAG, SCENERY_DEFINITION_VERSION,
	MAXIMUM_SCENERY_DEFINITIONS, SIZEOF_STRUCT_SCENERY_DEFINITION, scenery_definition_references,
	postprocess_scenery_definition, nullptr, nullptr, scenery_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// The range is tested first because it guards the array access, and the group's count before the
// lookup, since NONE there means that the group isn't ready for a map.
bool definition_is_usable(int16_t definition_index)
{
	return definition_index >= 0 && definition_index < MAXIMUM_SCENERY_DEFINITIONS &&
		scenery_definition_group.count != NONE && scenery_definition_usable[definition_index] &&
		get_definition_if_loaded(&scenery_definition_group, definition_index);
}

// NONE is accepted: scenery may do without an intact or a destroyed shape of its own.
bool sequence_exists(int16_t collection_index, int16_t sequence)
{
	return sequence == NONE || (sequence >= 0 && sequence < get_collection_sequence_count(collection_index));
}

// Gives 0 to n - 1 from the game's global generator, not the local one the weather uses. Adding,
// dropping or reordering a draw changes what later users of that generator get. An n below 1 gives
// 0 without a draw.
int16_t random_below(int32_t n)
{
	return n < 1 ? int16_t(0) : int16_t((int64_t(n) * (global_random() & 0xFFFF)) >> 16);
}

// Makes the object for a marker, resting on the ground in its intact shape. NONE means that the
// definition is unusable or no object could be made. Blocking cells and animating are left to
// new_scenery_from_marker.
int16_t new_scenery_object(int16_t definition_index, const marker_data *marker)
{
	if (!definition_is_usable(definition_index)) return int16_t(NONE);
	const scenery_definition *definition = get_scenery_definition(definition_index);
	const collection_reference_definition *reference =
		get_collection_reference_definition(definition->collection_reference_index);
	const object_definition *physics = get_object_definition(definition->object_definition_index);

	new_object_data request;
	std::memset(&request, 0, sizeof(request));
	request.flags = _new_object_on_ground_flag;
	request.definition = definition->object_definition_index;
	request.owner = _object_is_scenery;
	request.owner_index = definition_index;
	request.scale = physics->scale_base;
	// A base of 256 with a range of 64 gives 256 to 319. Without a range no random number is used.
	if (physics->scale_range > 0) request.scale = int16_t(physics->scale_base + random_below(physics->scale_range));
	request.location.location = marker->location;
	request.location.facing = angle(marker->placement[0]);
	request.location.elevation = marker->placement[1];
	// Random facing replaces both angles of the marker and takes two draws, the facing's first.
	if (definition->flags & _scenery_random_facing_flag)
		request.location.facing = angle(global_random()), request.location.elevation = int16_t(global_random());
	request.collection = reference->collection_index;
	// A count of 0 is raised to 1, which gives permutation 0. The draw is made even when there is
	// only one permutation to choose.
	request.permutation = random_below(std::max<int16_t>(reference->permutation_count, 1));
	int16_t object_index = new_object(&request);
	if (object_index == NONE) return int16_t(NONE);
	// Without an intact sequence the object keeps the shape new_object gave it.
	if (definition->intact_sequence != NONE)
		set_object_shape(object_index, definition->intact_sequence, SHAPE_RATE_ONE, 0, 0, 0xF);
	object_data *object = get_object(object_index);
	// Entry 0 is a real entry, so an object without animation needs this explicit value.
	object->scenery_animation_index = NO_SCENERY_ANIMATION;
	if (definition->flags & _scenery_is_solid_object_flag) object->flags |= _object_solid_flag;
	if (definition->flags & _scenery_dimmed_flag) object->flags |= _object_dimmed_flag;
	object->flags |= _object_came_to_rest_flag;
	return object_index;
}

// A cell blocked by a model keeps that flag alone. Removal passes over such cells too, so scenery
// never changes them.
void mark_cell(int32_t x, int32_t y)
{
	mesh_cell *cell = get_mesh_cell(x, y);
	if (!(cell->flags & _mesh_cell_blocked_by_model_flag)) cell->flags |= _mesh_cell_blocked_by_scenery_flag;
}

// Whether one of the cell's four corners lies strictly inside the circle. Bit 0 of the corner
// number steps in x and bit 1 in y, so corner 2 of cell (3, 5) is the grid point (3, 6).
bool corner_within(int32_t x, int32_t y, const world_point2d *center, int16_t radius)
{
	for (int32_t corner = 0; corner < 4; ++corner)
	{
		world_point2d point = {(x + (corner & 1)) << CELL_SHIFT, (y + (corner >> 1)) << CELL_SHIFT};
		if (distance2d(&point, center) < radius) return true;
	}
	return false;
}

struct cell_bounds
{
	int32_t x0, y0, x1, y1; // inclusive
};

// The cells under the square around a circle, widened by the margin and held to the map. For a
// center at 1000 and a radius of 300 that is cells 1 to 2; a margin of 3 makes it 0 to 5. A center
// off the map gives cells at its edge, not an empty range.
cell_bounds bounds_around(const world_point2d *center, int32_t radius, int32_t margin)
{
	int32_t w = get_mesh_width() - 1, h = get_mesh_height() - 1;
	return {std::clamp(((center->x - radius) >> CELL_SHIFT) - margin, 0, w),
		std::clamp(((center->y - radius) >> CELL_SHIFT) - margin, 0, h),
		std::clamp(((center->x + radius) >> CELL_SHIFT) + margin, 0, w),
		std::clamp(((center->y + radius) >> CELL_SHIFT) + margin, 0, h)};
}

// Marks the cells under a circle. One smaller than half a cell can lie between the corners and
// reach none: a radius of 100 around the middle of a cell is far from all four. For those the
// corner test is skipped and every cell of the bounds is marked.
void add_blocked_cells(const world_point2d *center, int16_t radius)
{
	cell_bounds b = bounds_around(center, radius, 0);
	for (int32_t y = b.y0; y <= b.y1; ++y)
		for (int32_t x = b.x0; x <= b.x1; ++x)
			if (radius < HALF_CELL || corner_within(x, y, center, radius)) mark_cell(x, y);
	if (radius < HALF_CELL)
	{
		int32_t x = center->x >> CELL_SHIFT, y = center->y >> CELL_SHIFT;
		// The center is used here without the clamping of the bounds, so it needs its own test
		// before a cell is fetched.
		if (x >= 0 && y >= 0 && x < get_mesh_width() && y < get_mesh_height()) mark_cell(x, y);
	}
}

// Marks again for the scenery still standing near a cleared area. The margin is there because a
// neighbour's center can lie outside the area while its circle reaches in; larger footprints would
// need a larger margin.
void remark_solid_scenery_around(const world_point2d *center, int16_t radius)
{
	cell_bounds b = bounds_around(center, radius, BLOCKED_CELL_MARGIN);
	for (int32_t y = b.y0; y <= b.y1; ++y)
		for (int32_t x = b.x0; x <= b.x1; ++x)
			for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE;)
			{
				const object_data *object = get_object(i);
				int16_t next = object->next_object;
				// A radius of 0 stands for an object that blocks nothing, which sorts out units
				// and other objects in the same list.
				if (int16_t r = get_scenery_blocking_radius(i))
				{
					world_point2d point = {object->location.location.x, object->location.location.y};
					add_blocked_cells(&point, r);
				}
				i = next;
			}
}
} // namespace

// Can be called again without allocating twice. The installed procedures are how the markers reach
// this code: resolve a palette entry, make an object, delete it.
void initialize_scenery(void)
{
	if (!scenery_definition_group.definitions) initialize_definition_group(&scenery_definition_group);
	if (!animated_scenery_array.data) allocate_data_array(&animated_scenery_array);
	install_marker_type_procedures(
		_marker_scenery, resolve_scenery_palette_entry, new_scenery_from_marker, delete_scenery_object);
}

void initialize_scenery_for_new_map(void)
{
	initialize_definition_group_for_new_map(&scenery_definition_group);
	// The flags go with the group's contents. One left over from the last map would let its index
	// pass for a definition that was never checked in this one.
	std::fill(std::begin(scenery_definition_usable), std::end(scenery_definition_usable), false);
	if (animated_scenery_array.count != NONE) invalidate_data_array(&animated_scenery_array);
	initialize_data_array(&animated_scenery_array);
}

// Each step tests what it releases, so this can run before the scenery was initialized or when no
// map had been loaded.
void dispose_scenery_for_map(void)
{
	if (scenery_definition_group.definitions && scenery_definition_group.count != NONE)
		dispose_definition_group_for_map(&scenery_definition_group);
	if (animated_scenery_array.data) invalidate_data_array(&animated_scenery_array);
}

definition_group *get_scenery_definition_group(void)
{
	return &scenery_definition_group;
}

// Resolves the definition's tags to indexes and checks its sequences. The object definition and
// the collection are required. The usable flag is cleared first and set last, so each failure
// leaves the definition refused.
bool postprocess_scenery_definition(definition_group *, int32_t definition_index, tag_index, void *record)
{
	auto *definition = static_cast<scenery_definition *>(record);
	scenery_definition_usable[definition_index] = false;
	// The indexes start at NONE, so that an early return leaves none from an earlier run behind.
	definition->collection_reference_index = definition->object_definition_index = int16_t(NONE);
	definition->projectile_definition_index = int16_t(NONE);
	definition->projectile_group_indexes[0] = definition->projectile_group_indexes[1] = int16_t(NONE);
	int32_t physics = load_object_definition(definition->object_definition_tag);
	int16_t reference = load_collection_reference(definition->collection_reference_tag);
	if (physics == NONE || reference == NONE) return false;
	definition->object_definition_index = int16_t(physics);
	definition->collection_reference_index = reference;
	// The projectile and the damage groups it names, where the projectiles
	// are ready for the map (the editor's own previews do without them).
	bool loaded = true;
	if (definition->projectile_tag != tag(NONE) && get_projectile_definition_group()->count != NONE)
	{
		definition->projectile_definition_index = load_projectile_definition(definition->projectile_tag);
		// A failure is noted rather than returned, so the remaining tags are still tried and the
		// sequences are checked and reported.
		loaded &= definition->projectile_definition_index != NONE;
	}
	// Group 0 is for damage that leaves the scenery standing and group 1 for its destruction, as
	// damage_scenery picks them. A tag of 0 or NONE means no group.
	for (int32_t i = 0; i < 2; ++i)
		if (definition->projectile_group_tags[i] != tag(NONE) && definition->projectile_group_tags[i] != 0 &&
			get_projectile_group_definition_group()->count != NONE)
		{
			definition->projectile_group_indexes[i] =
				load_projectile_group_definition(definition->projectile_group_tags[i]);
			loaded &= definition->projectile_group_indexes[i] != NONE;
		}
	int16_t collection = get_collection_reference_definition(reference)->collection_index;
	if (!sequence_exists(collection, definition->intact_sequence) ||
		!sequence_exists(collection, definition->destroyed_sequence))
	{
		report_error_here(_error_data_corrupted, "scenery definition names sequences #%d and #%d of #%d.",
			definition->intact_sequence, definition->destroyed_sequence, get_collection_sequence_count(collection));
		return false;
	}
	if (!loaded) return false;
	scenery_definition_usable[definition_index] = true;
	return true;
}

void scenery_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<scenery_definition *>(record);
	visitor(OBJECT_DEFINITION_GROUP_TAG, definition->object_definition_tag, &definition->object_definition_tag, 0);
}

// Gives an index only for a definition that passed its postprocess. Callers can take NONE as the
// single sign of failure, whether the tag was NONE, the group wasn't ready or the definition was
// refused.
int16_t load_scenery_definition(tag subgroup_tag)
{
	if (subgroup_tag == tag(NONE) || scenery_definition_group.count == NONE) return int16_t(NONE);
	int32_t index = load_definition(&scenery_definition_group, subgroup_tag);
	if (index == NONE) return int16_t(NONE);
	// load_definition can return an index even after a refusal, so the record is taken out again
	// here and its slot is not left holding unusable data.
	if (!scenery_definition_usable[index])
	{
		remove_definition(&scenery_definition_group, index);
		return int16_t(NONE);
	}
	return int16_t(index);
}

scenery_definition *get_scenery_definition(int16_t definition_index)
{
	return static_cast<scenery_definition *>(get_definition(&scenery_definition_group, definition_index));
}

void resolve_scenery_palette_entry(marker_palette_entry *entry)
{
	// A scenery tag the store lacks leaves its markers without objects; they
	// are kept and saved, and the map still opens.
	if (entry->definition_tag != tag(NONE) &&
		tag_file_find(SCENERY_DEFINITION_GROUP_TAG, entry->definition_tag) == NONE)
	{
		print_debug_message("no scenery definition '%s'", tag_to_string(entry->definition_tag));
		entry->definition_index = int16_t(NONE);
		return;
	}
	// A tag of NONE skips the search above and ends here, where load_scenery_definition turns it
	// into an index of NONE.
	entry->definition_index = load_scenery_definition(entry->definition_tag);
}

// Makes the marker's object and ties the two together. The steps that need the object's final
// shape, blocking cells and animating, come after new_scenery_object has set it.
int16_t new_scenery_from_marker(marker_data *marker)
{
	// Cleared first, so a marker whose object can't be made does not keep pointing at an old one.
	marker->object_index = marker->object_identifier = int16_t(NONE);
	marker_palette_entry *entry = get_marker_palette_entry(_marker_scenery, marker->palette_index);
	if (!entry) return int16_t(NONE);
	int16_t object_index = new_scenery_object(entry->definition_index, marker);
	if (object_index == NONE) return int16_t(NONE);
	object_data *object = get_object(object_index);
	marker->object_index = object_index;
	marker->object_identifier = object->identifier;
	// Counted after the object exists, so the palette entry's number covers the markers that
	// really got one.
	entry->instance_count += 1;
	if (int16_t radius = get_scenery_blocking_radius(object_index))
	{
		world_point2d point = {object->location.location.x, object->location.location.y};
		update_scenery_mesh_cell_flags(&point, radius, true);
	}
	const collection_reference_definition *reference = get_collection_reference_definition(
		get_scenery_definition(entry->definition_index)->collection_reference_index);
	// The lowest three bits take the number 5 or 6 and the bits above them the shading table:
	// table 2 gives 21 at level 2 and 22 at level 4. Other levels leave the transfer mode alone.
	int32_t shading = reference->shading_table_indexes[0] << 3;
	if (marker->minimum_difficulty_level == 2) object->transfer_mode = int8_t(shading | 5);
	if (marker->minimum_difficulty_level == 4) object->transfer_mode = int8_t(shading | 6);
	if (get_scenery_definition(entry->definition_index)->flags & _scenery_is_animated_flag)
		new_animated_scenery(object_index, 0);
	return object_index;
}

void delete_scenery_object(int16_t object_index)
{
	if (object_index != NONE && get_object_if_used(object_index)) delete_object(object_index);
}

// Takes null, which the lookup in get_scenery_blocking_radius can hand it. The owner is tested
// before owner_index is used, since that index names a scenery definition only for scenery.
bool scenery_object_blocks_cells(const object_data *object)
{
	if (!object || object->owner != _object_is_scenery || !definition_is_usable(object->owner_index)) return false;
	return (get_scenery_definition(object->owner_index)->flags & _scenery_blocks_cells_flag) != 0;
}

// The radius an object blocks cells with, or 0 when it blocks none. It depends on the sequence
// shown at the moment, so anyone who needs the old footprint must ask before changing the shape.
int16_t get_scenery_blocking_radius(int16_t object_index)
{
	const object_data *object = get_object_if_used(object_index);
	if (!scenery_object_blocks_cells(object)) return 0;
	if (object->collection == NONE || object->sequence == NONE ||
		!collection_sequence_valid(object->collection, object->sequence))
		return 0;
	const sequence_data *sequence = get_collection_sequence(object->collection, object->sequence);
	const object_definition *physics = get_object_definition(object->definition);
	// Uses the largest scale the definition allows, not the one this object drew, so objects with
	// the same shape and definition block alike. A width of 200 with a base of 256 and a range of
	// 64 gives 200 * 320 / 256 = 250.
	int32_t scale = physics->scale_base + std::max<int32_t>(physics->scale_range, 0);
	// At least 1 for scenery that blocks, because callers read 0 as no blocking at all.
	return int16_t(std::clamp<int32_t>((sequence->world_parameters[0] * scale) >> 8, 1, INT16_MAX));
}

// Adds or removes one footprint. Flags carry no count of the objects behind them, so removal
// clears the area and lets the remaining scenery mark its own cells again. The removed object must
// be deleted by then, or it would be found and marked once more.
void update_scenery_mesh_cell_flags(const world_point2d *center, int16_t radius, bool add)
{
	if (!mesh_is_loaded()) return;
	if (add)
	{
		add_blocked_cells(center, radius);
		return;
	}
	cell_bounds b = bounds_around(center, radius, 0);
	// Clears the whole square around the circle, which can be more than was marked; the pass that
	// follows restores what neighbours need.
	for (int32_t y = b.y0; y <= b.y1; ++y)
		for (int32_t x = b.x0; x <= b.x1; ++x)
		{
			mesh_cell *cell = get_mesh_cell(x, y);
			if (!(cell->flags & _mesh_cell_blocked_by_model_flag)) cell->flags &= ~_mesh_cell_blocked_by_scenery_flag;
		}
	remark_solid_scenery_around(center, radius);
}

// Animation ---------------------------------------------------------------------------

data_array *get_animated_scenery_data_array(void)
{
	return &animated_scenery_array;
}

// Gives the object an entry that starts from its present shape, frame and speed and from then on
// keeps its own frame count. When the array is full or not ready the object simply stands without
// animation.
int16_t new_animated_scenery(int16_t object_index, uint16_t flags)
{
	object_data *object = get_object(object_index);
	int32_t index = animated_scenery_array.count == NONE ? NONE : new_datum(&animated_scenery_array);
	if (index == NONE)
	{
		object->scenery_animation_index = NO_SCENERY_ANIMATION;
		return int16_t(NONE);
	}
	auto *entry = static_cast<animated_scenery_data *>(get_datum(&animated_scenery_array, index));
	// The index is cut to 8 bits here, so it must stay below 256 and differ from
	// NO_SCENERY_ANIMATION.
	object->scenery_animation_index = uint8_t(index);
	entry->object_index = object_index;
	entry->collection = object->collection;
	entry->sequence = object->sequence;
	entry->frame = object->frame;
	entry->tick_counter = object->frame_tick;
	entry->ticks_per_frame = object->ticks_per_frame;
	entry->unused_11 = 0;
	entry->age = 0;
	entry->flags = flags;
	// The direction is copied into the entry's flags, because animate_scenery looks at the entry
	// and not at the object.
	if (object->flags & _object_animates_backwards_flag) entry->flags |= _animated_scenery_runs_backwards_flag;
	return int16_t(index);
}

void update_scenery(void)
{
	if (animated_scenery_array.count == NONE) return;
	for (int16_t i = 0; i < animated_scenery_array.count; ++i)
		if (auto *entry = static_cast<animated_scenery_data *>(get_datum_if_used(&animated_scenery_array, i)))
		{
			animate_scenery(i);
			// The age saturates instead of overflowing on a map left running for years.
			if (entry->age < INT32_MAX) entry->age += 1;
		}
}

// Advances one entry by a tick. A speed of 0 or less means a still picture.
void animate_scenery(int16_t entry_index)
{
	auto *entry = static_cast<animated_scenery_data *>(get_datum(&animated_scenery_array, entry_index));
	if (entry->ticks_per_frame <= 0) return;
	// The shape was checked when it was set; a collection that lost the
	// sequence since leaves the entry standing.
	if (entry->collection == NONE || !collection_sequence_valid(entry->collection, entry->sequence)) return;
	const sequence_data *sequence = get_collection_sequence(entry->collection, entry->sequence);
	vassert(sequence->frames_per_view >= 1, "sequence->frames_per_view >= 1");
	int8_t old_counter = entry->tick_counter;
	entry->tick_counter = int8_t(old_counter + 1);
	// The count is compared before the increase, so a frame lasts ticks_per_frame + 1 calls: with
	// 2 the counter goes 0, 1, 2 and the third call changes the frame.
	if (old_counter < entry->ticks_per_frame) return;
	entry->tick_counter = 0;
	int32_t frame = entry->frame;
	if (entry->flags & _animated_scenery_runs_backwards_flag)
	{
		frame -= 1;
		// Backwards, the frame after 0 is the last one and the loop frame plays no part. Forwards,
		// a sequence of 8 frames with loop frame 3 goes from 7 to 3.
		if (frame < 0) frame = sequence->frames_per_view - 1;
	}
	else
	{
		frame += 1;
		if (frame >= sequence->frames_per_view)
			frame = std::clamp<int32_t>(sequence->loop_frame, 0, sequence->frames_per_view - 1);
	}
	entry->frame = int8_t(frame);
}

void get_animated_scenery_state(int16_t entry_index, int16_t *sequence, int16_t *frame)
{
	// The renderer asks with whatever index an object carries: one that names
	// no entry (another map's, or none at all) is not answered.
	if (entry_index == NONE || animated_scenery_array.count == NONE || entry_index < 0 ||
		entry_index >= animated_scenery_array.maximum_count)
		return;
	const auto *entry =
		static_cast<const animated_scenery_data *>(get_datum_if_used(&animated_scenery_array, entry_index));
	if (!entry) return;
	*sequence = entry->sequence;
	*frame = entry->frame;
}

// Damage ---------------------------------------------------------------------------

void damage_scenery(const projectile_damage_definition *damage, object_damage_record *record, int16_t object_index)
{
	// Applies the damage, then shows its result in the model below, the projectile group and the
	// object itself. Objects that aren't usable scenery are left alone.
	object_data *object = get_object(object_index);
	if (object->owner != _object_is_scenery || !definition_is_usable(object->owner_index)) return;
	int16_t definition_index = object->owner_index;
	const scenery_definition *definition = get_scenery_definition(definition_index);
	damage_definition object_damage = {damage->type, damage->flags};
	uint32_t reports = 0;
	int32_t dealt = 0;
	bool destroyed = apply_object_damage(object_index, &object_damage, record->amount, 0, &reports, &dealt);
	bool remove = false;
	int16_t group = int16_t(NONE);
	// The radius it blocked with, taken before a destroyed shape changes it.
	int16_t radius = get_scenery_blocking_radius(object_index);
	if (destroyed)
	{
		if (definition->flags & _scenery_model_follows_damage_flag)
			set_scenery_cell_model_damage_frame(object_index, true);
		if (definition->flags & _scenery_starts_model_animation_flag) start_scenery_cell_model_animation(object_index);
		// True asks for the object's removal, which waits until the projectile group is made, as
		// the request still names this object as its source and place.
		remove = destroy_scenery_object(record, object_index);
		group = definition->projectile_group_indexes[1];
	}
	else
	{
		if (!(reports & _damage_report_ignored) && (definition->flags & _scenery_model_follows_damage_flag))
			set_scenery_cell_model_damage_frame(object_index, false);
		group = definition->projectile_group_indexes[0];
	}

	if (group != NONE)
	{
		record->group_index = group;
		record->flags |= 0x1;
		projectile_group_request request;
		initialize_projectile_group_request(&request, group);
		request.source_object_index = request.place_object_index = object_index;
		request.location = record->location;
		request.strength = record->impulse;
		new_projectile_group(&request);
	}
	if (remove)
	{
		// The position is copied before the object is deleted, and the cells are cleared after it,
		// so the new marking of the neighbourhood no longer finds this object.
		object = get_object(object_index);
		world_point2d point = {object->location.location.x, object->location.location.y};
		delete_object(object_index);
		if (radius) update_scenery_mesh_cell_flags(&point, radius, false);
	}
}

// Pushes the object and turns it into its destroyed shape. Returns true when the definition has no
// such shape; the object is then still there and the caller has to delete it.
bool destroy_scenery_object(const object_damage_record *record, int16_t object_index)
{
	object_data *object = get_object(object_index);
	const scenery_definition *definition = get_scenery_definition(object->owner_index);
	world_point3d centre;
	get_object_point(_object_point_middle, object_index, &centre);
	world_vector3d push;
	build_world_vector3d_toward_point(&push, &centre, &record->location, record->impulse);
	world_vector3d &velocity = object->location.velocity;
	// The sum is made in a wider type and held to 16 bits: 32000 plus a push of 2000 stays at
	// 32767, where a plain sum would wrap around and throw the object the other way.
	velocity.x = int16_t(std::clamp<int32_t>(velocity.x + push.x, INT16_MIN, INT16_MAX));
	velocity.y = int16_t(std::clamp<int32_t>(velocity.y + push.y, INT16_MIN, INT16_MAX));
	velocity.z = int16_t(std::clamp<int32_t>(velocity.z + push.z, INT16_MIN, INT16_MAX));
	if (definition->flags & _scenery_starts_model_effect_flag) start_scenery_cell_model_effect(object_index);
	if (definition->destroyed_sequence == NONE) return true;
	set_object_shape(object_index, definition->destroyed_sequence, SHAPE_RATE_ONE, 0, 0, 0xF);
	// The owner kind is reset while the index is kept, and the object is fetched again before its
	// flags are changed.
	set_object_owner(object_index, 0, get_object(object_index)->owner_index);
	object = get_object(object_index);
	object->flags &= ~_object_solid_flag;
	return false;
}

// Models standing on scenery's cells -------------------------------------------------

namespace
{
// NONE stands both for a cell without a model and for a map without cells, so callers need one
// test.
int16_t cell_model_of(const object_data *object)
{
	if (!get_mesh_cells()) return int16_t(NONE);
	return get_mesh_cell_model(object->location.location.x >> 9, object->location.location.y >> 9);
}

int16_t cell_model_animation_of(const object_data *object)
{
	int16_t model = cell_model_of(object);
	return model == NONE ? int16_t(NONE) : find_model_animation_by_model(model);
}

// An animation without a definition has 0 frames, which set_scenery_cell_model_damage_frame takes
// as nothing to show.
int16_t model_animation_frame_count(int16_t animation_index)
{
	const model_animation_data *animation = get_model_animation(animation_index);
	if (animation->definition == NONE) return 0;
	return get_model_animation_definition(animation->definition)->number_of_frames;
}
} // namespace

// Starts the effect that takes the model under the scenery to another permutation, a set number of
// steps from its present one.
void start_scenery_cell_model_effect(int16_t object_index)
{
	const object_data *object = get_object(object_index);
	int16_t model_index = cell_model_of(object);
	if (model_index == NONE) return;
	const model_data *model = get_model_data(model_index);
	const scenery_definition *definition = get_scenery_definition(object->owner_index);
	int32_t frames = model->definition == NONE ? 0 : get_model_definition(model->definition)->model_permutation_count;
	model_effect_request request = {};
	request.flags = _model_effect_retarget_flag;
	// Held to the permutations the model has: from permutation 1 with an offset of 2 and 3
	// permutations, the result is 2 and not 3. The inner maximum keeps the range valid for a model
	// that has none.
	request.final_permutation = std::clamp<int32_t>(
		int32_t(model->permutation) + definition->model_effect_frame_offset, 0, std::max(0, frames - 1));
	request.start_permutation = NONE;
	request.material = int16_t(NONE);
	request.projectile_tag = tag(NONE);
	start_model_effect(model_index, NONE, &request);
}

void start_scenery_cell_model_animation(int16_t object_index)
{
	int16_t animation = cell_model_animation_of(get_object(object_index));
	if (animation != NONE) start_model_animation(animation);
}

// Picks the frame of the model's animation that fits the damage. Destroyed scenery shows the last
// frame; standing scenery gets one in proportion to the vitality it has lost.
void set_scenery_cell_model_damage_frame(int16_t object_index, bool destroyed)
{
	object_data *object = get_object(object_index);
	int16_t animation_index = cell_model_animation_of(object);
	if (animation_index == NONE) return;
	int32_t frames = model_animation_frame_count(animation_index);
	if (frames < 1) return;
	int32_t frame = frames - 1;
	if (!destroyed)
	{
		// The share of vitality lost, in 1/256ths; a maximum of 0 counts as whole.
		int32_t lost = object->maximum_vitality > 0
			? 255 - std::clamp<int32_t>(int32_t(object->vitality) * 256 / object->maximum_vitality, 0, 255)
			: 0;
		// With 100 of 400 vitality left, lost is 255 - 64 = 191, and of 5 frames that gives 191 *
		// 4 / 256 = 2. As lost stays below 256, standing scenery doesn't reach the last of several
		// frames, even at no vitality.
		frame = lost * (frames - 1) / 256;
	}
	// An unchanged frame ends here, so the object isn't seated again for a model that looks the
	// same.
	if (frame == get_model_animation(animation_index)->frame) return;
	set_model_animation_frame(animation_index, int16_t(frame));
	// Seat the object on the model's new shape.
	int16_t model_index = cell_model_of(object);
	if (model_index == NONE) return;
	world_point2d flat = {object->location.location.x, object->location.location.y};
	// The test runs straight down from a height of 4096 to the surface below the object. If it
	// meets the model the object takes the point in ground, otherwise it stays where it is.
	world_point3d top = {flat.x, flat.y, 0x1000};
	world_point3d ground = {flat.x, flat.y, get_mesh_point_height(&flat, _mesh_height_surface)};
	world_vector3d normal;
	if (model_segment_intersection(model_index, &top, &ground, &normal, 0)) object->location.location = ground;
}
