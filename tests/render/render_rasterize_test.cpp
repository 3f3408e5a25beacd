/*
 * Checks 16-bit pixel blending, the transparent rectangle filler, the order in which a surface
 * list is painted, and the effects that run after it. Expected colours are worked out channel by
 * channel and compared with what lands on a small test screen. The fixture builds the view, the
 * rectangles and the list that the drawing calls take. Registered effects outlive a single test,
 * so the fixture empties their registry before and after each one. Halts are checked by matching
 * the text of the failed condition.
 */
#include "render/render_rasterize.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "expect_fatal.h"
#include "rasterizer_fixture.h"
#include "render/render_rasterize_private.h"
#include "engine/graphics/render_tables.h"

namespace
{
// A table whose every byte says which row, column and level produced it.
std::vector<uint8_t> marked_transparency_table(void)
{
	std::vector<uint8_t> table(TRANSPARENCY_TABLE_SIZE);
	for (int level = 0; level < 16; ++level)
		for (int d = 0; d < 32; ++d)
			for (int s = 0; s < 32; ++s) table[level * 1024 + d * 32 + s] = uint8_t((d * 3 + s * 7 + level) & 31);
	return table;
}

// Works out the marked table's entry from the formula instead of reading it, so a wrong index in
// the blend shows up. The factors 3 and 7 differ so that swapped operands are noticed: d=1, s=0 at
// level 0 gives 3, while d=0, s=1 gives 7.
uint8_t marked(int level, int d, int s)
{
	return uint8_t((d * 3 + s * 7 + level) & 31);
}

TEST(TransparencyBlend, ChannelsAreSplitAndJoinedPerEncoding)
{
	std::vector<uint8_t> table = marked_transparency_table();
	struct
	{
		// For {0x7FFF, 0x0000, 15} on 5-5-5 each channel has d=31 and s=0, so it becomes (93 + 0 +
		// 15) & 31 = 12 and the pixel is 0x318C. The last case sets bit 15 in both operands, which
		// 5-5-5 must ignore and 5-6-5 must read as red.
		uint16_t d, s;
		int level;
	} cases[] = {{0x0000, 0x7FFF, 0}, {0x7FFF, 0x0000, 15}, {0x1234, 0x4321, 7}, {0xFFFF, 0x8001, 3}};
	for (const auto &c : cases)
	{
		// 5-5-5: red 10-14, green 5-9, blue 0-4; bit 15 is dropped.
		uint16_t expected_555 = uint16_t(marked(c.level, (c.d >> 10) & 31, (c.s >> 10) & 31) << 10 |
			marked(c.level, (c.d >> 5) & 31, (c.s >> 5) & 31) << 5 | marked(c.level, c.d & 31, c.s & 31));
		// The blend gets one 32 × 32 level, not the whole table; choosing the level by stepping
		// 1024 bytes for each is the caller's job.
		EXPECT_EQ(blend_pixel<pixel_format_555>(c.d, c.s, table.data() + c.level * 1024), expected_555);
		// 5-6-5: the top five green bits; the blended green's low bit is 0.
		uint16_t expected_565 = uint16_t(marked(c.level, c.d >> 11, c.s >> 11) << 11 |
			marked(c.level, (c.d >> 6) & 31, (c.s >> 6) & 31) << 6 | marked(c.level, c.d & 31, c.s & 31));
		uint16_t blended_565 = blend_pixel<pixel_format_565>(c.d, c.s, table.data() + c.level * 1024);
		EXPECT_EQ(blended_565, expected_565);
		EXPECT_EQ(blended_565 & 0x20, 0);
	}
}

class Rasterizer : public testing::Test
{
  protected:
	// Effects are registered without an object to hold them, so any left behind would run in the
	// next test or use up its slots. Clearing here as well as in TearDown gives every test an
	// empty registry.
	void SetUp() override
	{
		initialize_shapes();
		dispose_render_post_effects();
	}
	void TearDown() override
	{
		dispose_render_post_effects();
	}

	// The view shares the test screen's bitmap, so the screen must outlive it, and later changes
	// to the bitmap's fields are seen through the view.
	view_data view_of(test_screen &screen, uint32_t flags = 0)
	{
		view_data view = {};
		view.screen = screen.bitmap;
		view.flags = flags;
		return view;
	}

	// Right and bottom are exclusive. The top four bits of the transparency are the blend level:
	// 0x0FFF is level 0, 0x8000 is level 8 and 0xF000 is level 15. Clip rows start out disabled,
	// and a test that needs them sets them afterwards.
	static transparent_rectangle_surface tint(int16_t left, int16_t top, int16_t right, int16_t bottom,
		uint16_t transparency, uint16_t red, uint16_t green, uint16_t blue, uint32_t flags = 0)
	{
		transparent_rectangle_surface r = {};
		r.head.shape = _surface_shape_rectangle;
		r.head.routine = _rasterize_transparent_rectangle;
		r.head.flags = flags;
		r.bounds = {left, top, right, bottom, RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
		r.transparency = transparency;
		r.red = red;
		r.green = green;
		r.blue = blue;
		return r;
	}

	// Inserts in the order given. That order matters to callers, because within one pass the
	// surface listed first is painted last.
	static surface_list list_of(std::vector<render_surface *> surfaces)
	{
		surface_list list;
		clear_surface_list(&list);
		for (render_surface *s : surfaces) insert_surface(&list, s, false);
		return list;
	}
};

TEST_F(Rasterizer, TransparentRectanglePacksItsColourAndBlendsAtItsLevel)
{
	struct
	{
		// Sixteen-bit channels are cut down, not rounded. On 5-5-5, 0x8000, 0x4000 and 0x0800
		// shift right by 11 to 16, 8 and 1, which pack to 0x4101. On 5-6-5 green keeps six bits,
		// so 0x4000 becomes 16 << 5 and the result is 0x8201.
		int16_t encoding;
		uint16_t red, green, blue, packed;
	} cases[] = {{_bitmap_encoding_555, 0xFFFF, 0x0000, 0x0000, 0x7C00},
		{_bitmap_encoding_555, 0x0000, 0xFFFF, 0x0000, 0x03E0}, {_bitmap_encoding_555, 0x8000, 0x4000, 0x0800, 0x4101},
		{_bitmap_encoding_565, 0xFFFF, 0x0000, 0x0000, 0xF800}, {_bitmap_encoding_565, 0x0000, 0xFFFF, 0x0000, 0x07C0},
		{_bitmap_encoding_565, 0x8000, 0x4000, 0x0800, 0x8201}};
	for (const auto &c : cases)
	{
		test_screen screen(8, 4, c.encoding);
		// Going through the procedure table also holds slot 4 to the rectangle filler for both
		// encodings.
		rasterizer_procedure fill =
			(c.encoding == _bitmap_encoding_555 ? rasterizer_procedures_555 : rasterizer_procedures_565)
				.surface_procedures[4];
		// Level 0 of the mix table is the source itself (565 green loses its low bit).
		transparent_rectangle_surface opaque = tint(1, 1, 3, 3, 0x0FFF, c.red, c.green, c.blue);
		fill(screen.bitmap, &opaque.head);
		EXPECT_EQ(screen.pixel(1, 1), c.packed) << c.encoding;
		EXPECT_EQ(screen.pixel(2, 2), c.packed);
		EXPECT_EQ(screen.pixel(3, 1), SCREEN_MARKER);
		EXPECT_EQ(screen.pixel(1, 3), SCREEN_MARKER);
		// Level 15 leaves what is there.
		transparent_rectangle_surface clear = tint(0, 0, 8, 4, 0xF000, 0xFFFF, 0xFFFF, 0xFFFF);
		// This is the packed colour from the first fill, whose low green bit is already 0.
		// Blending on 5-6-5 clears that bit, so a pixel that had it set would change even at level
		// 15.
		uint16_t before = screen.pixel(1, 1);
		fill(screen.bitmap, &clear.head);
		EXPECT_EQ(screen.pixel(1, 1), before);
	}
}

TEST_F(Rasterizer, TransparentRectangleStaysInsideTheScreenAndItsClipRows)
{
	test_screen screen(8, 6, _bitmap_encoding_555);
	// The rectangle is 60000 wide and high, more than a signed 16-bit value holds, so the extents
	// must be clipped or widened before they are subtracted. With clip rows 2 and 4, only rows 2
	// and 3 turn white.
	transparent_rectangle_surface huge = tint(-30000, -30000, 30000, 30000, 0, 0xFFFF, 0xFFFF, 0xFFFF);
	huge.bounds.clip_top = 2;
	huge.bounds.clip_bottom = 4;
	rasterize_transparent_rectangle_555(screen.bitmap, &huge.head);
	for (int32_t y = 0; y < 6; ++y)
		for (int32_t x = 0; x < 8; ++x)
			EXPECT_EQ(screen.pixel(x, y), y >= 2 && y < 4 ? 0x7FFF : SCREEN_MARKER) << x << "," << y;
	EXPECT_TRUE(screen.slack_untouched());

	// In turn: right of, left of, below and above the screen, zero width, and bottom above top.
	// The last two start at column 3, where row 2 is already white, so a stray black write there
	// would show.
	for (auto r : {tint(8, 0, 12, 6, 0, 0, 0, 0), tint(-4, 0, 0, 6, 0, 0, 0, 0), tint(0, 6, 8, 9, 0, 0, 0, 0),
			 tint(0, -3, 8, 0, 0, 0, 0, 0), tint(3, 0, 3, 6, 0, 0, 0, 0), tint(3, 4, 6, 2, 0, 0, 0, 0)})
		rasterize_transparent_rectangle_555(screen.bitmap, &r.head);
	EXPECT_EQ(screen.pixel(0, 0), SCREEN_MARKER);
	EXPECT_EQ(screen.pixel(3, 2), 0x7FFF);
	EXPECT_TRUE(screen.slack_untouched());
}

TEST_F(Rasterizer, PassesPaintLastToFirstAndSkipExcludedSurfaces)
{
	test_screen screen(4, 1, _bitmap_encoding_555);
	// One pixel per column; level 0 paints the colour, so the last one wins.
	// Column 0: the first pass (0x2) runs before the third (no flags).
	transparent_rectangle_surface third = tint(0, 0, 1, 1, 0, 0xFFFF, 0, 0);
	transparent_rectangle_surface first = tint(0, 0, 1, 1, 0, 0, 0xFFFF, 0, _surface_first_pass_flag);
	// Column 1: the second pass (0x4) runs after the first; excluded never runs.
	transparent_rectangle_surface reflected = tint(1, 0, 2, 1, 0, 0, 0, 0xFFFF, _surface_reflected_flag);
	transparent_rectangle_surface under = tint(1, 0, 2, 1, 0, 0xFFFF, 0xFFFF, 0, _surface_first_pass_flag);
	transparent_rectangle_surface excluded =
		tint(1, 0, 2, 1, 0, 0xFFFF, 0xFFFF, 0xFFFF, _surface_excluded_flag | _surface_reflected_flag);
	// Column 2: within a pass the list's first surface paints last.
	transparent_rectangle_surface nearer = tint(2, 0, 3, 1, 0, 0xFFFF, 0, 0xFFFF);
	// Cyan here and magenta in the nearer one: the expected 0x7C1F means the nearer one covered
	// it.
	transparent_rectangle_surface farther = tint(2, 0, 3, 1, 0, 0, 0xFFFF, 0xFFFF);
	// Column 3: both pass bits paint twice (half way, then half way again);
	// an unknown routine is skipped.
	transparent_rectangle_surface twice =
		tint(3, 0, 4, 1, 0x8000, 0, 0, 0, _surface_first_pass_flag | _surface_reflected_flag);
	transparent_rectangle_surface unknown = tint(3, 0, 4, 1, 0, 0xFFFF, 0xFFFF, 0xFFFF);
	// It is opaque white with no pass flag, so if this routine were drawn it would hide the
	// twice-blended grey beneath it.
	unknown.head.routine = 3;
	// A white start gives the two blends a known value of 31 in each channel to darken.
	screen.row(0)[3] = 0x7FFF;

	surface_list list = list_of({&third.head, &nearer.head, &reflected.head, &excluded.head, &first.head, &farther.head,
		&under.head, &twice.head, &unknown.head});
	view_data view = view_of(screen);
	rasterize_surface_list(&view, &list);

	EXPECT_EQ(screen.pixel(0, 0), 0x7C00);
	EXPECT_EQ(screen.pixel(1, 0), 0x001F);
	EXPECT_EQ(screen.pixel(2, 0), 0x7C1F);
	// Level 8 starts at 8 * 1024, and entries sit at d * 32 + s. The source is black, so s is 0:
	// the first blend reads mix[31 * 32], and the second uses that result as its d.
	const uint8_t *mix = get_transparency_table(_transparency_mix) + 8 * 1024;
	uint8_t once = mix[31 * 32], twice_over = mix[once * 32];
	EXPECT_EQ(screen.pixel(3, 0), uint16_t(twice_over << 10 | twice_over << 5 | twice_over));
	// If both values were equal, a single paint would pass the check above unnoticed.
	EXPECT_NE(once, twice_over);
}

TEST_F(Rasterizer, ScreensThatAreNotSixteenBitFiveFiveFiveOrFiveSixFiveHalt)
{
	test_screen screen(4, 1, _bitmap_encoding_555);
	surface_list list = list_of({});
	view_data view = view_of(screen);
	screen.bitmap->encoding = _bitmap_encoding_8bit;
	EXPECT_FATAL(rasterize_surfaces(&view, &list), ".*encoding.*");
	// A valid encoding is put back so that only the bit depth can cause the second halt.
	screen.bitmap->encoding = _bitmap_encoding_565;
	screen.bitmap->logical_bit_depth = 8;
	EXPECT_FATAL(rasterize_surfaces(&view, &list), "view->screen->logical_bit_depth == _16bit");
}

// Kept outside the test because lambdas without captures cannot reach its locals.
std::vector<int32_t> post_effects_run;

TEST_F(Rasterizer, PostEffectsRunHighestPriorityFirstUnlessTheViewIsBare)
{
	post_effects_run.clear();
	// Registered in neither rising nor falling order, so the result can come only from sorting.
	// The two extreme priorities catch a comparison by subtraction, which would overflow.
	register_render_post_effect(0, [](view_data *) { post_effects_run.push_back(0); });
	register_render_post_effect(-500, [](view_data *) { post_effects_run.push_back(-500); });
	register_render_post_effect(100, [](view_data *) { post_effects_run.push_back(100); });
	register_render_post_effect(INT32_MIN, [](view_data *) { post_effects_run.push_back(INT32_MIN); });
	register_render_post_effect(INT32_MAX, [](view_data *) { post_effects_run.push_back(INT32_MAX); });

	test_screen screen(4, 1, _bitmap_encoding_565);
	surface_list empty = list_of({});
	view_data view = view_of(screen);
	rasterize_surfaces(&view, &empty);
	EXPECT_EQ(post_effects_run, (std::vector<int32_t>{INT32_MAX, 100, 0, -500, INT32_MIN}));

	post_effects_run.clear();
	// The effects stay registered; the view's flag alone keeps them from running.
	view.flags = _view_without_effects_flag;
	rasterize_surfaces(&view, &empty);
	EXPECT_TRUE(post_effects_run.empty());
}

TEST_F(Rasterizer, TheNinthPostEffectHalts)
{
	// Fills every slot exactly, which must still be accepted; only the next registration halts,
	// whatever its priority.
	for (int i = 0; i < MAXIMUM_NUMBER_OF_REGISTERED_POST_EFFECTS; ++i)
		register_render_post_effect(i, [](view_data *) {});
	EXPECT_EQ(get_number_of_registered_post_effects(), MAXIMUM_NUMBER_OF_REGISTERED_POST_EFFECTS);
	EXPECT_FATAL(register_render_post_effect(9, [](view_data *) {}),
		"number_of_registered_post_effects<MAXIMUM_NUMBER_OF_REGISTERED_POST_EFFECTS");
}
} // namespace
