/*
 * Runs short-lived visual particles in groups: each group slot holds a centre, a state and the
 * head of a singly linked list of particle slots, and each particle stores its place as an offset
 * from that centre. A frame step follows the central object, runs the group's starting, running
 * and ending states, tops up the particle count, then moves, ages and animates the particles.
 * Groups come from callers, map markers or media surface effects. The two arrays must be allocated
 * once and reset for each map before groups are made, and new particles must be linked and counted
 * by their creator.
 */
#include "engine/simulation/projectiles/local_projectiles.h"

#include <algorithm>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/wind.h"
#include "engine/simulation/projectiles/mirror_groups.h"

namespace
{
// Group slots. Storage is allocated by initialize_local_projectiles, so until then arrays_ready is
// false and the guarded entry points return without touching anything.
data_array local_projectile_group_array = {
	"local proj grps", 0, MAXIMUM_LOCAL_PROJECTILE_GROUPS_PER_MAP, SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DATA, 0};
// Particle slots shared by all groups. One busy group can use them up, so every creation path has
// to accept a failed new_local_projectile.
data_array local_projectile_array = {
	"local projs", 0, MAXIMUM_LOCAL_PROJECTILES_PER_MAP, SIZEOF_STRUCT_LOCAL_PROJECTILE_DATA, 0};

// A group's lifetime of NONE never runs out (the media's and the weather's
// groups live as long as the map).
constexpr int32_t UNLIMITED_LIFETIME = NONE;

// Both halves are needed: data tells whether storage was ever allocated, and a count of NONE marks
// an array that has storage but is not in use for a map. Only the group array is tested; the two
// are allocated, reset and invalidated together.
bool arrays_ready(void)
{
	return local_projectile_group_array.data && local_projectile_group_array.count != NONE;
}

const local_projectile_group_definition *definition_of(const local_projectile_group_data *group)
{
	return get_local_projectile_group_definition(group->definition_index);
}

int32_t map_width_in_world_units(void)
{
	return get_mesh_width() * WORLD_UNITS_PER_MESH_CELL;
}

int32_t map_height_in_world_units(void)
{
	return get_mesh_height() * WORLD_UNITS_PER_MESH_CELL;
}

// Half-open on both axes, so a point exactly at the map's width or height is outside. These are
// the same bounds that group creation and movement assert, so a point that passes here will not
// halt there. Height is not checked.
bool point_inside_map(int64_t x, int64_t y)
{
	return x >= 0 && x < map_width_in_world_units() && y >= 0 && y < map_height_in_world_units();
}

object_data *get_object_with_identifier(int16_t object_index, int16_t object_identifier)
{
	data_array *objects = get_object_data_array();
	// The range and readiness tests come first so that a stale or foreign index never reaches the
	// datum lookup. Callers then have a single failure to test for, a null result.
	if (object_index < 0 || object_index >= objects->maximum_count || !objects->data || objects->count == NONE)
		return nullptr;
	return static_cast<object_data *>(get_datum_with_identifier(objects, object_index, object_identifier));
}

// Despite the name this saturates instead of wrapping: a sum past INT32_MAX stays at INT32_MAX and
// does not flip to a negative coordinate. Callers must do their arithmetic in 64 bits first, or
// the overflow has already happened before the clamp.
int32_t wrap_to_32_bits(int64_t value)
{
	return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Removes one particle and keeps its group consistent: the count falls, the list is relinked, and
// only then is the slot freed. A caller walking the list must read the particle's next index
// before calling this.
void delete_local_projectile(int16_t projectile_index)
{
	local_projectile_data *projectile = get_local_projectile(projectile_index);
	local_projectile_group_data *group = get_local_projectile_group(projectile->group_index);
	group->count -= 1;
	// Lowering the target along with the count stops create_local_projectiles from replacing the
	// dead particle: 10 of 10 becomes 9 of 9. Without the flag it is 9 of 10 and one more is made.
	// The test for a positive target keeps 0 and NONE as they are.
	if ((definition_of(group)->flags & _local_projectile_group_dies_down_flag) && group->wanted_count > 0)
		group->wanted_count -= 1;
	// Walks the links themselves, not the particles, so removing the head and removing a later
	// particle are the same assignment. A particle that was never linked runs to NONE and changes
	// nothing.
	int16_t *link = &group->first_projectile;
	while (*link != NONE && *link != projectile_index) link = &get_local_projectile(*link)->next;
	if (*link == projectile_index) *link = projectile->next;
	delete_datum(&local_projectile_array, projectile_index);
}

// Fills a particle slot from its group's definition and the caller's placement data. The particle
// is not yet part of its group: the caller must put it at the head of the list and raise the
// count, or deletion of the group would miss it. Returns NONE when the array is full.
int16_t new_local_projectile(const new_local_projectile_data *data)
{
	int32_t index = new_datum(&local_projectile_array);
	if (index == NONE) return int16_t(NONE);
	auto *projectile = static_cast<local_projectile_data *>(get_datum(&local_projectile_array, index));
	// The identifier was given to the slot by new_datum and has to survive the clearing, because
	// an identifier of 0 would make the slot look free.
	int16_t identifier = projectile->identifier;
	std::memset(projectile, 0, sizeof(*projectile));
	projectile->identifier = identifier;
	const local_projectile_group_data *group = get_local_projectile_group(data->group_index);
	const local_projectile_group_definition *definition = definition_of(group);
	const sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);

	projectile->group_index = data->group_index;
	projectile->group_identifier = data->group_identifier;
	projectile->flags = data->flags;
	projectile->next = int16_t(NONE);
	projectile->offset = data->offset;
	projectile->sequence = int8_t(definition->sequence);
	// The 8-bit field holds at most 127 ticks a frame.
	int64_t ticks_per_frame =
		int64_t(definition->animation_scale + local_physics_random(definition->animation_scale_range)) *
		sequence->ticks_per_frame / 256;
	// Scales are in 256ths: a scale of 512 on a sequence of 4 ticks a frame gives 512 * 4 / 256 =
	// 8. The lower limit of 1 matters as well, since animate_local_projectile does nothing for a
	// period below 1.
	projectile->ticks_per_frame = int8_t(std::clamp<int64_t>(ticks_per_frame, 1, INT8_MAX));
	// Starting at a random frame and tick keeps particles born together from animating in step.
	// With the flag set, both stay 0 from the clearing above.
	if (!(definition->flags & _local_projectile_group_starts_at_first_frame_flag))
	{
		projectile->frame = int8_t(std::min<int32_t>(local_physics_random(sequence->frames_per_view), INT8_MAX));
		// The random tick is drawn from the sequence's own rate but the particle may run faster,
		// so it is held below the particle's period. With a period of 3 it ends up between 0 and
		// 2.
		projectile->tick_in_frame = int8_t(std::clamp<int32_t>(
			local_physics_random(sequence->ticks_per_frame), 0, std::max<int32_t>(projectile->ticks_per_frame - 1, 0)));
	}
	projectile->view = 0;
	projectile->scale = int16_t(definition->scale + local_physics_random(definition->scale_range));
	projectile->facing = data->facing;
	// A floor of 1 keeps the modulo below from dividing by zero when the collection reference has
	// no permutations.
	int32_t permutations = std::max<int32_t>(
		get_collection_reference_definition(definition->collection_reference_index)->permutation_count, 1);
	projectile->permutation = int16_t(local_random() % uint32_t(permutations));
	std::memcpy(&projectile->physics, &data->physics, sizeof(projectile->physics));
	if (definition->flags & _local_projectile_group_has_lifetime_flag)
	{
		// The expiry is an age, not a moment on a clock: age counts up from 0 and is compared with
		// it in update_local_projectile.
		projectile->age = 0;
		projectile->expiration_time =
			wrap_to_32_bits(int64_t(definition->lifetime) + local_physics_random(definition->lifetime_range));
	}
	if (group->flags & _local_projectile_group_mirrored_flag)
		issue_mirror_group_effects(data->group_index, &projectile->offset);
	return int16_t(index);
}

// Plays the particle's sequence over t ticks; true when it ended at least once
// and the definition wants particles deleted then.
bool animate_local_projectile(
	local_projectile_data *projectile, const local_projectile_group_data *group, int32_t ticks)
{
	const local_projectile_group_definition *definition = definition_of(group);
	int32_t period = projectile->ticks_per_frame;
	if (period < 1) return false;
	const sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
	int32_t frames = sequence->frames_per_view;
	vassert(frames >= 1, "sequence->frames_per_view>=1");
	// The collection's loop frame is outside data: one beyond the frames loops to the first.
	int32_t loop_frame = sequence->loop_frame >= 0 && sequence->loop_frame < frames ? sequence->loop_frame : 0;
	// Works on 32-bit copies and writes the 8-bit fields back once at the end, so the comparisons
	// inside the loop cannot overflow them.
	int32_t frame = projectile->frame, tick = projectile->tick_in_frame;
	bool ended = false;
	for (int32_t i = 0; i < ticks; ++i)
	{
		int32_t due = NONE;
		if (frame == 0 && tick == 0) due = sequence->first_frame_sound;
		// The tick runs from 1 to the period, and the frame advances on reaching the period. With
		// a period of 3 it goes 1, 2, 3 and the frame changes on the 3; the next tick restarts at
		// 1, so each frame takes exactly three ticks.
		tick = (tick >= period ? 0 : tick) + 1;
		if (tick >= period)
		{
			frame += 1;
			if (frame >= frames)
			{
				ended = true;
				frame = loop_frame;
				// Later assignments win: a tick that ends the sequence and lands on the key frame
				// takes the key frame's entry. If that entry is NONE, the location is not recorded
				// for that tick.
				due = sequence->last_frame_sound;
			}
			if (frame == sequence->key_frame) due = sequence->key_frame_sound;
		}
		if (due != NONE)
		{
			// Records the particle's world position at the tick's event. Movement was applied
			// before the animation, so with several ticks in one call they all record the same
			// point, the one at the end of the step.
			world_point3d point = get_local_projectile_point(group, projectile);
			projectile->event_location = point;
		}
	}
	projectile->frame = int8_t(frame);
	projectile->tick_in_frame = int8_t(std::min<int32_t>(tick, INT8_MAX));
	return ended && (definition->flags & _local_projectile_group_dies_after_animation_flag);
}

// Follows the central object: moves with it while it exists, ends when it
// is gone.
void update_local_projectile_group_position(int16_t group_index)
{
	local_projectile_group_data *group = get_local_projectile_group(group_index);
	// A group without a central object stays where it was put. Either half of the handle being
	// NONE counts as having none.
	if (group->central_object_index == NONE || group->central_object_identifier == NONE) return;
	object_data *object = get_object_with_identifier(group->central_object_index, group->central_object_identifier);
	if (!object)
	{
		// Only starts the ending; the group remains in its slot and
		// update_local_projectile_group_state decides when to delete it. This is reached again on
		// every step while the object is missing, which end_local_projectile_group tolerates.
		end_local_projectile_group(group_index);
		return;
	}
	world_point3d point = object->location.location;
	// An object beyond the map leaves the group at its last valid centre, because
	// move_local_projectile_group halts on a point outside.
	if (point_inside_map(point.x, point.y)) move_local_projectile_group(group_index, &point);
	if (object->flags & _object_dimmed_flag) group->opacity = 0xFFFF;
}

// Tops up the group and moves its particles, either once by the full time or tick by tick. For 4
// ticks that is one round with a step of 4, or four rounds with a step of 1 in which dead
// particles can be replaced between ticks. New particles are moved in the round that made them.
void create_and_move(int16_t group_index, int32_t ticks, int16_t wanted, bool per_tick)
{
	int32_t rounds = per_tick ? ticks : 1;
	int32_t step = per_tick ? 1 : ticks;
	for (int32_t round = 0; round < rounds; ++round)
	{
		create_local_projectiles(group_index, wanted);
		local_projectile_group_data *group = get_local_projectile_group(group_index);
		for (int16_t index = group->first_projectile; index != NONE;)
		{
			// Read before the update, since update_local_projectile may delete the particle and
			// free its slot.
			int16_t next = get_local_projectile(index)->next;
			update_local_projectile(index, step);
			index = next;
		}
	}
}

int16_t new_surface_effect_group(int16_t definition_index, const world_point3d *centre)
{
	return new_unlimited_local_projectile_group(definition_index, centre);
}
} // namespace

int16_t new_unlimited_local_projectile_group(int16_t definition_index, const world_point3d *centre)
{
	if (!arrays_ready()) return int16_t(NONE);
	new_local_projectile_group_data data;
	initialize_new_local_projectile_group_data(&data, definition_index, *centre);
	int16_t group_index = new_local_projectile_group(&data);
	// A definition without a startup phase has already made its first particles inside
	// new_local_projectile_group. What follows only stops later top-ups.
	if (group_index == NONE) return group_index;
	// Fed by hand only, for as long as the map lasts.
	set_local_projectile_group_projectile_count(group_index, int16_t(NONE));
	set_local_projectile_group_lifetime(group_index, UNLIMITED_LIFETIME);
	return group_index;
}

namespace
{

void add_surface_effect_particle(int16_t group_index, const world_point3d *location)
{
	// The group may have ended and freed its slot since the index was handed out; a particle for
	// it is then dropped.
	if (!arrays_ready() || !get_datum_if_used(&local_projectile_group_array, group_index)) return;
	add_local_projectile_to_group(group_index, location);
}

const media_surface_effect_procedures surface_effect_procedures = {
	new_surface_effect_group, add_surface_effect_particle, load_local_projectile_group_definition};

// Gives the marker system a plain delete: the group and its particles vanish at once, without
// passing through the ending state.
void destroy_marker_group(int16_t group_index)
{
	delete_local_projectile_group(group_index);
}
} // namespace

// Wind --------------------------------------------------------------------------------

bool get_local_projectile_wind(fixed_vector3d *wind)
{
	wind_vector vector;
	// With no wind the caller's vector is left untouched, so it must look at the result before
	// using it.
	if (!get_wind_vector(&vector)) return false;
	*wind = {vector.x, vector.y, vector.z};
	return true;
}

// Lifecycle ---------------------------------------------------------------------------

void initialize_local_projectiles(void)
{
	// The check for existing storage allows a second call without allocating the arrays twice.
	if (!local_projectile_array.data) allocate_data_array(&local_projectile_array);
	if (!local_projectile_group_array.data) allocate_data_array(&local_projectile_group_array);
	initialize_local_projectile_definitions();
	// Lets the marker system load definitions for its palette, create groups for placed markers
	// and destroy them again, all through these three functions.
	install_marker_type_procedures(_marker_local_projectile_group, resolve_local_projectile_group_palette_entry,
		new_local_projectile_group_from_marker, destroy_marker_group);
	set_media_surface_effect_procedures(&surface_effect_procedures);
}

// Both arrays are reset together because they refer to each other by index: a surviving group
// would hold a list of particles that no longer exist.
void initialize_local_projectiles_for_new_map(void)
{
	initialize_data_array(&local_projectile_array);
	initialize_data_array(&local_projectile_group_array);
	initialize_local_projectile_definitions_for_new_map();
}

// The groups go before the definitions, since each live group looks its definition up by index.
void dispose_local_projectiles_for_map(void)
{
	invalidate_data_array(&local_projectile_array);
	invalidate_data_array(&local_projectile_group_array);
	dispose_local_projectile_definitions_for_map();
}

data_array *get_local_projectile_group_data_array(void)
{
	return &local_projectile_group_array;
}

data_array *get_local_projectile_data_array(void)
{
	return &local_projectile_array;
}

local_projectile_group_data *get_local_projectile_group(int16_t group_index)
{
	return static_cast<local_projectile_group_data *>(get_datum(&local_projectile_group_array, group_index));
}

local_projectile_data *get_local_projectile(int16_t projectile_index)
{
	return static_cast<local_projectile_data *>(get_datum(&local_projectile_array, projectile_index));
}

// The stored offset means nothing without the group's centre, so world positions should be
// obtained here. Centre 1000 and offset -30 give 970 on that axis.
world_point3d get_local_projectile_point(
	const local_projectile_group_data *group, const local_projectile_data *projectile)
{
	return {wrap_to_32_bits(int64_t(group->center.x) + projectile->offset.x),
		wrap_to_32_bits(int64_t(group->center.y) + projectile->offset.y),
		wrap_to_32_bits(int64_t(group->center.z) + projectile->offset.z)};
}

// Groups ------------------------------------------------------------------------------

void initialize_new_local_projectile_group_data(
	new_local_projectile_group_data *data, int16_t definition_index, const world_point3d &centre)
{
	// Clearing alone is not enough: index 0 is a valid object slot, so the object handles are set
	// to NONE to mean no object.
	std::memset(data, 0, sizeof(*data));
	data->definition_index = definition_index;
	data->center = centre;
	data->central_object_index = data->central_object_identifier = int16_t(NONE);
	data->source_object_index = data->source_object_identifier = int16_t(NONE);
	data->opacity = 0xFFFF;
	data->color_table_override = int16_t(NONE);
}

// Creates a group and, if it has no startup phase, its first particles too. Returns NONE for a
// missing definition or a full array, but halts on a centre outside the map or a central object
// that does not exist; callers with unchecked input must test it beforehand.
int16_t new_local_projectile_group(const new_local_projectile_group_data *data)
{
	if (data->definition_index == NONE) return int16_t(NONE);
	int32_t index = new_datum(&local_projectile_group_array);
	if (index == NONE) return int16_t(NONE);
	const local_projectile_group_definition *definition = get_local_projectile_group_definition(data->definition_index);
	auto *group = static_cast<local_projectile_group_data *>(get_datum(&local_projectile_group_array, index));
	int16_t identifier = group->identifier;
	std::memset(group, 0, sizeof(*group));
	group->identifier = identifier;

	group->definition_index = data->definition_index;
	group->flags = data->flags;
	vassert(data->center.x >= 0 && data->center.x < map_width_in_world_units(),
		"data->center.x>=0 && data->center.x< INTEGER_TO_WORLD(mesh_width)");
	vassert(data->center.y >= 0 && data->center.y < map_height_in_world_units(),
		"data->center.y>=0 && data->center.y< INTEGER_TO_WORLD(mesh_height)");
	group->center = data->center;
	// The centre is stored with the definition's height already added. move_local_projectile_group
	// adds it again to each new point, so callers pass the plain point and never a centre read
	// back from the group.
	group->center.z = wrap_to_32_bits(int64_t(group->center.z) + definition->height);

	group->central_object_index = data->central_object_index;
	group->central_object_identifier = data->central_object_identifier;
	if (data->central_object_index != NONE && data->central_object_identifier != NONE &&
		!get_object_with_identifier(data->central_object_index, data->central_object_identifier))
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason,
			"Tried to pass an invalid object index/identifier to new_local_projectile_group (%d, %d)",
			int(data->central_object_index), int(data->central_object_identifier));
		vhalt(reason);
	}

	group->color_table_override = data->color_table_override;
	// NONE marks a group without a usable source object; only a source that still exists replaces
	// it.
	group->source_radius = int16_t(NONE);
	if (data->source_object_index != NONE && data->source_object_identifier != NONE)
	{
		if (const object_data *source =
				get_object_with_identifier(data->source_object_index, data->source_object_identifier))
		{
			// A snapshot taken at creation: the source's place and size are copied and no handle
			// is kept, so the group does not follow the source afterwards. An invalid source is
			// ignored, unlike an invalid central object.
			group->source_location = source->location.location;
			group->source_radius = source->radius;
			group->source_low = source->bottom;
			group->source_high = source->top;
		}
	}

	group->wanted_count = int16_t(definition->count + local_physics_random(definition->count_range));
	group->count = 0;
	group->first_projectile = int16_t(NONE);
	group->opacity = data->opacity;
	group->facing = data->facing;
	if (definition->flags & _local_projectile_group_has_startup_flag)
		group->startup_transition_time =
			int16_t(definition->startup_transition_time + local_physics_random(definition->startup_transition_range));
	if (definition->flags & _local_projectile_group_has_group_lifetime_flag)
		group->lifetime = wrap_to_32_bits(
			int64_t(definition->group_lifetime) + local_physics_random(definition->group_lifetime_range));
	if (definition->flags & _local_projectile_group_has_ending_flag)
		group->ending_transition_time =
			int16_t(definition->ending_transition_time + local_physics_random(definition->ending_transition_range));
	group->state = _local_projectile_group_starting;
	group->ticks_in_state = 0;
	// Without a startup phase the full count appears at once. With one, the first particles are
	// made by the first frame step, which can scale the count up gradually. The group must be
	// completely filled in by now, as creation reads it back.
	if (!(definition->flags & _local_projectile_group_has_startup_flag))
		create_local_projectiles(int16_t(index), group->wanted_count);
	return int16_t(index);
}

void resolve_local_projectile_group_palette_entry(marker_palette_entry *entry)
{
	// Both 0 and NONE stand for an empty palette entry. It gets the index NONE, which
	// new_local_projectile_group_from_marker refuses.
	int32_t index = entry->definition_tag == tag(NONE) || entry->definition_tag == 0
		? NONE
		: load_local_projectile_group_definition(entry->definition_tag);
	entry->definition_index = int16_t(index);
}

int16_t new_local_projectile_group_from_marker(marker_data *marker)
{
	// Cleared first, so that every early return below leaves the marker without a group.
	marker->object_index = marker->object_identifier = int16_t(NONE);
	if (marker->flags & 0x1) return int16_t(NONE);
	const marker_palette_entry *entry = get_marker_palette_entry(marker->type, marker->palette_index);
	if (!entry || entry->definition_index == NONE) return int16_t(NONE);
	// The map's markers are outside data: one beyond the map is refused, not
	// halted on.
	if (!point_inside_map(marker->location.x, marker->location.y))
	{
		report_error_here(_error_data_corrupted, "local projectile group marker #%d lies outside the map (%d, %d).",
			marker->identifier, marker->location.x, marker->location.y);
		return int16_t(NONE);
	}
	new_local_projectile_group_data data;
	initialize_new_local_projectile_group_data(&data, entry->definition_index, marker->location);
	// The marker's own height is added here and the definition's height inside
	// new_local_projectile_group, so the two add up: 100 and 50 lift the group by 150.
	data.center.z = wrap_to_32_bits(int64_t(data.center.z) + marker->placement[1]);
	data.facing = angle(marker->placement[0]);
	int16_t group_index = new_local_projectile_group(&data);
	if (group_index == NONE) return group_index;
	// An identifier of 0 would make the live slot look free: such a group
	// keeps its own.
	if (marker->identifier != 0) set_datum_identifier(&local_projectile_group_array, group_index, marker->identifier);
	marker->object_index = group_index;
	// Read back from the group, not copied from the marker, because a marker numbered 0 leaves the
	// group with its own identifier.
	marker->object_identifier = get_local_projectile_group(group_index)->identifier;
	return group_index;
}

void delete_local_projectile_group_of_marker(int16_t group_index)
{
	delete_local_projectile_group(group_index);
}

// Writes the slots of the groups that were found and returns how many. Unknown identifiers leave
// no gap, so the two lists need not line up: for 5, 9, 7 with 5 in slot 2, 7 in slot 0 and no 9,
// the result is 2, 0 and a return of 2. The output needs room for count entries.
int16_t translate_local_projectile_group_identifiers_to_indices(
	const int16_t *identifiers, int16_t *indices, int16_t count)
{
	int16_t written = 0;
	if (!arrays_ready()) return written;
	for (int16_t i = 0; i < count; ++i)
	{
		for (int16_t index = 0; index < local_projectile_group_array.count; ++index)
		{
			auto *group =
				static_cast<local_projectile_group_data *>(get_datum_if_used(&local_projectile_group_array, index));
			if (group && group->identifier == identifiers[i])
			{
				indices[written++] = index;
				break;
			}
		}
	}
	return written;
}

void end_local_projectile_group(int16_t group_index)
{
	local_projectile_group_data *group = get_local_projectile_group(group_index);
	// A group already ending keeps its elapsed time. Otherwise a group whose object is gone would
	// restart its ending on every step and never finish it.
	if (group->state == _local_projectile_group_ending) return;
	group->state = _local_projectile_group_ending;
	group->ticks_in_state = 0;
}

// Removes the group at once with everything that hangs on it. An index out of range or a free slot
// is ignored, so a group that has already gone can be deleted again.
void delete_local_projectile_group(int16_t group_index)
{
	if (!arrays_ready() || group_index < 0 || group_index >= local_projectile_group_array.maximum_count) return;
	auto *group =
		static_cast<local_projectile_group_data *>(get_datum_if_used(&local_projectile_group_array, group_index));
	if (!group) return;
	for (int16_t index = group->first_projectile; index != NONE;)
	{
		int16_t next = get_local_projectile(index)->next;
		// Frees the slots directly without relinking, as the whole list goes away. The next index
		// has to be read first.
		delete_datum(&local_projectile_array, index);
		index = next;
	}
	delete_mirror_groups_of_local_projectile_group(group_index);
	delete_datum(&local_projectile_group_array, group_index);
}

void move_local_projectile_group(int16_t group_index, const world_point3d *point)
{
	auto *group =
		static_cast<local_projectile_group_data *>(get_datum_if_used(&local_projectile_group_array, group_index));
	if (!group) return;
	const local_projectile_group_definition *definition = definition_of(group);
	world_point3d new_pos = {point->x, point->y, wrap_to_32_bits(int64_t(point->z) + definition->height)};
	vassert(new_pos.x >= 0 && new_pos.x < map_width_in_world_units(),
		"new_pos.x >= 0 && new_pos.x < INTEGER_TO_WORLD(mesh_width)");
	vassert(new_pos.y >= 0 && new_pos.y < map_height_in_world_units(),
		"new_pos.y >= 0 && new_pos.y < INTEGER_TO_WORLD(mesh_height)");
	// With the flag set the offsets stay as they are, and the particles travel with the centre.
	if (!(definition->flags & _local_projectile_group_carries_projectiles_flag))
	{
		// The particles keep their place in the world.
		int64_t dx = int64_t(new_pos.x) - group->center.x, dy = int64_t(new_pos.y) - group->center.y;
		int64_t dz = int64_t(new_pos.z) - group->center.z;
		for (int16_t index = group->first_projectile; index != NONE;)
		{
			local_projectile_data *projectile = get_local_projectile(index);
			// Takes the centre's movement out of the offset: when the centre goes from 1000 to
			// 1100, an offset of 50 becomes -50 and the particle stays at 1050.
			projectile->offset.x = wrap_to_32_bits(projectile->offset.x - dx);
			projectile->offset.y = wrap_to_32_bits(projectile->offset.y - dy);
			projectile->offset.z = wrap_to_32_bits(projectile->offset.z - dz);
			index = projectile->next;
		}
	}
	group->center = new_pos;
}

void set_local_projectile_group_central_object(int16_t group_index, int16_t object_index, int16_t object_identifier)
{
	local_projectile_group_data *group = get_local_projectile_group(group_index);
	if (group->flags & _local_projectile_group_invisible_flag)
	{
		print_debug_message("Tried to set the central object of invisible projectile group %d", int(group_index));
		return;
	}
	// The handle is checked before it is stored, so a bad one halts here at the caller and does
	// not quietly end the group on the next step.
	if (!get_object_with_identifier(object_index, object_identifier))
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "Tried to set group's central object to an invalid object index/identifier (%d, %d)",
			int(object_index), int(object_identifier));
		vhalt(reason);
	}
	group->central_object_index = object_index;
	group->central_object_identifier = object_identifier;
}

void set_local_projectile_group_center(int16_t group_index, const world_point3d *point)
{
	local_projectile_group_data *group = get_local_projectile_group(group_index);
	if (group->flags & _local_projectile_group_invisible_flag)
	{
		print_debug_message("Tried to set the center of invisible projectile group %d", int(group_index));
		return;
	}
	// The object has to be let go, or the next step would pull the group back to it.
	group->central_object_index = group->central_object_identifier = int16_t(NONE);
	move_local_projectile_group(group_index, point);
}

void set_local_projectile_group_projectile_count(int16_t group_index, int16_t count)
{
	get_local_projectile_group(group_index)->wanted_count = count;
}

void set_local_projectile_group_opacity(int16_t group_index, uint16_t opacity)
{
	get_local_projectile_group(group_index)->opacity = opacity;
}

void set_local_projectile_group_lifetime(int16_t group_index, int32_t lifetime)
{
	get_local_projectile_group(group_index)->lifetime = lifetime;
}

// Adds one particle at a world point, outside the group's own top-up. The point becomes an offset
// from the centre; a full particle array drops the particle silently.
void add_local_projectile_to_group(int16_t group_index, const world_point3d *point)
{
	local_projectile_group_data *group = get_local_projectile_group(group_index);
	new_local_projectile_data data;
	std::memset(&data, 0, sizeof(data));
	data.group_index = group_index;
	data.group_identifier = group->identifier;
	data.offset = {wrap_to_32_bits(int64_t(point->x) - group->center.x),
		wrap_to_32_bits(int64_t(point->y) - group->center.y), wrap_to_32_bits(int64_t(point->z) - group->center.z)};
	data.facing = angle(local_random());
	int16_t projectile_index = new_local_projectile(&data);
	if (projectile_index != NONE)
	{
		get_local_projectile(projectile_index)->next = group->first_projectile;
		group->first_projectile = projectile_index;
		group->count += 1;
	}
	// From now on the group is fed by hand: a target of NONE makes create_local_projectiles return
	// at once. This happens even if the particle could not be made.
	group->wanted_count = int16_t(NONE);
}

// A frame -----------------------------------------------------------------------------

bool update_local_projectile_group_state(int16_t group_index, int32_t ticks, local_projectile_group_frame *frame)
{
	local_projectile_group_data *group = get_local_projectile_group(group_index);
	const local_projectile_group_definition *definition = definition_of(group);
	uint32_t flags = definition->flags;
	int64_t wanted = group->wanted_count;
	int64_t fade = 0;
	// NONE tells the reader of the frame that no scaling applies; only a transition with the
	// matching flag overwrites it.
	frame->width_scale = frame->height_scale = int16_t(NONE);

	// The fraction is in 65536ths: from 100 to 200 at 16384, a quarter of the way, gives 125.
	auto interpolate = [](int16_t from, int16_t to, int64_t fraction)
	{ return int16_t(from + (int64_t(to) - from) * fraction / 65536); };

	switch (group->state)
	{
	case _local_projectile_group_running:
		if ((flags & _local_projectile_group_has_group_lifetime_flag) && group->lifetime != UNLIMITED_LIFETIME)
		{
			group->lifetime -= ticks;
			// The test is strictly below zero: a lifetime of 10 in steps of 5 goes 5, 0, -5 and
			// ends on the third step. The ending transition itself begins counting on the next
			// call.
			if (group->lifetime < 0) end_local_projectile_group(group_index);
		}
		break;

	case _local_projectile_group_starting:
	{
		group->ticks_in_state = int16_t(std::min<int32_t>(group->ticks_in_state + ticks, INT16_MAX));
		// A startup time of 0 is always reached here, which also keeps the division below from
		// dividing by zero.
		if (!(flags & _local_projectile_group_has_startup_flag) ||
			group->ticks_in_state >= group->startup_transition_time)
		{
			group->state = _local_projectile_group_running;
			group->ticks_in_state = 0;
			break;
		}
		// At 10 of 40 ticks g is 16384. A wanted count of 20 then becomes 5, and the fade is
		// 49151, which brings an opacity of 65535 down to 16383.
		int64_t g = int64_t(group->ticks_in_state) * 65536 / group->startup_transition_time;
		if (flags & _local_projectile_group_fades_in_flag) fade = 65535 - g;
		if (flags & _local_projectile_group_grows_in_flag) wanted = wanted * g / 65536;
		if (flags & _local_projectile_group_startup_width_flag)
			frame->width_scale = interpolate(definition->startup_width_scale[0], definition->startup_width_scale[1], g);
		if (flags & _local_projectile_group_startup_height_flag)
			frame->height_scale =
				interpolate(definition->startup_height_scale[0], definition->startup_height_scale[1], g);
		break;
	}

	case _local_projectile_group_ending:
	{
		group->ticks_in_state = int16_t(std::min<int32_t>(group->ticks_in_state + ticks, INT16_MAX));
		// An ending group goes at once if it has no ending phase, when its last particle is gone
		// if flagged so, or when its time is up. An ending time of 0 sets no time limit, so such a
		// group can leave only through the first two conditions.
		bool gone = !(flags & _local_projectile_group_has_ending_flag) ||
			((flags & _local_projectile_group_ends_when_empty_flag) && group->count == 0) ||
			(group->ending_transition_time != 0 && group->ticks_in_state >= group->ending_transition_time);
		if (gone)
		{
			delete_local_projectile_group(group_index);
			// The group's slot is free now: the caller must not touch the group again, and the
			// wanted count and opacity of the frame have not been set.
			return false;
		}
		int64_t h = group->ending_transition_time > 0
			? int64_t(group->ticks_in_state) * 65536 / group->ending_transition_time
			: 0;
		if (flags & _local_projectile_group_fades_out_flag) fade = h;
		if (flags & _local_projectile_group_stops_creating_when_ending_flag)
			wanted = 0;
		else if (flags & _local_projectile_group_thins_out_flag)
			wanted = wanted * h / 65536;
		if (flags & _local_projectile_group_ending_width_flag)
			frame->width_scale = interpolate(definition->ending_width_scale[0], definition->ending_width_scale[1], h);
		if (flags & _local_projectile_group_ending_height_flag)
			frame->height_scale =
				interpolate(definition->ending_height_scale[0], definition->ending_height_scale[1], h);
		break;
	}
	default: break;
	}

	fade = std::clamp<int64_t>(fade, 0, 65535);
	// The group's own field is tested because scaling would have turned NONE, which means no
	// top-up, into an ordinary count.
	frame->wanted_count = group->wanted_count == NONE ? int16_t(NONE) : int16_t(wanted);
	frame->opacity = uint16_t(int64_t(group->opacity) * (65535 - fade) / 65536);
	return true;
}

// Raises the group to the wanted count and never removes a surplus. NONE means leave it alone.
void create_local_projectiles(int16_t group_index, int16_t wanted_count)
{
	local_projectile_group_data *group = get_local_projectile_group(group_index);
	if (wanted_count == NONE || group->count >= wanted_count) return;
	const local_projectile_group_definition *definition = definition_of(group);
	int32_t n = wanted_count - group->count;
	bool evenly = definition->flags & _local_projectile_group_evenly_spaced_flag;
	for (int32_t i = 0; i < n; ++i)
	{
		new_local_projectile_data data;
		std::memset(&data, 0, sizeof(data));
		data.group_index = group_index;
		data.group_identifier = group->identifier;
		// Spreads the new particles over a full circle of 65536: with n of 4 they get 0, 16384,
		// 32768 and 49152. The spacing covers only this batch, not particles already in the group.
		int32_t spaced = int32_t(int64_t(i) * 65536 / n);
		if (definition->physics_index == NONE)
		{
			int64_t r = int64_t(definition->radius) + local_physics_random(definition->radius_range);
			angle theta = angle(evenly ? uint32_t(spaced) : local_random());
			// Without a physics definition, particles are placed on a flat ring around the centre.
			// The products are formed in 64 bits and the shift removes the 14 fraction bits of the
			// sine and cosine.
			data.offset = {int32_t((cosine(theta) * r) >> 14), int32_t((sine(theta) * r) >> 14), 0};
		}
		else
		{
			// Here the physics sets up the particle's start; NONE tells it that no even spacing is
			// wanted.
			new_local_projectile_physics(&data, group_index, evenly ? spaced : int32_t(NONE));
		}
		int16_t projectile_index = new_local_projectile(&data);
		// A full array: fewer now, more on a later frame.
		if (projectile_index == NONE) break;
		get_local_projectile(projectile_index)->next = group->first_projectile;
		group->first_projectile = projectile_index;
		group->count += 1;
	}
}

// Moves one particle, then checks whether it has left the map, sunk below the ground, outlived its
// time or finished its animation. The first reason found skips the later steps. Returns true if
// the particle was deleted, after which its index and pointers must not be used.
bool update_local_projectile(int16_t projectile_index, int32_t ticks)
{
	local_projectile_data *projectile = get_local_projectile(projectile_index);
	local_projectile_group_data *group = get_local_projectile_group(projectile->group_index);
	const local_projectile_group_definition *definition = definition_of(group);
	uint32_t flags = definition->flags;

	update_local_projectile_physics(projectile, group, ticks);
	world_point3d point = get_local_projectile_point(group, projectile);
	bool deleted = !point_inside_map(point.x, point.y);
	// Asked only for points inside the map, so the mesh is never queried for a height outside it.
	if (!deleted && (flags & _local_projectile_group_dies_below_ground_flag))
	{
		world_point2d ground = {point.x, point.y};
		deleted = point.z < get_mesh_point_height(&ground, _mesh_height_surface);
	}
	if (!deleted &&
		(flags & (_local_projectile_group_has_lifetime_flag | _local_projectile_group_dies_after_animation_flag)))
	{
		projectile->age = wrap_to_32_bits(int64_t(projectile->age) + ticks);
		// Strictly greater: with an expiration of 30 the particle still lives at age 30 and goes
		// at 31. Particles without the lifetime flag have no expiration set, so theirs is not
		// compared.
		deleted = (flags & _local_projectile_group_has_lifetime_flag) && projectile->age > projectile->expiration_time;
	}
	if (!deleted && !(flags & _local_projectile_group_not_animated_flag))
		deleted = animate_local_projectile(projectile, group, ticks);
	if (deleted) delete_local_projectile(projectile_index);
	return deleted;
}

// One full step for a single group. Position comes first, so that a lost object starts the ending
// in this same step; the state then supplies the wanted count for creation. False means there is
// no group left to draw.
bool step_local_projectile_group_for_frame(int16_t group_index, int32_t ticks, local_projectile_group_frame *frame)
{
	if (!arrays_ready() || !get_datum_if_used(&local_projectile_group_array, group_index)) return false;
	update_local_projectile_group_position(group_index);
	if (!update_local_projectile_group_state(group_index, ticks, frame)) return false;
	const local_projectile_group_data *group = get_local_projectile_group(group_index);
	create_and_move(group_index, ticks, frame->wanted_count,
		definition_of(group)->flags & _local_projectile_group_advanced_per_tick_flag);
	return true;
}

bool local_projectile_arrays_ready(void)
{
	return arrays_ready();
}

// Catches up groups without drawing them. Every live group follows its object, but only those
// flagged to fast forward are simulated, for at most MAXIMUM_LOCAL_PROJECTILE_TICKS_PER_FRAME
// ticks.
void advance_local_projectile_groups(int32_t ticks)
{
	if (!arrays_ready()) return;
	int32_t t = std::clamp<int32_t>(ticks, 0, MAXIMUM_LOCAL_PROJECTILE_TICKS_PER_FRAME);
	for (int16_t group_index = 0; group_index < local_projectile_group_array.count; ++group_index)
	{
		if (!get_datum_if_used(&local_projectile_group_array, group_index)) continue;
		update_local_projectile_group_position(group_index);
		if (!get_datum_if_used(&local_projectile_group_array, group_index)) continue;
		uint32_t flags = definition_of(get_local_projectile_group(group_index))->flags;
		if (!(flags & _local_projectile_group_fast_forwards_flag)) continue;
		// A fast-forwarding group with a limited lifetime is removed outright and not simulated.
		if (flags & _local_projectile_group_has_group_lifetime_flag)
		{
			delete_local_projectile_group(group_index);
			continue;
		}
		local_projectile_group_frame frame;
		if (!update_local_projectile_group_state(group_index, t, &frame)) continue;
		// Always a single round, even for groups that normally advance tick by tick, so the work
		// does not grow with the time skipped.
		create_and_move(group_index, t, frame.wanted_count, false);
	}
}
