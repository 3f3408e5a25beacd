/*
 * Creates, moves and ends the projectiles of a map and fires the groups that throw them.
 * new_projectile ties a record in the projectile array to a map object, and update_projectiles
 * steps the records in use, each step ending in flight, detonation, expiry or dormancy. Detonation
 * and expiry can fire groups, whose parts call new_projectile again, so these functions nest and
 * records are looked up afresh after such calls. Random values come from the synchronised
 * generator, which makes the number and order of draws part of the result. Definitions must be
 * readied for the map before anything is created.
 */
#include "engine/simulation/projectiles/projectiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shape_caches.h"
#include "engine/graphics/shapes.h"
#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/object_motion.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/world_effects/wind.h"
#include "tag_files/tag_files.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	// A cell is 512 world units wide: an x of 1300 lies in cell 2.
	CELL_SHIFT = 9,
	// Counted in cells, for definitions that give no positive radius.
	DEFAULT_SEEKING_RADIUS = 4,
	// Homing projectiles steer every eighth tick, with eight ticks' turn.
	HOMING_PERIOD_MASK = 7,
	// Matches the eight-tick period, so the turn rate in a definition is a rate per tick.
	HOMING_TURN_FACTOR = 8,
	// Random stops are tested every 32 ticks, staggered by slot.
	STOP_TEST_MASK = 31,
	// Media splash groups chosen by definition flags.
	SCORCHING_SPLASH_GROUP = 3,
	FLOATING_SPLASH_GROUP = 4,
	MEDIA_AVOIDING_SPLASH_GROUP = 5,
	// A definition may pick groups 0 to 2 by number; 3 to 5 are reached through its flags.
	NUMBER_OF_DEFINITION_SPLASH_GROUPS = 3,
	// A bouncing projectile keeps detonating on contact only this fast.
	BOUNCING_DETONATION_SPEED = 16,
	// A contact update_airborne_object may report beside hitting an object.
	MOTION_FURTHER_CONTACT_EVENT = 0x10,
	// The drawn delay stays below this: 0 to 29 ticks.
	RANDOM_DELAY_TICKS = 30,
	// A lightning projectile's reach as it follows its bolt.
	LIGHTNING_PROJECTILE_RADIUS = 128,
	LIGHTNING_PROJECTILE_HALF_HEIGHT = 64,
	SHAPE_FLIGHT_FLAGS = _shape_random_fixed_view_flag,
	SHAPE_RANDOM_PHASE_FLAGS = _shape_random_start_frame_flag | _shape_random_tick_phase_flag
};

// The values an untouched definition has: a scale of 256 leaves the launch speed as it is, and
// chances of 0xFFFF make a hit or a dive into media detonate for certain. Tags need an explicit
// NONE after the clearing, since the postprocess takes a projectile tag of 0 for a reference.
const projectile_definition default_projectile_definition = []
{
	projectile_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	definition.collection_tag = definition.detonation_group_tag = definition.contrail_projectile_tag = tag(NONE);
	definition.object_definition_tag = definition.lightning_system_tag = tag(NONE);
	for (tag &further : definition.further_tags) further = tag(NONE);
	definition.expiry_projectile_tag = definition.expiry_group_tag = tag(NONE);
	definition.artifact_tag = definition.group_tag = definition.object_group_tag = tag(NONE);
	definition.local_projectile_group_tag = tag(NONE);
	definition.flight_sequence = definition.detonation_decal_sequence = definition.bounce_decal_sequence =
		int16_t(NONE);
	definition.media_splash_group = int16_t(NONE);
	definition.maximum_contrails = 32767;
	definition.speed_scale_base = 256;
	definition.contact_detonation_chance = definition.media_detonation_chance = 0xFFFF;
	definition.class_ = int16_t(NONE);
	definition.animation_rate_base = 256;
	definition.contrail_chance = 0xFFFF;
	definition.homing_turn_rate = 546;
	definition.damage.type = _damage_type_none;
	return definition;
}();

definition_group projectile_definition_group = {"projectile", PROJECTILE_DEFINITION_GROUP_TAG,
	PROJECTILE_DEFINITION_VERSION, MAXIMUM_PROJECTILE_DEFINITIONS, SIZEOF_STRUCT_PROJECTILE_DEFINITION,
	projectile_definition_references, postprocess_projectile_definition, nullptr, nullptr,
	projectile_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

data_array projectile_array = {"projectile", 0, MAXIMUM_PROJECTILES_PER_MAP, int16_t(sizeof(projectile_data)), 0};

struct projectile_globals_data
{
	// Definitions whose postprocess has not failed (set while it runs, so
	// that a group naming the projectile being read finds it).
	bool usable[MAXIMUM_PROJECTILE_DEFINITIONS] = {};
	projectile_hooks hooks = {};
	int16_t special_contrail_projectiles[2] = {int16_t(NONE), int16_t(NONE)};
	// initialize_projectiles can run more than once, and the death procedure should be registered
	// a single time.
	bool monster_died_registered = false;
};

projectile_globals_data projectile_globals;

// Null for NONE or a free slot: links in requests and records may be NONE.
object_data *object_if_used(int16_t object_index)
{
	// The range is tested before the lookup, so NONE and stray indices give null as well.
	return object_index < 0 || object_index >= MAXIMUM_OBJECTS_PER_MAP ? nullptr : get_object_if_used(object_index);
}

// Particles that go with a projectile or a burst: they follow the object they
// start at, in the source's colours when it has any.
void start_local_projectile_group(int16_t definition_index, const world_point3d &centre, int16_t central_object_index,
	int16_t color_table, int16_t source_object_index, angle facing)
{
	new_local_projectile_group_data data;
	initialize_new_local_projectile_group_data(&data, definition_index, centre);
	const object_data *central = object_if_used(central_object_index);
	// The index goes with the object's identifier, so that another object taking the same slot
	// later can be told from this one. An object that is not in use is passed as NONE for both.
	data.central_object_index = central ? central_object_index : int16_t(NONE);
	data.central_object_identifier = central ? central->identifier : int16_t(NONE);
	const object_data *source = object_if_used(source_object_index);
	data.source_object_index = source ? source_object_index : int16_t(NONE);
	data.source_object_identifier = source ? source->identifier : int16_t(NONE);
	data.facing = facing;
	data.color_table_override = color_table;
	new_local_projectile_group(&data);
}

bool names_something(tag reference)
{
	return reference != 0 && reference != tag(NONE);
}

// A 16-bit draw of the synchronised generator.
int32_t draw(void)
{
	return int32_t(global_random() & 0xFFFF);
}

// base + range * r / 65536, drawn every time so that a creation always takes
// the same number of draws.
int32_t base_plus_random(int32_t base, int32_t range)
{
	// The draw comes before the range is looked at, so a range of 0 costs one draw too. The upper
	// end is excluded: base 10 and range 5 give 10 to 14, as 5 * 65535 / 65536 is 4.
	int64_t r = draw();
	return range > 0 ? int32_t(base + (int64_t(range) * r) / 65536) : base;
}

bool chance_succeeds(uint16_t chance)
{
	// Succeeds for chance + 1 of the 65536 draws: 0xFFFF cannot fail, 0x7FFF is an even chance,
	// and 0 still passes on a draw of 0.
	return draw() <= int32_t(chance);
}

// Saturates where a plain cast would wrap: 40000 becomes 32767 rather than a negative speed.
int16_t clamp16(int64_t value)
{
	return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

world_point2d flat_point(const world_point3d &point)
{
	return {point.x, point.y};
}

// Fills in the cell of the point and answers whether it is on the map. The outputs are written
// even when the answer is false, so the answer must be tested before they index a cell.
bool cell_of(const world_point3d &point, int32_t *x, int32_t *y)
{
	*x = point.x >> CELL_SHIFT;
	*y = point.y >> CELL_SHIFT;
	return point.x >= 0 && point.y >= 0 && *x < get_mesh_width() && *y < get_mesh_height();
}

// Frees the record alone; the object stays. Used when the object is already gone, was not made, or
// outlives its projectile as a dormant one.
void free_projectile(int16_t projectile_index)
{
	delete_datum(&projectile_array, projectile_index);
}

// The object goes first because its index is read from the record. It may be gone already, in
// which case only the record is freed.
void delete_projectile_and_object(int16_t projectile_index)
{
	projectile_data *projectile = get_projectile(projectile_index);
	if (object_if_used(projectile->object_index)) delete_object(projectile->object_index);
	free_projectile(projectile_index);
}

// Null for NONE, an index past the array or a map without units.
monster_data *unit_if_used(int16_t unit_index)
{
	const data_array *units = get_monster_data_array();
	// The array itself is tested too, since projectiles can be handled while no unit array is set
	// up.
	if (unit_index < 0 || unit_index >= MAXIMUM_MONSTERS_PER_MAP || units->count == NONE || !units->data)
		return nullptr;
	return get_monster_data_if_used(unit_index);
}

int16_t unit_body(int16_t unit_index)
{
	monster_data *unit = unit_if_used(unit_index);
	return unit ? unit->object_index : int16_t(NONE);
}

// The nearest visible, not yet targeted unit body around the location.
int16_t find_seeking_target(const projectile_definition *definition, const world_point3d &location)
{
	// Searches a square of cells clipped to the map: radius 4 around cell 10 covers cells 6 to 14
	// on each axis. The radius bounds the cells and not the distance, so a unit in a corner can be
	// farther away than one straight ahead at the edge.
	int32_t radius =
		definition->seeking_radius > 0 ? int32_t(definition->seeking_radius) : int32_t(DEFAULT_SEEKING_RADIUS);
	int32_t cx = location.x >> CELL_SHIFT, cy = location.y >> CELL_SHIFT;
	int32_t x0 = std::max(cx - radius, 0), y0 = std::max(cy - radius, 0);
	int32_t x1 = std::min(cx + radius, get_mesh_width() - 1), y1 = std::min(cy + radius, get_mesh_height() - 1);
	world_point2d centre = flat_point(location);
	int16_t nearest = int16_t(NONE);
	int32_t nearest_distance = std::numeric_limits<int32_t>::max();
	for (int32_t y = y0; y <= y1; ++y)
		for (int32_t x = x0; x <= x1; ++x)
			for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE;)
			{
				const object_data *object = get_object(i);
				// Bodies already marked as targets are passed over, which spreads several seekers
				// over several units.
				if (object->owner == _object_is_unit &&
					!(object->flags & (uint32_t(_object_invisible_flag) | uint32_t(_object_body_is_targeted_flag))))
				{
					world_point2d point = flat_point(object->location.location);
					int32_t distance = distance2d(&centre, &point);
					// The strict comparison keeps the first of equally distant units, so the
					// choice follows the scan: rows, then columns, then each cell's object list.
					if (distance < nearest_distance) nearest = i, nearest_distance = distance;
				}
				i = object->next_object;
			}
	// Claims the body before returning, so the next seeker looks for another one.
	if (nearest != NONE) get_object(nearest)->flags |= _object_body_is_targeted_flag;
	return nearest;
}

void fire_group_at_object(int16_t group_index, int16_t object_index, int16_t owner_unit_index, uint32_t flags,
	int16_t strength, const world_point3d *location)
{
	// The object serves as both source and place of the burst. A null location means the object's
	// own position. A group of NONE is allowed, so callers can pass an optional index straight in.
	if (group_index == NONE) return;
	projectile_group_request request;
	initialize_projectile_group_request(&request, group_index);
	request.flags = flags;
	request.source_object_index = request.place_object_index = object_index;
	request.owner_unit_index = owner_unit_index;
	request.strength = strength;
	if (location)
		request.location = *location;
	else
		request.location = get_object(object_index)->location.location;
	new_projectile_group(&request);
}

// The homing step: turn the horizontal velocity toward the target's body by
// at most eight ticks' turn, keeping the projectile's horizontal speed.
void steer_projectile(projectile_data *projectile, const projectile_definition *definition, object_data *object)
{
	// A target without a body leaves the projectile on its present course.
	int16_t body = unit_body(projectile->target_unit_index);
	if (body == NONE) return;
	const object_data *target = get_object(body);
	angle heading = arctangent(object->location.velocity.x, object->location.velocity.y);
	angle goal = arctangent(target->location.location.x - object->location.location.x,
		target->location.location.y - object->location.location.y);
	int32_t difference = signed_angle_difference(goal, heading);
	if (difference == 0) return;
	// With the default rate of 546 one step turns by at most 8 * 546 = 4368 angle units.
	int32_t turn = HOMING_TURN_FACTOR * int32_t(definition->homing_turn_rate);
	angle next = goal;
	// When the goal is within reach the heading becomes the goal exactly; turning the full amount
	// would swing past it and back on the next step.
	if (std::abs(difference) > turn) next = angle(difference < 0 ? heading - turn : heading + turn);
	// The trigonometric values are scaled by 16384, hence the shift: speed 100 and a cosine of
	// 8192 give 50. The speed is the one stored at creation, so steering also restores horizontal
	// speed lost on the way. Vertical velocity is left alone.
	object->location.velocity.x = clamp16((int64_t(projectile->speed) * cosine(next)) >> 14);
	object->location.velocity.y = clamp16((int64_t(projectile->speed) * sine(next)) >> 14);
}

void make_contrail(int16_t projectile_index, projectile_data *projectile, const projectile_definition *definition,
	const object_data *object)
{
	// The special contrails replace the definition's own. When both flags are set the first one
	// wins.
	int16_t contrail = definition->contrail_projectile_index;
	if (projectile->flags & _projectile_first_special_contrail_flag)
		contrail = projectile_globals.special_contrail_projectiles[0];
	else if (projectile->flags & _projectile_second_special_contrail_flag)
		contrail = projectile_globals.special_contrail_projectiles[1];
	new_projectile_data request;
	initialize_new_projectile_data(&request, contrail);
	// The whole location is copied, so the contrail starts with the projectile's velocity and
	// facing as well as its position.
	request.location = object->location;
	request.damage_scale = 0;
	request.source_projectile_index = projectile_index;
	request.owner_object_index = projectile->object_index;
	request.owner_unit_index = request.target_unit_index = int16_t(NONE);
	// A special contrail can be NONE when its tag was not found; the chance below changes all the
	// same.
	if (contrail != NONE) new_projectile(&request);
	// The chance moves toward its target by the step, without passing it.
	int32_t chance = projectile->contrail_chance, target = definition->contrail_chance_target;
	int32_t step = definition->contrail_chance_step;
	if (chance < target)
		chance = std::min(chance + step, target);
	else if (chance > target)
		chance = std::max(chance - step, target);
	projectile->contrail_chance = uint16_t(chance);
}

int16_t media_splash_group(const projectile_definition *definition)
{
	// A number outside 0 to 2 counts as no splash, because groups 3 to 5 are reserved for the
	// flags below.
	int16_t group =
		definition->media_splash_group >= 0 && definition->media_splash_group < NUMBER_OF_DEFINITION_SPLASH_GROUPS
		? definition->media_splash_group
		: int16_t(NONE);
	// Later tests overwrite earlier ones: avoiding media beats floating, which beats scorching,
	// which beats the definition's own number.
	if (definition->flags & _projectile_scorches_flag) group = SCORCHING_SPLASH_GROUP;
	if (definition->flags & _projectile_floats_flag) group = FLOATING_SPLASH_GROUP;
	if (definition->flags & _projectile_avoids_media_flag) group = MEDIA_AVOIDING_SPLASH_GROUP;
	return group;
}

void splash(const object_data *object, int16_t object_index, int16_t splash_group)
{
	// A splash needs a mesh, a group for this kind and a cell on the map; without one of them
	// nothing is made and nothing is drawn from the random generator.
	if (splash_group == NONE || !mesh_is_loaded()) return;
	int16_t group = get_media_projectile_group(splash_group);
	if (group == NONE) return;
	int32_t x, y;
	if (!cell_of(object->location.location, &x, &y)) return;
	projectile_group_request request;
	initialize_projectile_group_request(&request, group);
	request.flags = _projectile_group_velocity_given_flag | _projectile_group_location_given_flag;
	request.source_object_index = request.place_object_index = object_index;
	// The burst starts at the surface of the media in this cell, not at the depth the object has
	// reached within the tick.
	request.location = {object->location.location.x, object->location.location.y, get_mesh_cell(x, y)->media_height};
	// The horizontal motion carries on while the vertical part becomes positive and twice as
	// large: a fall of -300 throws the splash at 600.
	request.velocity = {object->location.velocity.x, object->location.velocity.y,
		clamp16(2 * std::abs(int32_t(object->location.velocity.z)))};
	new_projectile_group(&request);
}

// The flight of one tick: motion and what it ran into. Answers the state.
// One tick of a projectile that travels as lightning: it is pulled to the
// bolt's head; it detonates when the bolt holds at its end, when it runs into
// a unit (which becomes the bolt's target) or when it lands (the bolt then
// ends where its head is, unless its system travels as a projectile). A
// projectile whose bolt is gone expires: nothing would move it again.
int32_t update_lightning_projectile(int16_t projectile_index, int16_t *hit_object_index)
{
	projectile_data *projectile = get_projectile(projectile_index);
	lightning_data *bolt = get_lightning_with_identifier(projectile->lightning_index, projectile->lightning_identifier);
	// The lookup takes the identifier too, so another bolt in the same slot is not followed.
	if (!bolt) return _projectile_expires;
	int16_t lightning_index = projectile->lightning_index;
	object_data *object = get_object(projectile->object_index);
	const world_point3d &at = object->location.location;
	// The gap to the bolt's head serves as this tick's velocity: from x 1000 to a head at 1300 it
	// is 300. Letting the motion code cover the gap is what reports units and ground met on the
	// way.
	object->location.velocity = {clamp16(int64_t(bolt->head.x) - at.x), clamp16(int64_t(bolt->head.y) - at.y),
		clamp16(int64_t(bolt->head.z) - at.z)};
	object->radius = LIGHTNING_PROJECTILE_RADIUS;
	object->bottom = -LIGHTNING_PROJECTILE_HALF_HEIGHT;
	object->top = LIGHTNING_PROJECTILE_HALF_HEIGHT;
	object->flags &= ~_object_on_ground_flag;
	uint32_t events = update_airborne_object(projectile->object_index);
	// Record and bolt are fetched again after the motion, before their fields are used or changed.
	projectile = get_projectile(projectile_index);
	bolt = get_lightning(lightning_index);
	if (bolt->state == _lightning_holding)
	{
		// Cells keep lists of their objects, so the object leaves the mesh before its position is
		// set by hand and joins it again afterwards. Changing the position alone would leave it
		// listed in its old cell.
		remove_object_from_mesh(projectile->object_index);
		get_object(projectile->object_index)->location.location = bolt->destination;
		add_object_to_mesh(projectile->object_index);
		// The target counts as hit only while its identifier still matches the one the bolt was
		// given.
		if (bolt->target_object_index != NONE)
			if (const object_data *target = object_if_used(bolt->target_object_index);
				target && target->identifier == bolt->target_object_identifier)
				*hit_object_index = bolt->target_object_index;
		return _projectile_detonates;
	}
	if (events & _motion_hit_object_event)
	{
		// The index of the object that was hit travels in the upper bits of the event word.
		auto hit = int16_t(events >> MOTION_OBJECT_INDEX_SHIFT);
		// Only units stop the bolt; a hit on another kind of object falls through to the ground
		// test.
		if (const object_data *hit_object = object_if_used(hit); hit_object && hit_object->owner == _object_is_unit)
		{
			projectile->target_unit_index = hit_object->owner_index;
			bolt->target_object_index = hit;
			bolt->target_object_identifier = hit_object->identifier;
			*hit_object_index = hit;
			return _projectile_detonates;
		}
	}
	if ((events & _motion_hit_ground_event) &&
		!(get_lightning_definition(bolt->definition_index)->flags & _lightning_travels_as_projectile_flag))
	{
		bolt->target_object_index = bolt->target_object_identifier = int16_t(NONE);
		// The head is copied first, since the call changes the bolt it would otherwise point into.
		world_point3d head = bolt->head;
		set_lightning_endpoints(lightning_index, nullptr, &head);
		return _projectile_detonates;
	}
	return _projectile_continues;
}

// Moves the projectile and weighs what it met. Tests further down overwrite the state set by
// earlier ones, and the rest tests come last, so a projectile that becomes dormant at rest does so
// even when the same contact would have detonated it. `hit_object_index` is written only for a hit
// on an object in use, and `spared` only when the motion reports its no-bounce event, so the
// caller sets both beforehand.
int32_t fly_projectile(int16_t projectile_index, projectile_data *projectile, const projectile_definition *definition,
	int16_t *hit_object_index, bool *spared)
{
	int32_t state = _projectile_continues;
	object_data *object = get_object(projectile->object_index);
	// A projectile lying on the ground does not move; whoever sets it flying again has to clear
	// both flags.
	if (object->flags & (_object_came_to_rest_flag | _object_on_ground_flag)) return state;
	uint32_t events = update_airborne_object(projectile->object_index);
	object = get_object(projectile->object_index);
	const world_point3d &location = object->location.location;

	if ((definition->flags & _projectile_is_homing_flag) && (projectile->flags & _projectile_has_target_point_flag))
	{
		world_point2d here = flat_point(location), there = flat_point(projectile->target_point);
		int32_t distance = distance2d(&here, &there);
		// NONE marks the first measurement, so the first distance is taken as the closest so far.
		if (projectile->closest_distance == NONE || distance < projectile->closest_distance)
			projectile->closest_distance = clamp16(distance);
		// A homing projectile may miss its point by a little. Once it is farther from the point
		// than its closest approach plus the overshoot distance, it is flying away and goes off.
		if (distance > int32_t(projectile->closest_distance) + PROJECTILE_OVERSHOOT_DISTANCE)
		{
			state = _projectile_detonates;
			// steer_projectile rebuilds the velocity from this speed, so a projectile that
			// survives its detonation must not be given back its old pace.
			projectile->speed = 0;
			object->location.velocity.x = object->location.velocity.y = 0;
		}
	}
	if (events & (_motion_entered_media_event | _motion_left_media_event))
	{
		splash(object, projectile->object_index, media_splash_group(definition));
		// Leaving the media splashes as well, but only entering it can detonate, and only then is
		// a number drawn.
		if ((events & _motion_entered_media_event) && chance_succeeds(definition->media_detonation_chance))
			state = _projectile_detonates;
	}
	if (events &
		(_motion_hit_ground_event | _motion_hit_ceiling_event | _motion_hit_object_event |
			MOTION_FURTHER_CONTACT_EVENT))
	{
		if (events & _motion_hit_object_event)
		{
			auto hit = int16_t(events >> MOTION_OBJECT_INDEX_SHIFT);
			if (object_data *hit_object = object_if_used(hit))
			{
				object->ignored_object = hit;
				projectile->target_unit_index = hit_object->owner_index;
				*hit_object_index = hit;
			}
		}
		// The draw is made once per tick with a contact, however many contacts the events report.
		// When it fails the projectile lives on and the bounce effects below apply.
		if (chance_succeeds(definition->contact_detonation_chance))
		{
			const world_vector3d &v = object->location.velocity;
			if (definition->damage.type != _damage_type_bouncing || v.x >= BOUNCING_DETONATION_SPEED ||
				v.y >= BOUNCING_DETONATION_SPEED || v.z >= BOUNCING_DETONATION_SPEED)
				state = _projectile_detonates;
		}
		else
		{
			if ((events & _motion_hit_ground_event) && definition->bounce_decal_sequence != NONE)
			{
				// Spacing the marks keeps a projectile that bounces or rolls on the spot from
				// stamping one decal over another. The first distance is measured from the
				// starting point, which fill_new_projectile stores as the last decal.
				world_point2d here = flat_point(location), last = {projectile->last_decal_x, projectile->last_decal_y};
				if (distance2d(&here, &last) >= PROJECTILE_DECAL_SPACING)
				{
					stamp_mesh_decal(definition->collection_index, definition->bounce_decal_sequence, &here);
					projectile->last_decal_x = here.x;
					projectile->last_decal_y = here.y;
				}
			}
			if (definition->flags & _projectile_resets_contrail_chance_flag)
				projectile->contrail_chance = definition->contrail_chance;
		}
	}
	if (events & _motion_no_bounce_event) *spared = true;
	if (object->flags & _object_came_to_rest_flag)
	{
		// A definition with both flags ends dormant, as the second test overwrites the first.
		if (definition->flags & _projectile_detonates_at_rest_flag) state = _projectile_detonates;
		if (definition->flags & _projectile_becomes_dormant_at_rest_flag) state = _projectile_becomes_dormant;
	}
	(void)projectile_index;
	return state;
}

// One tick of one projectile. Animation, flight and lifetime each may set `state`, and the last
// one to do so decides; the outcome is carried out once, at the end, because detonation, expiry
// and dormancy can free the record. Code added here must not touch the record after that switch.
void update_projectile(int16_t projectile_index, int32_t game_time)
{
	projectile_data *projectile = get_projectile(projectile_index);
	if (!object_if_used(projectile->object_index))
	{
		// Its object went away with something else (a unit's death, a marker's removal).
		free_projectile(projectile_index);
		return;
	}
	if (projectile->delay)
	{
		// A delay of 3 returns on two ticks; on the third it reaches 0 and the projectile goes on
		// to its first full update at once.
		if (--projectile->delay) return;
		object_data *object = get_object(projectile->object_index);
		// The group that marks the end of the delay; NONE fires nothing.
		fire_group_at_object(projectile->delay_group_index, projectile->object_index, projectile->owner_unit_index, 0,
			0, &object->location.location);
		// Firing a group creates projectiles and objects, so both pointers are fetched again
		// before use.
		projectile = get_projectile(projectile_index);
		object = get_object(projectile->object_index);
		if (!(object->second_flags & _object_stays_invisible_flag)) object->flags &= ~_object_invisible_flag;
	}

	// A record without a definition stands for an effect on an existing object, made by
	// new_object_effect_projectile. It only animates; when the transfer is complete the waiting
	// unit is woken and both record and object are removed.
	if (projectile->definition_index == NONE)
	{
		object_data *object = get_object(projectile->object_index);
		vassert(object->owner == _object_is_special_projectile, "object->owner==_object_is_special_projectile");
		animate_object(projectile->object_index);
		if (get_object(projectile->object_index)->flags & _object_transfer_completed_event)
		{
			activate_monster_after_effect(projectile_index);
			delete_projectile_and_object(projectile_index);
		}
		return;
	}

	const projectile_definition *definition = get_projectile_definition(projectile->definition_index);
	object_data *object = get_object(projectile->object_index);
	int32_t state = _projectile_continues;
	int16_t hit_object_index = int16_t(NONE);
	bool spared = false;

	// Homing steps fall on game times 7, 15, 23 and so on. A resting projectile is not steered.
	if ((game_time & HOMING_PERIOD_MASK) == HOMING_PERIOD_MASK && !(object->flags & _object_came_to_rest_flag) &&
		(definition->flags & _projectile_is_homing_flag) && projectile->target_unit_index != NONE)
		steer_projectile(projectile, definition, object);

	const uint32_t animated_flags = _projectile_animates_at_rest_flag | _projectile_detonates_at_key_frame_flag |
		_projectile_detonates_at_sequence_end_flag;
	// A projectile at rest normally stops animating, but one that detonates on its animation must
	// keep running or it would not go off.
	if (!(object->flags & _object_came_to_rest_flag) || (definition->flags & animated_flags))
	{
		animate_object(projectile->object_index);
		object = get_object(projectile->object_index);
		if (((object->flags & _object_sequence_ended_event) &&
				(definition->flags & _projectile_detonates_at_sequence_end_flag)) ||
			((object->flags & _object_transfer_completed_event) &&
				(definition->flags & _projectile_detonates_at_key_frame_flag)))
		{
			// detonate_projectile turns most inert projectiles away, so the mark is cleared to let
			// a detonation timed by the animation take effect.
			projectile->flags &= uint16_t(~_projectile_inert_flag);
			state = _projectile_detonates;
		}
	}

	if (names_something(definition->contrail_projectile_tag) && !(object->flags & _object_submerged_flag) &&
		projectile->contrail_count < definition->maximum_contrails)
	{
		// The counter is compared before it is raised: with a period of 4 it has to reach 5, so a
		// contrail comes on the sixth tick after the last. A failed chance leaves the counter
		// high, and the next tick tries again.
		if (projectile->contrail_counter++ > definition->contrail_period &&
			chance_succeeds(projectile->contrail_chance))
		{
			projectile->contrail_count++;
			projectile->contrail_counter = 0;
			make_contrail(projectile_index, projectile, definition, object);
			// Making the contrail added to the projectile array, so the record is fetched again.
			projectile = get_projectile(projectile_index);
		}
	}

	if ((definition->flags & _projectile_is_lightning_flag) && projectile->lightning_index != NONE)
	{
		// A bolt's projectile goes where the bolt's head is, and nothing else.
		int32_t flight = update_lightning_projectile(projectile_index, &hit_object_index);
		if (flight != _projectile_continues) state = flight;
		projectile = get_projectile(projectile_index);
	}
	else
	{
		// Flight can overrule what the animation decided, but a plain "continues" does not cancel
		// a detonation already set.
		int32_t flight = fly_projectile(projectile_index, projectile, definition, &hit_object_index, &spared);
		if (flight != _projectile_continues) state = flight;
		object = get_object(projectile->object_index);

		if ((definition->flags & _projectile_avoids_media_flag) && !(object->flags & _object_in_media_flag) &&
			((game_time + projectile_index) & STOP_TEST_MASK) == 0 && chance_succeeds(projectile->stop_chance))
			state = _projectile_expires;

		// The lifetime counts down through 16 bits: a start of 0 runs out after 65,536 ticks.
		projectile->lifetime = int16_t(uint16_t(projectile->lifetime) - 1u);
		// With a lifetime of 1 the projectile ends on its first update. Bolts' projectiles do not
		// come through here and keep their lifetime.
		if (projectile->lifetime == 0)
			state = (definition->flags & _projectile_expires_at_end_of_lifetime_flag) ? _projectile_expires
																					  : _projectile_detonates;
		// Placed last so that a pending detonation beats expiry and dormancy. This also carries
		// out the detonation of projectiles created with the detonating flag.
		if ((projectile->flags & _projectile_detonating_flag) ||
			(definition->flags & _projectile_detonates_every_tick_flag))
			state = _projectile_detonates;
	}

	switch (state)
	{
	case _projectile_continues: break;
	case _projectile_detonates:
	{
		bool keep;
		// Such a projectile goes off repeatedly until its lifetime is spent. The object it touched
		// is dropped, so its damage request names no direct hit.
		if (definition->flags & _projectile_keeps_living_after_detonation_flag)
		{
			hit_object_index = int16_t(NONE);
			keep = projectile->lifetime > 0;
		}
		else
			keep = (definition->flags & _projectile_survives_detonation_flag) || spared;
		// No point is passed, so the burst takes place where the projectile is.
		detonate_projectile(nullptr, 0, projectile_index, hit_object_index, keep);
		break;
	}
	case _projectile_expires: expire_projectile(projectile_index); break;
	case _projectile_becomes_dormant: make_projectile_dormant(projectile_index); break;
	default: report_error_here(_error_warning, "bad state #%d in update_projectiles()", state); break;
	}
}

void load_special_contrails(void)
{
	const tag tags[2] = {FIRST_SPECIAL_CONTRAIL_PROJECTILE_TAG, SECOND_SPECIAL_CONTRAIL_PROJECTILE_TAG};
	for (int32_t i = 0; i < 2; ++i)
	{
		projectile_globals.special_contrail_projectiles[i] = int16_t(NONE);
		// The tags are looked up before loading, so a data set that lacks them simply has no
		// special contrails.
		if (tag_file_find(PROJECTILE_DEFINITION_GROUP_TAG, tags[i]) != NONE)
			projectile_globals.special_contrail_projectiles[i] = load_projectile_definition(tags[i]);
	}
}
} // namespace

bool postprocess_projectile_record(projectile_definition *definition, tag_index index);

// Lifecycle ---------------------------------------------------------------------------

namespace
{
void describe_projectile_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "projectile_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, projectile_globals.hooks, load_lightning_system);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, projectile_globals.hooks, load_artifact);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, projectile_globals.hooks, new_mesh_effect);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, projectile_globals.hooks, cause_area_damage);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, projectile_globals.hooks, try_to_ignite_cell);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, projectile_globals.hooks, return_game_flag_object);
}

[[maybe_unused]] const bool projectile_hooks_described = register_hook_table(describe_projectile_hooks);
} // namespace

void install_projectile_hooks(const projectile_hooks *hooks)
{
	// The table is copied; null empties it, and code that uses a hook tests its entry first.
	projectile_globals.hooks = hooks ? *hooks : projectile_hooks{};
}

const projectile_hooks *get_projectile_hooks(void)
{
	return &projectile_globals.hooks;
}

void initialize_projectiles(void)
{
	// Each step checks whether it has been done, so a repeated call does not allocate again.
	if (projectile_array.count == 0 && !projectile_array.data) allocate_data_array(&projectile_array);
	if (!projectile_definition_group.definitions) initialize_definition_group(&projectile_definition_group);
	definition_group *groups = get_projectile_group_definition_group();
	if (!groups->definitions) initialize_definition_group(groups);
	// The marker procedures deal in object indices: new_projectile_from_marker returns its
	// object's index, which is why plain delete_object undoes it.
	install_marker_type_procedures(
		_marker_projectile, resolve_projectile_palette_entry, new_projectile_from_marker, delete_object);
	// Media definitions name projectile groups; giving them the loader here connects the two at
	// start-up.
	install_media_projectile_group_loader(load_projectile_group_definition);
	if (!projectile_globals.monster_died_registered)
	{
		register_monster_died_procedure(projectile_monster_died);
		projectile_globals.monster_died_registered = true;
	}
}

void initialize_projectiles_for_new_map(void)
{
	// An array still in use from the last map is closed before it is set up again.
	if (projectile_array.count != NONE) invalidate_data_array(&projectile_array);
	initialize_data_array(&projectile_array);
	// The flags are cleared only when the definitions themselves were dropped. For definitions
	// that stayed loaded they still hold the verdict of the postprocess.
	if (projectile_definition_group.count == NONE)
		std::fill(std::begin(projectile_globals.usable), std::end(projectile_globals.usable), false);
	initialize_definition_group_for_new_map(&projectile_definition_group);
	initialize_definition_group_for_new_map(get_projectile_group_definition_group());
	// Comes last, because load_projectile_definition answers NONE until the definition group is
	// ready.
	load_special_contrails();
}

void dispose_projectiles_for_map(void)
{
	if (projectile_array.data) invalidate_data_array(&projectile_array);
	if (projectile_definition_group.definitions) dispose_definition_group_for_map(&projectile_definition_group);
	definition_group *groups = get_projectile_group_definition_group();
	if (groups->definitions) dispose_definition_group_for_map(groups);
	// These indices point into the definitions just disposed of.
	projectile_globals.special_contrail_projectiles[0] = projectile_globals.special_contrail_projectiles[1] =
		int16_t(NONE);
}

data_array *get_projectile_data_array(void)
{
	return &projectile_array;
}

definition_group *get_projectile_definition_group(void)
{
	return &projectile_definition_group;
}

// Definitions ---------------------------------------------------------------------------

void projectile_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<projectile_definition *>(record);
	visitor(COLLECTION_GROUP_TAG, definition->collection_tag, &definition->collection_tag, 0);
	visitor(OBJECT_DEFINITION_GROUP_TAG, definition->object_definition_tag, &definition->object_definition_tag, 0);
	visitor(
		PROJECTILE_GROUP_DEFINITION_GROUP_TAG, definition->detonation_group_tag, &definition->detonation_group_tag, 1);
	visitor(PROJECTILE_GROUP_DEFINITION_GROUP_TAG, definition->expiry_group_tag, &definition->expiry_group_tag, 1);
	visitor(
		PROJECTILE_DEFINITION_GROUP_TAG, definition->contrail_projectile_tag, &definition->contrail_projectile_tag, 1);
	visitor(PROJECTILE_DEFINITION_GROUP_TAG, definition->expiry_projectile_tag, &definition->expiry_projectile_tag, 1);
}

bool postprocess_projectile_definition(definition_group *, int32_t definition_index, tag_index index, void *record)
{
	bool &usable = projectile_globals.usable[definition_index];
	// Raised during the work because references can lead back here: a projectile's group may throw
	// the same projectile. The real outcome replaces it at the end.
	usable = true;
	usable = postprocess_projectile_record(static_cast<projectile_definition *>(record), index);
	return usable;
}

bool postprocess_projectile_record(projectile_definition *definition, tag_index index)
{
	const char *name = tag_file_get_name(index);
	// The run-time indices are reset before the first check that can fail, so a rejected record
	// holds no numbers from the tag.
	definition->local_projectile_group_index = definition->object_group_index = definition->group_index = int16_t(NONE);
	definition->lightning_system_index = definition->artifact_index = definition->detonation_group_index =
		int16_t(NONE);
	definition->contrail_projectile_index = definition->expiry_group_index = definition->expiry_projectile_index =
		int16_t(NONE);
	definition->collection_index = definition->shading_table_index = definition->object_definition_index =
		int16_t(NONE);

	// A harmless projectile is drawn only as an effect; damage on one is a
	// damaged tag (it would hurt where nothing is meant to).
	if ((definition->flags & _projectile_is_harmless_flag) &&
		(definition->damage.type != _damage_type_none || definition->damage.damage_base != 0 ||
			definition->damage.damage_range != 0))
	{
		report_error_here(_error_data_corrupted, "harmless projectile '%s' has damage type %d, damage %d, %d.", name,
			definition->damage.type, definition->damage.damage_base, definition->damage.damage_range);
		return false;
	}

	// Radii, deltas and rates from the tag are used as counts and divisors.
	if (!damage_definition_is_valid(&definition->damage, name)) return false;

	// The object definition is required, as new_projectile_body builds the map object from it. The
	// collection below is optional.
	int32_t object_definition = load_object_definition(definition->object_definition_tag);
	if (object_definition == NONE) return false;
	definition->object_definition_index = int16_t(object_definition);

	if (definition->collection_tag != tag(NONE))
	{
		int16_t collection = load_collection(definition->collection_tag);
		if (collection == NONE) return false;
		// Sequences are checked once here, so creating, bouncing and detonating can use them
		// without a test of their own.
		for (int16_t sequence :
			{definition->flight_sequence, definition->detonation_decal_sequence, definition->bounce_decal_sequence})
			if (sequence != NONE && !collection_sequence_valid(collection, sequence))
			{
				report_error_here(
					_error_data_corrupted, "projectile '%s' names sequence #%d its collection lacks.", name, sequence);
				return false;
			}
		definition->collection_index = collection;
		if (!(definition->flags & _projectile_inherits_permutation_flag))
			definition->shading_table_index =
				add_collection_shading_tables(collection, nullptr, _shading_tables_permutations, 0, nullptr);
	}
	else
		definition->flight_sequence = definition->detonation_decal_sequence = definition->bounce_decal_sequence =
			int16_t(NONE);

	const projectile_hooks &hooks = projectile_globals.hooks;
	bool success = true;
	// Without the hook the index stays NONE and the definition still loads. With it, a lightning
	// projectile whose system fails to load is rejected.
	if ((definition->flags & _projectile_is_lightning_flag) && hooks.load_lightning_system)
	{
		definition->lightning_system_index = hooks.load_lightning_system(definition->lightning_system_tag);
		if (definition->lightning_system_index == NONE) success = false;
	}
	// The flag is worked out at load time from the projectile's flags and added to the damage
	// record in memory.
	if (!(definition->flags & _projectile_detonates_when_created_flag))
		definition->damage.flags |= _damage_can_be_area_damage_flag;

	// A failed reference marks the definition as failed but does not stop the others from loading.
	// The two helpers differ on a tag of 0: for a projectile it is a reference to load, for a
	// group it means none.
	auto load_projectile = [&](tag reference, int16_t *slot)
	{
		if (reference == tag(NONE)) return;
		*slot = load_projectile_definition(reference);
		if (*slot == NONE) success = false;
	};
	auto load_group = [&](tag reference, int16_t *slot)
	{
		if (!names_something(reference)) return;
		*slot = load_projectile_group_definition(reference);
		if (*slot == NONE) success = false;
	};
	load_projectile(definition->contrail_projectile_tag, &definition->contrail_projectile_index);
	load_group(definition->detonation_group_tag, &definition->detonation_group_index);
	if (names_something(definition->artifact_tag) && hooks.load_artifact)
	{
		definition->artifact_index = hooks.load_artifact(definition->artifact_tag);
		if (definition->artifact_index == NONE) success = false;
	}
	load_projectile(definition->expiry_projectile_tag, &definition->expiry_projectile_index);
	load_group(definition->expiry_group_tag, &definition->expiry_group_index);
	load_group(definition->group_tag, &definition->group_index);
	load_group(definition->object_group_tag, &definition->object_group_index);
	if (names_something(definition->local_projectile_group_tag))
	{
		definition->local_projectile_group_index =
			load_local_projectile_group_reference(definition->local_projectile_group_tag);
		if (definition->local_projectile_group_index == NONE) success = false;
	}
	if (!success) return false;
	// Only the presence of these tags is recorded, 0 for present and NONE for absent; nothing is
	// loaded for them.
	definition->further_tag_present[0] = definition->further_tags[0] == tag(NONE) ? int16_t(NONE) : int16_t(0);
	definition->further_tag_present[1] = definition->further_tags[1] == tag(NONE) ? int16_t(NONE) : int16_t(0);
	return true;
}

int16_t load_projectile_definition(tag subgroup_tag)
{
	if (subgroup_tag == tag(NONE) || projectile_definition_group.count == NONE) return int16_t(NONE);
	int32_t index = load_definition(&projectile_definition_group, subgroup_tag);
	// A definition that failed its postprocess may still have an index, so its flag decides
	// whether callers get it.
	return index == NONE || !projectile_globals.usable[index] ? int16_t(NONE) : int16_t(index);
}

projectile_definition *get_projectile_definition(int16_t definition_index)
{
	return static_cast<projectile_definition *>(get_definition(&projectile_definition_group, definition_index));
}

const projectile_definition *get_default_projectile_definition(void)
{
	return &default_projectile_definition;
}

int16_t get_projectile_definition_default_index(int32_t)
{
	return int16_t(NONE);
}

int16_t load_local_projectile_group_reference(tag local_projectile_group_tag)
{
	// As with projectiles: a program that never readied the groups (tools,
	// fuzzers) resolves every reference to none.
	const definition_group *groups = get_local_projectile_group_definition_group();
	if (!names_something(local_projectile_group_tag) || !groups->definitions || groups->count == NONE)
		return int16_t(NONE);
	int32_t index = load_local_projectile_group_definition(local_projectile_group_tag);
	return index == NONE ? int16_t(NONE) : int16_t(index);
}

int16_t get_special_contrail_projectile(int16_t which)
{
	// A number other than 0 or 1 gives NONE, so the table is not read out of bounds.
	return which == 0 || which == 1 ? projectile_globals.special_contrail_projectiles[which] : int16_t(NONE);
}

// Projectiles ---------------------------------------------------------------------------

projectile_data *get_projectile(int16_t projectile_index)
{
	return static_cast<projectile_data *>(get_datum(&projectile_array, projectile_index));
}

projectile_data *get_projectile_if_used(int16_t projectile_index)
{
	// For loops and for indices that may be out of date: a closed array, a stray index and a free
	// slot give null. get_projectile is for indices known to be in use.
	if (projectile_array.count == NONE || projectile_index < 0 || projectile_index >= projectile_array.maximum_count)
		return nullptr;
	return static_cast<projectile_data *>(get_datum_if_used(&projectile_array, projectile_index));
}

void initialize_new_projectile_data(new_projectile_data *request, int16_t definition_index)
{
	std::memset(request, 0, sizeof(*request));
	request->definition_index = definition_index;
	request->damage_scale = 256;
	// The links need NONE after the clearing, because 0 is a valid unit, object or projectile.
	request->owner_unit_index = request->source_projectile_index = request->owner_object_index =
		request->target_unit_index = int16_t(NONE);
}

namespace
{
// Where a new projectile starts: a seeker finds its own target (none found,
// no projectile); one that starts at its target starts there; one that shuns
// media is not made under a media surface. False when nothing is made.
bool place_new_projectile(
	const projectile_definition *definition, world_location *location, int16_t *target_unit, int16_t *target_body)
{
	// The search runs first so that the start-at-target test below works with the unit it found.
	// The result replaces a target given by the request.
	if (definition->flags & _projectile_seeks_nearest_unit_flag)
	{
		*target_body = find_seeking_target(definition, location->location);
		if (*target_body == NONE) return false;
		*target_unit = get_object(*target_body)->owner_index;
	}
	if ((definition->flags & _projectile_starts_at_target_flag) && *target_body != NONE)
		get_object_point(_object_point_middle, *target_body, &location->location);
	int32_t cell_x, cell_y;
	// A start off the map has no cell to compare with and is let through.
	if ((definition->flags & _projectile_avoids_media_flag) && cell_of(location->location, &cell_x, &cell_y))
	{
		const mesh_cell *cell = get_mesh_cell(cell_x, cell_y);
		if ((cell->flags & _mesh_cell_media_flags) && location->location.z < cell->media_height) return false;
	}
	return true;
}

// The launch velocity scaled by the definition's speed, spread at random and
// carried by the wind.
world_vector3d new_projectile_velocity(const projectile_definition *definition, const world_vector3d &launch)
{
	// One draw for the speed, then three for the spread when there is one; reordering them changes
	// the outcome of a game.
	int32_t speed_scale = base_plus_random(definition->speed_scale_base, definition->speed_scale_range);
	int64_t velocity[3] = {launch.x, launch.y, launch.z};
	// 256 keeps the speed: a component of 100 at scale 384 becomes 150.
	for (int64_t &component : velocity) component = component * speed_scale / 256;
	if (definition->velocity_spread)
	{
		int64_t spread = definition->velocity_spread;
		// The spread is even on both sides and includes its ends: for 10 the draw is scaled to 0
		// to 20 and then lowered by 10, giving -10 to 10.
		for (int64_t &component : velocity) component += ((2 * spread + 1) * draw()) / 65536 - spread;
	}
	wind_vector wind;
	if ((definition->flags & _projectile_is_carried_by_wind_flag) && get_wind_vector(&wind))
	{
		// The wind is in 16.16 fixed point and the velocity in whole units, so the fraction is
		// dropped: 98304, or 1.5, adds 1.
		velocity[0] += wind.x >> 16;
		velocity[1] += wind.y >> 16;
		velocity[2] += wind.z >> 16;
	}
	return {clamp16(velocity[0]), clamp16(velocity[1]), clamp16(velocity[2])};
}

// The projectile's body; NONE when no object could be made.
int16_t new_projectile_body(
	const projectile_definition *definition, int16_t projectile_index, const world_location &location)
{
	const object_definition *physics = get_object_definition(definition->object_definition_index);
	new_object_data object_request;
	std::memset(&object_request, 0, sizeof(object_request));
	object_request.definition = definition->object_definition_index;
	object_request.owner = _object_is_projectile;
	object_request.owner_index = projectile_index;
	object_request.importance = definition->object_importance;
	// The definition's ranges could yield a negative scale, which is cut to 0. This draw comes
	// before those of the velocity below.
	object_request.scale = int16_t(std::max(0, base_plus_random(physics->scale_base, physics->scale_range)));
	object_request.location = location;
	object_request.collection = definition->collection_index;
	object_request.permutation = 0;
	// Replaces the launch velocity that was copied with the location.
	object_request.location.velocity = new_projectile_velocity(definition, location.velocity);
	int32_t cell_x, cell_y;
	// Only the height is moved to the media surface; the position on the map stays as requested.
	if ((definition->flags & _projectile_starts_at_media_surface_flag) && cell_of(location.location, &cell_x, &cell_y))
		object_request.location.location.z = get_mesh_cell(cell_x, cell_y)->media_height;
	return new_object(&object_request);
}

// The record of a new projectile, from its definition's ranges and the request.
void fill_new_projectile(projectile_data *projectile, const projectile_definition *definition,
	const new_projectile_data *request, int16_t object_index, int16_t target_unit, const world_location &location)
{
	// The identifier was given with the slot and must survive the clearing, since new_projectile
	// uses it to recognise this record again.
	int16_t identifier = projectile->identifier;
	std::memset(projectile, 0, sizeof(*projectile));
	projectile->identifier = identifier;
	projectile->flags = request->flags;
	projectile->definition_index = request->definition_index;
	projectile->object_index = object_index;
	projectile->lifetime = int16_t(base_plus_random(definition->lifetime_base, definition->lifetime_range));
	projectile->delay = int16_t(base_plus_random(definition->start_delay_base, definition->start_delay_range));
	projectile->target_unit_index = target_unit;
	projectile->contrail_chance = definition->contrail_chance;
	projectile->damage_scale = request->damage_scale;
	// NONE stands for no unit, type or group here; the zeros left by the clearing would name the
	// first of each.
	projectile->aggressor_type = projectile->delay_group_index = projectile->owner_unit_index = int16_t(NONE);
	projectile->stop_chance = 0;
	projectile->lightning_index = projectile->lightning_identifier = int16_t(NONE);
	projectile->closest_distance = int16_t(NONE);
	// Counts as the last decal, so a first bounce close to the starting point leaves no mark.
	projectile->last_decal_x = location.location.x;
	projectile->last_decal_y = location.location.y;
}

// The body's flags and flight sequence as the definition asks, some of them
// at random.
void dress_projectile_body(
	const projectile_definition *definition, const projectile_data *projectile, int16_t object_index)
{
	object_data *object = get_object(object_index);
	if (definition->flags & _projectile_does_not_bounce_flag) object->flags |= _object_does_not_bounce_flag;
	if (definition->flags & _projectile_floats_flag) object->flags |= _object_floats_flag;
	if (definition->flags & _projectile_starts_at_media_surface_flag) object->flags |= _object_reflection_only_flag;
	if (definition->flags & _projectile_scorches_flag)
		object->flags &= ~(_object_in_media_flag | _object_submerged_flag);
	// fly_projectile does not move an object with either flag, so a new body must start without
	// them.
	object->flags &= ~(_object_on_ground_flag | _object_came_to_rest_flag);
	int32_t rate = base_plus_random(definition->animation_rate_base, definition->animation_rate_range);
	if (definition->flight_sequence != NONE)
		set_object_shape(object_index, definition->flight_sequence, rate, 0, 0,
			SHAPE_FLIGHT_FLAGS |
				((definition->flags & _projectile_detonates_at_sequence_end_flag)
						? 0u
						: uint32_t(SHAPE_RANDOM_PHASE_FLAGS)));
	object = get_object(object_index);
	// Hidden while it waits; update_projectile shows it when the delay runs out.
	if (projectile->delay) object->flags |= _object_invisible_flag;
	if ((definition->flags & _projectile_random_mirror_flag) && (draw() & 1))
		object->flags |= _object_animates_backwards_flag;
	if (definition->flags & _projectile_random_flip_flag)
	{
		if (draw() & 1) object->flags |= _object_mirrored_flag;
		// A body that animates backwards is not also turned upside down, and then the draw is not
		// made either.
		if (!(object->flags & _object_animates_backwards_flag) && (draw() & 1))
			object->flags |= _object_upside_down_flag;
	}
	if (definition->flags & _projectile_has_no_collisions_flag) object->flags |= _object_no_collisions_flag;
	if (definition->class_ == 8 || definition->class_ == 9) object->flags |= _object_is_ammunition_class_flag;
}

// The projectile takes its aggressor, its owner's permutation and what a
// source projectile passes on.
void inherit_projectile_ownership(const projectile_definition *definition, const new_projectile_data *request,
	projectile_data *projectile, int16_t object_index)
{
	object_data *object = get_object(object_index);
	// The unit comes first and the source projectile after it, so what the source passes on
	// overrides the unit named in the request.
	if (monster_data *owner = unit_if_used(request->owner_unit_index))
	{
		projectile->aggressor_type = owner->unit_definition_index;
		projectile->owner_unit_index = request->owner_unit_index;
		// Set to the shooter's own body, which a projectile starts close to or inside.
		object->ignored_object = owner->object_index;
	}
	// A permutation is a choice within one collection, so it is taken over only when both objects
	// use the same one.
	if (const object_data *owner_object = object_if_used(request->owner_object_index))
		if (owner_object->collection == object->collection &&
			(definition->flags & _projectile_inherits_permutation_flag))
			object->permutation = owner_object->permutation;
	// Contrails, fragments and successors keep the aggressor and owner of the first shot, so their
	// damage is laid to the same unit. A target of their own is kept; otherwise they take the
	// source's.
	if (const projectile_data *source = get_projectile_if_used(request->source_projectile_index))
	{
		projectile->damage_scale = source->damage_scale;
		projectile->aggressor_type = source->aggressor_type;
		projectile->owner_unit_index = source->owner_unit_index;
		if (projectile->target_unit_index == NONE) projectile->target_unit_index = source->target_unit_index;
	}
}

// The bolt runs from here to the target's body, or else to the target point;
// with neither (or no bolt to be had) there is no projectile: false.
bool attach_projectile_lightning(const projectile_definition *definition, const new_projectile_data *request,
	int16_t projectile_index, int16_t target_body)
{
	projectile_data *projectile = get_projectile(projectile_index);
	new_lightning_data bolt = {};
	bolt.definition_index = definition->lightning_system_index;
	bolt.source_object_index = unit_body(projectile->owner_unit_index);
	bolt.target_object_index = target_body;
	bolt.origin = get_object(projectile->object_index)->location.location;
	bool has_end = true;
	if (target_body != NONE)
		bolt.destination = get_object(target_body)->location.location;
	else if (request->flags & _projectile_has_target_point_flag)
		bolt.destination = request->target_point;
	else
		has_end = false;
	// A bolt needs an end; without a body or a target point none is made, and the half-built
	// projectile is removed below.
	int16_t lightning_index = has_end ? new_lightning(&bolt) : int16_t(NONE);
	if (lightning_index == NONE)
	{
		// Removes record and object together, so after a false answer the caller must not use
		// either.
		delete_projectile_and_object(projectile_index);
		return false;
	}
	projectile = get_projectile(projectile_index);
	projectile->lightning_index = lightning_index;
	projectile->lightning_identifier = get_lightning(lightning_index)->identifier;
	return true;
}
} // namespace

// Answers the index of a projectile that lives on. NONE does not mean that nothing happened: a
// projectile that detonates on creation has had its effect by then and is gone.
int16_t new_projectile(const new_projectile_data *request)
{
	if (request->definition_index == NONE || projectile_array.count == NONE) return int16_t(NONE);
	const projectile_definition *definition = get_projectile_definition(request->definition_index);
	world_location location = request->location;
	int16_t target_unit = request->target_unit_index;
	int16_t target_body = unit_body(target_unit);
	// Done before a slot is taken, so a refusal leaves no record to clean up.
	if (!place_new_projectile(definition, &location, &target_unit, &target_body)) return int16_t(NONE);

	// The slot comes before the body because the new object stores the projectile's index as its
	// owner; if no object can be made, the slot is given back.
	int32_t slot = new_datum(&projectile_array);
	if (slot == NONE) return int16_t(NONE);
	auto projectile_index = int16_t(slot);
	int16_t object_index = new_projectile_body(definition, projectile_index, location);
	if (object_index == NONE)
	{
		free_projectile(projectile_index);
		return int16_t(NONE);
	}

	projectile_data *projectile = get_projectile(projectile_index);
	fill_new_projectile(projectile, definition, request, object_index, target_unit, location);
	// Kept to recognise this record after a detonation below, when the slot may already hold
	// another projectile.
	const int16_t identifier = projectile->identifier;
	if (definition->flags & _projectile_is_homing_flag)
	{
		const object_data *object = get_object(object_index);
		// Only horizontal speed is stored, as steering leaves the vertical part alone. Two squared
		// 16-bit components add up to at most 2^31, which fits the unsigned 32-bit cast.
		uint64_t squares = uint64_t(int64_t(object->location.velocity.x) * object->location.velocity.x) +
			uint64_t(int64_t(object->location.velocity.y) * object->location.velocity.y);
		projectile->speed = integer_square_root(uint32_t(squares));
	}
	if (request->flags & _projectile_has_target_point_flag) projectile->target_point = request->target_point;
	dress_projectile_body(definition, projectile, object_index);
	inherit_projectile_ownership(definition, request, projectile, object_index);
	// Looked up again because the target may have been inherited from the source projectile.
	target_body = unit_body(projectile->target_unit_index);
	if (target_body != NONE && (definition->flags & _projectile_marks_target_flag))
		get_object(target_body)->flags |= _object_body_is_targeted_flag;
	// The flag makes the next update detonate it.
	if (definition->flags & _projectile_starts_at_target_flag) projectile->flags |= _projectile_detonating_flag;

	// After the inheritance, since the bolt starts from the body of the unit that owns the
	// projectile.
	if ((definition->flags & _projectile_is_lightning_flag) &&
		!attach_projectile_lightning(definition, request, projectile_index, target_body))
		return int16_t(NONE);
	if (definition->local_projectile_group_index != NONE)
		start_local_projectile_group(definition->local_projectile_group_index,
			get_object(object_index)->location.location, object_index, int16_t(NONE), int16_t(NONE), 0);

	if (definition->flags & (_projectile_detonates_when_created_flag | _projectile_detonates_immediately_flag))
	{
		// A projectile that detonates when created needs a target to go off, one that detonates
		// immediately does not. Either way it does not outlive this call.
		if (target_body != NONE || (definition->flags & _projectile_detonates_immediately_flag))
			detonate_projectile(nullptr, 0, projectile_index, target_body, false);
		// The detonation can free the record itself, and the burst may then reuse the slot.
		// Comparing identifiers keeps a newcomer from being deleted here.
		projectile_data *left = get_projectile_if_used(projectile_index);
		if (left && left->identifier == identifier) delete_projectile_and_object(projectile_index);
		return int16_t(NONE);
	}
	return projectile_index;
}

int16_t new_object_effect_projectile(int16_t mode, int16_t object_index, int16_t delay, int16_t)
{
	// Wraps an object that already exists, so no body is made and no definition is needed.
	if (projectile_array.count == NONE || !object_if_used(object_index)) return int16_t(NONE);
	int32_t slot = new_datum(&projectile_array);
	if (slot == NONE) return int16_t(NONE);
	auto projectile_index = int16_t(slot);
	projectile_data *projectile = get_projectile(projectile_index);
	int16_t identifier = projectile->identifier;
	std::memset(projectile, 0, sizeof(*projectile));
	projectile->identifier = identifier;
	projectile->definition_index = int16_t(NONE);
	projectile->object_index = object_index;
	// No unit is linked yet; activate_monster_after_effect wakes the unit in owner_unit_index and
	// does nothing while that is NONE.
	projectile->target_unit_index = projectile->owner_unit_index = projectile->aggressor_type = int16_t(NONE);
	projectile->delay_group_index = projectile->lightning_index = projectile->closest_distance = int16_t(NONE);
	projectile->delay = delay;
	object_data *object = get_object(object_index);
	// Updating a record without a definition insists on this kind of owner.
	set_object_owner(object_index, _object_is_special_projectile, projectile_index);
	// Any mode but 0 leaves the object visible during its delay.
	if (delay && mode == 0) object->flags |= _object_invisible_flag;
	return projectile_index;
}

void activate_monster_after_effect(int16_t projectile_index)
{
	// Uses the owner link, so a unit that died in the meantime, whose link projectile_monster_died
	// cut, is not woken.
	const projectile_data *projectile = get_projectile(projectile_index);
	monster_data *unit = unit_if_used(projectile->owner_unit_index);
	if (!unit) return;
	// 0x2000000 is also set while an arrival effect runs.
	unit->flags &= ~uint32_t(_monster_is_inactive_flag | _monster_flag_0x2000000);
	if (object_data *body = object_if_used(unit->object_index)) body->flags &= ~_object_invisible_flag;
}

void projectile_monster_died(int16_t monster_index, bool)
{
	// Unit slots are reused, so links to the dead unit are cut at once; otherwise its shots would
	// be laid to, or steered at, whichever unit takes the slot. The projectiles themselves fly on.
	if (projectile_array.count == NONE) return;
	for (int16_t i = 0; i < projectile_array.count; ++i)
		if (projectile_data *projectile = get_projectile_if_used(i))
		{
			if (projectile->owner_unit_index == monster_index) projectile->owner_unit_index = int16_t(NONE);
			if (projectile->target_unit_index == monster_index) projectile->target_unit_index = int16_t(NONE);
		}
}

void resolve_projectile_palette_entry(marker_palette_entry *entry)
{
	entry->definition_index = load_projectile_definition(entry->definition_tag);
}

int16_t new_projectile_from_marker(marker_data *marker)
{
	// Cleared first, so that a failure below leaves the marker without an object.
	marker->object_index = marker->object_identifier = int16_t(NONE);
	const marker_palette_entry *entry = get_marker_palette_entry(_marker_projectile, marker->palette_index);
	if (!entry || entry->definition_index == NONE) return int16_t(NONE);
	new_projectile_data request;
	initialize_new_projectile_data(&request, entry->definition_index);
	// Only the marker's position is read: the thing lies still from the start.
	request.location.location = marker->location;
	request.location.facing = angle(marker->placement[0]);
	int16_t projectile_index = new_projectile(&request);
	if (projectile_index == NONE) return int16_t(NONE);
	// Read before the projectile goes dormant, because that frees the record and leaves only the
	// object.
	int16_t object_index = get_projectile(projectile_index)->object_index;
	make_projectile_dormant(projectile_index);
	// Going dormant can hand the object to a hook, so it is checked once more before the marker
	// takes it.
	if (!object_if_used(object_index)) return int16_t(NONE);
	marker->object_index = object_index;
	marker->object_identifier = get_object(object_index)->identifier;
	// Counts only markers that really got an object.
	if (marker_palette_entry *counted = get_marker_palette_entry(_marker_projectile, marker->palette_index))
		counted->instance_count++;
	return object_index;
}

// Projectile groups ---------------------------------------------------------------------------

void initialize_projectile_group_request(projectile_group_request *request, int16_t group_index)
{
	std::memset(request, 0, sizeof(*request));
	request->group_index = group_index;
	// NONE rather than the cleared 0, which would name the first object and unit.
	request->source_object_index = request->place_object_index = request->owner_unit_index = int16_t(NONE);
}

void new_projectile_group(const projectile_group_request *request)
{
	if (request->group_index == NONE) return;
	const projectile_group_definition *group = get_projectile_group_definition(request->group_index);
	const object_data *place = object_if_used(request->place_object_index);
	const projectile_hooks &hooks = projectile_globals.hooks;
	// An inert burst does not disturb the ground. The effect is centred on the place object when
	// there is one, else on the requested location.
	if (!(request->flags & _projectile_group_inert_flag) && group->mesh_effect_index != NONE && hooks.new_mesh_effect)
	{
		world_point2d point = place ? flat_point(place->location.location) : flat_point(request->location);
		hooks.new_mesh_effect(group->mesh_effect_index, &point);
	}
	// Particles need an object to follow, so a burst without a place makes none.
	if (group->local_projectile_group_index != NONE && place)
	{
		const object_data *source = object_if_used(request->source_object_index);
		world_point3d point = place->location.location;
		// The middle of the body: with bottom 0 and top 300 the particles start 150 above its
		// position.
		point.z += (int32_t(place->bottom) + place->top) / 2;
		start_local_projectile_group(group->local_projectile_group_index, point, request->place_object_index,
			int16_t(source ? source->permutation >> 3 : NONE), int16_t(NONE), place->location.facing);
	}
	for (int16_t i = 0; i < group->number_of_parts; ++i)
	{
		const projectile_group_part_definition *part =
			get_projectile_group_part_definition(request->group_index, group, i);
		// The count is drawn once per part: base 2 and range 3 give 2 to 4. Each projectile then
		// takes a chance draw of its own, whether or not it is made.
		int32_t count = std::max(0, base_plus_random(part->count_base, part->count_range));
		for (int32_t n = 0; n < count; ++n)
			if (chance_succeeds(part->chance))
				new_projectile_group_part_projectiles(request, part->height_base, part->height_range,
					part->projectile_definition_index, part->flags,
					(request->flags & _projectile_group_skip_scorching_flag) != 0);
	}
}

int16_t new_projectile_group_part_projectiles(const projectile_group_request *request, int16_t height_base,
	int16_t height_range, int16_t projectile_definition_index, uint32_t part_flags, bool skip_scorching)
{
	if (projectile_definition_index == NONE) return int16_t(NONE);
	const projectile_definition *definition = get_projectile_definition(projectile_definition_index);
	if (skip_scorching && (definition->flags & _projectile_scorches_flag)) return int16_t(NONE);
	// Drawn even when the height turns out not to matter, so the choice of starting point below
	// does not shift later draws by this one.
	int32_t fraction = base_plus_random(height_base, height_range);
	const object_data *place = object_if_used(request->place_object_index);

	new_projectile_data projectile_request;
	initialize_new_projectile_data(&projectile_request, projectile_definition_index);
	// Brings the place's facing and velocity along; the position may be replaced below.
	if (place) projectile_request.location = place->location;
	world_point3d &location = projectile_request.location.location;
	// The start is chosen in this order: a location given outright, the requested one when there
	// is no place object, the place's own position when the part asks for it, and else a random
	// point in its body.
	if (request->flags & _projectile_group_location_given_flag)
		location = request->location;
	else if (!place)
		location = request->location;
	else if (!(part_flags & _projectile_group_part_at_place_position_flag))
	{
		int32_t radius = place->radius;
		// x is drawn before y, an order the separate declarators fix.
		int32_t x = draw(), y = draw();
		// Even over the square around the body: radius 100 gives offsets from -100 to 99.
		location.x = place->location.location.x - radius + int32_t((int64_t(2 * radius) * x) >> 16);
		location.y = place->location.location.y - radius + int32_t((int64_t(2 * radius) * y) >> 16);
		int32_t band = int32_t(place->top) - place->bottom;
		// The fraction is in 1/256 of the body's height: bottom 0, top 200 and fraction 128 put
		// the start 100 up.
		location.z = place->location.location.z + place->bottom + int32_t((int64_t(band) * fraction) >> 8);
		if (part_flags & _projectile_group_part_on_ground_flag)
		{
			world_point2d point = flat_point(location);
			// Overrides the height just worked out and keeps the random x and y.
			location.z = get_mesh_point_height(&point, _mesh_height_surface);
		}
	}
	if (request->flags & _projectile_group_velocity_given_flag)
		projectile_request.location.velocity = request->velocity;
	else
		build_world_vector3d_toward_point(
			&projectile_request.location.velocity, &location, &request->location, request->strength);

	uint16_t flags = 0;
	// Swaps in the special contrail projectile when it is loaded and marks the result inert. Kinds
	// that lie dormant or detonate on creation are left as they are. The class test further down
	// still looks at the original definition.
	if ((request->flags & _projectile_group_special_contrails_flag) &&
		!(definition->flags & (_projectile_becomes_dormant_at_rest_flag | _projectile_detonates_when_created_flag)))
	{
		projectile_request.definition_index = projectile_globals.special_contrail_projectiles[0] != NONE
			? projectile_globals.special_contrail_projectiles[0]
			: projectile_definition_index;
		flags |= _projectile_inert_flag | _projectile_first_special_contrail_flag;
	}
	if (request->flags & _projectile_group_second_special_contrails_flag)
		flags |= _projectile_second_special_contrail_flag;
	if (request->flags & _projectile_group_inert_flag) flags |= _projectile_inert_flag;
	// Scattered ammunition is created with the detonating flag, so its first update sets it off
	// and one blast can set off the next.
	if ((request->flags & _projectile_group_ammunition_detonates_flag) &&
		(definition->class_ == 8 || definition->class_ == 9))
		flags |= _projectile_detonating_flag;
	projectile_request.flags = flags;
	projectile_request.damage_scale = 256;
	projectile_request.owner_unit_index = request->owner_unit_index;
	// Without a named owner, a burst placed on a unit belongs to that unit.
	if (projectile_request.owner_unit_index == NONE && place && place->owner == _object_is_unit)
		projectile_request.owner_unit_index = place->owner_index;
	// A burst thrown by a projectile makes it the source, so the parts inherit its owner,
	// aggressor and target.
	if (place && place->owner == _object_is_projectile) projectile_request.source_projectile_index = place->owner_index;
	projectile_request.owner_object_index = request->source_object_index;

	int16_t projectile_index = new_projectile(&projectile_request);
	if (projectile_index != NONE && (request->flags & _projectile_group_random_delay_flag))
	{
		projectile_data *projectile = get_projectile(projectile_index);
		// Replaces the delay from the definition with 0 to 29 ticks, so the pieces of a burst do
		// not all appear at once.
		projectile->delay = int16_t((RANDOM_DELAY_TICKS * draw()) >> 16);
		if (projectile->delay) get_object(projectile->object_index)->flags |= _object_invisible_flag;
	}
	return projectile_index;
}

// Flight and detonation ---------------------------------------------------------------------------

void update_projectiles(void)
{
	// The count is read on each pass, so a projectile created during the loop in a later slot can
	// get its first update in the same tick.
	if (projectile_array.count == NONE) return;
	const game_data *game = get_game_data();
	int32_t game_time = game ? game->game_time : 0;
	for (int16_t i = 0; i < projectile_array.count; ++i)
		if (get_projectile_if_used(i)) update_projectile(i, game_time);
}

// Carries out the detonation at `point`, or at the projectile when it is null. `hit_object_index`
// may be NONE. With `keep` the projectile lives on; otherwise record and object are deleted, and a
// dud is deleted either way, so callers must look the projectile up again afterwards.
void detonate_projectile(
	const world_point3d *point, int16_t strength, int16_t projectile_index, int16_t hit_object_index, bool keep)
{
	projectile_data *projectile = get_projectile(projectile_index);
	const projectile_definition *definition = get_projectile_definition(projectile->definition_index);
	bool inert = (projectile->flags & _projectile_inert_flag) != 0;
	// An inert projectile normally does nothing here and is left in place, even when the caller
	// did not ask to keep it. Those that scorch or detonate on creation go on, without decal or
	// damage.
	if (inert && !(definition->flags & (_projectile_scorches_flag | _projectile_detonates_when_created_flag))) return;
	// A dud expires, with the expiry group and projectile of its definition, instead of
	// detonating.
	if (chance_succeeds(definition->dud_chance))
	{
		expire_projectile(projectile_index);
		return;
	}
	// Set before any damage is dealt: accelerate_projectile leaves a detonating projectile alone,
	// so a blast that reaches its own object does not detonate it a second time.
	projectile->flags |= _projectile_detonating_flag;
	int16_t object_index = projectile->object_index;
	const object_data *object = get_object(object_index);
	world_point2d where = flat_point(object->location.location);
	if ((definition->flags & _projectile_scorches_flag) && mesh_is_loaded()) scorch_mesh_point(&where);

	int16_t group = definition->detonation_group_index;
	int16_t group_place = int16_t(NONE);
	if (!inert)
	{
		if (definition->detonation_decal_sequence != NONE && mesh_is_loaded())
		{
			int32_t ground = get_mesh_point_height(&where, _mesh_height_surface);
			// A burst high above the ground leaves no mark.
			if (object->location.location.z - ground < PROJECTILE_DECAL_HEIGHT)
				stamp_mesh_decal(definition->collection_index, definition->detonation_decal_sequence, &where);
		}
		if (definition->damage.type != _damage_type_none && projectile_globals.hooks.cause_area_damage)
		{
			projectile_damage_request damage = {};
			damage.damage = &definition->damage;
			damage.object_index = hit_object_index;
			damage.aggressor_type = projectile->aggressor_type;
			damage.owner_unit_index = projectile->owner_unit_index;
			damage.owner_unit_identifier = int16_t(NONE);
			monster_data *owner = unit_if_used(projectile->owner_unit_index);
			// The identifier goes with the index so that the receiver can tell whether the unit is
			// still the same one.
			if (owner) damage.owner_unit_identifier = owner->identifier;
			damage.damage_scale = projectile->damage_scale;
			damage.location = object->location.location;
			damage.velocity = object->location.velocity;
			if (definition->flags & _projectile_detonates_every_tick_flag) damage.flags |= 0x2;
			// The owner's whole store goes into this one request and is emptied at once, so a
			// second detonation of the same kind finds nothing to drain.
			if ((definition->damage.flags & _damage_drains_mana_flag) && owner)
			{
				damage.mana = owner->mana;
				owner->mana = 0;
			}
			damage.group_index = damage.place_object_index = int16_t(NONE);
			projectile_globals.hooks.cause_area_damage(&damage);
			// The damage code may answer with a group of its own, which then replaces the
			// definition's detonation group and can name an object to place it at.
			if ((damage.flags & 0x1) && damage.group_index != NONE)
			{
				group = damage.group_index;
				group_place = damage.place_object_index;
			}
		}
	}
	// Damage runs outside code, so the record is fetched again before its flags are read.
	projectile = get_projectile(projectile_index);
	if (group != NONE)
	{
		world_point3d location = get_object(object_index)->location.location;
		// A given point wins over the object named by the damage, which wins over the projectile's
		// position.
		if (point)
			location = *point;
		else if (const object_data *place = object_if_used(group_place))
			location = place->location.location;
		uint32_t flags = 0;
		if (inert) flags |= _projectile_group_inert_flag;
		if (projectile->flags & _projectile_first_special_contrail_flag)
			flags |= _projectile_group_special_contrails_flag;
		// The definition's minimum lifts a weak burst: strength 0 with a minimum of 50 throws at
		// 50. Inert bursts keep the strength they were given.
		auto group_strength = int16_t(inert ? strength : std::max(strength, definition->minimum_strength));
		fire_group_at_object(group, object_index, projectile->owner_unit_index, flags, group_strength, &location);
		projectile = get_projectile(projectile_index);
	}
	if ((definition->flags & _projectile_sets_fire_flag) && projectile_globals.hooks.try_to_ignite_cell &&
		mesh_is_loaded() && (get_mesh_header()->map_flags & _map_fire_flag))
		projectile_globals.hooks.try_to_ignite_cell(&where, projectile->aggressor_type, projectile->owner_unit_index);
	// Reads the owner from the record, so it has to come before the deletion.
	if (definition->flags & _projectile_activates_owner_flag) activate_monster_after_effect(projectile_index);
	if (keep)
		get_projectile(projectile_index)->flags &= uint16_t(~_projectile_detonating_flag);
	else
		delete_projectile_and_object(projectile_index);
}

// The quiet end: no damage, decal or scorching, just the expiry group and the successor, if the
// definition names them. Record and object are deleted in every case.
void expire_projectile(int16_t projectile_index)
{
	projectile_data *projectile = get_projectile(projectile_index);
	const projectile_definition *definition = get_projectile_definition(projectile->definition_index);
	int16_t object_index = projectile->object_index;
	const object_data *object = get_object(object_index);
	if (definition->expiry_group_index != NONE)
	{
		projectile_group_request request;
		initialize_projectile_group_request(&request, definition->expiry_group_index);
		// The parts fly on with the projectile's velocity. The location is not marked as given, so
		// they may start anywhere in its body.
		request.flags = _projectile_group_velocity_given_flag;
		request.location = object->location.location;
		request.strength = clamp16(world_vector3d_magnitude(&object->location.velocity));
		request.velocity = object->location.velocity;
		request.source_object_index = request.place_object_index = object_index;
		request.owner_unit_index = projectile->owner_unit_index;
		new_projectile_group(&request);
		// The group may have created projectiles and objects, so both pointers are renewed.
		projectile = get_projectile(projectile_index);
		object = get_object(object_index);
	}
	if (definition->expiry_projectile_index != NONE)
	{
		new_projectile_data request;
		initialize_new_projectile_data(&request, definition->expiry_projectile_index);
		request.location = object->location;
		// The successor inherits owner, aggressor and damage scale from this record, which is why
		// the deletion waits until after it is made.
		request.source_projectile_index = projectile_index;
		request.owner_object_index = object_index;
		request.target_unit_index = projectile->target_unit_index;
		new_projectile(&request);
	}
	delete_projectile_and_object(projectile_index);
}

void make_projectile_dormant(int16_t projectile_index)
{
	projectile_data *projectile = get_projectile(projectile_index);
	object_data *object = get_object(projectile->object_index);
	// The object outlives its record, and its owner index now holds the projectile definition.
	// accelerate_projectile needs that to make a flying projectile of it again.
	set_object_owner(projectile->object_index, _object_is_dormant_projectile, projectile->definition_index);
	object->flags |= _object_on_ground_flag | _object_came_to_rest_flag;
	if ((object->flags & _object_belongs_to_game_flag_flag) && projectile_globals.hooks.return_game_flag_object)
		projectile_globals.hooks.return_game_flag_object(projectile->object_index);
	// Frees only the record; the object stays on the map.
	free_projectile(projectile_index);
}

void accelerate_projectile(const object_damage_record *record, int16_t object_index)
{
	object_data *object = get_object(object_index);
	assertion(object->owner == _object_is_projectile || object->owner == _object_is_dormant_projectile);
	const projectile_damage_definition *damage = record->damage;
	bool destroys_dormant = (damage->flags & _damage_destroys_dormant_flag) != 0;
	// Damage below 1 does nothing, unless it is the kind that destroys dormant projectiles.
	if (!destroys_dormant && record->amount < 1) return;

	// A projectile index while the object flies, but a definition index while it lies dormant; the
	// branch below replaces it in that case.
	int16_t projectile_index = object->owner_index;
	if (object->owner == _object_is_dormant_projectile)
	{
		// Wakes the dormant object: a projectile of the stored definition is made in its place and
		// its new body is moved into the old slot, so links to the object stay good. If none can
		// be made, the object remains as it was.
		new_projectile_data request;
		initialize_new_projectile_data(&request, object->owner_index);
		request.location = object->location;
		request.owner_object_index = object_index;
		projectile_index = new_projectile(&request);
		if (projectile_index == NONE) return;
		projectile_data *projectile = get_projectile(projectile_index);
		object_data *woken = get_object(projectile->object_index);
		// These two marks belong to the particular object and not to its definition, so a fresh
		// body lacks them.
		woken->flags |= object->flags & (uint32_t(_object_belongs_to_game_flag_flag) | uint32_t(_object_solid_flag));
		projectile->aggressor_type = record->aggressor_type;
		// The dormant object's slot (and identifier) now holds the flying object.
		replace_object(object_index, projectile->object_index);
		// The record still names the slot its body was created in, so record and object are tied
		// together again from both sides.
		projectile->object_index = object_index;
		object = get_object(object_index);
		set_object_owner(object_index, _object_is_projectile, projectile_index);
	}
	projectile_data *projectile = get_projectile(projectile_index);
	damage_definition object_damage = {damage->type, damage->flags};
	uint32_t reports = 0;
	int32_t dealt = 0;
	if (destroys_dormant)
	{
		bool destroyed = apply_object_damage(object_index, &object_damage, record->amount, 0, &reports, &dealt);
		// The damage may already have set off a detonation, and a second one is not started on top
		// of it.
		if (destroyed && !(get_projectile(projectile_index)->flags & _projectile_detonating_flag))
			detonate_projectile(&record->location, 0, projectile_index, int16_t(NONE), false);
		return;
	}
	// Its own blast, or one nested inside it, must not push or detonate it again.
	if (projectile->flags & _projectile_detonating_flag) return;
	world_point3d from = record->location;
	from.z -= 128;
	world_vector3d push;
	build_world_vector3d_toward_point(&push, &object->location.location, &from, clamp16(record->amount));
	world_vector3d &velocity = object->location.velocity;
	velocity.x = clamp16(int32_t(velocity.x) + push.x);
	velocity.y = clamp16(int32_t(velocity.y) + push.y);
	velocity.z = clamp16(int32_t(velocity.z) + push.z);
	// An object at rest has ground beneath it, so a downward push is turned up: -40 becomes 40.
	if ((object->flags & _object_came_to_rest_flag) && velocity.z < 0) velocity.z = clamp16(-int32_t(velocity.z));
	// Without this fly_projectile would treat the object as resting, and the push would have no
	// effect.
	object->flags &= ~(_object_on_ground_flag | _object_came_to_rest_flag);
	// The push is applied first, so if the damage destroys the object the burst starts from its
	// new velocity. The amount of damage becomes the strength of the burst.
	if (apply_object_damage(object_index, &object_damage, record->amount, 0, &reports, &dealt))
		detonate_projectile(&record->location, clamp16(record->amount), projectile_index, int16_t(NONE), false);
}

void delete_object_effect_projectile(int16_t projectile_index)
{
	// An index that is out of date is ignored. The object goes along with the record.
	if (projectile_array.count == NONE || !get_projectile_if_used(projectile_index)) return;
	delete_projectile_and_object(projectile_index);
}

// Loads the flight bitmaps of the definitions in use ahead of time. True means the load reported a
// purge, and the loop stops there, since going on could push out what was just loaded. False means
// it reached the end or there were no definitions.
bool preload_projectile_sequences(void)
{
	definition_group *group = get_projectile_definition_group();
	if (group->count == NONE) return false;
	for (int16_t i = 0; i < group->count; ++i)
	{
		// A definition that failed its postprocess may hold indices that were not filled in, so it
		// is passed over.
		if (!projectile_globals.usable[i]) continue;
		const auto *definition = static_cast<const projectile_definition *>(get_definition_if_loaded(group, i));
		if (!definition || definition->collection_index == NONE || definition->flight_sequence == NONE) continue;
		if (!collection_sequence_valid(definition->collection_index, definition->flight_sequence)) continue;
		bool purged = false;
		load_sequence_bitmaps(definition->collection_index, definition->flight_sequence, &purged);
		if (purged) return true;
	}
	return false;
}
