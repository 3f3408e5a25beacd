/*
 * Gives local projectiles a start offset, facing and model state at birth, then moves them tick by
 * tick under the physics definition of their group. Two dispatchers at the end choose the model;
 * its creator fills one member of the 32-byte state union and its update later reads that same
 * member, so both must run under the same model, creator first. Offsets are relative to the
 * group's centre. The linear and point attractor updates add velocity steps to the previous
 * offset, while the spring and converging ones rebuild it from stored angles and distances; the
 * cylindrical one rebuilds x and y that way. Velocities are 16.16 units per tick.
 */
#include "engine/simulation/projectiles/local_physics.h"

#include <algorithm>
#include <cstdlib>

#include "cseries/cseries.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"

namespace
{
// Products with a sine or cosine (magnitude 0x4000) are made wide and shifted
// down, rounding toward minus infinity.
int32_t trig_product(int64_t value, int32_t trig)
{
	// The shift floors negative products too: -1 times 0x2000 gives -1, not 0. With a magnitude of
	// at most 0x4000 the result is no larger than the input, so a 32-bit value still fits after
	// the cast.
	return int32_t((value * trig) >> 14);
}

// Saturates where a plain cast would wrap, so an offset or velocity that grows too large stops at
// the limit instead of changing sign.
int32_t clamp_to_32_bits(int64_t value)
{
	return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

struct creation_context
{
	local_projectile_group_data *group;
	const local_projectile_group_definition *definition;
	const local_physics_definition *physics;
};

// Follows the chain from group to definition to physics without testing for NONE. The creation
// dispatcher returns early for a definition without physics; a direct caller of a creator must
// make sure of that itself.
creation_context get_creation_context(int16_t group_index)
{
	creation_context context;
	context.group = get_local_projectile_group(group_index);
	context.definition = get_local_projectile_group_definition(context.group->definition_index);
	context.physics = get_local_physics_definition(context.definition->physics_index);
	return context;
}

const local_physics_definition *physics_of(int16_t physics_index)
{
	return get_local_physics_definition(physics_index);
}

// Every model starts from the definition's circle.
int32_t draw_start_radius(const local_projectile_group_definition *definition)
{
	return clamp_to_32_bits(int64_t(definition->radius) + local_physics_random(definition->radius_range));
}

// The unsigned 16-bit ranges of the parameter blocks: any nonzero range draws.
int32_t unsigned_random(uint16_t range)
{
	// The 64-bit product holds a full 16-bit range times the draw: range 0x8000 with a draw of
	// 0x4000 gives 0x2000. A zero range takes no number from the generator, so the count of draws
	// depends on the definition.
	return range ? int32_t((int64_t(range) * local_random()) >> 16) : 0;
}

// A period of 65536 / P ticks and a start phase d / P; P = 0: no swing.
void start_swing(int32_t frequency, uint16_t d, int32_t *phase, int32_t *period)
{
	// The updates multiply the frequency by the phase to get the swing angle, so dividing d by it
	// here makes the swing begin near angle d. Frequency 1000 with d = 30000 gives phase 30 and
	// period 65, and 30 times 1000 is 30000 again.
	if (frequency > 0)
	{
		*phase = d / frequency;
		*period = 65536 / frequency;
	}
	else
	{
		*phase = 0;
		*period = 65536;
	}
	// Refused at load; a period below one tick cannot arise.
	assertion(*period >= 1);
}

// Turns a horizontal 16.16 vector by the facing, keeping 1/256 units.
void turn_horizontal(int32_t *x, int32_t *y, angle facing)
{
	// Dropping 8 fraction bits leaves 1/256 units, which 16 bits can carry for components from
	// -128 up to just under 128 units. Callers must stay in that range.
	int32_t xs = int16_t(*x >> 8), ys = int16_t(*y >> 8);
	// Two components of -32768 sum to 2^31, one past the signed 32-bit maximum, hence the 64-bit
	// sum and the unsigned argument.
	int32_t length = integer_square_root(uint32_t(int64_t(xs) * xs + int64_t(ys) * ys));
	angle theta = angle(arctangent(xs, ys) + facing);
	*x = trig_product(length, cosine(theta)) * 256;
	*y = trig_product(length, sine(theta)) * 256;
}

// Turns a 16.16 velocity over some ticks into whole units, rounding down: 1.5 units for 3 ticks
// gives 4, and -1.5 gives -5. The fraction is not carried over, so one long step and several short
// ones can end at different offsets.
int32_t wide_step(int32_t ticks, int64_t velocity)
{
	return int32_t((int64_t(ticks) * velocity) >> 16);
}
} // namespace

int32_t local_physics_random(int32_t range)
{
	return range >= 1 ? int32_t((int64_t(range) * local_random()) >> 16) : 0;
}

int32_t horizontal_offset_length(int32_t x, int32_t y)
{
	if (x >= 0x7FFF || x < -0x7FFF || y >= 0x7FFF || y < -0x7FFF) return 0x7FFF;
	return integer_square_root(uint32_t(x * x + y * y));
}

// Linear ----------------------------------------------------------------------------

void new_linear_local_projectile(new_local_projectile_data *data, int16_t group_index)
{
	creation_context context = get_creation_context(group_index);
	const linear_physics &physics = context.physics->linear;
	// Drawn even when the particle starts on the source object and the radius goes unused, so the
	// draws up to and including the velocity are the same for both kinds of start.
	int32_t r = draw_start_radius(context.definition);
	angle theta = angle(local_random());
	int32_t *velocity = data->physics.linear.velocity;
	// Base and range are added in 1/256 units and scaled back to 16.16. A base of 0x18000 becomes
	// 384, a range of 0x10000 becomes 256, a draw of 0x8000 adds 128, and 512 times 256 is
	// 0x20000, or 2 units per tick. A range below 0x100 adds nothing.
	for (int i = 0; i < 3; ++i)
		velocity[i] = clamp_to_32_bits(
			(int64_t(physics.initial_velocity[i] >> 8) + local_physics_random(physics.initial_velocity_range[i] >> 8)) *
			256);
	bool turned = physics.flags & _linear_physics_turns_with_group_facing_flag;
	if (turned) turn_horizontal(&velocity[0], &velocity[1], context.group->facing);
	// Taken after the turn so that the facing matches the final direction of travel. It sees whole
	// units per tick, so fractions of a unit do not influence it.
	data->facing = arctangent(velocity[0] >> 16, velocity[1] >> 16);

	const local_projectile_group_data *group = context.group;
	// Starts on a ring around the source object, at a random height between its low and high
	// marks. Subtracting the group's centre turns the map position into an offset. A group whose
	// source radius is NONE falls back to the flat ring of the definition.
	if ((physics.flags & _linear_physics_starts_on_source_object_flag) && group->source_radius != NONE)
	{
		data->offset.x = group->source_location.x - group->center.x + trig_product(group->source_radius, cosine(theta));
		data->offset.y = group->source_location.y - group->center.y + trig_product(group->source_radius, sine(theta));
		data->offset.z = group->source_low + local_physics_random(group->source_high - group->source_low) +
			group->source_location.z - group->center.z;
	}
	else
	{
		data->offset = {trig_product(r, cosine(theta)), trig_product(r, sine(theta)), 0};
	}
	if (turned)
	{
		// The offset is turned as a length and a direction, by the same facing as the velocity.
		// Because the length is capped, an offset with a component past 0x7FFF comes back at
		// distance 0x7FFF.
		int32_t length = horizontal_offset_length(data->offset.x, data->offset.y);
		angle direction = angle(arctangent(data->offset.x, data->offset.y) + group->facing);
		data->offset.x = trig_product(length, cosine(direction));
		data->offset.y = trig_product(length, sine(direction));
	}
}

void update_linear_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *group, int16_t physics_index, int32_t ticks)
{
	const linear_physics &physics = physics_of(physics_index)->linear;
	int32_t acceleration[3];
	for (int i = 0; i < 3; ++i)
	{
		// The jitter is spread around zero and drawn afresh for each axis at every update, not per
		// tick. For 0x8000 it is -128 plus a draw below 256; a draw of 0x4000 gives -64, which is
		// -0x4000 in 16.16.
		int32_t jitter = physics.acceleration_jitter[i];
		acceleration[i] = clamp_to_32_bits(int64_t(physics.acceleration[i]) +
			((-int64_t(jitter) >> 8) + local_physics_random(int32_t((2 * int64_t(jitter)) >> 8))) * 256);
	}
	// The acceleration turns with the group's facing at this moment; velocity gathered earlier
	// keeps its direction on the map.
	if (physics.flags & _linear_physics_turns_with_group_facing_flag)
		turn_horizontal(&acceleration[0], &acceleration[1], group->facing);

	int32_t *velocity = projectile->physics.linear.velocity;
	// The velocity changes first and the new value then covers the whole step: with 4 ticks and
	// acceleration a, the offset moves by 4 times (v + 4a), not by the sum of four single ticks.
	for (int i = 0; i < 3; ++i) velocity[i] = clamp_to_32_bits(velocity[i] + int64_t(ticks) * acceleration[i]);
	projectile->facing = arctangent(velocity[0] >> 16, velocity[1] >> 16);

	fixed_vector3d wind = {0, 0, 0};
	const local_projectile_group_definition *definition =
		get_local_projectile_group_definition(group->definition_index);
	// The wind is asked for only when the definition has the flag, and a false answer counts as no
	// wind.
	bool drifts =
		(definition->flags & _local_projectile_group_drifts_with_wind_flag) && get_local_projectile_wind(&wind);
	// Wind is added to the step but not stored in the velocity, so it does not build up from
	// update to update and does not affect the facing.
	const int64_t push[3] = {drifts ? wind.x : 0, drifts ? wind.y : 0, drifts ? wind.z : 0};
	projectile->offset.x = clamp_to_32_bits(int64_t(projectile->offset.x) + wide_step(ticks, velocity[0] + push[0]));
	projectile->offset.y = clamp_to_32_bits(int64_t(projectile->offset.y) + wide_step(ticks, velocity[1] + push[1]));
	projectile->offset.z = clamp_to_32_bits(int64_t(projectile->offset.z) + wide_step(ticks, velocity[2] + push[2]));
}

// Cylindrical ---------------------------------------------------------------------

void new_cylindrical_local_projectile(new_local_projectile_data *data, int16_t group_index, int32_t start_angle)
{
	creation_context context = get_creation_context(group_index);
	const cylindrical_physics &physics = context.physics->cylindrical;
	cylindrical_physics_state &state = data->physics.cylindrical;
	state.radius = draw_start_radius(context.definition);
	// One draw serves twice, as the start phase of the swing and as the angle for the first
	// height, so both describe the same point of the swing.
	uint16_t d = uint16_t(local_random());
	state.theta = angle(start_angle != NONE ? uint32_t(start_angle) : local_random());
	// The sum may pass 32767 and wrap into a negative speed. Angles have 16 bits, so 40000 and
	// -25536 per tick reach the same place.
	state.angular_velocity =
		int16_t(physics.initial_angular_velocity + unsigned_random(physics.angular_velocity_range));
	start_swing(physics.vertical_frequency, d, &state.phase, &state.period);
	state.vertical_velocity = 0;
	// Spreads the amplitude from minus to plus the defined value: for 100, a draw of 0x4000 gives
	// 50 - 100 = -50. A negative amplitude starts the swing on the lower side.
	state.amplitude = local_physics_random(2 * int32_t(physics.vertical_amplitude)) - physics.vertical_amplitude;
	data->facing = angle(state.theta + (state.angular_velocity == 0 ? 0x4000 : -0x4000));
	data->offset = {trig_product(state.radius, cosine(state.theta)), trig_product(state.radius, sine(state.theta)),
		trig_product(state.amplitude, cosine(d))};
}

void update_cylindrical_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *, int16_t physics_index, int32_t ticks)
{
	const cylindrical_physics &physics = physics_of(physics_index)->cylindrical;
	cylindrical_physics_state &state = projectile->physics.cylindrical;
	// The remainder in the next step needs a divisor of at least one.
	if (state.period < 1) state.period = 65536;
	state.phase = int32_t((int64_t(state.phase) + ticks) % state.period);
	// The speed changes before the angle, so the new speed applies to the whole step. Going
	// through an unsigned type wraps the sum modulo 65536, as for the angles.
	state.angular_velocity = int16_t(uint16_t(state.angular_velocity + ticks * physics.angular_acceleration));
	state.theta = angle(state.theta + uint32_t(ticks * state.angular_velocity));
	angle outward = arctangent(0, physics.radial_velocity >> 16);
	projectile->facing = angle(state.theta + (state.angular_velocity == 0 ? -0x4000 : 0x4000) + outward);
	// A negative radial velocity can carry the radius below zero; the products with sine and
	// cosine then put the particle on the opposite side of the centre.
	state.radius = clamp_to_32_bits(state.radius + ((int64_t(ticks) * physics.radial_velocity) >> 16));
	projectile->offset.x = trig_product(state.radius, cosine(state.theta));
	projectile->offset.y = trig_product(state.radius, sine(state.theta));
	// Height follows one of two schemes. Without vertical acceleration it is recomputed from the
	// swing; with it, the offset accumulates from the height set at creation, and the frequency
	// and amplitude play no further part.
	if (physics.vertical_acceleration == 0)
	{
		// Unsigned multiplication may wrap freely, since just the low 16 bits form the angle.
		// Frequency 1000 has period 65, so the last phase is 64, at angle 64000, before it starts
		// over at 0.
		angle swing = angle(uint32_t(physics.vertical_frequency) * uint32_t(state.phase));
		projectile->offset.z = trig_product(state.amplitude, cosine(swing));
	}
	else
	{
		// Once per update, however many ticks it covers.
		state.vertical_velocity = clamp_to_32_bits(int64_t(state.vertical_velocity) + physics.vertical_acceleration);
		projectile->offset.z =
			clamp_to_32_bits(int64_t(projectile->offset.z) + wide_step(ticks, state.vertical_velocity));
	}
}

// Spherical spring ----------------------------------------------------------------

void new_spherical_spring_local_projectile(new_local_projectile_data *data, int16_t group_index)
{
	creation_context context = get_creation_context(group_index);
	const spherical_spring_physics &physics = context.physics->spherical_spring;
	spherical_spring_physics_state &state = data->physics.spherical_spring;
	state.distance = draw_start_radius(context.definition);
	// Without the flag d is 0, whose cosine is full, so the particles start together at their
	// greatest distance. With it they start scattered along the swing.
	uint16_t d = (physics.flags & _spherical_spring_physics_random_phase_flag) ? uint16_t(local_random()) : 0;
	state.azimuth = angle(local_random());
	state.azimuth_velocity =
		int16_t(physics.azimuth_angular_velocity + unsigned_random(physics.azimuth_angular_velocity_range));
	state.elevation = angle(local_random());
	// The update applies this speed but does not change it, so the elevation drawn above stays
	// fixed while the azimuth turns.
	state.elevation_velocity = 0;
	start_swing(physics.spring_frequency, d, &state.phase, &state.period);
	int32_t across = trig_product(trig_product(state.distance, cosine(state.azimuth)), cosine(state.elevation));
	int32_t along = trig_product(trig_product(state.distance, sine(state.azimuth)), cosine(state.elevation));
	data->offset = {trig_product(across, cosine(d)), trig_product(along, cosine(d)),
		trig_product(trig_product(state.distance, sine(state.elevation)), cosine(d))};
}

void update_spherical_spring_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *, int16_t physics_index, int32_t ticks)
{
	const spherical_spring_physics &physics = physics_of(physics_index)->spherical_spring;
	spherical_spring_physics_state &state = projectile->physics.spherical_spring;
	if (state.period < 1) state.period = 65536;
	state.phase = int32_t((int64_t(state.phase) + ticks) % state.period);
	// The swing scales the distance from plus to minus its full value, so the particle passes
	// through the centre and out the other side: distance 1000 at angle 0x8000 gives -1000.
	int32_t s = trig_product(state.distance, cosine(angle(uint32_t(physics.spring_frequency) * uint32_t(state.phase))));
	state.azimuth = angle(state.azimuth + uint32_t(ticks * state.azimuth_velocity));
	state.elevation = angle(state.elevation + uint32_t(ticks * state.elevation_velocity));
	int32_t q = trig_product(s, cosine(state.elevation));
	projectile->offset = {trig_product(q, cosine(state.azimuth)), trig_product(q, sine(state.azimuth)),
		trig_product(s, sine(state.elevation))};
}

// Point attractor -------------------------------------------------------------------

void new_point_attractor_local_projectile(new_local_projectile_data *data, int16_t group_index)
{
	creation_context context = get_creation_context(group_index);
	int32_t r = draw_start_radius(context.definition);
	angle theta = angle(local_random());
	// The velocity is left untouched and relies on the record arriving zeroed: the particle starts
	// at rest on a flat ring, with no direction of travel to face.
	data->facing = arctangent(0, 0);
	data->offset = {trig_product(r, cosine(theta)), trig_product(r, sine(theta)), 0};
}

void update_point_attractor_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *group, int16_t physics_index, int32_t ticks)
{
	const point_attractor_physics &physics = physics_of(physics_index)->point_attractor;
	int32_t *velocity = projectile->physics.point_attractor.velocity;
	// Toward the centre by the attraction per unit of distance; made wide, as
	// the attraction times the offset passes 32 bits for strong attractors.
	int64_t pull = -int64_t(physics.attraction);
	// A negative maximum counts as zero, which holds the particle still horizontally.
	int64_t limit = std::max(physics.maximum_speed, 0);
	// The pull times the offset and the ticks, wide; capped by the speed.
	const int32_t offsets[2] = {projectile->offset.x, projectile->offset.y};
	// Each axis is capped separately, so a diagonal speed can exceed the maximum. Attraction 4,
	// offset 1000 and 2 ticks from rest give -8000; with a maximum of 5000 the velocity becomes
	// -5000.
	for (int i = 0; i < 2; ++i)
	{
		int64_t v = velocity[i] + int64_t(ticks) * pull * offsets[i];
		int64_t magnitude = std::min<int64_t>(v < 0 ? -v : v, limit);
		velocity[i] = int32_t(v < 0 ? -magnitude : magnitude);
	}
	projectile->facing = arctangent(velocity[0] >> 16, velocity[1] >> 16);
	projectile->offset.x = clamp_to_32_bits(int64_t(projectile->offset.x) + wide_step(ticks, velocity[0]));
	projectile->offset.y = clamp_to_32_bits(int64_t(projectile->offset.y) + wide_step(ticks, velocity[1]));
	if (physics.flags & _point_attractor_physics_keeps_height_flag)
	{
		// Asked for after x and y have moved, so the height belongs to the new position.
		world_point3d point = get_local_projectile_point(group, projectile);
		// The ground under a point beyond the map is the nearest edge's.
		world_point2d ground = {std::clamp(point.x, 0, get_mesh_width() * WORLD_UNITS_PER_MESH_CELL - 1),
			std::clamp(point.y, 0, get_mesh_height() * WORLD_UNITS_PER_MESH_CELL - 1)};
		// Replaces the height outright, converting from map height to an offset: ground 300,
		// height 50 and centre 200 give 150.
		projectile->offset.z = clamp_to_32_bits(int64_t(physics.height_above_ground) +
			get_mesh_point_height(&ground, _mesh_height_surface) - group->center.z);
	}
}

// Converging -----------------------------------------------------------------------

void new_converging_local_projectile(new_local_projectile_data *data, int16_t group_index)
{
	creation_context context = get_creation_context(group_index);
	const converging_physics &physics = context.physics->converging;
	converging_physics_state &state = data->physics.converging;
	state.radius = draw_start_radius(context.definition);
	state.azimuth = angle(local_random());
	state.azimuth_velocity =
		int16_t(physics.azimuth_angular_velocity + unsigned_random(physics.azimuth_angular_velocity_range));
	state.elevation = angle(physics.elevation + unsigned_random(physics.elevation_range));
	state.elevation_velocity = 0;
	// At least one tick: the lifetime is refused at load below one.
	state.time_to_converge = int32_t(std::clamp<int64_t>(
		int64_t(context.definition->lifetime) + local_physics_random(context.definition->lifetime_range), 1,
		INT32_MAX));
	state.elapsed = 0;
	int32_t q = trig_product(state.radius, cosine(state.elevation));
	data->offset = {trig_product(q, cosine(state.azimuth)), trig_product(q, sine(state.azimuth)),
		trig_product(state.radius, sine(state.elevation))};
}

void update_converging_local_projectile(
	local_projectile_data *projectile, local_projectile_group_data *, int16_t physics_index, int32_t ticks)
{
	const converging_physics &physics = physics_of(physics_index)->converging;
	converging_physics_state &state = projectile->physics.converging;
	// A definition whose particles would converge in no time is refused at load.
	vassert(state.time_to_converge != 0, "physics->time_to_converge!= 0");
	int64_t total = state.time_to_converge;
	// Holding the count within the total stops the motion at its end point: a late particle stays
	// at the centre, or at full radius when moving outward, instead of passing through.
	state.elapsed = int32_t(std::clamp<int64_t>(int64_t(state.elapsed) + ticks, 0, total));
	int64_t covered = (physics.flags & _converging_physics_outward_flag) ? state.elapsed : total - state.elapsed;
	// The stored radius stays at its start value and the current one is derived from it, so
	// rounding does not build up. Radius 600 after 10 of 30 ticks is 400 going inward and 200
	// going outward.
	int32_t radius = int32_t(int64_t(state.radius) * covered / total);
	state.azimuth = angle(state.azimuth + uint32_t(ticks * state.azimuth_velocity));
	state.elevation = angle(state.elevation + uint32_t(ticks * state.elevation_velocity));
	int32_t q = trig_product(radius, cosine(state.elevation));
	projectile->offset = {trig_product(q, cosine(state.azimuth)), trig_product(q, sine(state.azimuth)),
		trig_product(radius, sine(state.elevation))};
	projectile->facing = arctangent(projectile->offset.x, projectile->offset.y);
}

// By model ---------------------------------------------------------------------------

void new_local_projectile_physics(new_local_projectile_data *data, int16_t group_index, int32_t start_angle)
{
	const local_projectile_group_data *group = get_local_projectile_group(group_index);
	int16_t physics_index = get_local_projectile_group_definition(group->definition_index)->physics_index;
	// A group without physics leaves the record as the caller prepared it.
	if (physics_index == NONE) return;
	switch (physics_of(physics_index)->model)
	{
	case _local_physics_linear: new_linear_local_projectile(data, group_index); break;
	case _local_physics_cylindrical: new_cylindrical_local_projectile(data, group_index, start_angle); break;
	case _local_physics_spherical_spring: new_spherical_spring_local_projectile(data, group_index); break;
	case _local_physics_point_attractor: new_point_attractor_local_projectile(data, group_index); break;
	case _local_physics_converging: new_converging_local_projectile(data, group_index); break;
	default: break;
	}
}

// The model is looked up again at each call, while the union does not record which member is in
// use. A particle must therefore keep the model it was created with.
void update_local_projectile_physics(
	local_projectile_data *projectile, local_projectile_group_data *group, int32_t ticks)
{
	int16_t physics_index = get_local_projectile_group_definition(group->definition_index)->physics_index;
	if (physics_index == NONE) return;
	switch (physics_of(physics_index)->model)
	{
	case _local_physics_linear: update_linear_local_projectile(projectile, group, physics_index, ticks); break;
	case _local_physics_cylindrical:
		update_cylindrical_local_projectile(projectile, group, physics_index, ticks);
		break;
	case _local_physics_spherical_spring:
		update_spherical_spring_local_projectile(projectile, group, physics_index, ticks);
		break;
	case _local_physics_point_attractor:
		update_point_attractor_local_projectile(projectile, group, physics_index, ticks);
		break;
	case _local_physics_converging: update_converging_local_projectile(projectile, group, physics_index, ticks); break;
	default: break;
	}
}
