// The weather: what a 'part' tag may hold, the density over the map, the two
// weather states, and particles that fall, wrap round their grid and thin out
// only as they land.
#include <gtest/gtest.h>

#include <vector>

#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/local_effects_fixture.h"

namespace
{
// Each test builds its weather by altering the definition from rain() and passing it to start(),
// which writes it as a tag and starts the system from that tag. The particle functions take no
// system as an argument, so there is one weather at a time and a test that starts several disposes
// of each before the next.
class ParticleSystemsTest : public LocalEffectsTest
{
  protected:
	void SetUp() override
	{
		LocalEffectsTest::SetUp();
		initialize_particle_system();
	}
	void TearDown() override
	{
		// The map's particles go before the base fixture is torn down, the reverse of SetUp. Tests
		// that dispose of their last system themselves reach this as a second call.
		dispose_particle_system_for_map();
		LocalEffectsTest::TearDown();
	}

	// Straight down, one unit a tick; density 1/2 in state 0, full in state 1.
	static particle_system_definition rain(void)
	{
		particle_system_definition definition = make_sample_particle_system();
		definition.flags = 0;
		definition.number_of_particles = 100;
		definition.velocity[0] = definition.velocity[1] = 0;
		// Velocities are 16.16 fixed point, so -0x10000 is one unit down per tick. With the ranges
		// at 0 the particles share one speed, which lets the tests predict heights exactly.
		definition.velocity[2] = -0x10000;
		definition.velocity_range[0] = definition.velocity_range[1] = definition.velocity_range[2] = 0;
		// The density factors are in 256ths: 128 halves the weather at x = 0, and 256 leaves it
		// whole.
		definition.density_x[0] = 128;
		definition.density_x[1] = 256;
		definition.density_y[0] = definition.density_y[1] = 256;
		// Ten ticks in the state and four for a change; the densities are fractions of 65536, so
		// 0x8000 is one half.
		definition.states[0] = {10, 0, 0x8000, 0, 4, 0};
		definition.states[1] = {10, 0, 0xFFFF, 0, 4, 0};
		definition.splash_group_tag = tag(NONE);
		definition.start_height = 20;
		definition.floor_height = 0;
		return definition;
	}

	static bool start(const char *name, const particle_system_definition &definition)
	{
		std::vector<uint8_t> bytes = write_particle_system_tag_data(definition);
		sample_tag sample = {
			PARTICLE_SYSTEM_DEFINITION_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		// An ASSERT would not compile here, since it returns void from a function that returns
		// bool.
		EXPECT_NE(write_sample_local_tag(&sample), NONE);
		return initialize_particle_system_for_new_map(subgroup_tag_from_name(name));
	}
};

TEST_F(ParticleSystemsTest, DefinitionsNoWeatherCouldRunAreRefused)
{
	// Having no weather tag is no error: the start returns false, but no error is pending.
	EXPECT_FALSE(initialize_particle_system_for_new_map(tag(NONE)));
	EXPECT_EQ(get_pending_error(), _error_none);
	dispose_particle_system_for_map();
	const struct
	{
		const char *name;
		int16_t particles, grid;
		uint32_t flags;
		int32_t fade_start, far;
	} rows[] = {{"too many", 257, 4, 0, 0, 0}, {"no grid", 100, 0, 0, 0, 0}, {"odd grid", 100, 3, 0, 0, 0},
		{"huge grid", 100, 128, 0, 0, 0}, {"no fade", 100, 4, _particle_system_fades_with_distance_flag, 500, 500}};
	for (const auto &row : rows)
	{
		// Cleared for each row, so that the error of the row before cannot satisfy the check
		// below.
		clear_error();
		particle_system_definition definition = rain();
		definition.number_of_particles = row.particles;
		definition.grid_size = row.grid;
		definition.flags = row.flags;
		definition.fade_start_distance = row.fade_start;
		definition.far_distance = row.far;
		EXPECT_FALSE(start(row.name, definition)) << row.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << row.name;
		EXPECT_EQ(get_particle_globals(), nullptr) << row.name;
		dispose_particle_system_for_map();
	}
	clear_error();
	particle_system_definition most = rain();
	// The largest count accepted, one below the 257 refused above.
	most.number_of_particles = 256;
	EXPECT_TRUE(start("most", most));
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(ParticleSystemsTest, DensityFollowsTheMapAndTheMultiplier)
{
	ASSERT_TRUE(start("density", rain()));
	// Half the weather; x factor from 128 (x = 0) to 256 (far edge), y 256.
	const struct
	{
		int32_t x, y;
		uint16_t density;
	} rows[] = {{0, 0, 16384}, {0, 32767, 16384}, {16384, 100, 24576}, {32767, 5000, 32512}};
	// At x = 16384 the factor is halfway, 192, so 32768 * 192 / 256 = 24576. The y values change
	// nothing, as both y factors are 256.
	for (const auto &row : rows)
	{
		world_point2d point = {row.x, row.y};
		EXPECT_EQ(get_particle_density(&point), row.density) << row.x << ", " << row.y;
	}
	// The multiplier is in 256ths too: 24576 * 128 / 256 = 12288.
	set_particle_number_multiplier(128);
	world_point2d middle = {16384, 100};
	EXPECT_EQ(get_particle_density(&middle), 12288);
	set_particle_number_multiplier(0);
	EXPECT_EQ(get_particle_density(&middle), 0);
}

TEST_F(ParticleSystemsTest, AFixedStateChangesOnlyWhenForced)
{
	for (bool fixed : {false, true})
	{
		particle_system_definition definition = rain();
		if (fixed) definition.flags |= _particle_system_state_is_fixed_flag;
		ASSERT_TRUE(start(fixed ? "fixed" : "changing", definition));
		const particle_globals *globals = get_particle_globals();
		for (int tick = 0; tick < 10; ++tick) update_particle_system_state();
		// Ten ticks of state 0, then a change of 4 ticks toward full density.
		EXPECT_EQ(bool(globals->changing), !fixed);
		EXPECT_EQ(globals->target_density, fixed ? 0x8000 : 0xFFFF);
		for (int tick = 0; tick < 4; ++tick) update_particle_system_state();
		EXPECT_EQ(globals->state, fixed ? 0 : 1);
		EXPECT_FALSE(globals->changing);
		if (fixed)
		{
			// A forced switch overrides the fixed flag and begins the change at once, from the
			// current density, without waiting for the state's ten ticks.
			switch_particle_system_state();
			EXPECT_TRUE(globals->changing);
			EXPECT_EQ(globals->start_density, 0x8000);
			EXPECT_EQ(globals->target_density, 0xFFFF);
			for (int tick = 0; tick < 4; ++tick) update_particle_system_state();
			EXPECT_EQ(globals->state, 1);
		}
		dispose_particle_system_for_map();
	}
}

TEST_F(ParticleSystemsTest, SurplusParticlesLeaveOnlyAsTheyLand)
{
	// Half density all over the map: 50 of 100 wherever the view is.
	particle_system_definition even = rain();
	// Removes the slope along x, so the target is 100 * 0x8000 / 65536 = 50 at every point.
	even.density_x[0] = 256;
	ASSERT_TRUE(start("landing", even));
	int32_t target = get_target_particle_count();
	ASSERT_EQ(target, 50);
	EXPECT_EQ(get_particle_data_array()->actual_count, target);
	for (int tick = 0; tick < 5; ++tick) move_particles(1);
	for (int32_t i = 0; i < get_particle_data_array()->count; ++i)
	{
		if (auto *particle = static_cast<particle_data *>(get_datum_if_used(get_particle_data_array(), i)))
		{
			EXPECT_EQ(particle->z, 15);
		}
	}

	// Fewer wanted: none goes before it reaches the floor, then all the
	// surplus goes at once (they fall together).
	set_particle_number_multiplier(0);
	// From 15 these ticks bring the particles to exactly 0, the floor height, where they still
	// count as falling. The next tick takes them below it, and only then are they removed.
	for (int tick = 0; tick < 15; ++tick) move_particles(1);
	EXPECT_EQ(get_particle_data_array()->actual_count, 50);
	move_particles(1);
	EXPECT_EQ(get_particle_data_array()->actual_count, 0);
}

TEST_F(ParticleSystemsTest, ParticlesWrapRoundTheirGridInBothDirectionsAndManyTimesOver)
{
	// Drifting 5 units a tick to -x and 7 to +y, level, over a 2,048-unit grid.
	particle_system_definition drift = rain();
	drift.density_x[0] = 256;
	drift.velocity[0] = -5 * 0x10000;
	drift.velocity[1] = 7 * 0x10000;
	// Without a fall no particle lands, so all 50 remain through every row.
	drift.velocity[2] = 0;
	ASSERT_TRUE(start("drift", drift));
	// The expected positions below hold only for this grid size, which comes from the sample
	// definition.
	ASSERT_EQ(drift.grid_size * 512, 2048);
	const struct
	{
		int16_t x, y;
		int32_t ticks;
		int16_t expected_x, expected_y;
	} rows[] = {{2, 2044, 1, 2045, 3}, {0, 0, 1, 2043, 7}, {2047, 2047, 1, 2042, 6}, {100, 100, 1000, 1244, 956}};
	// In the first row 2 - 5 = -3 wraps to 2045 and 2044 + 7 = 2051 to 3. In the last, 100 - 5000
	// = -4900 needs three grids added to give 1244, and 100 + 7000 = 7100 three taken off to give
	// 956.
	for (const auto &row : rows)
	{
		data_array *particles = get_particle_data_array();
		for (int32_t i = 0; i < particles->count; ++i)
			if (auto *particle = static_cast<particle_data *>(get_datum_if_used(particles, i)))
			{
				particle->x = row.x;
				particle->y = row.y;
			}
		// All the ticks go in one call, so a single step may cross the grid several times.
		move_particles(row.ticks);
		int32_t checked = 0;
		for (int32_t i = 0; i < particles->count; ++i)
			if (auto *particle = static_cast<particle_data *>(get_datum_if_used(particles, i)))
			{
				EXPECT_EQ(particle->x, row.expected_x) << row.x << " after " << row.ticks;
				EXPECT_EQ(particle->y, row.expected_y) << row.y << " after " << row.ticks;
				++checked;
			}
		// Guards against the loop passing because it found no particles.
		EXPECT_EQ(checked, 50);
	}
}
} // namespace
