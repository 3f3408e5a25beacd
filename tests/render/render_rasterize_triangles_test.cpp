/*
 * Checks the textured triangle, quad half and landscape fillers pixel by pixel. Coverage is
 * compared with a reference computed from the vertices alone; later tests fix which texel, blend
 * level or smoothing neighbour each pixel takes. Textured fillers get their bitmap, shading and
 * blend tables through a surface_texture. The landscape filler reads shared maps and tables
 * instead, so these are initialized and set before drawing and disposed of afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expect_fatal.h"
#include "rasterizer_fixture.h"
#include "render/render_maps.h"
#include "render/render_rasterize_private.h"

namespace
{
// Floor of a / b for b > 0.
int64_t floor_div(int64_t a, int64_t b)
{
	// Integer division truncates toward zero, which would shift edges left of the screen by one.
	// For -7 / 2 it gives -3, while this gives -((7 + 1) / 2) = -4.
	return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Reference coverage from the geometry alone: a triangle wound clockwise on
// the screen covers row y when y(top) <= y < y(bottom); at that row its two
// crossing edges (top end inclusive, bottom end exclusive) give x positions,
// and columns floor(left) <= x < floor(right) are covered. The cases below
// use edges whose 16.16 steps are exact, so no rounding enters.
std::vector<bool> reference_coverage(const int32_t (&p)[3][2], int32_t width, int32_t height)
{
	std::vector<bool> covered(size_t(width * height), false);
	// Positive when the points run clockwise with y pointing down. The "inside" case gives 11 * 8
	// - 4 * 3 = 76 and is drawn; with its last two points swapped it gives -76 and covers nothing.
	// Points on one line give 0 and cover nothing either.
	int64_t cross = int64_t(p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - int64_t(p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
	if (cross <= 0) return covered;
	for (int32_t y = 0; y < height; ++y)
	{
		std::vector<int64_t> crossings; // x in 1/65,536 of a pixel
		for (int e = 0; e < 3; ++e)
		{
			const int32_t *a = p[e], *b = p[(e + 1) % 3];
			if (a[1] > b[1]) std::swap(a, b);
			// The half-open range counts a vertex shared by an upper and a lower edge once, and
			// drops horizontal edges. In "inside", row 6 leaves out the edge ending at (13, 6) and
			// takes the one starting there, so there are still two crossings.
			if (!(a[1] <= y && y < b[1])) continue;
			// Needs 64 bits: with the extreme cases the product goes far beyond 32.
			crossings.push_back(
				int64_t(a[0]) * 65536 + floor_div(int64_t(b[0] - a[0]) * 65536 * (y - a[1]), b[1] - a[1]));
		}
		if (crossings.size() != 2) continue;
		// Row 3 of "inside" crosses at 2 + 3/8 and 2 + 11/4, that is 2.375 and 4.75, so columns 2
		// and 3 are covered.
		int64_t left = floor_div(std::min(crossings[0], crossings[1]), 65536);
		int64_t right = floor_div(std::max(crossings[0], crossings[1]), 65536);
		for (int64_t x = std::max<int64_t>(left, 0); x < std::min<int64_t>(right, width); ++x)
			covered[size_t(y * width + x)] = true;
	}
	return covered;
}

struct coverage_case
{
	const char *name;
	int32_t points[3][2];
};

// A 20 × 12 screen; every y difference is a power of two.
const coverage_case coverage_cases[] = {
	{"inside", {{2, 2}, {13, 6}, {5, 10}}},
	{"inside, drawn from its other side", {{2, 2}, {5, 10}, {13, 6}}},
	{"off the top", {{4, -6}, {14, 2}, {1, 10}}},
	{"middle vertex above the top", {{4, -14}, {18, -6}, {1, 2}}},
	{"off the bottom", {{3, 4}, {15, 12}, {6, 20}}},
	{"off the left", {{-6, 1}, {5, 5}, {-2, 9}}},
	{"off the right", {{10, 0}, {25, 8}, {12, 16}}},
	{"over every edge", {{-40, -20}, {60, 12}, {-20, 44}}},
	{"wholly left", {{-20, 0}, {-10, 4}, {-18, 8}}},
	{"wholly right", {{21, 0}, {30, 4}, {22, 8}}},
	{"wholly above", {{0, -16}, {10, -8}, {2, 0}}},
	{"wholly below", {{0, 12}, {10, 16}, {2, 20}}},
	{"flat top", {{2, 3}, {12, 3}, {7, 11}}},
	{"flat bottom", {{6, 1}, {12, 9}, {0, 9}}},
	{"one row", {{1, 5}, {10, 5}, {4, 5}}},
	{"right edge turns", {{3, 0}, {18, 4}, {1, 8}}},
	{"i16 extremes", {{100, -16384}, {30000, 0}, {-30000, 16384}}},
	{"i16 extremes, steep", {{-32768, -16384}, {32767, 0}, {-32768, 16384}}},
};

// Every texel 1, drawn as pure white: the walk's coverage, for each filler.
class TriangleCoverage : public testing::TestWithParam<coverage_case>
{
};

TEST_P(TriangleCoverage, MatchesTheReferenceAndNothingElseIsWritten)
{
	const coverage_case &c = GetParam();
	// Sizes are given as powers of two, so 1, 1 is 2 × 2 texels. All of them are 1, which makes
	// the result independent of u and v.
	bitmap_definition *texture = new_test_texture(1, 1, {1, 1, 1, 1});
	std::vector<uint16_t> shading(256, 0);
	shading[1] = 0x7FFF;
	// A pixel sent through these zeroed tables would come out black, so white also shows that
	// opaque texels are written without blending.
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 0);
	surface_texture source = {texture, shading.data(), tables.data()};

	// The landscape filler, writing pixel pairs, must cover the same pixels.
	initialize_volatile_maps();
	std::vector<uint16_t> landscape_shading(VOLATILE_MAP_SHADING_TABLE_ENTRIES, 0x7FFF);
	std::vector<uint8_t> landscape_blend(65536, 0);
	set_volatile_color_map_tables(landscape_shading.data(), landscape_blend.data());

	std::vector<bool> expected = reference_coverage(c.points, 20, 12);
	for (int filler = 0; filler < 3; ++filler)
	{
		// Shaded values are written as they are when nothing is blended, so 0x7FFF is expected on
		// the 5-6-5 screen too, although it is not white there.
		test_screen screen(20, 12, filler == 1 ? _bitmap_encoding_565 : _bitmap_encoding_555);
		test_triangle triangle(c.points);
		if (filler == 0) draw_textured_triangle<pixel_format_555>(screen.bitmap, triangle.head(), source);
		if (filler == 1) draw_textured_triangle<pixel_format_565>(screen.bitmap, triangle.head(), source);
		if (filler == 2) rasterize_landscape_triangle_555(screen.bitmap, triangle.head());
		for (int32_t y = 0; y < 12; ++y)
			for (int32_t x = 0; x < 20; ++x)
				EXPECT_EQ(screen.pixel(x, y), expected[size_t(y * 20 + x)] ? 0x7FFF : SCREEN_MARKER)
					<< c.name << " filler " << filler << " at " << x << "," << y;
		EXPECT_TRUE(screen.slack_untouched()) << c.name;
	}
	// The loop uses only EXPECT checks, which do not return on failure, so the shared maps and the
	// texture are released even when pixels differ.
	dispose_volatile_maps();
	dispose_bitmap(texture);
}

INSTANTIATE_TEST_SUITE_P(Cases, TriangleCoverage, testing::ValuesIn(coverage_cases), case_name<coverage_case>);

TEST(TexturedTriangle, TexelsComeFromUAndVAndWrap)
{
	// 4 × 4 texels, one per pixel, tiled four times across 16 pixels.
	std::vector<uint8_t> texels(16);
	// Every texel value is different, so a pixel's colour tells which texel it came from.
	for (int i = 0; i < 16; ++i) texels[size_t(i)] = uint8_t(i + 1);
	texels[5] = 0; // transparent
	bitmap_definition *texture = new_test_texture(2, 2, texels);
	std::vector<uint16_t> shading(256);
	// The offset of 0x100 exposes a filler that writes the texel itself instead of its shaded
	// colour.
	for (int i = 0; i < 256; ++i) shading[size_t(i)] = uint16_t(0x100 + i);
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 0);
	surface_texture source = {texture, shading.data(), tables.data()};

	test_screen screen(16, 16, _bitmap_encoding_555);
	// A full texture is 65,536 units, so each pixel steps 16,384, one texel of four. Pixel 5 has u
	// = 81,920, which wraps to 16,384 and column 1.
	test_triangle triangle({{0, 0}, {16, 0}, {0, 16}}, {{0, 0}, {4 * 65536, 0}, {0, 4 * 65536}});
	draw_textured_triangle<pixel_format_555>(screen.bitmap, triangle.head(), source);
	for (int32_t y = 0; y < 16; ++y)
		for (int32_t x = 0; x < 16; ++x)
		{
			uint8_t texel = texels[size_t((y % 4) * 4 + x % 4)];
			// The slanted edge runs from (16, 0) to (0, 16), so row y ends before column 16 - y.
			bool covered = x < 16 - y;
			EXPECT_EQ(screen.pixel(x, y), covered && texel ? shading[texel] : SCREEN_MARKER) << x << "," << y;
		}
	dispose_bitmap(texture);
}

TEST(TexturedTriangle, AWholeSixteenBitTextureWrapsAtOne)
{
	// 256 × 256: u = 65,536 is column 0 again.
	std::vector<uint8_t> texels(65536);
	// Values run from 1 to 255, so no texel is transparent. Since 256 is one more than 255, each
	// row is the one above shifted by one, and reading a wrong row shows.
	for (int i = 0; i < 65536; ++i) texels[size_t(i)] = uint8_t(i % 255 + 1);
	bitmap_definition *texture = new_test_texture(8, 8, texels);
	std::vector<uint16_t> shading(256);
	for (int i = 0; i < 256; ++i) shading[size_t(i)] = uint16_t(i);
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 0);
	surface_texture source = {texture, shading.data(), tables.data()};

	// One texel per pixel, starting two texels before the right edge, on row 255.
	test_screen screen(8, 1, _bitmap_encoding_555);
	// u starts at 65,024, column 254, and grows by 256 a pixel. It reaches 65,536 at pixel 2,
	// which must read column 0 of the same row and not run on into the next.
	int32_t u0 = 65536 - 2 * 256, v0 = 255 * 256;
	test_triangle triangle({{0, 0}, {8, 0}, {0, 8}}, {{u0, v0}, {u0 + 8 * 256, v0}, {u0, v0 + 8 * 256}});
	draw_textured_triangle<pixel_format_555>(screen.bitmap, triangle.head(), source);
	for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(screen.pixel(x, 0), texels[size_t(255 * 256 + (254 + x) % 256)]) << x;
	dispose_bitmap(texture);
}

TEST(TexturedTriangle, WideTexelsAlwaysDrawAndBlendAtTheirLevel)
{
	// 2 × 2 sixteen-bit texels: colour index in the low byte, level in bits 8-11.
	bitmap_definition *texture = new_bitmap(2, 2, 4, _bitmap_encoding_555, 0);
	texture->flags |= _power_of_two_flag | _4bit_transparency_encoded_flag;
	texture->width_bits = texture->height_bits = 1;
	const uint16_t texels[4] = {0x0000, 0x0F01, 0x0302, 0x0003};
	// One copy fills both rows, which relies on row 1 following row 0 without a gap.
	std::memcpy(bitmap_row_address(texture, 0), texels, sizeof(texels));
	std::vector<uint16_t> shading(256);
	// Multiplying by 0x0421 puts a small index in all three channels: 2 gives 0x0842. One number
	// then describes the whole pixel.
	for (int i = 0; i < 256; ++i) shading[size_t(i)] = uint16_t(i * 0x0421 & 0x7FFF);
	// Mode 0 level L: the source channel plus L (so the level shows).
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE);
	for (int l = 0; l < 16; ++l)
		for (int d = 0; d < 32; ++d)
			for (int s = 0; s < 32; ++s) tables[size_t(l * 1024 + d * 32 + s)] = uint8_t((s + l) & 31);
	surface_texture source = {texture, shading.data(), tables.data()};

	// For texel 0x0302 at level 5 the source channel is 2, the table adds 5, and the pixel is 7 in
	// each channel, 0x1CE7.
	auto expected = [&](uint16_t texel, int level)
	{
		int s = shading[texel & 0xFF] & 31;
		int channel = (s + level) & 31;
		return uint16_t(channel << 10 | channel << 5 | channel);
	};
	// The top four bits of the shade give surface levels 0 and 5. The texel of level 3 lies
	// between them, so each side wins once; the texel of level 15 wins both times.
	for (uint16_t shade : {uint16_t(0), uint16_t(0x5000)})
	{
		test_screen screen(4, 4, _bitmap_encoding_555);
		// Two pixels per texel, so (2, 0) reads texel 1 and (0, 2) reads texel 2.
		test_triangle triangle({{0, 0}, {4, 0}, {0, 4}}, {{0, 0}, {65536, 0}, {0, 65536}});
		triangle.surface.shade = shade;
		draw_textured_triangle<pixel_format_555>(screen.bitmap, triangle.head(), source);
		int surface_level = shade >> 12;
		// Texel 0 (index 0) is drawn too; the level is the larger of the two.
		EXPECT_EQ(screen.pixel(0, 0), expected(texels[0], std::max(0, surface_level)));
		EXPECT_EQ(screen.pixel(2, 0), expected(texels[1], 15));
		EXPECT_EQ(screen.pixel(0, 2), expected(texels[2], std::max(3, surface_level)));
	}
	dispose_bitmap(texture);
}

TEST(TexturedQuadHalf, DrawsFourBitTransparencyButNotLightMasks)
{
	bitmap_definition *texture = new_bitmap(2, 2, 4, _bitmap_encoding_555, 0);
	texture->flags |= _power_of_two_flag;
	texture->width_bits = texture->height_bits = 1;
	const uint16_t texels[4] = {0x0001, 0x0001, 0x0001, 0x0001};
	std::memcpy(bitmap_row_address(texture, 0), texels, sizeof(texels));
	std::vector<uint16_t> shading(256, 0xFFFF); // white on a 5-6-5 screen
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE);
	// The source channel is the low five bits of a table index, so this returns it at every level
	// and in both halves.
	for (size_t i = 0; i < tables.size(); ++i) tables[i] = uint8_t(i & 31); // every level: the source
	surface_texture source = {texture, shading.data(), tables.data()};

	struct
	{
		// The third case sets both flags: the light mask must keep the surface out even when
		// transparency would allow it.
		uint16_t flags;
		bool drawn;
	} cases[] = {{_4bit_transparency_encoded_flag, true}, {_4bit_light_mask_encoded_flag, false},
		{_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag, false}};
	for (const auto &c : cases)
	{
		// Assigned, not added, so that no case inherits the flags of the one before.
		texture->flags = uint16_t(_power_of_two_flag | c.flags);
		test_screen screen(4, 4, _bitmap_encoding_565);
		textured_quad_half_surface quad = {};
		// The quad points at these vertices, so they must stay alive until it is drawn. With u and
		// v at 0 everywhere, only the first texel is read.
		render_vertex vertices[3] = {};
		const int16_t points[3][2] = {{0, 0}, {4, 0}, {0, 4}};
		for (int i = 0; i < 3; ++i)
		{
			vertices[i].screen_x = points[i][0];
			vertices[i].screen_y = points[i][1];
			quad.vertices[i] = {&vertices[i], 0, 0};
		}
		quad.unused = -1;
		draw_textured_quad_half<pixel_format_565>(screen.bitmap, &quad.head, source);
		// Blended: the lowest green bit is lost.
		EXPECT_EQ(screen.pixel(0, 0), c.drawn ? 0xFFDF : SCREEN_MARKER) << c.flags;
		// The right edge on row 1 lies at x = 3 and is exclusive.
		EXPECT_EQ(screen.pixel(3, 1), SCREEN_MARKER);
	}
	dispose_bitmap(texture);
}

TEST(TexturedTriangle, WrongTexturesHalt)
{
	bitmap_definition *texture = new_test_texture(1, 1, {1, 1, 1, 1});
	std::vector<uint16_t> shading(256, 0);
	std::vector<uint8_t> tables(2 * TRANSPARENCY_TABLE_SIZE, 0);
	surface_texture source = {texture, shading.data(), tables.data()};
	test_screen screen(4, 4, _bitmap_encoding_555);
	test_triangle triangle({{0, 0}, {4, 0}, {0, 4}});
	texture->flags &= uint16_t(~_power_of_two_flag);
	EXPECT_FATAL(draw_textured_triangle<pixel_format_555>(screen.bitmap, triangle.head(), source),
		"texture->flags&_power_of_two_flag");
	// A quad half just leaves it out.
	draw_textured_quad_half<pixel_format_555>(screen.bitmap, triangle.head(), source);
	// This pixel lies inside the triangle, so the marker proves that nothing was drawn, in
	// contrast to the halt above.
	EXPECT_EQ(screen.pixel(0, 0), SCREEN_MARKER);
	// The power-of-two flag is restored so that this halt can come only from the 1-bit
	// transparency flag.
	texture->flags |= _power_of_two_flag | _1bit_transparency_encoded_flag;
	EXPECT_FATAL(draw_textured_triangle<pixel_format_555>(screen.bitmap, triangle.head(), source),
		"!\\(texture->flags&_1bit_transparency_encoded_flag\\)");
	dispose_bitmap(texture);
}

// Landscape: colour = shading[shade of the shadow × 256 + colour index].
class LandscapeTriangle : public testing::Test
{
  protected:
	std::vector<uint16_t> shading = std::vector<uint16_t>(VOLATILE_MAP_SHADING_TABLE_ENTRIES);
	// Indexed by the neighbour's colour * 256 + the texel's own colour, 256 × 256 in all.
	std::vector<uint8_t> blend = std::vector<uint8_t>(65536);

	void SetUp() override
	{
		// The maps must exist before they can be fetched and filled below.
		initialize_volatile_maps();
		const volatile_maps *maps = get_volatile_maps();
		for (int32_t i = 0; i < VOLATILE_MAP_TEXELS; ++i)
		{
			// The map is 512 texels wide and 512 * 7 is a multiple of 256, so without the row term
			// every row would look alike and a wrong v would go unnoticed.
			maps->color_map[i] = uint8_t(i * 7 + (i >> 9) * 3);
			maps->shadow_map[i] = uint8_t(i * 13);
		}
		for (int32_t i = 0; i < VOLATILE_MAP_SHADING_TABLE_ENTRIES; ++i) shading[size_t(i)] = uint16_t(i * 3 + 1);
		for (int32_t i = 0; i < 65536; ++i) blend[size_t(i)] = uint8_t(i * 5 >> 3);
		set_volatile_color_map_tables(shading.data(), blend.data());
	}
	void TearDown() override
	{
		dispose_volatile_maps();
	}

	// The expected colour without smoothing. For i = 1 the shadow is 13 >> 2 = 3 and the colour is
	// 7, so it reads entry 775, which holds 775 * 3 + 1 = 2326.
	uint16_t plain(int32_t i) const
	{
		const volatile_maps *maps = get_volatile_maps();
		return shading[size_t((maps->shadow_map[i] >> 2) * 256 + maps->color_map[i])];
	}
};

TEST_F(LandscapeTriangle, SpansAreFilledInAlignedPairsOfOneSample)
{
	// One texel per pixel: 8 cells (64 texels) across 64 pixels; the texture
	// window starts at cell (2, 3). Drawn at x offsets 0 and 1 so spans start
	// aligned and not.
	for (int32_t offset : {0, 1})
	{
		// Two columns wider than the longest span, so the pixel after the end can be checked at
		// offset 1 too.
		test_screen screen(66, 8, _bitmap_encoding_555);
		test_triangle triangle(
			{{offset, 0}, {offset + 64, 0}, {offset, 64}}, {{2, 3}, {10, 3}, {2, 11}}, _rasterize_landscape_triangle);
		rasterize_landscape_triangle_555(screen.bitmap, triangle.head());
		for (int32_t y = 0; y < 8; ++y)
		{
			// A cell is 8 texels, so cell (2, 3) starts at column 16 of row 24, index 24 * 512 +
			// 16 = 12,304.
			auto texel = [&](int32_t x) { return (3 * 8 + y) * 512 + 2 * 8 + (x - offset); };
			int32_t start = offset, end = offset + 64 - y;
			int32_t x = start;
			// Pairs sit on even screen columns, so at offset 1 pixel 1 stands alone and the first
			// pair is 2 and 3.
			if (start % 2) // unaligned: the first pixel alone
			{
				EXPECT_EQ(screen.pixel(x, y), plain(texel(x)));
				++x;
			}
			for (; x + 1 < end; x += 2)
			{
				EXPECT_EQ(screen.pixel(x, y), plain(texel(x))) << x << "," << y;
				EXPECT_EQ(screen.pixel(x + 1, y), plain(texel(x))) << x + 1 << "," << y;
			}
			// A leftover pixel takes no new sample. At offset 0, row 1 ends before 63: the last
			// pair is 60 and 61, and pixel 62 repeats the texel of 60.
			if (x < end)
			{
				EXPECT_EQ(screen.pixel(x, y), plain(texel(x - 2))) << "the odd pixel repeats";
			}
			EXPECT_EQ(screen.pixel(end, y), SCREEN_MARKER);
			// At offset 0 there is no column to the left to look at.
			if (start > 0)
			{
				EXPECT_EQ(screen.pixel(start - 1, y), SCREEN_MARKER);
			}
		}
		EXPECT_TRUE(screen.slack_untouched());
	}
}

TEST_F(LandscapeTriangle, SmoothedPairsBlendWithTheNeighbourTheFractionChooses)
{
	// Half a texel per pixel: pairs start at whole texels (fraction bits 0,0:
	// the left neighbour) on even rows, and at v fraction 2 on odd rows.
	test_screen screen(64, 4, _bitmap_encoding_565);
	// 64 texels over 128 pixels, of which the screen shows the first 64. A pair of pixels
	// therefore advances u by exactly one texel.
	test_triangle triangle({{0, 0}, {128, 0}, {0, 128}}, {{1, 1}, {9, 1}, {1, 9}}, _rasterize_landscape_triangle);
	triangle.surface.head.flags = _surface_smoothed_landscape_flag;
	rasterize_landscape_triangle_565(screen.bitmap, triangle.head());

	const volatile_maps *maps = get_volatile_maps();
	// Here i is the texel itself and j its neighbour. Colour is mixed from both, but the shadow
	// comes from the neighbour alone.
	auto smoothed = [&](int32_t i, int32_t j)
	{
		uint8_t mixed = blend[size_t(maps->color_map[j] * 256 + maps->color_map[i])];
		return shading[size_t((maps->shadow_map[j] >> 2) * 256 + mixed)];
	};
	int32_t row0 = 8 * 512 + 8;
	EXPECT_EQ(screen.pixel(0, 0), smoothed(row0, row0 - 1));
	EXPECT_EQ(screen.pixel(1, 0), smoothed(row0, row0 - 1));
	EXPECT_EQ(screen.pixel(2, 0), smoothed(row0 + 1, row0)); // u fraction 0 again
	EXPECT_EQ(screen.pixel(2, 1), smoothed(row0 + 1, row0 + 1 - 1)); // v bits 2, u bits 0: left
	// Without this difference, the checks above would also pass for a filler that ignored the
	// smoothing flag.
	EXPECT_NE(smoothed(row0, row0 - 1), plain(row0));
}

TEST_F(LandscapeTriangle, CollinearVerticesDrawNothing)
{
	test_screen screen(16, 16, _bitmap_encoding_555);
	// The doubled area is 8 * 4 - 8 * 4 = 0, so no texture step per pixel can be derived from
	// these points. The filler has to leave before dividing by it.
	test_triangle triangle({{0, 0}, {8, 8}, {4, 4}}, {{0, 0}, {1, 0}, {0, 1}}, _rasterize_landscape_triangle);
	rasterize_landscape_triangle_555(screen.bitmap, triangle.head());
	for (int32_t y = 0; y < 16; ++y)
		for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(screen.pixel(x, y), SCREEN_MARKER);
}
} // namespace
