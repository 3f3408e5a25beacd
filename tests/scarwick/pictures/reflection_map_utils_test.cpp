// The reflection map: an all-white picture clears the water, one black cell
// marks its triangles and spreads its reflection, a diagonal half marks the
// triangle on its side by the cell's parity, export gives back what was
// imported, and a damaged coverage region is refused instead of drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"
#include "scarwick/map_pictures_fixture.h"
#include "scarwick/pictures/reflection_map_utils.h"

namespace
{
constexpr uint16_t A = _reflection_first_triangle_media_flag, B = _reflection_second_triangle_media_flag,
				   R = _reflection_cell_reflective_flag;

class ReflectionMapTest : public MapPicturesTest
{
  protected:
	void SetUp() override
	{
		MapPicturesTest::SetUp();
		ASSERT_TRUE(open_map(new_picture_map("watery", 2, 1)));
		shape_cells();
	}

	// Water over the cells, deeper to the right, and terrain of every kind.
	static void shape_cells(void)
	{
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				mesh_cell *cell = get_mesh_cell(x, y);
				cell->height = int16_t(-10 * x);
				cell->media_height = int16_t(100 + y);
				// The last row and column, which an import leaves alone, stay dry.
				bool inside = x + 1 < get_mesh_width() && y + 1 < get_mesh_height();
				cell->flags = uint16_t((inside ? A | B | R : 0) | ((x % 16) << 4) | (y % 16));
			}
	}

	// A white picture (palette entry 1 white, 0 black) of the map's size, the
	// given world pixels black: the picture is mirrored.
	static windows_bitmap_image picture(bool (*black)(int32_t x, int32_t y))
	{
		windows_bitmap_image image;
		image.width = 512, image.height = 256, image.palette_count = 3;
		image.palette[1] = {255, 255, 255, 0};
		image.palette[2] = {0, 0, 40, 0}; // dark red: not black
		image.pixels.resize(512 * 256);
		for (int32_t y = 0; y < 256; ++y)
			for (int32_t x = 0; x < 512; ++x)
				image.pixels[size_t(y) * 512 + size_t(511 - x)] = black(x, y) ? 0 : ((x + y) % 5 == 0 ? 2 : 1);
		return image;
	}
};

TEST_F(ReflectionMapTest, AnAllWhitePictureClearsTheWater)
{
	for (bool media_calculation : {true, false})
	{
		shape_cells();
		ASSERT_TRUE(import_reflection_map_image(picture([](int32_t, int32_t) { return false; }), media_calculation));
		int32_t words = 0;
		const uint16_t *region = get_mesh_media_coverage(&words);
		ASSERT_EQ(words, 256);
		for (int32_t n = 0; n < words; ++n) ASSERT_EQ(region[n], 512) << n;
		for (int32_t y = 0; y < 32; ++y)
			for (int32_t x = 0; x < 64; ++x)
			{
				uint16_t flags = get_mesh_cell(x, y)->flags;
				if (x == 63 || y == 31) continue; // the last row and column are left alone
				ASSERT_EQ(flags & (A | B | R), 0) << x << "," << y;
				uint16_t first = uint16_t(x % 16), second = uint16_t(y % 16);
				if (media_calculation)
				{
					// Depth types become grass; the others stay.
					ASSERT_EQ((flags >> 4) & 15, first > 3 ? first : 6) << x << "," << y;
					ASSERT_EQ(flags & 15, second > 3 ? second : 6) << x << "," << y;
				}
				else
				{
					ASSERT_EQ(flags & 0xFF, first << 4 | second) << x << "," << y;
				}
			}
	}
}

TEST_F(ReflectionMapTest, OneBlackCellIsUnderWaterAndSpreadsItsReflection)
{
	// Cell (20, 10): pixels 160..167 x 80..87.
	ASSERT_TRUE(import_reflection_map_image(
		picture([](int32_t x, int32_t y) { return x >= 160 && x < 168 && y >= 80 && y < 88; }), true));
	int32_t words = 0;
	const uint16_t *region = get_mesh_media_coverage(&words);
	ASSERT_EQ(words, 256 + 16); // eight rows with two changes
	EXPECT_EQ(region[0], 512);
	EXPECT_EQ(region[80], 160);
	EXPECT_EQ(region[81], 168);
	EXPECT_EQ(region[82], 512);
	const int16_t source_media = get_mesh_cell(20, 10)->media_height;
	for (int32_t y = 0; y < 31; ++y)
		for (int32_t x = 0; x < 63; ++x)
		{
			uint16_t flags = get_mesh_cell(x, y)->flags;
			bool source = x == 20 && y == 10;
			bool spread = x >= 17 && x < 23 && y >= 7 && y < 13;
			EXPECT_EQ(flags & (A | B), source ? A | B : 0) << x << "," << y;
			EXPECT_EQ((flags & R) != 0, spread) << x << "," << y;
			if (spread)
			{
				EXPECT_EQ(get_mesh_cell(x, y)->media_height, source_media) << x << "," << y;
			}
		}
	// The cell's depth: media 110 over ground -200 and -210 along its diagonal.
	EXPECT_EQ(get_mesh_cell(20, 10)->flags & 0xFF, media_terrain_type_for_depth(110 + 200) * 0x11);
}

TEST_F(ReflectionMapTest, BlockedCellsStayBlocked)
{
	get_mesh_cell(5, 5)->flags |= _mesh_cell_blocked_by_model_flag;
	get_mesh_cell(6, 5)->flags |= _mesh_cell_blocked_by_scenery_flag;
	for (bool media_calculation : {true, false})
	{
		ASSERT_TRUE(
			import_reflection_map_image(picture([](int32_t x, int32_t) { return x < 100; }), media_calculation));
		EXPECT_TRUE(get_mesh_cell(5, 5)->flags & _mesh_cell_blocked_by_model_flag);
		EXPECT_TRUE(get_mesh_cell(6, 5)->flags & _mesh_cell_blocked_by_scenery_flag);
		EXPECT_FALSE(
			get_mesh_cell(7, 5)->flags & (_mesh_cell_blocked_by_model_flag | _mesh_cell_blocked_by_scenery_flag));
	}
}

TEST_F(ReflectionMapTest, ADiagonalHalfMarksTheTriangleOnItsSideByParity)
{
	struct half_case
	{
		int32_t cell_x, cell_y;
		bool (*black)(int32_t x, int32_t y);
		uint16_t expected;
	};
	// Even cell (10, 10), split from top left to bottom right: the lower left
	// half (p00, p01, p11 black) is triangle A. Odd cell (11, 10), split from
	// top right to bottom left: the upper left half (p00, p10, p01) is A.
	const half_case cases[] = {
		{10, 10, [](int32_t x, int32_t y) { return x >= 80 && x < 88 && y >= 80 && y < 88 && (x - 80) <= (y - 80); },
			A | R},
		{10, 10, [](int32_t x, int32_t y) { return x >= 80 && x < 88 && y >= 80 && y < 88 && (x - 80) >= (y - 80); },
			B | R},
		{11, 10,
			[](int32_t x, int32_t y) { return x >= 88 && x < 96 && y >= 80 && y < 88 && (x - 88) + (y - 80) <= 7; },
			A | R},
		{11, 10,
			[](int32_t x, int32_t y) { return x >= 88 && x < 96 && y >= 80 && y < 88 && (x - 88) + (y - 80) >= 7; },
			B | R},
	};
	for (const half_case &c : cases)
	{
		ASSERT_TRUE(import_reflection_map_image(picture(c.black), false));
		EXPECT_EQ(get_mesh_cell(c.cell_x, c.cell_y)->flags & (A | B | R), c.expected) << c.cell_x;
	}
}

TEST_F(ReflectionMapTest, ExportGivesBackBlackAndWhiteWhereThePictureWas)
{
	auto black = [](int32_t x, int32_t y) { return (x / 37 + y / 23) % 3 == 0 || x == 511 || x == 0; };
	windows_bitmap_image image = picture(black);
	ASSERT_TRUE(import_reflection_map_image(image, true));
	windows_bitmap_image exported;
	ASSERT_TRUE(build_reflection_map_image(&exported));
	ASSERT_EQ(exported.width, 512);
	ASSERT_EQ(exported.height, 256);
	for (int32_t y = 0; y < 256; ++y)
		for (int32_t x = 0; x < 512; ++x)
			ASSERT_EQ(exported.pixels[size_t(y) * 512 + size_t(511 - x)], black(x, y) ? 0 : 255) << x << "," << y;
}

// The water a designer paints is where the game finds it: every texel of the
// imported picture, its first and last columns among them, reads as the
// picture has it.
TEST_F(ReflectionMapTest, TheGameFindsTheImportedWaterTexelForTexel)
{
	auto black = [](int32_t x, int32_t y) { return (x / 37 + y / 23) % 3 == 0 || x == 511 || x == 0 || x == 64; };
	ASSERT_TRUE(import_reflection_map_image(picture(black), false));
	for (int32_t y = 0; y < 256; ++y)
		for (int32_t x = 0; x < 512; ++x) ASSERT_EQ(point_in_media_coverage(x, y), black(x, y)) << x << "," << y;
}

TEST_F(ReflectionMapTest, ADamagedRegionIsRefusedNotDrawn)
{
	struct damage_case
	{
		const char *what;
		std::vector<uint16_t> region;
	};
	std::vector<uint16_t> good(256, 512);
	std::vector<uint16_t> short_region(good.begin(), good.begin() + 100);
	std::vector<uint16_t> falling = good;
	falling.insert(falling.begin() + 5, {300, 200});
	std::vector<uint16_t> past_the_end = good;
	past_the_end[7] = 600;
	std::vector<uint16_t> negative = good;
	negative.insert(negative.begin(), {0x8000});
	const damage_case cases[] = {{"ends early", short_region}, {"columns falling", falling},
		{"past the width", past_the_end}, {"negative column", negative}};
	for (const damage_case &c : cases)
	{
		ASSERT_TRUE(set_mesh_media_coverage(c.region.data(), int32_t(c.region.size())));
		clear_error();
		windows_bitmap_image image;
		EXPECT_FALSE(build_reflection_map_image(&image)) << c.what;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << c.what;
		EXPECT_TRUE(image.pixels.empty()) << c.what;
		clear_error();
	}
}

TEST_F(ReflectionMapTest, APictureOfAnotherSizeIsRefused)
{
	windows_bitmap_image image;
	image.width = 256, image.height = 256, image.palette_count = 256;
	image.pixels.assign(65536, 0);
	std::vector<mesh_cell> before = cells();
	EXPECT_FALSE(import_reflection_map_image(image, true));
	ASSERT_EQ(messages().size(), 1u);
	EXPECT_EQ(messages()[0], "Error: This bitmap has dimensions 256x256. The current mesh has dimensions 512x256.");
	EXPECT_EQ(std::memcmp(cells().data(), before.data(), before.size() * sizeof(mesh_cell)), 0);
}

TEST(MediaDepthTypesTest, DepthClassesFollowTheThresholds)
{
	const int32_t depths[][2] = {
		{-5, 0}, {0, 0}, {127, 0}, {128, 1}, {383, 1}, {384, 2}, {767, 2}, {768, 3}, {40000, 3}};
	for (const auto &d : depths) EXPECT_EQ(media_terrain_type_for_depth(d[0]), d[1]) << d[0];
}
} // namespace
