// The wind: its first vector and target from the synchronised draws, its
// drift toward the target tick by tick, redrawn targets, maps without wind,
// and damaged or missing definitions refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "engine/data/world.h"
#include "engine/simulation/world_effects/wind.h"

namespace
{
// Checks the wind against values worked out from the same random draws. A test usually sets the
// seed, records the coming draws and rewinds, writes a definition as a tag, and starts the wind
// for a map; the expected countdown and targets then follow from the draws in order. Because the
// generator is synchronised, the number and order of draws matter as much as the resulting vector,
// so several tests also compare the seed. Later ticks go through update_wind.
constexpr uint32_t SEED = 0x1234567;

class WindTest : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		initialize_wind();
	}

	void TearDown() override
	{
		dispose_wind_for_map();
		EngineTagTest::TearDown();
	}

	// Takes the definition by value, so swapping it to the stored byte order leaves the caller's
	// copy readable. The returned tag is what initialize_wind_for_new_map expects.
	static tag write_wind(const char *name, wind_definition definition)
	{
		byte_swap_data("test wind", &definition, sizeof(definition), 1, wind_definition_bs_data);
		return tag_file_get_subgroup_tag(
			write_tag(WIND_DEFINITION_GROUP_TAG, name, &definition, sizeof(definition), WIND_DEFINITION_VERSION));
	}

	// The next n synchronised draws after the seed, leaving the seed as it was.
	static std::vector<int64_t> draws_after(uint32_t seed, int32_t n)
	{
		// The seed is set once to record the draws and again to rewind, so a test can start the
		// wind straight after this call and get the same values.
		set_random_seed(seed);
		std::vector<int64_t> values;
		for (int32_t i = 0; i < n; ++i) values.push_back(global_random());
		set_random_seed(seed);
		return values;
	}

	// Gives write access to the loaded definition, which get_wind_definition returns as const.
	// Index 0 holds because the tests using it load a single wind.
	static wind_definition *running_wind(void)
	{
		return static_cast<wind_definition *>(get_definition(get_wind_definition_group(), 0));
	}
};

TEST_F(WindTest, FirstVectorIsTheFirstTargetDrawnInOrder)
{
	tag wind_tag = write_wind("breeze", *get_default_wind_definition());
	std::vector<int64_t> r = draws_after(SEED, 3);
	ASSERT_TRUE(initialize_wind_for_new_map(wind_tag));

	const wind_definition *wind = get_wind_definition();
	ASSERT_NE(wind, nullptr);
	// A draw is a fraction of 65536, so the countdown lies between 60 and 209; a draw of 32768
	// gives 60 + 75 = 135.
	EXPECT_EQ(wind->change_countdown, 60 + 150 * r[0] / 65536);
	// Default targets: base -10 units, range 20 units, in steps of 1/256; z has no range and draws nothing.
	int64_t x = (-2560 + ((5120 * r[1]) >> 16)) * 256, y = (-2560 + ((5120 * r[2]) >> 16)) * 256;
	// A draw of 32768 gives -2560 + 2560 = 0. The largest, 65535, gives 5119 steps of range and
	// not 5120, which is why the upper bound below is exclusive.
	EXPECT_EQ(wind->target.x, x);
	EXPECT_EQ(wind->target.y, y);
	EXPECT_EQ(wind->target.z, 0);
	// Starts non-zero so that the zero expected in z has to be written by the call.
	wind_vector vector = {1, 1, 1};
	ASSERT_TRUE(get_wind_vector(&vector));
	EXPECT_EQ(vector.x, x);
	EXPECT_EQ(vector.y, y);
	EXPECT_EQ(vector.z, 0);
	for (int32_t component : {vector.x, vector.y})
	{
		EXPECT_GE(component, -10 * WIND_FIXED_ONE);
		EXPECT_LT(component, 10 * WIND_FIXED_ONE);
		EXPECT_EQ(component & 0xFF, 0);
	}
	// Exactly three draws were taken.
	set_random_seed(SEED);
	for (int i = 0; i < 3; ++i) global_random();
	uint32_t after_three = get_random_seed();
	set_random_seed(SEED);
	ASSERT_TRUE(initialize_wind_for_new_map(wind_tag));
	EXPECT_EQ(get_random_seed(), after_three);
}

TEST_F(WindTest, VectorDriftsTowardItsTargetByTheRate)
{
	set_random_seed(SEED);
	ASSERT_TRUE(initialize_wind_for_new_map(write_wind("drift", *get_default_wind_definition())));
	wind_definition *wind = running_wind();
	// Far more than the four ticks played, so no new target replaces the one set below.
	wind->change_countdown = 1000;
	// The default rate moves a component by 0x2000 a tick. On the second tick y would go from
	// -0x1F00 to -0x3F00 and is held at its target of -0x3000; z begins at its target and stays
	// there.
	wind->current = {0, 0x100, -0x7000};
	wind->target = {0x5000, -0x3000, -0x7000};
	uint32_t seed = get_random_seed();

	const struct
	{
		int32_t x, y, z;
	} expected[] = {
		{0x2000, -0x1F00, -0x7000}, {0x4000, -0x3000, -0x7000}, {0x5000, -0x3000, -0x7000}, {0x5000, -0x3000, -0x7000}};
	for (const auto &step : expected)
	{
		update_wind();
		wind_vector vector;
		ASSERT_TRUE(get_wind_vector(&vector));
		EXPECT_EQ(vector.x, step.x);
		EXPECT_EQ(vector.y, step.y);
		EXPECT_EQ(vector.z, step.z);
	}
	EXPECT_EQ(wind->change_countdown, 1000 - 4);
	EXPECT_EQ(get_random_seed(), seed) << "no change was due, so nothing was drawn";
}

TEST_F(WindTest, CountdownRunsOutThenNewTargetsAreDrawn)
{
	wind_definition definition = *get_default_wind_definition();
	definition.change_time_base = 2;
	// A range of zero takes no draw. That leaves x and z as the components that draw, since the y
	// range is zero too.
	definition.change_time_range = 0;
	definition.rate = 0x10000;
	definition.target_base = {0x30000, 0, -0x20000};
	definition.target_range = {0x40000, 0, 0x1000};
	// Init: x, z; first tick: nothing; second tick: x, z again.
	std::vector<int64_t> r = draws_after(SEED, 4);
	ASSERT_TRUE(initialize_wind_for_new_map(write_wind("gusts", definition)));
	const wind_definition *wind = get_wind_definition();
	// Bases and ranges are cut to steps of 256 before the draw is applied, so 0x30000 becomes
	// 0x300 and the z range of 0x1000 becomes 0x10.
	int64_t x0 = (0x300 + ((0x400 * r[0]) >> 16)) * 256, z0 = (-0x200 + ((0x10 * r[1]) >> 16)) * 256;
	EXPECT_EQ(wind->target.x, x0);
	EXPECT_EQ(wind->target.z, z0);
	EXPECT_EQ(wind->change_countdown, 2);

	update_wind();
	EXPECT_EQ(wind->change_countdown, 1);
	EXPECT_EQ(wind->current.x, x0);
	// The countdown goes from 1 to 0, which draws new targets and resets it to 2. The vector moves
	// in the same tick, already toward the new target.
	update_wind();
	int64_t x1 = (0x300 + ((0x400 * r[2]) >> 16)) * 256, z1 = (-0x200 + ((0x10 * r[3]) >> 16)) * 256;
	EXPECT_EQ(wind->change_countdown, 2);
	EXPECT_EQ(wind->target.x, x1);
	EXPECT_EQ(wind->target.z, z1);
	// One tick's step of one unit toward the new target, never past it.
	int64_t step_x = x1 > x0 ? std::min<int64_t>(x0 + 0x10000, x1) : std::max<int64_t>(x0 - 0x10000, x1);
	EXPECT_EQ(wind->current.x, step_x);
	EXPECT_EQ(wind->current.y, 0);
}

TEST_F(WindTest, NoBaseAndNoRangeRedrawsEveryTick)
{
	wind_definition definition = *get_default_wind_definition();
	definition.change_time_base = 0;
	definition.change_time_range = 0;
	const int32_t ticks = 5;
	// Two draws (x, y) at the start and two more every tick.
	std::vector<int64_t> r = draws_after(SEED, 2 + 2 * ticks);
	ASSERT_TRUE(initialize_wind_for_new_map(write_wind("squall", definition)));
	for (int32_t tick = 1; tick <= ticks; ++tick)
	{
		update_wind();
		const wind_definition *wind = get_wind_definition();
		// Draws 0 and 1 went to the start, so tick 1 uses 2 and 3, and tick 5 uses 10 and 11.
		EXPECT_EQ(wind->target.x, (-2560 + ((5120 * r[size_t(2 * tick)]) >> 16)) * 256) << tick;
		EXPECT_EQ(wind->target.y, (-2560 + ((5120 * r[size_t(2 * tick + 1)]) >> 16)) * 256) << tick;
		EXPECT_EQ(wind->change_countdown, 0);
	}
}

TEST_F(WindTest, MapsWithoutWindDrawNothing)
{
	// Both values mean a map without wind, which is an ordinary state: the start returns false but
	// raises no error.
	for (tag wind_tag : {tag(NONE), tag(0)})
	{
		set_random_seed(SEED);
		EXPECT_FALSE(initialize_wind_for_new_map(wind_tag));
		update_wind();
		wind_vector vector = {7, 8, 9};
		EXPECT_FALSE(get_wind_vector(&vector));
		EXPECT_EQ(vector.x, 7);
		EXPECT_EQ(get_random_seed(), SEED);
		EXPECT_EQ(get_pending_error(), _error_none);
	}
}

TEST_F(WindTest, MissingOrDamagedDefinitionsLeaveNoWind)
{
	EXPECT_FALSE(initialize_wind_for_new_map(four_cc("gone")));
	EXPECT_EQ(get_pending_error(), _error_data_missing);
	EXPECT_EQ(get_wind_definition(), nullptr);
	// Cleared so that the error checked next can come from the second definition alone.
	clear_error();

	wind_definition backwards = *get_default_wind_definition();
	// A rate below zero would carry the vector away from its target, and the loader refuses it as
	// corrupted.
	backwards.rate = -0x100;
	EXPECT_FALSE(initialize_wind_for_new_map(write_wind("back", backwards)));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_EQ(get_wind_definition(), nullptr);
	clear_error();
}

TEST_F(WindTest, ExtremeValuesStayWithin32Bits)
{
	wind_definition definition = *get_default_wind_definition();
	// Base plus drawn range can pass 2^31 here. A sum that wrapped would turn negative and fail
	// the check that the countdown is at least the base.
	definition.change_time_base = 0x7FFFFFF0;
	definition.change_time_range = 0x7FFFFFFF;
	definition.rate = 0x7FFFFFFF;
	definition.target_base = {0x7FFFFF00, int32_t(0x80000000), 0};
	definition.target_range = {0x7FFFFFFF, 0, 0};
	set_random_seed(SEED);
	ASSERT_TRUE(initialize_wind_for_new_map(write_wind("storm", definition)));
	wind_definition *wind = running_wind();
	EXPECT_GE(wind->change_countdown, 0x7FFFFFF0);
	EXPECT_EQ(wind->target.x, 0x7FFFFF00) << "the largest target below 2^31 with its low byte clear";
	EXPECT_EQ(wind->target.y, int32_t(0x80000000));
	// The distances to these targets are close to 2^32 and do not fit a signed 32-bit value, so a
	// plain subtraction would wrap and could pick the wrong direction.
	wind->current = {int32_t(0x80000000), 0x7FFFFFFF, 0};
	wind->target = {0x7FFFFF00, int32_t(0x80000000), 0};
	update_wind();
	// The sum is -1: one full step up from the lowest value, still short of the target.
	EXPECT_EQ(wind->current.x, int32_t(0x80000000) + 0x7FFFFFFF);
	EXPECT_EQ(wind->current.y, 0);
}
} // namespace
