// The five local physics models: where each starts a particle and where it
// moves it, against positions worked out here from the generator's values.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/data/world.h"
#include "engine/simulation/projectiles/local_physics.h"
#include "engine/simulation/local_effects_fixture.h"

namespace
{
// Trig values are fixed point with 0x4000 as one, so the shift by 14 brings the product back to
// whole units. The product is 64 bits wide, and the shift rounds down rather than toward zero: -5
// * 0x2000 gives -3, not -2. Where two calls are nested, each one rounds, so their order can
// change the result by a unit.
int32_t times_trig(int64_t value, int32_t trig)
{
	return int32_t((value * trig) >> 14);
}

// Most tests follow one path: group_with loads the physics and starts a group, draws supplies the
// values the model is expected to consume, blank feeds the creating function, and from turns its
// result into a particle for the updating function. The update calls also need physics_index, so
// group_with has to come first.
class LocalPhysicsTest : public LocalEffectsTest
{
  protected:
	// A group of the model with no particles of its own; radius 100 exactly.
	int16_t group_with(const char *name, const local_physics_definition &physics, int32_t lifetime = 0)
	{
		// Only the radius and lifetime change. A fixed radius of 100 lets the tests work out the
		// starting positions exactly.
		local_projectile_group_definition group = still_group();
		group.radius = 100;
		group.lifetime = lifetime;
		int32_t definition = load_group(name, group, &physics);
		EXPECT_NE(definition, NONE);
		// The index is read back from the loaded definition because the update functions take it
		// directly. The EXPECT checks do not stop the helper, so after a failed load the lines
		// below still run.
		physics_index = get_local_projectile_group_definition(definition)->physics_index;
		EXPECT_NE(physics_index, NONE);
		int16_t group_index = start_group(definition, MIDDLE);
		EXPECT_NE(group_index, NONE);
		return group_index;
	}

	// Clearing the whole record gives the fields that a model leaves alone a known value of zero
	// before the creating function fills it.
	static new_local_projectile_data blank(int16_t group_index)
	{
		new_local_projectile_data data;
		std::memset(&data, 0, sizeof(data));
		data.group_index = group_index;
		return data;
	}

	// Carries over what the creating function decided: the group, offset, facing and the model's
	// own physics state. The rest stays zero, so tests may override the offset or velocity before
	// updating.
	static local_projectile_data from(const new_local_projectile_data &data)
	{
		local_projectile_data projectile;
		std::memset(&projectile, 0, sizeof(projectile));
		projectile.group_index = data.group_index;
		projectile.offset = data.offset;
		projectile.facing = data.facing;
		projectile.physics = data.physics;
		return projectile;
	}

	// Belongs to the latest group_with call; a second call in the same test would replace it.
	int16_t physics_index = int16_t(NONE);
};

TEST_F(LocalPhysicsTest, OffsetLengthSaturatesBeyondSixteenBits)
{
	// The limit is 0x7FFF. The row with 0x7FFE shows that a length just below it is left alone,
	// while 0x8000 and 100000 both come back as 0x7FFF. Squaring 100000 gives 10,000,000,000, more
	// than 32 bits hold.
	const struct
	{
		int32_t x, y, length;
	} rows[] = {{3, 4, 5}, {-300, 400, 500}, {0x7FFE, 0, 0x7FFE}, {-0x7FFF, 0, 0x7FFF}, {0x7FFF, 0, 0x7FFF},
		{0, -0x8000, 0x7FFF}, {100000, 1, 0x7FFF}};
	for (const auto &row : rows)
		EXPECT_EQ(horizontal_offset_length(row.x, row.y), row.length) << row.x << ", " << row.y;
}

TEST_F(LocalPhysicsTest, LinearStartsOnTheCircleWithVelocitiesInWholeSteps)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_linear;
	// Velocities are 16.16 fixed point: 0x18000 is one and a half units a tick. The range is cut
	// into steps of 256, and its upper end is left out.
	physics.linear.initial_velocity[0] = 0x18000;
	physics.linear.initial_velocity_range[0] = 0x200; // 0x18000 or 0x18100
	physics.linear.initial_velocity[1] = -0x20000; // no range: no draw
	physics.linear.initial_velocity[2] = 0x40000;
	physics.linear.initial_velocity_range[2] = 0x1000; // 16 steps of 1/256
	int16_t group = group_with("linear", physics);

	// Keep this after group_with and right before the creation, so that no other draw shifts the
	// sequence. The values go to the start angle, the x velocity and the z velocity, in that
	// order; y has no range and takes none.
	std::vector<uint32_t> r = draws(77, 3);
	new_local_projectile_data data = blank(group);
	new_linear_local_projectile(&data, group);
	const int32_t *v = data.physics.linear.velocity;
	// A draw of 0x7FFF gives 65534 >> 16, which is 0 steps, and 0x8000 gives 1 step, or 0x18100.
	EXPECT_EQ(v[0], 0x18000 + ((2 * int32_t(r[1])) >> 16) * 256);
	EXPECT_EQ(v[1], -0x20000);
	EXPECT_EQ(v[2], 0x40000 + ((16 * int32_t(r[2])) >> 16) * 256);
	// The facing comes from whole units only. Both possible x velocities shift down to 1, so the
	// direction is that of (1, -2) whichever was drawn.
	EXPECT_EQ(data.facing, arctangent(v[0] >> 16, -2));
	EXPECT_EQ(data.offset.x, times_trig(100, cosine(angle(r[0]))));
	EXPECT_EQ(data.offset.y, times_trig(100, sine(angle(r[0]))));
	EXPECT_EQ(data.offset.z, 0);

	// Over many particles only the two values of the range appear.
	bool seen[2] = {false, false};
	for (uint32_t seed = 1; seed < 200; ++seed)
	{
		set_local_random_seed(seed * 7919u);
		new_local_projectile_data more = blank(group);
		new_linear_local_projectile(&more, group);
		ASSERT_TRUE(more.physics.linear.velocity[0] == 0x18000 || more.physics.linear.velocity[0] == 0x18100);
		// The comparison serves as the index: 0 for the plain velocity, 1 for the one a step
		// higher.
		seen[more.physics.linear.velocity[0] == 0x18100] = true;
	}
	// The check inside the loop would also pass if the range were ignored, so both values must
	// have turned up.
	EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(LocalPhysicsTest, LinearTurnsWithTheGroupAndIntegratesJitteredAcceleration)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_linear;
	physics.linear.flags = _linear_physics_turns_with_group_facing_flag;
	physics.linear.initial_velocity[0] = 0x20000;
	physics.linear.acceleration[2] = -0x4000;
	// The jitter goes both ways: 0x300 is 3 steps, which makes 2 * 3 = 6 possible values, with +3
	// left out.
	physics.linear.acceleration_jitter[0] = 0x300; // -3 .. +2 steps of 1/256
	int32_t definition_group = group_with("turned", physics);
	// Set before the particle is made, because the creating function turns the starting velocity
	// and offset by the facing the group has at that moment.
	get_local_projectile_group(int16_t(definition_group))->facing = 0x4000;

	// Two units a tick along +x, turned a quarter: along +y; the start
	// offset (100 on the circle) turns a quarter too.
	std::vector<uint32_t> r = draws(5, 2);
	new_local_projectile_data data = blank(int16_t(definition_group));
	new_linear_local_projectile(&data, int16_t(definition_group));
	EXPECT_EQ(data.physics.linear.velocity[0], 0);
	EXPECT_EQ(data.physics.linear.velocity[1], 0x20000);
	EXPECT_EQ(data.facing, 0x4000);
	angle start = angle(r[0]);
	int32_t x0 = times_trig(100, cosine(start)), y0 = times_trig(100, sine(start));
	// The quarter turn is added to the angle of the rounded offset, not to the drawn angle. x0 and
	// y0 are already whole units, so their angle and length can differ slightly from the drawn
	// angle and 100, and the expected values must carry the same rounding.
	angle turned = angle(arctangent(x0, y0) + 0x4000);
	int32_t length = integer_square_root(uint32_t(x0 * x0 + y0 * y0));
	EXPECT_EQ(data.offset.x, times_trig(length, cosine(turned)));
	EXPECT_EQ(data.offset.y, times_trig(length, sine(turned)));

	// Three ticks: the jitter on x (turned onto y), gravity on z.
	local_projectile_data projectile = from(data);
	// Simple starting numbers replace the random offset, so the checks below depend on the motion
	// alone.
	projectile.offset = {0, 0, 1000};
	projectile.physics.linear.velocity[0] = 0;
	projectile.physics.linear.velocity[1] = 0x20000;
	projectile.physics.linear.velocity[2] = 0;
	// One draw covers the whole update of three ticks, since only x has jitter.
	std::vector<uint32_t> jitter = draws(9, 1);
	// A draw of 0 gives -3 steps, or -768; the highest 16-bit draw, 65535, gives 393210 >> 16 = 5,
	// so +2 steps, or 512.
	int32_t ax = (-3 + ((6 * int32_t(jitter[0])) >> 16)) * 256;
	update_linear_local_projectile(
		&projectile, get_local_projectile_group(int16_t(definition_group)), physics_index, 3);
	// Turned a quarter: (ax, 0) becomes (0, ax) within the 1/256 steps.
	int32_t ay = times_trig(std::abs(ax >> 8), 0x4000) * 256 * (ax < 0 ? -1 : 1);
	EXPECT_EQ(projectile.physics.linear.velocity[1], 0x20000 + 3 * ay);
	EXPECT_EQ(projectile.physics.linear.velocity[2], -3 * 0x4000);
	// The offset moves by the final velocity times all three ticks, not by a sum over single
	// ticks. With ay = -768 the velocity is 128768, and 386304 >> 16 moves the particle 5 units.
	EXPECT_EQ(projectile.offset.y, int32_t((3 * int64_t(0x20000 + 3 * ay)) >> 16));
	// The product is -147456, or -2.25 units; the shift rounds down to -3, which leaves z at 997.
	EXPECT_EQ(projectile.offset.z, 1000 + ((3 * -3 * 0x4000) >> 16));
}

TEST_F(LocalPhysicsTest, CylindricalWithoutFrequencyHoldsItsAmplitude)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_cylindrical;
	physics.cylindrical.initial_angular_velocity = 300;
	physics.cylindrical.vertical_amplitude = 100;
	int16_t group = group_with("cylinder", physics);

	std::vector<uint32_t> r = draws(31, 3); // d, the start angle, the amplitude
	new_local_projectile_data data = blank(group);
	// NONE leaves the start angle to a draw; the climbing test below passes an angle instead.
	new_cylindrical_local_projectile(&data, group, NONE);
	// Maps the draw onto -100 to 99: 0 gives -100 and 0x8000 gives 0.
	int32_t amplitude = ((200 * int32_t(r[2])) >> 16) - 100;
	// With a frequency of zero the period is expected to be 65536 ticks, so the swing is
	// practically at rest.
	EXPECT_EQ(data.physics.cylindrical.period, 65536);
	EXPECT_EQ(data.physics.cylindrical.phase, 0);
	EXPECT_EQ(data.physics.cylindrical.amplitude, amplitude);
	EXPECT_EQ(data.offset.x, times_trig(100, cosine(angle(r[1]))));
	EXPECT_EQ(data.offset.z, times_trig(amplitude, cosine(angle(r[0]))));
	// A new particle faces a quarter turn behind its start angle. After an update it faces half a
	// turn from its angle, toward the axis.
	EXPECT_EQ(data.facing, angle(r[1] - 0x4000));

	local_projectile_data projectile = from(data);
	update_cylindrical_local_projectile(&projectile, get_local_projectile_group(group), physics_index, 2);
	// Two ticks at 300 a tick; the cast to angle wraps the sum around the circle.
	angle around = angle(r[1] + 600);
	EXPECT_EQ(projectile.physics.cylindrical.theta, around);
	EXPECT_EQ(projectile.offset.x, times_trig(100, cosine(around)));
	EXPECT_EQ(projectile.offset.y, times_trig(100, sine(around)));
	// The draw d shapes only the first offset. After the update z is the whole amplitude, because
	// two ticks out of 65536 leave the cosine at full value.
	EXPECT_EQ(projectile.offset.z, amplitude);
	EXPECT_EQ(projectile.facing, angle(around + 0x8000));
}

TEST_F(LocalPhysicsTest, CylindricalClimbGainsItsAccelerationOncePerUpdate)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_cylindrical;
	physics.cylindrical.vertical_acceleration = 0x8000;
	physics.cylindrical.radial_velocity = 0x20000; // the radius grows 2 a tick
	int16_t group = group_with("climb", physics);
	new_local_projectile_data data = blank(group);
	// The given angle points along +y, so the growing radius shows up in y alone.
	new_cylindrical_local_projectile(&data, group, 0x4000);
	EXPECT_EQ(data.physics.cylindrical.theta, 0x4000);
	local_projectile_data projectile = from(data);
	projectile.offset.z = 50;
	update_cylindrical_local_projectile(&projectile, get_local_projectile_group(group), physics_index, 6);
	// Six ticks in one update add the acceleration once, not six times. The climb is then half a
	// unit a tick for 6 ticks, which is 3 units, while the radius grows by 2 * 6 to 112.
	EXPECT_EQ(projectile.physics.cylindrical.vertical_velocity, 0x8000);
	EXPECT_EQ(projectile.offset.z, 50 + 3);
	EXPECT_EQ(projectile.physics.cylindrical.radius, 112);
	EXPECT_EQ(projectile.offset.x, 0);
	EXPECT_EQ(projectile.offset.y, 112);
}

TEST_F(LocalPhysicsTest, SphericalSpringSwingsThroughTheCentreEveryHalfPeriod)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_spherical_spring;
	physics.spherical_spring.azimuth_angular_velocity = 0x1000;
	physics.spherical_spring.spring_frequency = 16384; // a swing every 4 ticks
	int16_t group = group_with("spring", physics);

	std::vector<uint32_t> r = draws(12, 2); // azimuth, elevation
	new_local_projectile_data data = blank(group);
	new_spherical_spring_local_projectile(&data, group);
	EXPECT_EQ(data.physics.spherical_spring.period, 4);
	angle azimuth = angle(r[0]), elevation = angle(r[1]);
	// The order matters for rounding: creation applies the azimuth before the elevation, while the
	// update checks below apply the elevation first.
	int32_t level = times_trig(times_trig(100, cosine(azimuth)), cosine(elevation));
	EXPECT_EQ(data.offset.x, level);
	EXPECT_EQ(data.offset.z, times_trig(100, sine(elevation)));

	// Distances over ticks 1, 2, 3, 4 of the swing: 0, -R, 0, R.
	local_projectile_data projectile = from(data);
	// The distance follows a cosine over the period of 65536 / 16384 = 4 ticks. A negative
	// distance puts the particle on the far side of the centre.
	const int32_t distance[4] = {0, -100, 0, 100};
	for (int tick = 0; tick < 4; ++tick)
	{
		// One tick a call, so every position of the swing is checked. The azimuth advances each
		// time; the elevation keeps its drawn value.
		update_spherical_spring_local_projectile(&projectile, get_local_projectile_group(group), physics_index, 1);
		azimuth = angle(azimuth + 0x1000);
		int32_t q = times_trig(distance[tick], cosine(elevation));
		EXPECT_EQ(projectile.offset.x, times_trig(q, cosine(azimuth))) << tick;
		EXPECT_EQ(projectile.offset.y, times_trig(q, sine(azimuth))) << tick;
		EXPECT_EQ(projectile.offset.z, times_trig(distance[tick], sine(elevation))) << tick;
	}
}

TEST_F(LocalPhysicsTest, PointAttractorPullsTowardTheCentreWithinItsSpeed)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_point_attractor;
	physics.point_attractor.attraction = 0x10000; // one unit a tick per unit away
	physics.point_attractor.maximum_speed = 0x100000; // 16 units a tick
	int16_t group = group_with("attractor", physics);
	new_local_projectile_data data = blank(group);
	new_point_attractor_local_projectile(&data, group);
	EXPECT_EQ(data.facing, 0x4000);

	// Ten units out: straight to the centre in one tick.
	local_projectile_data near = from(data);
	// Ten units away the pull is 10 a tick, below the limit of 16, so one tick lands exactly on
	// the centre. The height of 7 shows that the pull leaves z alone.
	near.offset = {10, 0, 7};
	update_point_attractor_local_projectile(&near, get_local_projectile_group(group), physics_index, 1);
	EXPECT_EQ(near.offset.x, 0);
	EXPECT_EQ(near.offset.z, 7);
	EXPECT_EQ(near.physics.point_attractor.velocity[0], -10 * 0x10000);

	// 30,000 units out the pull passes 32 bits: capped at 16 a tick for 6 ticks.
	local_projectile_data far = from(data);
	far.offset = {30000, -20000, 0};
	update_point_attractor_local_projectile(&far, get_local_projectile_group(group), physics_index, 6);
	// The limit holds for each axis separately: x and y both move 16 * 6 = 96 units, although
	// their distances differ.
	EXPECT_EQ(far.offset.x, 30000 - 96);
	EXPECT_EQ(far.offset.y, -20000 + 96);
	EXPECT_EQ(far.facing, arctangent(-16, 16));

	// No speed at all: never moves.
	get_local_physics_definition(physics_index)->point_attractor.maximum_speed = 0;
	local_projectile_data still = from(data);
	still.offset = {500, 300, 0};
	// The attraction is still in force, so only the limit of zero holds the particle; repeated
	// updates would show any slow drift.
	for (int i = 0; i < 5; ++i)
		update_point_attractor_local_projectile(&still, get_local_projectile_group(group), physics_index, 6);
	EXPECT_EQ(still.offset.x, 500);
	EXPECT_EQ(still.offset.y, 300);
}

TEST_F(LocalPhysicsTest, ConvergingReachesTheCentreAndStays)
{
	local_physics_definition physics = {};
	physics.model = _local_physics_converging;
	int16_t group = group_with("converge", physics, 10);
	std::vector<uint32_t> r = draws(3, 1); // azimuth
	new_local_projectile_data data = blank(group);
	new_converging_local_projectile(&data, group);
	// The group's lifetime of 10 ticks is also the time the particle has to reach the centre.
	EXPECT_EQ(data.physics.converging.time_to_converge, 10);
	angle azimuth = angle(r[0]);
	EXPECT_EQ(data.offset.x, times_trig(100, cosine(azimuth)));

	local_projectile_data projectile = from(data);
	// After 4 of 10 ticks, 6/10 of the radius remains: 60 of 100.
	update_converging_local_projectile(&projectile, get_local_projectile_group(group), physics_index, 4);
	EXPECT_EQ(projectile.offset.x, times_trig(60, cosine(azimuth)));
	EXPECT_EQ(projectile.offset.y, times_trig(60, sine(azimuth)));
	// Another 18 ticks would make 22 in all. The elapsed time must stop at 10, or the remaining
	// share would turn negative and carry the particle out the other side.
	for (int i = 0; i < 3; ++i)
		update_converging_local_projectile(&projectile, get_local_projectile_group(group), physics_index, 6);
	EXPECT_EQ(projectile.physics.converging.elapsed, 10);
	EXPECT_EQ(projectile.offset.x, 0);
	EXPECT_EQ(projectile.offset.y, 0);
	EXPECT_EQ(projectile.offset.z, 0);
}
} // namespace
