/*
 * Checks the rectangle and ground-plane fillers directly, with textures, shading and blending
 * tables built by hand instead of a loaded collection. Sprite cases are drawn on a small marked
 * screen and each pixel is compared with a simple model that maps it back to a texel. Blending is
 * checked with tables whose result names the level and mode that were looked up. The ground-plane
 * tests build linked spans for each row and check which pixels are filled and which texture axis
 * stays constant. Bad input must halt with a given message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expect_fatal.h"
#include "rasterizer_fixture.h"
#include "engine/graphics/view.h"
#include "engine/data/world.h"
#include "render/render_rasterize_private.h"

namespace
{
// A 4 × 3 span-encoded sprite: each row has spans [0,1) and [2,4), so column
// 1 is transparent. Texel (c, r) = 10 r + c + 1.
constexpr int16_t SPRITE_WIDTH = 4, SPRITE_HEIGHT = 3;

// The caller owns the bitmap and has to dispose of it. Column 1 has no stored pixel at all; the
// gap between the two spans is what makes it transparent.
bitmap_definition *new_test_sprite(void)
{
	bitmap_definition *sprite = new_bitmap(SPRITE_WIDTH, SPRITE_HEIGHT, 16, _bitmap_encoding_8bit,
		_1bit_transparency_encoded_flag | _word_aligned_encoding_flag);
	// Rows of 16 bytes (15 rounded up to even), one after the other.
	for (int32_t r = 0; r < SPRITE_HEIGHT; ++r)
	{
		// A row holds 4 bytes of header, 8 of spans and 3 of pixels. The pixels are packed without
		// the gap, so row 1 stores 11, 13 and 14, and 12 appears nowhere.
		uint8_t *row = bitmap_pixel_base(sprite) + 16 * r;
		const bitmap_span_header header = {2, 3};
		const bitmap_span spans[2] = {{0, 1}, {2, 4}};
		const uint8_t pixels[3] = {uint8_t(10 * r + 1), uint8_t(10 * r + 3), uint8_t(10 * r + 4)};
		std::memcpy(row, &header, sizeof(header));
		std::memcpy(row + 4, spans, sizeof(spans));
		std::memcpy(row + 12, pixels, sizeof(pixels));
	}
	build_bitmap_row_table(sprite);
	return sprite;
}

struct sprite_case
{
	const char *name;
	int16_t left, top, right, bottom;
	int16_t clip_top, clip_bottom;
	uint32_t flags;
};

const int16_t NO_TOP = RECTANGLE_NO_CLIP_TOP, NO_BOTTOM = RECTANGLE_NO_CLIP_BOTTOM;
const uint32_t MIRRORED = _surface_mirrored_flag, FLIPPED = _surface_flipped_flag;

// A 12 × 8 screen; every scale is a power of two, so the 16.16 steps are exact.
const sprite_case sprite_cases[] = {
	{"same size", 2, 1, 6, 4, NO_TOP, NO_BOTTOM, 0},
	{"twice the size", 1, 1, 9, 7, NO_TOP, NO_BOTTOM, 0},
	{"mirrored", 2, 1, 6, 4, NO_TOP, NO_BOTTOM, MIRRORED},
	{"mirrored, twice the size", 1, 1, 9, 7, NO_TOP, NO_BOTTOM, MIRRORED},
	{"flipped", 1, 1, 9, 7, NO_TOP, NO_BOTTOM, FLIPPED},
	{"mirrored and flipped", 2, 2, 6, 5, NO_TOP, NO_BOTTOM, MIRRORED | FLIPPED},
	{"over the left edge", -3, 0, 5, 6, NO_TOP, NO_BOTTOM, 0},
	{"mirrored over the left edge", -3, 0, 5, 6, NO_TOP, NO_BOTTOM, MIRRORED},
	{"over the right edge", 8, 0, 16, 6, NO_TOP, NO_BOTTOM, 0},
	{"mirrored over the right edge", 7, 0, 15, 6, NO_TOP, NO_BOTTOM, MIRRORED},
	{"over the top", 0, -4, 16, 8, NO_TOP, NO_BOTTOM, 0},
	{"flipped over the top and bottom", 0, -4, 8, 20, NO_TOP, NO_BOTTOM, FLIPPED},
	{"cut at clip bottom", 1, 1, 9, 7, NO_TOP, 4, 0},
	{"cut at clip top", 1, 1, 9, 7, 3, NO_BOTTOM, 0},
	{"flipped inside clip rows", 1, 0, 9, 6, 2, 5, FLIPPED},
	{"huge", -32768, -32768, 32767, 32767, NO_TOP, NO_BOTTOM, 0},
	{"huge, mirrored", -32768, -32768, 32767, 32767, NO_TOP, NO_BOTTOM, MIRRORED},
	{"no width", 4, 1, 4, 4, NO_TOP, NO_BOTTOM, 0},
	{"negative height", 2, 4, 6, 1, NO_TOP, NO_BOTTOM, 0},
	{"left of the screen", -8, 0, 0, 6, NO_TOP, NO_BOTTOM, 0},
	{"right of the screen", 12, 0, 20, 6, NO_TOP, NO_BOTTOM, 0},
	{"outside its clip rows", 1, 1, 9, 7, 7, NO_BOTTOM, 0},
};

// C++ division cuts toward zero, so a negative dividend needs its own branch to round down:
// floor_div(-1, 4) is -((1 + 3) / 4) = -1. The divisor must be positive.
int64_t floor_div(int64_t a, int64_t b)
{
	return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// What pixel (x, y) shows: the texel at the same fraction of the texture,
// or the marker where the sprite is transparent, clipped or absent.
uint16_t expected_sprite_pixel(const sprite_case &c, int32_t x, int32_t y, int32_t screen_height)
{
	int64_t w = c.right - c.left, h = c.bottom - c.top;
	int32_t top = std::max<int32_t>(c.clip_top, 0), bottom = std::min<int32_t>(c.clip_bottom, screen_height);
	// The size is tested before the divisions below, which would otherwise divide by zero for the
	// case with no width.
	if (w <= 0 || h <= 0 || x < c.left || x >= c.right || y < c.top || y >= c.bottom || y < top || y >= bottom)
		return SCREEN_MARKER;
	// At twice the size with left 1, x = 4 gives 3 * 4 / 8 = 1, the transparent column, and x = 5
	// gives 2. For a sprite starting at -3, x = 0 is already 3 pixels in and also gives column 1.
	int64_t column = floor_div((x - c.left) * int64_t(SPRITE_WIDTH), w);
	int64_t row = floor_div((y - c.top) * int64_t(SPRITE_HEIGHT), h);
	// Mirroring comes before the transparency test because the hole moves with the texture: at the
	// same size it then shows in the sprite's third column instead of its second.
	if (c.flags & MIRRORED) column = SPRITE_WIDTH - 1 - column;
	if (c.flags & FLIPPED) row = SPRITE_HEIGHT - 1 - row;
	if (column == 1) return SCREEN_MARKER;
	return uint16_t(0x100 + 10 * row + column + 1);
}

class SpriteRectangle : public testing::TestWithParam<sprite_case>
{
};

TEST_P(SpriteRectangle, ShowsTheScaledTextureInsideTheScreenAndClipRows)
{
	const sprite_case &c = GetParam();
	bitmap_definition *texture = new_test_sprite();
	std::vector<uint16_t> shading(256);
	// Every index gets its own value from 0x100 up, so a pixel on the screen tells exactly which
	// texel was drawn.
	for (int i = 0; i < 256; ++i) shading[size_t(i)] = uint16_t(0x100 + i);
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 0);
	surface_texture source = {texture, shading.data(), tables.data()};

	// The shaded values are written to the screen as they are, so the expected pixels are the same
	// for both encodings.
	for (int16_t encoding : {_bitmap_encoding_555, _bitmap_encoding_565})
	{
		test_screen screen(12, 8, encoding);
		// Built anew for each encoding because drawing writes the clamped clip rows back into the
		// surface.
		sprite_rectangle_surface sprite = {};
		sprite.head.shape = _surface_shape_rectangle;
		sprite.head.routine = _rasterize_sprite_rectangle;
		sprite.head.flags = c.flags;
		sprite.bounds = {c.left, c.top, c.right, c.bottom, c.clip_top, c.clip_bottom};
		if (encoding == _bitmap_encoding_555)
			draw_sprite_rectangle<pixel_format_555>(screen.bitmap, &sprite.head, source);
		else
			draw_sprite_rectangle<pixel_format_565>(screen.bitmap, &sprite.head, source);

		for (int32_t y = 0; y < 8; ++y)
			for (int32_t x = 0; x < 12; ++x)
				EXPECT_EQ(screen.pixel(x, y), expected_sprite_pixel(c, x, y, 8)) << c.name << " at " << x << "," << y;
		EXPECT_TRUE(screen.slack_untouched()) << c.name;
		// The clip rows are left clamped to the screen.
		EXPECT_EQ(sprite.bounds.clip_top, std::max<int16_t>(c.clip_top, 0));
		EXPECT_EQ(sprite.bounds.clip_bottom, std::min<int16_t>(c.clip_bottom, 8));
	}
	dispose_bitmap(texture);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpriteRectangle, testing::ValuesIn(sprite_cases), case_name<sprite_case>);

TEST(SpriteRectangleBlending, TheShadeLevelOrTheTranslucentFlagBlends)
{
	bitmap_definition *texture = new_test_sprite();
	// Every texel shades to 0x7FFF, so an unblended pixel shows exactly that, and any other value
	// has come out of the tables.
	std::vector<uint16_t> shading(256, 0x7FFF);
	// Mode 0 level L gives L in every channel; mode 1 gives 16 + L.
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE);
	for (int mode = 0; mode < 2; ++mode)
		for (int l = 0; l < 16; ++l)
			for (int i = 0; i < 1024; ++i)
				tables[size_t(mode * TRANSPARENCY_TABLE_SIZE + l * 1024 + i)] = uint8_t(mode * 16 + l);
	surface_texture source = {texture, shading.data(), tables.data()};
	// Packs one 5-bit level into all three channels: grey(7) is 0x1CE7.
	auto grey = [](int v) { return uint16_t(v << 10 | v << 5 | v); };

	// The top four bits of the shade are the level: 0x7000 gives 7, or 16 + 7 = 23 with the light
	// flag. Shade 0 alone draws opaque; the translucent flag is what makes level 0 blend.
	struct
	{
		uint16_t shade;
		uint32_t flags;
		uint16_t expected;
	} cases[] = {{0, 0, 0x7FFF}, {0, _surface_translucent_flag, grey(0)}, {0x7000, 0, grey(7)},
		{0x7000, _surface_light_transparency_flag, grey(23)},
		{0, _surface_translucent_flag | _surface_light_transparency_flag, grey(16)}};
	for (const auto &c : cases)
	{
		test_screen screen(4, 3, _bitmap_encoding_555);
		sprite_rectangle_surface sprite = {};
		sprite.head.flags = c.flags;
		sprite.shade = c.shade;
		sprite.bounds = {0, 0, 4, 3, NO_TOP, NO_BOTTOM};
		draw_sprite_rectangle<pixel_format_555>(screen.bitmap, &sprite.head, source);
		EXPECT_EQ(screen.pixel(0, 0), c.expected) << c.shade << " " << c.flags;
		// Column 1 is transparent and must stay untouched whether or not the sprite blends.
		EXPECT_EQ(screen.pixel(1, 0), SCREEN_MARKER);
	}
	dispose_bitmap(texture);
}

TEST(SpriteRectangleChecks, WrongTexturesAndEmptyClipRowsHalt)
{
	bitmap_definition *texture = new_test_sprite();
	std::vector<uint16_t> shading(256, 0);
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 0);
	surface_texture source = {texture, shading.data(), tables.data()};
	test_screen screen(4, 3, _bitmap_encoding_555);
	sprite_rectangle_surface sprite = {};
	// Both clip rows are 2, so the range is empty although it lies inside the screen.
	sprite.bounds = {0, 0, 4, 3, 2, 2};
	EXPECT_FATAL(draw_sprite_rectangle<pixel_format_555>(screen.bitmap, &sprite.head, source),
		"rectangle->clip_top<rectangle->clip_bottom");
	// The clip rows are made valid again, otherwise the first check would halt before the
	// texture's flags are looked at.
	sprite.bounds.clip_bottom = 3;
	texture->flags &= uint16_t(~_1bit_transparency_encoded_flag);
	EXPECT_FATAL(draw_sprite_rectangle<pixel_format_555>(screen.bitmap, &sprite.head, source),
		"texture->flags&_1bit_transparency_encoded_flag");
	dispose_bitmap(texture);
}
} // namespace

namespace
{
// Ground-plane spans over an 8 × 6 screen seen level from 60 units up, the
// horizon on row 0.
class GroundPlaneSpans : public testing::Test
{
  protected:
	std::vector<uint8_t> ground = std::vector<uint8_t>(512 * 512);
	std::vector<uint16_t> colors = std::vector<uint16_t>(256);
	std::vector<ground_plane_span_node> nodes;
	std::vector<ground_plane_span_node *> rows;
	ground_plane_span_lines lines = {};
	view_data view = {};

	void SetUp() override
	{
		initialize_world_math();
		// Colours start at 0x1000, so a textured pixel is never below that.
		for (int i = 0; i < 256; ++i) colors[size_t(i)] = uint16_t(0x1000 + i);
		// With the horizon on row 0, row y meets the ground at about 60 * 100 / y units: 6000 for
		// row 1 and 1200 for row 5.
		view.projection_scale_x = view.projection_scale_y = 100;
		view.centre_x = 4;
		view.centre_y = 0;
		view.eye.location.z = 60;
	}

	// Per row: a textured node to column 3, an untouched one to 5, a
	// textured one to the end.
	void build_lines(int16_t width, int16_t row_count)
	{
		// Each row takes three nodes in one vector, and the links point into it, so it must not
		// grow after this. Calling build_lines again restores every node.
		nodes.assign(size_t(3 * row_count), {});
		rows.assign(size_t(row_count), nullptr);
		for (int32_t y = 0; y < row_count; ++y)
		{
			ground_plane_span_node *n = &nodes[size_t(3 * y)];
			// A node's end is exclusive and the next node begins there: the first covers columns 0
			// to 2, the second 3 and 4, and the last the rest of the row.
			n[0] = {3, 0, &n[1]};
			n[1] = {5, _ground_plane_span_untouched, &n[2]};
			n[2] = {width, 0, nullptr};
			rows[size_t(y)] = n;
		}
		lines = {width, row_count, rows.data(), ground.data(), colors.data()};
	}
};

TEST_F(GroundPlaneSpans, FacingChoosesWhichTextureAxisRunsAlongARow)
{
	struct
	{
		angle facing;
		bool texel_is_its_row; // else its column
	} cases[] = {{0, true}, {0x4000, false}};
	// A quarter turn of the facing swaps the texture axis that follows depth with the one that
	// runs along the row. Filling the texture with the constant axis makes each row a single
	// colour, so a swapped axis would show as a change along it.
	for (const auto &c : cases)
	{
		// The texel says only the axis that stays constant along a screen row.
		for (int32_t r = 0; r < 512; ++r)
			for (int32_t col = 0; col < 512; ++col)
				ground[size_t(r * 512 + col)] = uint8_t(c.texel_is_its_row ? r : col);
		view.eye.facing = c.facing;
		test_screen screen(8, 6, _bitmap_encoding_555);
		view.screen = screen.bitmap;
		build_lines(8, 6);
		rasterize_ground_plane_spans_555(&view, &lines);

		// Starts at row 1 because row 0 is the horizon, where the distance to the ground has no
		// finite value.
		for (int32_t y = 1; y < 6; ++y)
		{
			uint16_t first = screen.pixel(0, y);
			EXPECT_GE(first, 0x1000) << y;
			for (int32_t x = 0; x < 8; ++x)
				EXPECT_EQ(screen.pixel(x, y), x == 3 || x == 4 ? SCREEN_MARKER : first)
					<< c.facing << " " << x << "," << y;
		}
		// Nearer rows (lower on the screen) fall on other texels.
		EXPECT_NE(screen.pixel(0, 1), screen.pixel(0, 5));
		EXPECT_TRUE(screen.slack_untouched());
	}
}

TEST_F(GroundPlaneSpans, NodesOutsideTheLineHalt)
{
	test_screen screen(8, 6, _bitmap_encoding_555);
	view.screen = screen.bitmap;
	build_lines(8, 6);
	nodes[2].end = 9; // past the width
	EXPECT_FATAL(rasterize_ground_plane_spans_565(&view, &lines), "bad z-buffer line .*");
	// The lines are rebuilt to undo the first damage, so the second halt can only come from node
	// 4, the middle node of row 1, which would end at 2 although the one before it ends at 3.
	build_lines(8, 6);
	nodes[4].end = 2; // before the previous node's end
	EXPECT_FATAL(rasterize_ground_plane_spans_565(&view, &lines), "bad z-buffer line .*");
}
} // namespace
