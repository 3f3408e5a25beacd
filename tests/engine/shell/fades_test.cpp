// Fades: the transformations of a colour table, the timing of a fade in
// milliseconds (the start, the 125 ms first step, the interpolation, the end),
// the rules by which one fade replaces another, and what reaches the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "cseries/cseries.h"
#include "engine/graphics/screen.h"
#include "engine/shell/fades.h"
#include "platform/platform_screen.h"

namespace
{
uint32_t fake_now = 0;
uint32_t fake_clock(void)
{
	return fake_now;
}

color_table gray_table(void)
{
	color_table table = {};
	table.color_count = 32;
	for (int i = 0; i < 32; ++i)
	{
		uint16_t level = uint16_t(i * 65535 / 31);
		table.colors[i] = {level, level, level, uint16_t(i)};
	}
	return table;
}

class Fades : public testing::Test
{
  protected:
	void SetUp() override
	{
		fake_now = 100000;
		set_fade_clock(fake_clock);
		ASSERT_TRUE(initialize_fades());
		base = gray_table();
		animated = {};
	}
	void TearDown() override
	{
		dispose_fades();
		set_fade_clock(nullptr);
		set_screen_color_table(nullptr);
	}
	// The red of the animated table's brightest entry: how far a fade to or
	// from black has come.
	uint16_t brightest_red(void) const
	{
		return animated.colors[31].red;
	}
	void at(uint32_t milliseconds_after_start)
	{
		fake_now = start + milliseconds_after_start;
		update_fades();
	}

	color_table base, animated;
	uint32_t start = 100000;
};
}

TEST_F(Fades, TransformationsOfATable)
{
	struct transformation_case
	{
		const char *what;
		int16_t type;
		int32_t strength;
		uint16_t input;
		uint16_t expected_red, expected_green, expected_blue;
	};
	const transformation_case cases[] = {
		// A tint at full strength is the fade's colour; at 0 the entry itself.
		{"tint red full", 5, 0x10000, 0x4000, 0xFFFF, 0, 0},
		{"tint red none", 5, 0, 0x4000, 0x4000, 0x4000, 0x4000},
		{"tint black full", 0, 0x10000, 0xFFFF, 0, 0, 0},
		{"tint half way to black", 1, 0x8000, 0x8000, 0x4000, 0x4000, 0x4000},
		// Negate with white at full strength flips the entry.
		{"negate full", 21, 0x10000, 0x1000, 0xEFFF, 0xEFFF, 0xEFFF},
		{"negate none", 21, 0, 0x1000, 0x1000, 0x1000, 0x1000},
		// Dodge toward green with no strength left darkens red and blue.
		{"dodge green none", 24, 0, 0xC000, 0x4000, 0xC000, 0x4000},
		// At full strength it would fall below 0: it stays at black.
		{"dodge green full", 24, 0x10000, 0x8000, 0, 0, 0},
		// Burn with cyan at no strength keeps the entry.
		{"burn none", 25, 0, 0x6000, 0x6000, 0x6000, 0x6000},
		// A soft tint of pure blue at full strength: the entry's top byte of blue.
		{"soft tint blue full", 29, 0x10000, 0x8000, 0, 0, 0x7FFF},
	};
	for (const transformation_case &one : cases)
	{
		SCOPED_TRACE(one.what);
		color_table in = {}, out = {};
		in.color_count = 1;
		in.colors[0] = {one.input, one.input, one.input, 0x55};
		transform_color_table(one.type, one.strength, &in, &out);
		EXPECT_EQ(out.color_count, 1);
		EXPECT_EQ(out.colors[0].red, one.expected_red);
		EXPECT_EQ(out.colors[0].green, one.expected_green);
		EXPECT_EQ(out.colors[0].blue, one.expected_blue);
		// The flags word is left alone.
		EXPECT_EQ(out.colors[0].flags, 0);
	}
}

TEST_F(Fades, GammaLevelTwoIsTheIdentityAndOthersBend)
{
	color_table out = {};
	gamma_correct_color_table(&base, &out, 2);
	for (int i = 0; i < 32; ++i) EXPECT_EQ(out.colors[i].red, base.colors[i].red) << i;
	gamma_correct_color_table(&base, &out, 0);
	EXPECT_LT(out.colors[16].red, base.colors[16].red);
	gamma_correct_color_table(&base, &out, 7);
	EXPECT_GT(out.colors[16].red, base.colors[16].red);
	EXPECT_EQ(out.colors[31].red, 0xFFFF);
}

TEST_F(Fades, AFadeRunsOverItsPeriodInMilliseconds)
{
	// Fade 1: from black to the picture over 500 ms.
	start_fade(_fade_from_black, &base, &animated);
	EXPECT_EQ(brightest_red(), 0);
	EXPECT_FALSE(fade_finished());
	struct step
	{
		uint32_t after;
		uint16_t minimum, maximum;
		bool running;
	};
	const step steps[] = {
		// The first 125 ms show only the first table.
		{60, 0, 0, true},
		{124, 0, 0, true},
		// Then every update interpolates: at 250 ms half way.
		{250, 0x7E00, 0x8200, true},
		{400, 0xCA00, 0xCE00, true},
		// At the period's end the final table, and the fade is over.
		{500, 0xFFFF, 0xFFFF, false},
		{900, 0xFFFF, 0xFFFF, false},
	};
	for (const step &one : steps)
	{
		SCOPED_TRACE(one.after);
		at(one.after);
		EXPECT_GE(brightest_red(), one.minimum);
		EXPECT_LE(brightest_red(), one.maximum);
		EXPECT_EQ(!fade_finished(), one.running);
	}
}

TEST_F(Fades, WhichFadeReplacesARunningOne)
{
	struct replace_case
	{
		const char *what;
		int16_t first;
		uint32_t after;
		int16_t second;
		bool replaced;
	};
	const replace_case cases[] = {
		{"the same type 300 ms in is not restarted", _fade_from_black, 300, _fade_from_black, false},
		{"the same type 600 ms in restarts", 2, 600, 2, true},
		{"priority 0 does not replace priority 25", 6, 100, _fade_red_flash, false},
		{"priority 25 replaces priority 25", 6, 100, 15, true},
		{"priority 100 replaces priority 25", 6, 100, 9, true},
		{"any fade replaces priority 0", 7, 100, 14, true},
	};
	for (const replace_case &one : cases)
	{
		SCOPED_TRACE(one.what);
		stop_fade();
		fake_now = start;
		start_fade(one.first, &base, &animated);
		fake_now = start + one.after;
		start_fade(one.second, &base, &animated);
		// The running fade's period decides when it ends.
		int16_t running = one.replaced ? one.second : one.first;
		uint32_t began = one.replaced ? start + one.after : start;
		fake_now = began + uint32_t(get_fade_period(running)) - 1;
		EXPECT_TRUE(update_fades());
		fake_now = began + uint32_t(get_fade_period(running));
		EXPECT_FALSE(update_fades());
	}
}

TEST_F(Fades, AFadeHeldBackLongerThanHalfAMinuteEnds)
{
	start_fade(_fade_from_black, &base, &animated);
	// 40 s without an update (an inactive window): the fade is over, never
	// thrown back to its start.
	at(40000);
	EXPECT_TRUE(fade_finished());
	EXPECT_EQ(brightest_red(), 0xFFFF);
}

TEST_F(Fades, TheScreenShowsTheFadedTable)
{
	platform_screen_color_ramps ramps;
	full_screen_fade(_fade_to_black_at_once, &base);
	ASSERT_TRUE(get_platform_screen_color_ramps(&ramps));
	for (int level = 0; level < PLATFORM_SCREEN_CHANNEL_LEVELS; ++level) EXPECT_EQ(ramps.levels[0][level], 0);
	start_fade(_fade_to_normal_at_once, &base, &animated);
	EXPECT_FALSE(get_platform_screen_color_ramps(&ramps));
}

TEST_F(Fades, AFullScreenFadeTakesItsPeriodOfWallClockTime)
{
	set_fade_clock(nullptr);
	auto began = std::chrono::steady_clock::now();
	full_screen_fade(_fade_from_black, &base);
	auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
	// Within the clocks' millisecond steps.
	EXPECT_GE(took + 2, get_fade_period(_fade_from_black));
	EXPECT_LT(took, 5 * get_fade_period(_fade_from_black));
	EXPECT_TRUE(fade_finished());
}
