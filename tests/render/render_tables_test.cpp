/*
 * Checks the lookup tables for transparency, shading, permutation colours and colour blending,
 * along with the packing of 16-bit channels into screen pixels. Each test has a builder fill a
 * byte buffer from a small colour table, then reads single entries back through helpers that
 * repeat the table's layout. Expected values come from recomputing the formula in floating point
 * or from hand-worked pixels. Buffers prefilled with a marker byte reveal which entries a builder
 * leaves alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/render_tables.h"

namespace
{
// Level, destination and source are packed as level * 1024 + destination * 32 + source, both
// channels running from 0 to 31. Level 8, destination 31, source 0 is therefore entry 9184.
uint8_t transparency_entry(const std::vector<uint8_t> &table, int32_t level, int32_t destination, int32_t source)
{
	return table[size_t(level * 1024 + destination * 32 + source)];
}

std::vector<uint8_t> transparency_table(int16_t mode)
{
	std::vector<uint8_t> table(TRANSPARENCY_TABLE_SIZE);
	build_transparency_table(mode, table.data());
	return table;
}

// Colours past the given ones stay zero, and color_count tells the builders where to stop. The
// caller must not pass more colours than the table's array holds.
color_table make_color_table(const std::vector<rgb_color> &colors)
{
	color_table table = {};
	table.color_count = int32_t(colors.size());
	for (size_t i = 0; i < colors.size(); ++i) table.colors[i] = colors[i];
	return table;
}

// Reads one pixel of type T, where each shade is a row of SHADE_ENTRY_COUNT pixels. T has to match
// the bit depth the table was built with, or the offset is wrong. The bytes are copied out because
// the buffer holds no T objects to refer to.
template <typename T> T entry(const std::vector<uint8_t> &output, int32_t shade, int32_t index)
{
	T value;
	std::memcpy(&value, output.data() + (size_t(shade) * SHADE_ENTRY_COUNT + size_t(index)) * sizeof(T), sizeof(T));
	return value;
}

const rgb_color BLACK = {0, 0, 0, 0};
const rgb_color WHITE = {65535, 65535, 65535, 0};
// The same byte repeated reads as 0xABAB or 0xABABABAB whatever the byte order, so untouched
// pixels are easy to recognise at both sizes.
const uint8_t UNTOUCHED = 0xAB;
}

TEST(RenderTables, MixTransparencyRunsFromSourceToDestination)
{
	std::vector<uint8_t> table = transparency_table(_transparency_mix);
	// 8 * 31 / 15 is 16.53, so rounding gives 17 where truncation would give 16.
	EXPECT_EQ(transparency_entry(table, 8, 31, 0), 17);
	for (int32_t level = 0; level < NUMBER_OF_TRANSPARENCY_LEVELS; ++level)
		for (int32_t destination = 0; destination < 32; ++destination)
			for (int32_t source = 0; source < 32; ++source)
			{
				int32_t value = transparency_entry(table, level, destination, source);
				if (level == 0)
				{
					ASSERT_EQ(value, source);
				}
				if (level == 15)
				{
					ASSERT_EQ(value, destination);
				}
				// The linear mix, rounded to the nearest channel value.
				double mix = (level * destination + (15 - level) * source) / 15.0;
				// A fraction with the odd denominator 15 never falls halfway between two integers,
				// so this tolerance admits exactly one value for each entry.
				ASSERT_LE(std::fabs(value - mix), 0.5) << level << " " << destination << " " << source;
			}
}

TEST(RenderTables, LightTransparencyLetsBrightSourcesThrough)
{
	std::vector<uint8_t> table = transparency_table(_transparency_light);
	EXPECT_EQ(transparency_entry(table, 0, 0, 31), 31);
	for (int32_t level = 0; level < NUMBER_OF_TRANSPARENCY_LEVELS; ++level)
		for (int32_t destination = 0; destination < 32; ++destination)
		{
			// A black source leaves the destination, at every level.
			ASSERT_EQ(transparency_entry(table, level, destination, 0), destination);
			// At level 15 the share of the source is zero, so even the brightest source changes
			// nothing.
			ASSERT_EQ(transparency_entry(table, 15, destination, 31), destination);
			for (int32_t source = 0; source < 32; ++source)
			{
				// The source's own brightness scales its opacity. At level 5 a source of 31 has a
				// share of 10/15, so over a black destination it glows at 20.67 and the table must
				// hold 21.
				double share = (15 - level) / 15.0 * source / 31.0;
				double glow = destination * (1 - share) + source * share;
				ASSERT_LE(std::fabs(transparency_entry(table, level, destination, source) - glow), 0.5);
			}
		}
}

TEST(RenderTables, UnknownTransparencyModeHalts)
{
	std::vector<uint8_t> table(TRANSPARENCY_TABLE_SIZE);
	// The builder ends the process on an unknown mode, so the call runs in a child process, where
	// the exit code and message can be checked.
	EXPECT_EXIT(build_transparency_table(2, table.data()), testing::ExitedWithCode(255), "mode==_transparency_mix");
}

TEST(RenderTables, PixelPacking)
{
	// Packing keeps each channel's top bits without rounding. For 0x1234, 0x5678, 0x9ABC the top
	// five bits are 2, 10 and 19, giving 0x0953; 565 takes six bits of green, 21, giving 0x12B3.
	// The 32-bit form keeps the high bytes and sets the top byte to 0xFF.
	struct
	{
		int32_t red, green, blue;
		uint16_t pixel555, pixel565;
		uint32_t pixel888;
	} cases[] = {
		{65535, 0, 0, 0x7C00, 0xF800, 0xFFFF0000},
		{0, 65535, 0, 0x03E0, 0x07E0, 0xFF00FF00},
		{0, 0, 65535, 0x001F, 0x001F, 0xFF0000FF},
		{0x1234, 0x5678, 0x9ABC, 0x0953, 0x12B3, 0xFF12569A},
		{0, 0, 0, 0, 0, 0xFF000000},
		// Channels are clamped before packing.
		{70000, -5, 65535, 0x7C1F, 0xF81F, 0xFFFF00FF},
	};
	for (const auto &test_case : cases)
	{
		SCOPED_TRACE(testing::Message() << test_case.red << "," << test_case.green << "," << test_case.blue);
		EXPECT_EQ(pack_pixel_555(test_case.red, test_case.green, test_case.blue), test_case.pixel555);
		EXPECT_EQ(pack_pixel_565(test_case.red, test_case.green, test_case.blue), test_case.pixel565);
		EXPECT_EQ(pack_pixel_888(test_case.red, test_case.green, test_case.blue), test_case.pixel888);
	}
}

TEST(RenderTables, ShadingWithoutAmountsRepeatsTheColours)
{
	color_table table = make_color_table({{65535, 0, 0, 0}, {0x1234, 0x5678, 0x9ABC, 0}, {0, 0, 65535, 0}});
	const int16_t shades = 4;

	std::vector<uint8_t> output16(size_t(shades) * SHADE_ENTRY_COUNT * 2, UNTOUCHED);
	// With both amounts at 0 neither the dark nor the light end may tint anything, so every shade
	// has to equal the packed colour although BLACK and WHITE are passed.
	build_shading_tables(16, _bitmap_encoding_555, shades, &table, output16.data(), 0, &BLACK, 32768, 0, &WHITE);
	std::vector<uint8_t> output32(size_t(shades) * SHADE_ENTRY_COUNT * 4, UNTOUCHED);
	build_shading_tables(32, _bitmap_encoding_32bit, shades, &table, output32.data(), 0, &BLACK, 32768, 0, &WHITE);
	for (int32_t shade = 0; shade < shades; ++shade)
	{
		EXPECT_EQ(entry<uint16_t>(output16, shade, 0), 0x7C00);
		EXPECT_EQ(entry<uint16_t>(output16, shade, 1), 0x0953);
		EXPECT_EQ(entry<uint16_t>(output16, shade, 2), 0x001F);
		EXPECT_EQ(entry<uint32_t>(output32, shade, 1), 0xFF12569A);
		// Entries past the colour count are left as they were.
		EXPECT_EQ(entry<uint16_t>(output16, shade, 3), 0xABAB);
		EXPECT_EQ(entry<uint32_t>(output32, shade, 255), 0xABABABAB);
	}
}

TEST(RenderTables, ShadingRunsFromDarkThroughTheColoursToLight)
{
	color_table table = make_color_table({{0x4000, 0x8000, 0xC000, 0}});
	std::vector<uint8_t> output(3 * SHADE_ENTRY_COUNT * 4);
	// Three shades with the colours at shade 1: shade 0 all the way to black,
	// shade 2 half way to white.
	build_shading_tables(32, _bitmap_encoding_32bit, 3, &table, output.data(), 256, &BLACK, 32768, 128, &WHITE);
	EXPECT_EQ(entry<uint32_t>(output, 0, 0), 0xFF000000);
	EXPECT_EQ(entry<uint32_t>(output, 1, 0), 0xFF4080C0);
	// Half way from 0x4000 to 65535 is 0x9FFF, of which the pixel keeps the high byte 0x9F; the
	// other channels give 0xBF and 0xDF in the same way.
	EXPECT_EQ(entry<uint32_t>(output, 2, 0), 0xFF9FBFDF);

	// A midpoint below one shade step puts the colours at shade 0 instead of
	// dividing by zero.
	build_shading_tables(32, _bitmap_encoding_32bit, 3, &table, output.data(), 256, &BLACK, 0, 256, &WHITE);
	EXPECT_EQ(entry<uint32_t>(output, 0, 0), 0xFF4080C0);
	// With the colours at shade 0 the full light amount of 256 is spread over two steps, so shade
	// 1 is half way to white and shade 2 is white itself.
	EXPECT_EQ(entry<uint32_t>(output, 1, 0), 0xFF9FBFDF);
	EXPECT_EQ(entry<uint32_t>(output, 2, 0), 0xFFFFFFFF);
}

TEST(RenderTables, ShadingEncodingMustFitTheEntry)
{
	color_table table = make_color_table({{65535, 65535, 65535, 0}});
	std::vector<uint8_t> output(SHADE_ENTRY_COUNT * 2, UNTOUCHED);
	// Neither encoding has 16-bit pixels, so both builders must return without writing. The marker
	// in entry 0 would be gone if either had stored a pixel.
	build_shading_tables(16, _bitmap_encoding_32bit, 1, &table, output.data(), 0, &BLACK, 0, 0, &WHITE);
	build_permutation_shading_table(
		16, _bitmap_encoding_8bit, 1, &table, output.data(), _tint_none, 0, &BLACK, 0, &WHITE);
	EXPECT_EQ(entry<uint16_t>(output, 0, 0), 0xABAB);

	EXPECT_EXIT(build_shading_tables(24, _bitmap_encoding_555, 1, &table, output.data(), 0, &BLACK, 0, 0, &WHITE),
		testing::ExitedWithCode(255), "bit depth #24 is invalid");
}

TEST(RenderTables, PermutationTables)
{
	color_table table = make_color_table({{0x8001, 0, 0xFFFF, 0}, {0x8000, 0x8000, 0x8000, 0}, {0, 0, 0, 0}});

	// One shade, no tint, no light: the colour table in the screen format.
	std::vector<uint8_t> drawing(SHADE_ENTRY_COUNT * 2);
	// A tint amount of 128 is passed along with _tint_none to show that the mode alone switches
	// tinting off.
	build_permutation_shading_table(
		16, _bitmap_encoding_565, 1, &table, drawing.data(), _tint_none, 128, &WHITE, 0, &WHITE);
	for (int32_t i = 0; i < 3; ++i)
		EXPECT_EQ(entry<uint16_t>(drawing, 0, i),
			pack_pixel_565(table.colors[i].red, table.colors[i].green, table.colors[i].blue));

	// Three shades from black to the colour, rounded.
	std::vector<uint8_t> shades(3 * SHADE_ENTRY_COUNT * 4);
	build_permutation_shading_table(
		32, _bitmap_encoding_32bit, 3, &table, shades.data(), _tint_none, 0, &BLACK, 0, &BLACK);
	EXPECT_EQ(entry<uint32_t>(shades, 0, 0), 0xFF000000);
	// Half of 0xFFFF is 32767.5, which rounds to 0x8000 and gives a blue byte of 0x80; truncation
	// would have given 0x7F.
	EXPECT_EQ(entry<uint32_t>(shades, 1, 0), 0xFF400080);
	EXPECT_EQ(entry<uint32_t>(shades, 2, 0), 0xFF8000FF);

	// Each case names its colour by index in the table above: 2 is black and 1 is the gray. Mixing
	// black half way to white gives 32767.5, and here the pixel holds 0x7F, so the tint is cut
	// where the shade ramp rounds.
	struct
	{
		const char *name;
		int16_t tint_mode, tint_amount, light_amount;
		int32_t color;
		uint32_t pixel;
	} cases[] = {
		{"mix half way to white", _tint_mix, 128, 0, 2, 0xFF7F7F7F},
		{"colourise gray fully with white", _tint_colorize, 256, 0, 1, 0xFF989898},
		{"light on black adds nothing", _tint_none, 0, 256, 2, 0xFF000000},
		{"light on gray by its luminance", _tint_none, 0, 128, 1, 0xFF8B8B8B},
	};
	for (const auto &test_case : cases)
	{
		std::vector<uint8_t> output(SHADE_ENTRY_COUNT * 4);
		build_permutation_shading_table(32, _bitmap_encoding_32bit, 1, &table, output.data(), test_case.tint_mode,
			test_case.tint_amount, &WHITE, test_case.light_amount, &WHITE);
		EXPECT_EQ(entry<uint32_t>(output, 0, test_case.color), test_case.pixel) << test_case.name;
	}
}

TEST(RenderTables, ColorBlendTable)
{
	// Colours 0 and 1 are both black and 4 and 5 both red, so the table also tests ties: the
	// lowest matching index wins. Blending 5 with itself therefore yields 4.
	color_table table = make_color_table({{0, 0, 0, 0}, {0, 0, 0, 0}, {65535, 65535, 65535, 0},
		{32767, 32767, 32767, 0}, {65535, 0, 0, 0}, {65535, 0, 0, 0}});
	std::vector<uint8_t> blend(COLOR_BLEND_TABLE_SIZE, UNTOUCHED);
	build_color_blend_table(&table, blend.data());
	// One row of 256 entries per second colour, whatever the colour count. With six colours,
	// entries for index 6 and above must keep the marker.
	auto at = [&](int32_t a, int32_t b) { return blend[size_t(a + 256 * b)]; };

	for (int32_t a = 0; a < 6; ++a)
	{
		// Index 0 means no colour, so blending with it returns the other index unchanged, without
		// a search for the nearest colour. That is why at(5, 0) is 5 while at(5, 5) is 4.
		EXPECT_EQ(at(0, a), a);
		EXPECT_EQ(at(a, 0), a);
		for (int32_t b = 0; b < 6; ++b) EXPECT_EQ(at(a, b), at(b, a)) << a << " " << b;
	}
	// Black and white mix to the gray; a colour with itself is itself unless
	// an earlier colour is the same (index 0 is black too, but is no colour).
	EXPECT_EQ(at(1, 2), 3);
	EXPECT_EQ(at(2, 2), 2);
	EXPECT_EQ(at(1, 1), 0);
	EXPECT_EQ(at(5, 5), 4);
	EXPECT_EQ(at(6, 1), UNTOUCHED);
	EXPECT_EQ(at(1, 6), UNTOUCHED);
}
