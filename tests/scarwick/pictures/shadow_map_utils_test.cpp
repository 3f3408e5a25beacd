// Map pictures: each kind exported and imported back gives the same map, the
// picture is the map mirrored left to right, a submesh picture changes only
// its submesh, imports reach the disk only through the store, a failed export
// leaves no file, and pictures that do not fit are refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "cseries/formatting.h"
#include "engine/data/lru_cache.h"
#include "engine/graphics/shape_caches.h"
#include "file_faults.h"
#include "scarwick/document/prompts.h"
#include "scarwick/map_pictures_fixture.h"
#include "test_support.h"

namespace
{
// Every later picture of heights would be scaled by bounds a test left changed.
[[maybe_unused]] const bool bounds_checked_after_each_test = register_leftover_state_check(
	[]
	{
		// The bounds are shared by all tests of the program, so this check reads them after a
		// test. It answers an empty string when both are at their defaults, otherwise a sentence
		// with the values left behind.
		int32_t lower, upper;
		get_displacement_bounds(&lower, &upper);
		if (lower == DEFAULT_LOWER_DISPLACEMENT_BOUND && upper == DEFAULT_UPPER_DISPLACEMENT_BOUND)
			return std::string();
		return "the test left the displacement bounds at " + std::to_string(lower) + ", " + std::to_string(upper);
	});

// The fixture most tests here start from: open_varied_map gives layers that survive a picture's
// 256 levels unchanged, so a test may compare whole layers for equality instead of allowing a
// tolerance.
class ShadowMapUtilsTest : public MapPicturesTest
{
  protected:
	// A map of 2 x 1 submeshes with varied heights, media heights and terrain
	// (each a value a picture can hold exactly) and its landscape's own art.
	void open_varied_map(void)
	{
		tag map = new_picture_map("picture map", 2, 1);
		ASSERT_TRUE(open_map(map));
		// The heights are derived from the bounds in force now, so they are exact only for
		// pictures made under the same bounds. A test that wants other bounds sets them after
		// this.
		int32_t lower, upper;
		get_displacement_bounds(&lower, &upper);
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				// With bounds of -1536 and 1536 a step is 3072 / 256 = 12. Cell (1, 0) gets step
				// 5, so -1536 + 60 = -1476. The highest step, 255, gives 1524, still below the
				// upper bound, so nothing is clamped on export.
				mesh_cell *cell = get_mesh_cell(x, y);
				// Heights of whole steps of (upper - lower) / 256.
				cell->height = int16_t(lower + (upper - lower) * ((x * 5 + y * 3) % 256) / 256);
				cell->media_height = int16_t(lower + (upper - lower) * ((x + y * 7) % 256) / 256);
				// Both terrain types run from 4 to 15, because an import leaves cells of types 0
				// to 3 as they are. Cell (1, 0) gets 5 and 7.
				uint16_t first = uint16_t(4 + (x + y) % 12), second = uint16_t(4 + (x * 3 + y) % 12);
				// The first type goes into bits 4 to 7 and the second into bits 0 to 3, so 5 and 7
				// make 0x57. The flags outside the terrain mask are kept.
				cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | first << 4 | second);
			}
	}

	std::string picture_path(const char *name)
	{
		return (std::filesystem::current_path() / name).string();
	}
};

// A file that cannot be opened gives an empty vector rather than an error, so a comparison with
// the expected bytes is what reveals it.
std::vector<uint8_t> read_whole_file_bytes(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Truncating matters where a damaged copy is shorter than the file already there: without it the
// old tail would remain.
void write_whole_file_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// One row per kind of picture. The functions are plain pointers, so the lambdas in the table may
// capture nothing and reach the open map through global accessors.
struct round_trip_case
{
	int16_t kind;
	// Puts something else where the picture's layer is.
	void (*scramble)(void);
	// The layer compared before and after.
	std::vector<uint8_t> (*layer)(void);
};

// Each cell gives two bytes, low byte first, so that heights can be compared as a byte vector like
// the tile layers. A height of 77 gives 4D 00, and -5 would give FB FF.
std::vector<uint8_t> height_layer(void)
{
	std::vector<uint8_t> bytes;
	for (const mesh_cell &cell : cells()) bytes.insert(bytes.end(), {uint8_t(cell.height), uint8_t(cell.height >> 8)});
	return bytes;
}

std::vector<uint8_t> media_layer(void)
{
	std::vector<uint8_t> bytes;
	for (const mesh_cell &cell : cells())
		bytes.insert(bytes.end(), {uint8_t(cell.media_height), uint8_t(cell.media_height >> 8)});
	return bytes;
}

// Only the two terrain types are taken. The other flags are not in the picture, so including them
// would compare something an import cannot restore.
std::vector<uint8_t> terrain_layer(void)
{
	std::vector<uint8_t> bytes;
	for (const mesh_cell &cell : cells()) bytes.push_back(uint8_t(cell.flags & _mesh_cell_terrain_mask));
	return bytes;
}

// Zero selects the texture tiles, anything else the shadow tiles. As 31 is odd, each run of 256
// pixels goes through all 256 values, and adding n makes neighbouring tiles differ: tile 0 starts
// 0, 31, 62 and tile 1 starts 1, 32, 63.
void scramble_tiles(int32_t which)
{
	for (int32_t n = 0; n < tiles(); ++n)
	{
		uint8_t *tile = which ? get_mesh_shadow_tile(n) : get_mesh_texture_tile(n);
		for (int32_t i = 0; i < 65536; ++i) tile[i] = uint8_t(i * 31 + n);
	}
}

void scramble_cells(std::function<void(mesh_cell *)> change)
{
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x) change(get_mesh_cell(x, y));
}

// 77 and -5 lie between the 12-unit steps of open_varied_map, so no cell holds them beforehand.
// The terrain scramble can meet a cell that is 0xFF already, such as (0, 11), which is why the
// test compares whole layers and not single cells.
const round_trip_case round_trip_cases[] = {
	{_map_bitmap_color, [] { scramble_tiles(0); }, [] { return tile_pixels(0); }},
	{_map_bitmap_shadow, [] { scramble_tiles(1); }, [] { return tile_pixels(1); }},
	{_map_bitmap_displacement, [] { scramble_cells([](mesh_cell *c) { c->height = 77; }); }, height_layer},
	{_map_bitmap_water_level, [] { scramble_cells([](mesh_cell *c) { c->media_height = -5; }); }, media_layer},
	{_map_bitmap_terrain, [] { scramble_cells([](mesh_cell *c) { c->flags = uint16_t(c->flags | 0xFF); }); },
		terrain_layer},
};

TEST_F(ShadowMapUtilsTest, EachKindExportedAndImportedGivesTheSameMap)
{
	open_varied_map();
	const std::string whole = picture_path("whole.bmp"), left = picture_path("left.bmp"),
					  right = picture_path("right.bmp");
	for (const round_trip_case &c : round_trip_cases)
	{
		// The layer is recorded and all three pictures are written before the first scramble,
		// since the files must hold the original map.
		std::vector<uint8_t> before = c.layer();
		ASSERT_TRUE(export_map_bitmap_to_file(c.kind, -1, -1, whole.c_str())) << c.kind;
		ASSERT_TRUE(export_map_bitmap_to_file(c.kind, 0, 0, left.c_str())) << c.kind;
		ASSERT_TRUE(export_map_bitmap_to_file(c.kind, 1, 0, right.c_str())) << c.kind;
		// The whole map's picture, and the two submeshes' pictures in turn.
		c.scramble();
		ASSERT_NE(c.layer(), before) << "the scramble changes the layer of kind " << c.kind;
		ASSERT_TRUE(import_map_bitmap_from_file(c.kind, -1, -1, whole.c_str())) << c.kind;
		EXPECT_EQ(c.layer(), before) << "whole map, kind " << c.kind;
		// The whole-map import has just restored everything. Without a second scramble the two
		// submesh imports could do nothing and the test would still pass.
		c.scramble();
		ASSERT_TRUE(import_map_bitmap_from_file(c.kind, 0, 0, left.c_str())) << c.kind;
		// The right submesh is still scrambled here. If the layer were equal already, the import
		// of the left picture would have written beyond its own submesh.
		ASSERT_NE(c.layer(), before) << "one submesh of two, kind " << c.kind;
		ASSERT_TRUE(import_map_bitmap_from_file(c.kind, 1, 0, right.c_str())) << c.kind;
		EXPECT_EQ(c.layer(), before) << "both submeshes, kind " << c.kind;
	}
	// The streamed text is evaluated only when the expectation fails, so front() is not called on
	// an empty list.
	EXPECT_TRUE(messages().empty()) << messages().front();
}

TEST_F(ShadowMapUtilsTest, APictureIsTheMapMirroredLeftToRight)
{
	open_varied_map();
	windows_bitmap_image image;
	for (int16_t kind : {_map_bitmap_color, _map_bitmap_shadow, _map_bitmap_terrain})
	{
		ASSERT_TRUE(build_map_bitmap_image(kind, -1, -1, &image));
		ASSERT_EQ(image.width, 512);
		ASSERT_EQ(image.height, 256);
		for (int32_t y : {0, 17, 255})
			for (int32_t x : {0, 9, 255, 256, 300, 511})
			{
				uint8_t expected;
				if (kind == _map_bitmap_terrain)
				{
					// A cell is 8 pixels wide and a pixel is 64 world units, so a cell spans 512
					// units. The columns tested include 255 and 256, on either side of the border
					// between the submeshes.
					const mesh_cell *cell = get_mesh_cell(x / 8, y / 8);
					// Each cell has two triangles with a terrain type each: an even triangle
					// number takes the type in bits 4 to 7, an odd one that in bits 0 to 3. The
					// level is 16 times the type, so type 9 is 144.
					bool first = get_mesh_point_triangle(x * 64, y * 64) % 2 == 0;
					expected = uint8_t(16 * (first ? (cell->flags >> 4) & 15 : cell->flags & 15));
				}
				else
				{
					// This choice relies on the colour kind being 0 and the shadow kind not being
					// 0.
					expected = kind ? get_mesh_shadow_pixel(x, y) : get_mesh_texture_pixel(x, y);
				}
				// Only the columns are mirrored, the rows keep their order: map pixel (0, 17) is
				// at column 511 of row 17, and map pixel 255 is at column 256.
				EXPECT_EQ(image.pixels[size_t(y) * 512 + size_t(511 - x)], expected) << kind << " " << x << "," << y;
			}
	}
}

TEST_F(ShadowMapUtilsTest, DisplacementScalesBetweenTheBoundsAndClampsOutsideThem)
{
	open_varied_map();
	ASSERT_TRUE(set_displacement_bounds(-1000, 1000));
	struct height_case
	{
		int16_t height;
		uint8_t pixel;
		int16_t back;
	};
	// pixel = (h - lower) * 256 / (upper - lower), at most 255; back = lower + 2000 * pixel / 256.
	const height_case cases[] = {{-1000, 0, -1000}, {-2000, 0, -1000}, {0, 128, 0}, {999, 255, 992}, {1000, 255, 992},
		{5000, 255, 992}, {7, 128, 0}, {8, 129, 7}};
	// For 999 the level is 1999 * 256 / 2000 = 255, and back is -1000 + 2000 * 255 / 256 = 992.
	// For 1000 the division gives 256, which is clamped to 255. Heights 7 and 8 straddle a level:
	// 1007 * 256 / 2000 = 128 and 1008 * 256 / 2000 = 129, which come back as 0 and 7.
	for (const height_case &c : cases)
	{
		scramble_cells([&](mesh_cell *cell) { cell->height = c.height; });
		windows_bitmap_image image;
		ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_displacement, 0, 0, &image));
		// All cells have the same height, so any pixel and any cell of the submesh can stand for
		// the rest.
		EXPECT_EQ(image.pixels[1000], c.pixel) << c.height;
		ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_displacement, 0, 0, image));
		EXPECT_EQ(get_mesh_cell(3, 3)->height, c.back) << c.height;
	}
}

TEST_F(ShadowMapUtilsTest, BoundsWhoseLowerIsNotBelowTheUpperAreRefused)
{
	// The first three pairs are equal or reversed. The last two are in order but reach outside the
	// 16 bits a height is stored in.
	const int32_t pairs[][2] = {{0, 0}, {100, -100}, {-1536, -1536}, {-40000, 0}, {0, 40000}};
	for (const auto &pair : pairs)
	{
		EXPECT_FALSE(set_displacement_bounds(pair[0], pair[1])) << pair[0] << " " << pair[1];
		int32_t lower, upper;
		get_displacement_bounds(&lower, &upper);
		EXPECT_EQ(lower, DEFAULT_LOWER_DISPLACEMENT_BOUND);
		EXPECT_EQ(upper, DEFAULT_UPPER_DISPLACEMENT_BOUND);
	}
	// The narrowest pair that is in order. It comes after the loop because it is accepted and
	// moves the bounds, while the loop expects the defaults after each refusal.
	EXPECT_TRUE(set_displacement_bounds(-1, 0));
}

TEST_F(ShadowMapUtilsTest, MediaDepthTypesStayWhateverThePictureSays)
{
	open_varied_map();
	// Writes the same type into both halves of the first four cells, so type 2 gives 0x22. These
	// are the types open_varied_map does not produce.
	for (int16_t type = 0; type < 4; ++type) get_mesh_cell(type, 0)->flags = uint16_t(type << 4 | type);
	windows_bitmap_image image;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_terrain, -1, -1, &image));
	// The level 9 * 16 = 144 asks for type 9 everywhere, a value none of the four cells holds.
	std::memset(image.pixels.data(), 9 * 16, image.pixels.size());
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_terrain, -1, -1, image));
	for (int16_t type = 0; type < 4; ++type) EXPECT_EQ(get_mesh_cell(type, 0)->flags & 0xFF, type << 4 | type);
	// A control cell: it held 0xC8 before, so 0x99 proves that the import did write the ordinary
	// types.
	EXPECT_EQ(get_mesh_cell(10, 10)->flags & 0xFF, 0x99);
}

TEST_F(ShadowMapUtilsTest, ASubmeshPictureChangesOnlyItsSubmesh)
{
	open_varied_map();
	std::vector<uint8_t> shadows = tile_pixels(1);
	std::vector<mesh_cell> before = cells();
	windows_bitmap_image image;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_shadow, 1, 0, &image));
	std::memset(image.pixels.data(), 3, image.pixels.size());
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_shadow, 1, 0, image));
	std::vector<uint8_t> after = tile_pixels(1);
	// tile_pixels puts the tiles one after another, 256 * 256 = 65536 bytes each, so the first
	// 65536 belong to submesh (0, 0) and the rest to the one imported.
	EXPECT_TRUE(std::equal(after.begin(), after.begin() + 65536, shadows.begin()));
	EXPECT_TRUE(std::all_of(after.begin() + 65536, after.end(), [](uint8_t p) { return p == 3; }));

	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_displacement, 0, 0, &image));
	std::memset(image.pixels.data(), 200, image.pixels.size());
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_displacement, 0, 0, image));
	for (int32_t y = 0; y < 32; ++y)
		for (int32_t x = 0; x < 64; ++x)
		{
			// A submesh is 32 cells wide, so columns 0 to 31 take the picture's height, -1536 +
			// 3072 * 200 / 256 = 864. The columns from 32 on must equal the copy made before,
			// which is indexed by rows of 64 cells.
			int16_t expected = x < 32 ? int16_t(-1536 + 3072 * 200 / 256) : before[size_t(y) * 64 + size_t(x)].height;
			ASSERT_EQ(get_mesh_cell(x, y)->height, expected) << x << "," << y;
		}
}

// A whole-map picture of another size asks whether to resize the map (the
// test declines); a submesh picture that is not 256 x 256 is refused.
TEST_F(ShadowMapUtilsTest, PicturesThatDoNotFitAreRefusedWithAMessage)
{
	open_varied_map();
	// Static, so that the table outlives the call that installs it, and reset with a null pointer
	// at the end of the test so that later tests do not get this answer.
	static const editor_prompt_procedures declining = {nullptr, nullptr, nullptr, nullptr, nullptr,
		[](const char *text, const char *caption, prompt_question_buttons buttons)
		{
			EXPECT_EQ(buttons, _prompt_buttons_yes_no);
			messages().push_back(std::string(caption) + ": " + text);
			return _prompt_answer_no;
		}};
	install_editor_prompt_procedures(&declining);
	struct size_case
	{
		// A column and row of -1 mean the whole map, otherwise they name the submesh to import
		// into.
		int32_t column, row, width, height;
		const char *message;
	};
	// The open map is 512 x 256. The limit of 32512 is 127 submeshes of 256 pixels; one more gives
	// 32768, just past the largest signed 16-bit value.
	const size_case cases[] = {
		{-1, -1, 256, 256,
			"Warning: This bitmap has dimensions 256x256.\nThe current mesh has dimensions 512x256.\nDo you want to "
			"resize the current mesh?"},
		{-1, -1, 512, 512,
			"Warning: This bitmap has dimensions 512x512.\nThe current mesh has dimensions 512x256.\nDo you want to "
			"resize the current mesh?"},
		{0, 0, 512, 256, "Error: This bitmap has dimensions 512x256.\nA submesh must have dimensions 256x256."},
		// No question for a size no map can have: not whole submeshes, or
		// wider than the coverage's 16-bit columns.
		{-1, -1, 1000, 256,
			"Error: This bitmap has dimensions 1000x256.\nA map's sides must be multiples of 256, at most 32512."},
		{-1, -1, 256, 100,
			"Error: This bitmap has dimensions 256x100.\nA map's sides must be multiples of 256, at most 32512."},
		{-1, -1, 32768, 256,
			"Error: This bitmap has dimensions 32768x256.\nA map's sides must be multiples of 256, at most 32512."},
	};
	std::vector<mesh_cell> before = cells();
	for (const size_case &c : cases)
	{
		windows_bitmap_image image;
		image.width = c.width, image.height = c.height;
		set_windows_bitmap_gray_ramp(&image);
		// Level 200 would set every height to 864, so an import that went ahead despite its size
		// would show in the comparison below.
		image.pixels.assign(size_t(c.width) * size_t(c.height), 200);
		messages().clear();
		EXPECT_FALSE(import_map_bitmap_image(_map_bitmap_displacement, c.column, c.row, image));
		ASSERT_EQ(messages().size(), 1u);
		EXPECT_EQ(messages()[0], c.message);
		EXPECT_EQ(height_layer(),
			[&]
			{
				std::vector<uint8_t> bytes;
				for (const mesh_cell &cell : before)
					bytes.insert(bytes.end(), {uint8_t(cell.height), uint8_t(cell.height >> 8)});
				return bytes;
			}());
	}
	install_editor_prompt_procedures(nullptr);
}

TEST_F(ShadowMapUtilsTest, DamagedFilesAreExplainedAndChangeNothing)
{
	open_varied_map();
	std::string path = picture_path("damaged.bmp");
	ASSERT_TRUE(export_map_bitmap_to_file(_map_bitmap_shadow, -1, -1, path.c_str()));
	std::vector<uint8_t> good = read_whole_file_bytes(path);
	struct damage_case
	{
		size_t offset;
		uint8_t value;
		// The length the file is cut to, where 0 leaves it whole.
		size_t keep;
		const char *message;
	};
	// Offset 0 is the signature, 28 the bits per pixel and 18 the low byte of the width: 512 is
	// 0x200, and 44 in its low byte makes 0x22C, or 556. The last case writes the 'B' that is
	// there already and only shortens the file, to far less than its 131072 pixels.
	const damage_case cases[] = {
		{0, 'X', 0, "Error: damaged.bmp is not a valid bitmap file!"},
		{28, 24, 0, "Error: Scarwick only supports 8-bit uncompressed Windows bitmaps"},
		{18, 44, 0, "Error: This bitmap has dimensions 556x256.\nBitmap dimensions must be an even multiple of 256."},
		{0, 'B', 5000, "Error: damaged.bmp is damaged: its pixels don't lie inside the file."},
	};
	std::vector<uint8_t> shadows = tile_pixels(1);
	for (const damage_case &c : cases)
	{
		std::vector<uint8_t> bytes = good;
		bytes[c.offset] = c.value;
		if (c.keep) bytes.resize(c.keep);
		write_whole_file_bytes(path, bytes);
		messages().clear();
		EXPECT_FALSE(import_map_bitmap_from_file(_map_bitmap_shadow, -1, -1, path.c_str()));
		ASSERT_EQ(messages().size(), 1u) << c.message;
		EXPECT_EQ(messages()[0], c.message);
	}
	EXPECT_EQ(tile_pixels(1), shadows);
	EXPECT_FALSE(landscape_changes_pending());
}

TEST_F(ShadowMapUtilsTest, ImportsReachTheDiskOnlyThroughTheStore)
{
	tag map = new_picture_map("stored map", 2, 1);
	// Read before the map is opened, as the baseline for every later comparison with the disk.
	std::vector<uint8_t> on_disk = stored_landscape(map);
	ASSERT_TRUE(open_map(map));
	windows_bitmap_image image;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_shadow, -1, -1, &image));
	std::memset(image.pixels.data(), 17, image.pixels.size());
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_shadow, -1, -1, image));
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_color, -1, -1, &image));
	// Indices 1 to 40, never 0. The same image is imported again after the map has been reopened,
	// so it must stay unchanged until then.
	for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i % 40 + 1);
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_color, -1, -1, image));
	EXPECT_TRUE(landscape_changes_pending());
	EXPECT_EQ(stored_landscape(map), on_disk) << "an import alone writes nothing";

	// Closed without saving: nothing reached the disk, the map opens as it was.
	forget_landscape_changes();
	close_map();
	EXPECT_EQ(stored_landscape(map), on_disk);
	ASSERT_TRUE(open_map(map));
	EXPECT_NE(get_mesh_shadow_pixel(5, 5), 17);

	// Imported and stored: the map opens with the pictures and their colours.
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_shadow, -1, -1,
		[&]
		{
			windows_bitmap_image shadow;
			build_map_bitmap_image(_map_bitmap_shadow, -1, -1, &shadow);
			std::memset(shadow.pixels.data(), 17, shadow.pixels.size());
			return shadow;
		}()));
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_color, -1, -1, image));
	// A copy of the whole table, not a pointer, because the map is closed and reopened before the
	// comparison. Pixels and table are both checked, since equal indices with other colours would
	// be another picture.
	color_table colors = *get_collection_color_table(get_mesh_header()->landscape_collection_index);
	std::vector<uint8_t> texture = tile_pixels(0);
	ASSERT_TRUE(store_landscape_changes());
	EXPECT_FALSE(landscape_changes_pending());
	close_map();
	EXPECT_NE(stored_landscape(map), on_disk);
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(get_mesh_shadow_pixel(5, 5), 17);
	EXPECT_EQ(tile_pixels(0), texture);
	EXPECT_EQ(
		std::memcmp(get_collection_color_table(get_mesh_header()->landscape_collection_index), &colors, sizeof(colors)),
		0);
}

// Where the landscape's tiles live in the submesh cache (two slots for four
// tiles: every import purges a changed tile to the swap file), the pixels
// imported are still the ones stored.
TEST_F(ShadowMapUtilsTest, ImportsSurviveTheSubmeshCache)
{
	tag map = new_picture_map("cached map", 2, 1);
	// Room for two tiles, each with its block header. It has to be set before the map is opened,
	// and the assertion on the cache below makes sure the test does not silently run without one.
	set_shape_cache_memory(0, 2 * (SUBMESH_TEXTURE_SIZE + LRU_CACHE_BLOCK_HEADER_SIZE));
	ASSERT_TRUE(open_map(map));
	ASSERT_NE(get_submesh_cache(), nullptr);
	windows_bitmap_image shadow, color;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_shadow, -1, -1, &shadow));
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_color, -1, -1, &color));
	// One loop can fill both pictures, as both show the whole map and have the same size. The two
	// patterns differ, so tiles mixed up by the cache would be noticed.
	for (size_t i = 0; i < shadow.pixels.size(); ++i)
	{
		shadow.pixels[i] = uint8_t(i * 13 / 7);
		color.pixels[i] = uint8_t(1 + i % 61);
	}
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_shadow, -1, -1, shadow));
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_color, -1, -1, color));
	ASSERT_TRUE(store_landscape_changes());
	close_map();
	// The map is reopened without a cache, so the pictures compared below come from what was
	// stored and not from tiles left in a slot.
	set_shape_cache_memory(0, 0);
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(get_submesh_cache(), nullptr);
	windows_bitmap_image stored;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_shadow, -1, -1, &stored));
	EXPECT_EQ(stored.pixels, shadow.pixels);
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_color, -1, -1, &stored));
	EXPECT_EQ(stored.pixels, color.pixels);
}

// Whichever write, sync or move fails, the export either reports and leaves
// no file (nor its temporary) or, once the whole file is in place, answers
// true with every byte there.
TEST_F(ShadowMapUtilsTest, AFailedExportReportsAndLeavesNoFile)
{
	open_varied_map();
	std::string path = picture_path("export.bmp");
	// The export runs once undisturbed to list the operations that can fail. That run also leaves
	// the complete file, which is read below as the reference.
	std::vector<file_fault_point> points = count_file_fault_points(
		[&] { ASSERT_TRUE(export_map_bitmap_to_file(_map_bitmap_shadow, -1, -1, path.c_str())); });
	ASSERT_FALSE(points.empty());
	std::vector<uint8_t> whole = read_whole_file_bytes(path);
	int failures = 0;
	for (const file_fault_point &point : points)
	{
		// The previous round may have left a good file, which would hide an export that failed
		// without writing anything.
		std::filesystem::remove(path);
		fail_file_operation(point);
		messages().clear();
		bool exported = export_map_bitmap_to_file(_map_bitmap_shadow, -1, -1, path.c_str());
		// Lifted before any check, so that the checks themselves do not run into the fault.
		clear_file_faults();
		EXPECT_FALSE(std::filesystem::exists(path + ".saving~")) << describe(point);
		if (exported)
		{
			EXPECT_EQ(read_whole_file_bytes(path), whole) << describe(point);
			continue;
		}
		++failures;
		EXPECT_FALSE(std::filesystem::exists(path)) << describe(point);
		ASSERT_EQ(messages().size(), 1u) << describe(point);
		EXPECT_EQ(messages()[0], "Error: Couldn't write export.bmp; the map was not exported.");
	}
	// Every write and the sync of the file's bytes come before the move.
	EXPECT_GE(failures, int(points.size()) - 1);
}

// A paint program may reorder a grey picture's palette and keep its look:
// each level is the grey that the palette gives an index. A palette whose
// colours in use are not greys has no levels and is refused, the map as it was.
struct palette_case
{
	const char *name;
	// Changes the palette (and the pixels to match) of an exported grey picture.
	void (*reorder)(windows_bitmap_image *image);
	bool imported;
};

// Moves entry i to place(i) and renumbers the pixels alike, so the picture looks the same. place
// must map 0 to 255 one to one, otherwise some entries of the new palette would never be filled.
// The separate array is needed because moving in place would overwrite entries not yet read.
void move_palette_entries(windows_bitmap_image *image, uint8_t (*place)(uint8_t))
{
	windows_bitmap_color moved[WINDOWS_BITMAP_PALETTE_ENTRIES];
	for (int32_t i = 0; i < WINDOWS_BITMAP_PALETTE_ENTRIES; ++i) moved[place(uint8_t(i))] = image->palette[i];
	std::memcpy(image->palette, moved, sizeof(moved));
	for (uint8_t &pixel : image->pixels) pixel = place(pixel);
}

// Both reorderings are one to one: 255 - i is its own inverse, and i * 77 + 5 modulo 256 is so
// because 77 is odd; index 4 goes to 313 - 256 = 57. Flipping the lowest bit of red makes an entry
// differ from grey by one, and taking it from the first pixel ensures that it is in use.
const palette_case palette_cases[] = {
	{"reversed",
		[](windows_bitmap_image *image) { move_palette_entries(image, [](uint8_t i) { return uint8_t(255 - i); }); },
		true},
	{"scattered",
		[](windows_bitmap_image *image) { move_palette_entries(image, [](uint8_t i) { return uint8_t(i * 77 + 5); }); },
		true},
	{"one colour in use is not grey", [](windows_bitmap_image *image) { image->palette[image->pixels[0]].red ^= 1; },
		false},
	{"the palette stops short of an index in use",
		[](windows_bitmap_image *image)
		{
			// Only entry 0 remains, so index 3 in the first pixel has no colour, whatever the
			// array still holds there.
			image->palette_count = 1;
			image->pixels[0] = 3;
		},
		false},
};

TEST_F(ShadowMapUtilsTest, ALevelIsTheGreyThePaletteGivesNotTheIndex)
{
	open_varied_map();
	struct layer_case
	{
		int16_t kind;
		std::vector<uint8_t> (*layer)(void);
		void (*scramble)(void);
	};
	// The colour picture is left out: its palette carries real colours, not levels.
	const layer_case layers[] = {
		{_map_bitmap_displacement, height_layer, [] { scramble_cells([](mesh_cell *c) { c->height = 77; }); }},
		{_map_bitmap_water_level, media_layer, [] { scramble_cells([](mesh_cell *c) { c->media_height = -5; }); }},
		{_map_bitmap_terrain, terrain_layer,
			[] { scramble_cells([](mesh_cell *c) { c->flags = uint16_t(c->flags | 0xFF); }); }},
		{_map_bitmap_shadow, [] { return tile_pixels(1); }, [] { scramble_tiles(1); }},
	};
	for (const layer_case &l : layers)
	{
		std::vector<uint8_t> before = l.layer();
		windows_bitmap_image pristine;
		ASSERT_TRUE(build_map_bitmap_image(l.kind, -1, -1, &pristine));
		for (const palette_case &c : palette_cases)
		{
			windows_bitmap_image image = pristine;
			c.reorder(&image);
			// Through the file when the writer can hold the palette (it
			// always writes 256 entries).
			const std::string path = picture_path("reordered.bmp");
			bool through_file = image.palette_count == WINDOWS_BITMAP_PALETTE_ENTRIES;
			if (through_file)
			{
				ASSERT_TRUE(write_map_bitmap_file(path.c_str(), image));
			}
			l.scramble();
			// Recorded after the scramble, as a refused import must leave exactly this layer,
			// while an accepted one must bring back the one from before.
			std::vector<uint8_t> scrambled = l.layer();
			ASSERT_NE(scrambled, before);
			messages().clear();
			bool imported = through_file ? import_map_bitmap_from_file(l.kind, -1, -1, path.c_str())
										 : import_map_bitmap_image(l.kind, -1, -1, image);
			EXPECT_EQ(imported, c.imported) << c.name << " " << l.kind;
			if (c.imported)
			{
				EXPECT_EQ(l.layer(), before) << c.name << " " << l.kind;
				EXPECT_TRUE(messages().empty()) << c.name;
			}
			else
			{
				EXPECT_EQ(l.layer(), scrambled) << c.name << " " << l.kind;
				ASSERT_EQ(messages().size(), 1u) << c.name;
				EXPECT_NE(messages()[0].find("is not a gray ramp"), std::string::npos) << messages()[0];
			}
			// The next case starts from the map's own layer.
			ASSERT_TRUE(import_map_bitmap_image(l.kind, -1, -1, pristine));
			ASSERT_EQ(l.layer(), before);
		}
	}
}
} // namespace
