/*
 * Runs lightning systems: curved bolts whose head travels from an origin to a destination,
 * striking along the way. new_lightning fills a record in lightning_array and bends its path with
 * synchronised draws; update_lightning then follows the attached objects, moves the head and deals
 * damage once per tick. A system goes from travelling to holding to fading and is then deleted, or
 * goes earlier if its definition has a finite length. initialize_lightning and then
 * initialize_lightning_for_new_map must run before a system can be made.
 */
#include "engine/simulation/world_effects/lightning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "platform/hook_tables.h"

namespace
{
data_array lightning_array = {"lightning data", 0, MAXIMUM_LIGHTNING_PER_MAP, int16_t(sizeof(lightning_data)), 4};

struct lightning_globals_data
{
	lightning_hooks hooks = {};
	// True from initialize_lightning_for_new_map to dispose_lightning_for_map; new_lightning and
	// update_lightning do nothing while it is false.
	bool map_ready = false;
	bool hooks_installed = false;
};

lightning_globals_data lightning_globals;

// n × r / 65536 from one synchronised draw; 0 (and no draw) when n < 1.
int32_t synchronised_random(int32_t n)
{
	if (n < 1) return 0;
	uint32_t r = global_random();
	return int32_t(int64_t(n) * int64_t(r) / 65536);
}

// Finds the root bit by bit from the top, leaving the remainder in value. A remainder above the
// root means the true root lies past the half, so it rounds up: 6 leaves 2 over root 2 and gives
// 2, while 7 leaves 3 and gives 3.
uint64_t wide_square_root(uint64_t value)
{
	uint64_t root = 0;
	for (uint64_t bit = uint64_t(1) << 62; bit; bit >>= 2)
	{
		if (value >= root + bit)
		{
			value -= root + bit;
			root = (root >> 1) + bit;
		}
		else
			root >>= 1;
	}
	// Rounded to nearest, as the engine's root.
	return value > root ? root + 1 : root;
}

const lightning_definition *definition_of(const lightning_data *lightning)
{
	return get_lightning_definition(lightning->definition_index);
}

// NONE counts as existing, so a system tied to no object is not ended for want of one. The
// identifier tells the original object from a later one in the same slot.
bool object_exists(int16_t object_index, int16_t identifier)
{
	if (object_index == NONE) return true;
	if (object_index < 0 || object_index >= MAXIMUM_OBJECTS_PER_MAP) return false;
	const object_data *object = get_object_if_used(object_index);
	return object && object->identifier == identifier;
}

// Stores the index together with the identifier that object_exists compares later. If the object
// is not there both stay NONE, and the system runs unattached.
void take_object(int16_t object_index, int16_t *index, int16_t *identifier)
{
	*index = *identifier = int16_t(NONE);
	if (object_index < 0 || object_index >= MAXIMUM_OBJECTS_PER_MAP) return;
	if (const object_data *object = get_object_if_used(object_index))
	{
		*index = object_index;
		*identifier = object->identifier;
	}
}

// Lost objects end the system; a living target pulls the destination along.
void update_lightning_endpoints(int16_t lightning_index)
{
	lightning_data *lightning = get_lightning(lightning_index);
	if (!object_exists(lightning->source_object_index, lightning->source_object_identifier))
		end_lightning(lightning_index);
	if (!object_exists(lightning->target_object_index, lightning->target_object_identifier))
		end_lightning(lightning_index);
	else if (lightning->target_object_index != NONE)
	{
		world_point3d aim;
		get_object_point(_object_point_middle, lightning->target_object_index, &aim);
		set_lightning_endpoints(lightning_index, nullptr, &aim);
	}
}

// The point `travelled` units from a toward b (of `distance`), per axis in 64 bits.
world_point3d point_along(const world_point3d &a, const world_point3d &b, int64_t travelled, int64_t distance)
{
	// Multiplies before dividing to keep the fraction, in 64 bits so the product has room. The
	// distance must not be 0; the caller returns early when the stretch is under 128 units.
	auto axis = [travelled, distance](int32_t from, int32_t to)
	{ return int32_t(from + (int64_t(to) - from) * travelled / distance); };
	return {axis(a.x, b.x), axis(a.y, b.y), axis(a.z, b.z)};
}

// Damage and scorch marks every 128 units from a toward b; the answer is where
// the next strike will start. The stretch a head covers in a tick is often
// shorter than that, so what is left over is carried into the next stretch
// instead of being dropped: a bolt strikes along its whole path at any speed.
world_point3d damage_at_lightning_strike(
	const lightning_data *lightning, const world_point3d &a, const world_point3d &b, bool at_end)
{
	const lightning_definition *definition = definition_of(lightning);
	int64_t distance = lightning_distance(&a, &b);
	int64_t n = distance / LIGHTNING_SEGMENT_LENGTH;
	// Too short for a strike: the start is kept so that the stretch can grow next tick. At the end
	// of the path b is returned instead, which makes the last struck point equal the destination
	// and stops further strikes.
	if (n == 0) return at_end ? b : a;
	projectile_damage_definition damage;
	// The definition holds the damage as raw data of the same size, so it is copied into the typed
	// struct that the request points to.
	static_assert(sizeof(damage) == sizeof(definition->damage));
	std::memcpy(&damage, definition->damage, sizeof(damage));
	for (int64_t i = 0; i < n; ++i)
	{
		// Strikes fall at the start and at each full 128 units before the returned point. A
		// stretch of 300 strikes at 0 and 128 and returns the point at 256, where the next stretch
		// strikes first.
		world_point3d p = point_along(a, b, i * LIGHTNING_SEGMENT_LENGTH, distance);
		if ((definition->flags & _lightning_applies_area_damage_flag) && lightning_globals.hooks.cause_area_damage)
		{
			projectile_damage_request request = {};
			request.damage = &damage;
			request.aggressor_type = request.owner_unit_index = request.owner_unit_identifier = int16_t(NONE);
			request.damage_scale = 256;
			request.location = p;
			request.group_index = request.place_object_index = int16_t(NONE);
			lightning_globals.hooks.cause_area_damage(&request);
		}
		if ((definition->flags & _lightning_stamps_scorch_decals_flag) && mesh_is_loaded())
		{
			world_point2d point = {p.x, p.y};
			stamp_mesh_decal(definition->collection_index, definition->sequences[2], &point);
		}
	}
	return point_along(a, b, n * LIGHTNING_SEGMENT_LENGTH, distance);
}

void update_one_lightning(int16_t lightning_index)
{
	lightning_data *lightning = get_lightning(lightning_index);
	const lightning_definition *definition = definition_of(lightning);
	// Taken before the age goes up, so the first update has the front at 0. The length, too, is
	// that from before a moving target shifts the destination.
	int64_t front = int64_t(lightning->age) * definition->velocity;
	int64_t length = lightning_distance(&lightning->origin, &lightning->destination);

	update_lightning_endpoints(lightning_index);
	lightning->age++;
	lightning->ticks_in_state++;

	// A finite bolt goes once its tail has passed the end. With a path of 1000, a length of 200
	// and a velocity of 150, a front of 1200 still stays and the next, 1350, is deleted. The
	// return matters, because the record is no longer valid.
	if (((definition->flags & _lightning_has_finite_length_flag) && front > length + definition->length) ||
		(lightning->state == _lightning_fading && lightning->ticks_in_state > definition->fade_ticks))
	{
		delete_datum(&lightning_array, lightning_index);
		return;
	}
	// At most one change of state per tick, since the second test is an else; the count of ticks
	// starts again with each.
	if (lightning->state == _lightning_travelling && lightning->ticks_in_state > lightning->time_to_target)
		lightning->state = _lightning_holding, lightning->ticks_in_state = 0;
	else if (lightning->state == _lightning_holding && lightning->ticks_in_state > definition->hold_ticks)
		lightning->state = _lightning_fading, lightning->ticks_in_state = 0;

	// How far the front has come, in 1/256 of the path; held at the end.
	int64_t s = length == 0 ? 256 : std::min<int64_t>(front * 256 / length, 256);
	// At the end the destination itself is used, so the head lands on it exactly and the
	// comparison below can come out equal.
	lightning->head = s > 255 ? lightning->destination : lightning_path_point(lightning, int32_t(s));
	const world_point3d &last = lightning->last_struck_point;
	const world_point3d &end = lightning->destination;
	// Striking goes on until the last struck point reaches the destination, and starts again if a
	// moving target shifts the destination afterwards.
	if (last.x != end.x || last.y != end.y || last.z != end.z)
	{
		world_point3d from = last, to = lightning->head;
		bool at_end = s > 255;
		world_point3d next = damage_at_lightning_strike(lightning, from, to, at_end);
		// Looked up again because the damage hook has run in between.
		lightning = get_lightning(lightning_index);
		lightning->last_struck_point = next;
	}
}

// A program that never readied the group (a tool, a fuzzer) loads none.
int16_t hook_load_lightning_system(tag lightning_tag)
{
	const definition_group *group = get_lightning_definition_group();
	if (!group->definitions || group->count == NONE) return int16_t(NONE);
	return int16_t(load_lightning_definition(lightning_tag));
}

void describe_lightning_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "lightning_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, lightning_globals.hooks, cause_area_damage);
}

[[maybe_unused]] const bool lightning_hooks_described = register_hook_table(describe_lightning_hooks);
} // namespace

void install_lightning_hooks(const lightning_hooks *hooks)
{
	lightning_globals.hooks = hooks ? *hooks : lightning_hooks{};
}

// Lifecycle -------------------------------------------------------------------------

void initialize_lightning(void)
{
	initialize_lightning_definitions();
	if (!lightning_array.data) allocate_data_array(&lightning_array);
	lightning_globals.map_ready = false;
	if (!lightning_globals.hooks_installed)
	{
		lightning_globals.hooks_installed = true;
		// Copies the installed hooks and changes one entry, so those set by other modules, such as
		// fire's, are kept.
		projectile_hooks hooks = *get_projectile_hooks();
		hooks.load_lightning_system = hook_load_lightning_system;
		install_projectile_hooks(&hooks);
	}
}

void initialize_lightning_for_new_map(void)
{
	if (lightning_array.count != NONE) invalidate_data_array(&lightning_array);
	initialize_data_array(&lightning_array);
	std::memset(get_data_array_globals(&lightning_array), 0, 4);
	lightning_globals.map_ready = true;
}

void dispose_lightning_for_map(void)
{
	// Makes a second call, or one without a map, do nothing.
	if (!lightning_globals.map_ready) return;
	lightning_globals.map_ready = false;
	invalidate_data_array(&lightning_array);
}

data_array *get_lightning_data_array(void)
{
	return &lightning_array;
}

// Systems -------------------------------------------------------------------------------

int32_t lightning_distance(const world_point3d *p0, const world_point3d *p1)
{
	// Differences that fit in 15 bits go to the engine's own distance. Longer ones are squared in
	// 64 bits: 40000 by 30000 sums to 2500000000, too large for int32_t, and gives 50000. The
	// result is capped at INT32_MAX.
	int64_t dx = int64_t(p1->x) - p0->x, dy = int64_t(p1->y) - p0->y, dz = int64_t(p1->z) - p0->z;
	if (std::llabs(dx) <= 0x7FFF && std::llabs(dy) <= 0x7FFF && std::llabs(dz) <= 0x7FFF) return distance3d(p0, p1);
	uint64_t squares = uint64_t(dx * dx) + uint64_t(dy * dy) + uint64_t(dz * dz);
	return int32_t(std::min<uint64_t>(wide_square_root(squares), INT32_MAX));
}

int16_t new_lightning(const new_lightning_data *data)
{
	if (!lightning_globals.map_ready || data->definition_index == NONE) return int16_t(NONE);
	const lightning_definition *definition = get_lightning_definition(data->definition_index);
	// Refused here also because set_lightning_endpoints divides by the velocity.
	if (definition->velocity == 0)
	{
		// A bolt that never moves would never reach its end.
		report_error_here(_error_data_corrupted, "lightning system #%d has velocity 0.", data->definition_index);
		return int16_t(NONE);
	}
	int32_t slot = new_datum(&lightning_array);
	if (slot == NONE) return int16_t(NONE);
	auto lightning_index = int16_t(slot);
	lightning_data *lightning = get_lightning(lightning_index);
	// Saved across the clearing, since get_lightning_with_identifier and other holders of the
	// index compare it.
	int16_t identifier = lightning->identifier;
	std::memset(lightning, 0, sizeof(*lightning));
	lightning->identifier = identifier;
	lightning->definition_index = data->definition_index;
	lightning->color_table_index = definition->color_table_index;
	take_object(data->source_object_index, &lightning->source_object_index, &lightning->source_object_identifier);
	take_object(data->target_object_index, &lightning->target_object_index, &lightning->target_object_identifier);
	lightning->origin = data->origin;
	lightning->destination = data->destination;
	lightning->head = data->origin;
	// Moves the destination to the target's middle before the curve is laid out, so the control
	// points are built on the real end.
	update_lightning_endpoints(lightning_index);
	lightning->last_struck_point = lightning->origin;

	const world_point3d &o = lightning->origin, &d = lightning->destination;
	int32_t distance = lightning_distance(&o, &d);
	// The control points lie a quarter of the way in from either end, then are shifted at random.
	// For a distance of 1000, h is 500 and k is 250, so x and y move by -250 to 249 and z rises by
	// 0 to 249. The six draws are synchronised, so their order must stay as it is.
	world_point3d q = {
		int32_t((int64_t(d.x) - o.x) / 4), int32_t((int64_t(d.y) - o.y) / 4), int32_t((int64_t(d.z) - o.z) / 4)};
	int32_t h = distance >> 1, k = distance >> 2;
	world_point3d &p1 = lightning->control_points[0], &p2 = lightning->control_points[1];
	p1.x = o.x + q.x - k + synchronised_random(h);
	p1.y = o.y + q.y - k + synchronised_random(h);
	p1.z = o.z + q.z + synchronised_random(k);
	p2.x = d.x - q.x - k + synchronised_random(h);
	p2.y = d.y - q.y - k + synchronised_random(h);
	p2.z = d.z - q.z + synchronised_random(k);

	// Called with no new points just to work out the travel time and segments, which an unattached
	// system does not have yet.
	set_lightning_endpoints(lightning_index, nullptr, nullptr);
	lightning->age = 0;
	lightning->state = _lightning_travelling;
	lightning->ticks_in_state = 0;
	return lightning_index;
}

lightning_data *get_lightning(int16_t lightning_index)
{
	return static_cast<lightning_data *>(get_datum(&lightning_array, lightning_index));
}

// For callers that have kept an index over time: null when the slot is free or now holds another
// system.
lightning_data *get_lightning_with_identifier(int16_t lightning_index, int16_t identifier)
{
	if (lightning_array.count == NONE || lightning_index < 0 || lightning_index >= MAXIMUM_LIGHTNING_PER_MAP)
		return nullptr;
	auto *lightning = static_cast<lightning_data *>(get_datum_if_used(&lightning_array, lightning_index));
	return lightning && lightning->identifier == identifier ? lightning : nullptr;
}

void update_lightning(void)
{
	if (!lightning_globals.map_ready) return;
	for (int16_t i = 0; i < lightning_array.count; ++i)
		if (get_datum_if_used(&lightning_array, i)) update_one_lightning(i);
}

// A null point keeps the old one. The travel time and segments are worked out again, but the
// control points stay, so a moving target bends the curve instead of shifting it. At velocity 150,
// a path of 1000 gives 6 ticks and 7 segments.
void set_lightning_endpoints(int16_t lightning_index, const world_point3d *origin, const world_point3d *destination)
{
	lightning_data *lightning = get_lightning(lightning_index);
	if (origin) lightning->origin = *origin;
	if (destination) lightning->destination = *destination;
	const lightning_definition *definition = definition_of(lightning);
	int32_t distance = lightning_distance(&lightning->origin, &lightning->destination);
	lightning->time_to_target = distance / definition->velocity;
	lightning->segments = int16_t(std::min(distance / LIGHTNING_SEGMENT_LENGTH, int32_t(INT16_MAX)));
}

// Leaves ticks_in_state alone. A lost object brings this call on every tick, and a restart of the
// count would keep the fade from running out.
void end_lightning(int16_t lightning_index)
{
	get_lightning(lightning_index)->state = _lightning_fading;
}

int16_t get_lightning_state(int16_t lightning_index)
{
	return get_lightning(lightning_index)->state;
}

// A cubic Bézier curve, with t from 0 at the origin to 256 at the destination. The polynomial is
// evaluated in nested form, shifting by 8 after each multiplication by t. Coordinates 0, 0, 256,
// 256 at t = 128 go through -256, 256 and 128, and give 128.
world_point3d lightning_path_point(const lightning_data *lightning, int32_t t)
{
	auto coordinate = [t](int64_t p0, int64_t p1, int64_t p2, int64_t p3)
	{
		int64_t value = ((p3 - 3 * p2 + 3 * p1 - p0) * t) >> 8;
		value = ((value + 3 * (p0 - 2 * p1 + p2)) * t) >> 8;
		value = ((value + 3 * (p1 - p0)) * t) >> 8;
		return int32_t(value + p0);
	};
	const world_point3d &p0 = lightning->origin, &p1 = lightning->control_points[0], &p2 = lightning->control_points[1],
						&p3 = lightning->destination;
	return {coordinate(p0.x, p1.x, p2.x, p3.x), coordinate(p0.y, p1.y, p2.y, p3.y), coordinate(p0.z, p1.z, p2.z, p3.z)};
}

bool lightning_map_is_ready(void)
{
	return lightning_globals.map_ready;
}
