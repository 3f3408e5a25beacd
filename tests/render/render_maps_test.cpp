// The volatile maps: copying the visible cells out of the mesh's tiles,
// stamping shadows and lights, and decals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/map/mesh_fixture.h"
#include "engine/map/media_coverage_region.h"
#include "cseries/assertions.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/landscape_marks.h"
#include "expect_fatal.h"
#include "render/render_maps.h"
#include "render/render_region.h"

namespace
{
// A texel value of the mesh that tells every tile, cell and texel apart.
uint8_t pattern_color(int32_t x, int32_t y)
{
	// The tile terms matter because 256 * 3 and 256 * 5 both wrap to 0 in a byte: without them,
	// the same place in neighbouring tiles would look alike. Texel (0, 0) gives 1 and texel (256,
	// 0) gives 17 + 1 = 18.
	return uint8_t(x * 3 + y * 5 + (x >> 8) * 17 + (y >> 8) * 71 + 1);
}

uint8_t pattern_shadow(int32_t x, int32_t y)
{
	// Different multipliers from pattern_color, so a colour byte copied into the shadow map, or
	// the reverse, shows up as a mismatch.
	return uint8_t(x * 11 + y * 7 + (x >> 8) * 29 + (y >> 8) * 53 + 2);
}

// A region of hand-made rows: `rows[k]` is the span of mesh row first_row + k.
struct test_region
{
	// Points into `rows` below. Moving the struct keeps that pointer good, since a moved vector
	// hands over its buffer; a copy's region would still point at the rows of the struct it was
	// copied from.
	mesh_region region;
	std::vector<mesh_region_row> rows;
};

// The caller gives `left`, and the right edge is worked out as the largest row end. An unreached
// row is written {0, 0}: its span holds no cell, and its end of 0 cannot widen the region.
test_region make_region(int16_t first_row, int16_t left, std::vector<mesh_region_row> rows)
{
	test_region made;
	made.rows = std::move(rows);
	int16_t right = left;
	for (const mesh_region_row &row : made.rows) right = std::max(right, row.end);
	// The first two fields are the corner rounded down to even cells, so row 63 and left 31 give
	// 62 and 30; the exact values follow. The end row and the right edge are exclusive.
	made.region = {int16_t(left & ~1), int16_t(first_row & ~1), first_row, int16_t(first_row + made.rows.size()), left,
		right, made.rows.data(), nullptr};
	return made;
}

class VolatileMaps : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		install_media_coverage_hooks();
		initialize_volatile_maps();
		// Fetched only after initialize_volatile_maps, and valid until TearDown disposes of the
		// maps.
		maps = get_volatile_maps();
	}

	void TearDown() override
	{
		// The map is closed before the volatile maps go, and the base fixture is torn down last,
		// the reverse of the set-up.
		if (open) close_map();
		dispose_volatile_maps();
		MeshTest::TearDown();
	}

	// A flat map of units x units tiles, each its own landscape tile, opened.
	void open_tiled_map(const char *name, int16_t units)
	{
		tag media = write_media_tag();
		tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, name, MESH_DEFINITION_VERSION);
		ASSERT_NE(index, NONE);
		// The landscape must be written under the same name as the mesh, giving both the same
		// subgroup tag; it has to exist before the mesh tag is created and opened.
		ASSERT_EQ(write_sample_landscape(name, units, units), tag_file_get_subgroup_tag(index));
		ASSERT_TRUE(create_mesh_tag(index, media, units, units));
		ASSERT_TRUE(open_map(tag_file_get_subgroup_tag(index)));
	}

	// Paints every mesh texel with the patterns.
	static void paint_tiles(uint8_t color_offset = 0)
	{
		// A tile is 32 cells of 8 texels, so 256 texels a side, and tiles are numbered row by row.
		// On a map three tiles wide, tile 5 is column 2, row 1, and its first texel is mesh texel
		// (512, 256).
		int32_t columns = get_mesh_width() / 32, rows = get_mesh_height() / 32;
		for (int32_t n = 0; n < columns * rows; ++n)
		{
			uint8_t *texture = get_mesh_texture_tile(n), *shadow = get_mesh_shadow_tile(n);
			ASSERT_TRUE(texture && shadow) << n;
			for (int32_t y = 0; y < 256; ++y)
				for (int32_t x = 0; x < 256; ++x)
				{
					int32_t mx = (n % columns) * 256 + x, my = (n / columns) * 256 + y;
					// The offset goes into the colour and the shadow alike, so a second painting
					// with another offset changes every byte of both.
					texture[y * 256 + x] = uint8_t(pattern_color(mx, my) + color_offset);
					shadow[y * 256 + x] = uint8_t(pattern_shadow(mx, my) + color_offset);
				}
		}
	}

	static void build(const test_region &region, uint32_t view_flags)
	{
		// Only the flags of the view are set; the cells to copy come from the region.
		view_data view = {};
		view.flags = view_flags;
		build_volatile_color_map(&view, &region.region);
	}

	// Whether the maps hold the region's cells as the mesh has them (plus
	// `offset`), and `sentinel` in every other texel.
	void expect_region_copied(const test_region &made, uint8_t color_offset, uint8_t shadow_offset, uint8_t sentinel,
		const std::string &name) const
	{
		const mesh_region &region = made.region;
		int32_t mismatches = 0;
		for (int32_t row = 0; row < VOLATILE_MAP_WIDTH; ++row)
			for (int32_t column = 0; column < VOLATILE_MAP_WIDTH; ++column)
			{
				// The region's first row and left cell land at texel (0, 0) of the maps, 8 texels
				// to a cell. With left 20 and first row 28, map texel (9, 17) belongs to cell 21
				// of mesh row 30 and holds mesh texel (169, 241).
				int32_t k = row / 8, cell = region.left + column / 8;
				bool inside = k < int32_t(made.rows.size()) && cell >= made.rows[size_t(k)].start &&
					cell < made.rows[size_t(k)].end;
				int32_t mx = region.left * 8 + column, my = region.first_row * 8 + row;
				uint8_t color = inside ? uint8_t(pattern_color(mx, my) + color_offset) : sentinel;
				uint8_t shadow = inside ? uint8_t(pattern_shadow(mx, my) + shadow_offset) : sentinel;
				int32_t i = row * VOLATILE_MAP_WIDTH + column;
				if (maps->color_map[i] != color || maps->shadow_map[i] != shadow)
				{
					// Reports the first three mismatches only, so a wholly wrong map does not
					// flood the log; the full count is still checked at the end.
					if (++mismatches < 4)
						ADD_FAILURE() << name << ": texel (" << column << ", " << row << ") colour "
									  << int(maps->color_map[i]) << " shadow " << int(maps->shadow_map[i])
									  << ", expected " << int(color) << ", " << int(shadow);
				}
			}
		EXPECT_EQ(mismatches, 0) << name;
	}

	void fill_maps(uint8_t value) const
	{
		std::memset(maps->color_map, value, VOLATILE_MAP_TEXELS);
		std::memset(maps->shadow_map, value, VOLATILE_MAP_TEXELS);
	}

	const volatile_maps *maps = nullptr;
};

// Stamps --------------------------------------------------------------------------

typedef std::vector<std::vector<uint8_t>> pixel_rows;

// Every fourth diagonal is zero, which gives the stamp holes to leave alone; the other values vary
// so that a shifted row or column shows. Row 0, column 3 holds 3 * 37 + 40 = 151.
pixel_rows block_pixels(int32_t width, int32_t height)
{
	pixel_rows rows(static_cast<size_t>(height), std::vector<uint8_t>(static_cast<size_t>(width)));
	for (int32_t j = 0; j < height; ++j)
		for (int32_t i = 0; i < width; ++i)
			rows[size_t(j)][size_t(i)] = (i + j) % 4 == 0 ? 0 : uint8_t(i * 37 + j * 91 + 40);
	return rows;
}

pixel_rows uniform_pixels(int32_t width, int32_t height, uint8_t value)
{
	return pixel_rows(size_t(height), std::vector<uint8_t>(size_t(width), value));
}

sample_collection_bitmap stored_bitmap(const char *name, const pixel_rows &rows)
{
	// Takes the size from the first row, so there must be at least one row and all must be of
	// equal length.
	int16_t width = int16_t(rows[0].size()), height = int16_t(rows.size());
	bitmap_definition *bitmap = new_bitmap(width, height, width, _bitmap_encoding_8bit, 0);
	for (int16_t y = 0; y < height; ++y)
		std::memcpy(bitmap_row_address(bitmap, y), rows[size_t(y)].data(), rows[0].size());
	sample_collection_bitmap stored = make_sample_collection_bitmap(name, bitmap);
	dispose_bitmap(bitmap);
	return stored;
}

// These are positions in the bitmap list of stamp_collection, so the two orders must agree. The
// first three also index the fixture's `pixels`.
enum
{
	BLOCK_BITMAP,
	WIDE_BITMAP,
	FULL_BITMAP,
	DECAL_COLOR_BITMAP,
	DECAL_SHADOW_BITMAP,
	TALL_COLOR_BITMAP
};
// The colour is an index into the colour table, not a shade. The shadow value leaves (255 - 100) /
// 256 of the ground's shadow: 200 becomes 155 * 200 >> 8 = 121.
const uint8_t DECAL_COLOR = 7, DECAL_SHADOW = 100;

// Shadow bitmaps for stamps, and two one-frame sequences for decals: "scorch"
// (colour and shadow of one size) and "mismatch" (a colour two rows taller).
sample_collection stamp_collection(const color_table &colors)
{
	sample_collection collection;
	collection.colors = colors;
	collection.bitmaps = {stored_bitmap("block", block_pixels(7, 5)), stored_bitmap("wide", uniform_pixels(40, 2, 200)),
		stored_bitmap("full", uniform_pixels(6, 6, 255)),
		stored_bitmap("decal colour", uniform_pixels(20, 4, DECAL_COLOR)),
		stored_bitmap("decal shadow", uniform_pixels(20, 4, DECAL_SHADOW)),
		stored_bitmap("tall colour", uniform_pixels(20, 6, DECAL_COLOR))};
	// One instance is pushed twice with different bitmaps: instance 0 is the ordinary decal colour
	// and instance 1 the taller one. The last field of each sequence below names its instance.
	bitmap_instance_data instance = {};
	instance.bitmap_index = DECAL_COLOR_BITMAP;
	collection.instances.push_back(instance);
	instance.bitmap_index = TALL_COLOR_BITMAP;
	collection.instances.push_back(instance);
	collection.sequences.push_back({"scorch", 0, 0x10000, 1, 1, {0, 0, 0}, {0}});
	collection.sequences.push_back({"mismatch", 0, 0x10000, 1, 1, {0, 0, 0}, {1}});
	// Frames name shadow map 0; the writer leaves that field 0.
	shadow_map_data shadow = {};
	// Both sequences share this 20 x 4 shadow, which is why the 20 x 6 colour of the second does
	// not fit it.
	shadow.bitmap_index = DECAL_SHADOW_BITMAP;
	collection.shadow_maps.push_back(shadow);
	return collection;
}

// The stamp worked out texel by texel: each visible source texel's weight
// spread over its own texel and the next column and row.
void reference_stamp(
	std::vector<uint8_t> *map, const pixel_rows &source, int32_t x, int32_t y, uint16_t strength, int16_t mode)
{
	int32_t width = int32_t(source[0].size()), height = int32_t(source.size());
	// Positions are in 64ths of a texel. Rounding must go down, not toward zero, or stamps above
	// or left of the map would shift: y = -133 gives texel -3 with 59 left over, hence fy = 63 -
	// 59 = 4.
	int32_t tx = int32_t(std::floor(x / 64.0)), ty = int32_t(std::floor(y / 64.0));
	int32_t fx = 63 - (x - tx * 64), fy = 63 - (y - ty * 64);
	// A source texel counts only if it lies in the bitmap and lands on the map. One that is
	// clipped off weighs nothing, so it does not spill into its neighbour that is on the map.
	auto visible = [&](int32_t i, int32_t j) {
		return i >= 0 && j >= 0 && i < width && j < height && tx + i >= 0 && tx + i < 512 && ty + j >= 0 &&
			ty + j < 512;
	};
	auto v = [&](int32_t i, int32_t j)
	{ return visible(i, j) ? int32_t(source[size_t(j)][size_t(i)]) * strength / 65536 : 0; };
	// Columns are counted along the first source row that lies on the map, after clipping. A
	// bitmap 40 wide starting at texel -11 shows 29 columns and is stamped; wholly on the map it
	// shows 40 and is skipped.
	int32_t visible_columns = 0;
	for (int32_t i = 0; i < width; ++i) visible_columns += visible(i, std::max(0, -ty)) ? 1 : 0;
	if (visible_columns > 31) return;
	for (int32_t j = 0; j < height; ++j)
		for (int32_t i = 0; i < width; ++i)
		{
			if (!visible(i, j)) continue;
			// The four weights add up to 63 * 63 = 3,969 but are divided by 4,096, so even a solid
			// stamp is not quite full: 255 at strength 65,535 becomes 254, then 254 * 3,969 /
			// 4,096 = 246. Spill beyond the bitmap's last column or row is dropped.
			int32_t out = (fy * (fx * v(i, j) + (63 - fx) * v(i - 1, j)) +
							  (63 - fy) * (fx * v(i, j - 1) + (63 - fx) * v(i - 1, j - 1))) /
				4096;
			uint8_t &texel = (*map)[size_t((ty + j) * 512 + tx + i)];
			// Light is added wherever there is spill, even on a zero source texel. Shadow is
			// applied only where the source texel itself is not zero, so holes stay open, and its
			// result is held at 64 or more.
			if (mode == _rasterize_light_maps)
				texel = uint8_t(std::min(texel + out, 255));
			else if (v(i, j))
				texel = uint8_t(std::max(texel * (255 - out) / 256, 64));
		}
}

class VolatileStamps : public VolatileMaps
{
  protected:
	void SetUp() override
	{
		VolatileMaps::SetUp();
		open_tiled_map("stamped", units);
		// Needs the map open already: the collection borrows the landscape's colour table.
		sample_collection collection =
			stamp_collection(*get_collection_color_table(get_mesh_header()->landscape_collection_index));
		std::vector<uint8_t> data = write_collection_tag_data(collection);
		write_tag(COLLECTION_GROUP_TAG, "blots", data.data(), int32_t(data.size()), COLLECTION_DEFINITION_VERSION);
		collection_index = load_collection(subgroup_tag_from_name("blots"));
		ASSERT_NE(collection_index, NONE);
		// The same pixels as the first three bitmaps of the collection, in the same order, for the
		// reference stamp to read.
		pixels = {block_pixels(7, 5), uniform_pixels(40, 2, 200), uniform_pixels(6, 6, 255)};
	}

	volatile_map_stamp stamp(int16_t bitmap, int32_t x, int32_t y, uint16_t strength) const
	{
		// The position is narrowed to int16_t, so it must stay below 512 * 64 = 32,768; the
		// furthest used here is 511 * 64 + 1 = 32,705. The null link makes it a list of one until
		// a test chains it.
		return {int16_t(x), int16_t(y), uint8_t(collection_index), bitmap, strength, nullptr};
	}

	// Read by SetUp when it opens the map, so a derived fixture must change it in its constructor.
	int16_t units = 1; // of 32 cells, 256 texels
	int16_t collection_index = int16_t(NONE);
	std::vector<pixel_rows> pixels;
};

TEST_F(VolatileStamps, StampsMatchTheirTexelByTexelWeights)
{
	const struct
	{
		const char *name;
		int16_t bitmap;
		int32_t x, y;
		uint16_t strength;
		int16_t mode;
		uint8_t level;
		bool stamps; // false: the map stays as it was
	} cases[] = {
		{"whole texels", BLOCK_BITMAP, 40 * 64, 30 * 64, 65535, _rasterize_shadow_maps, 200, true},
		{"fractions in both directions", BLOCK_BITMAP, 100 * 64 + 37, 200 * 64 + 5, 40000, _rasterize_shadow_maps, 180,
			true},
		{"starting at x = -3", BLOCK_BITMAP, -3 * 64, 10 * 64 + 17, 65535, _rasterize_shadow_maps, 200, true},
		{"starting above the map", BLOCK_BITMAP, 9 * 64 + 50, -2 * 64 - 5, 65535, _rasterize_shadow_maps, 220, true},
		{"past the bottom-right corner", BLOCK_BITMAP, 508 * 64 + 30, 509 * 64 + 10, 65535, _rasterize_shadow_maps, 200,
			true},
		{"shadow over dark ground", BLOCK_BITMAP, 50 * 64 + 9, 60 * 64 + 40, 65535, _rasterize_shadow_maps, 40, true},
		{"light over dark ground", BLOCK_BITMAP, 7 * 64 + 20, 9 * 64 + 63, 30000, _rasterize_light_maps, 10, true},
		{"light over bright ground", FULL_BITMAP, 7 * 64 + 20, 9 * 64 + 63, 65535, _rasterize_light_maps, 250, true},
		{"40 columns wide", WIDE_BITMAP, 100 * 64, 100 * 64, 65535, _rasterize_shadow_maps, 200, false},
		{"40 columns, 11 off the map", WIDE_BITMAP, -10 * 64 - 3, 100 * 64, 65535, _rasterize_shadow_maps, 200, true},
		{"wholly off the map", BLOCK_BITMAP, -7 * 64, 3 * 64, 65535, _rasterize_shadow_maps, 200, false},
	};
	for (const auto &c : cases)
	{
		// The map and the expected copy start from one level, and all of both is compared, so a
		// write outside the stamp fails as well as a wrong weight.
		std::memset(maps->shadow_map, c.level, VOLATILE_MAP_TEXELS);
		std::vector<uint8_t> expected(VOLATILE_MAP_TEXELS, c.level);
		reference_stamp(&expected, pixels[size_t(c.bitmap)], c.x, c.y, c.strength, c.mode);
		volatile_map_stamp s = stamp(c.bitmap, c.x, c.y, c.strength);
		rasterize_volatile_maps(&s, c.mode);
		// Checks the reference against the table, so that a case cannot pass merely because both
		// sides stamped nothing.
		EXPECT_EQ(std::count(expected.begin(), expected.end(), c.level) != VOLATILE_MAP_TEXELS, c.stamps) << c.name;
		EXPECT_EQ(std::memcmp(maps->shadow_map, expected.data(), expected.size()), 0) << c.name;
	}
}

TEST_F(VolatileStamps, EdgeCasesOfTheStampRules)
{
	// The first three columns of a stamp at x = -3 fall off the map: column 0
	// takes source column 3 alone, at full weight.
	std::memset(maps->shadow_map, 200, VOLATILE_MAP_TEXELS);
	volatile_map_stamp clipped = stamp(BLOCK_BITMAP, -3 * 64, 0, 65535);
	rasterize_volatile_maps(&clipped, _rasterize_shadow_maps);
	// Source column 3 is 151, scaled to 150 by the strength. With no fraction the stamp adds 3,969
	// * 150 / 4,096 = 145, and the ground goes from 200 to 200 * (255 - 145) / 256 = 85, clear of
	// the floor of 64.
	int32_t v = int32_t(pixels[BLOCK_BITMAP][0][3]) * 65535 / 65536;
	int32_t out = 63 * 63 * v / 4096;
	EXPECT_EQ(maps->shadow_map[0], std::max(200 * (255 - out) / 256, 64));

	// A shadow never leaves a texel below 64, even one that was darker.
	std::memset(maps->shadow_map, 40, VOLATILE_MAP_TEXELS);
	volatile_map_stamp dark = stamp(FULL_BITMAP, 64 * 64, 64 * 64, 65535);
	rasterize_volatile_maps(&dark, _rasterize_shadow_maps);
	// The six-texel square starts at texel 64, so 66 is well inside. The formula alone would give
	// 40 * (255 - 246) / 256 = 1; the floor lifts it to 64, brighter than before.
	EXPECT_EQ(maps->shadow_map[66 * 512 + 66], 64);
	EXPECT_EQ(*std::min_element(maps->shadow_map, maps->shadow_map + VOLATILE_MAP_TEXELS), 40)
		<< "untouched texels stay";

	// A light never passes 255.
	std::memset(maps->shadow_map, 250, VOLATILE_MAP_TEXELS);
	volatile_map_stamp light = stamp(FULL_BITMAP, 64 * 64 + 20, 64 * 64, 65535);
	rasterize_volatile_maps(&light, _rasterize_light_maps);
	EXPECT_EQ(maps->shadow_map[66 * 512 + 66], 255);

	// Stamps are applied in list order, each over the last.
	std::memset(maps->shadow_map, 230, VOLATILE_MAP_TEXELS);
	std::vector<uint8_t> expected(VOLATILE_MAP_TEXELS, 230);
	reference_stamp(&expected, pixels[BLOCK_BITMAP], 20 * 64, 20 * 64, 65535, _rasterize_shadow_maps);
	reference_stamp(&expected, pixels[FULL_BITMAP], 22 * 64 + 10, 21 * 64 + 40, 50000, _rasterize_shadow_maps);
	volatile_map_stamp second = stamp(FULL_BITMAP, 22 * 64 + 10, 21 * 64 + 40, 50000);
	volatile_map_stamp first = stamp(BLOCK_BITMAP, 20 * 64, 20 * 64, 65535);
	// The two stamps overlap, and each result is rounded and held at 64 before the next is
	// applied, so the expected map is built in the same order as the list.
	first.next = &second;
	rasterize_volatile_maps(&first, _rasterize_shadow_maps);
	EXPECT_EQ(std::memcmp(maps->shadow_map, expected.data(), expected.size()), 0);
}

TEST_F(VolatileStamps, TooWideAStampIsSkippedWithADebugLine)
{
	set_debug_output(true);
	std::memset(maps->shadow_map, 200, VOLATILE_MAP_TEXELS);
	volatile_map_stamp wide = stamp(WIDE_BITMAP, 100 * 64, 100 * 64, 65535);
	rasterize_volatile_maps(&wide, _rasterize_shadow_maps);
	set_debug_output(false);
	// Had the stamp been drawn, it would have darkened texels from 200 to 64; a lowest value still
	// at 200 means nothing was touched.
	EXPECT_EQ(*std::min_element(maps->shadow_map, maps->shadow_map + VOLATILE_MAP_TEXELS), 200);
	EXPECT_TRUE(logged("### blots shadow width #40 not in [#0,#32]")) << log_text();
}

TEST_F(VolatileStamps, SpareBytesAroundTheMapsAreNeverWritten)
{
	uint8_t *blocks[] = {maps->color_map, maps->shadow_map};
	for (uint8_t *map : blocks)
	{
		// Different fill bytes before and after each map, both checked at the end, catch writes
		// that run off either end.
		std::memset(map - VOLATILE_MAP_SPARE_BYTES, 0xA5, VOLATILE_MAP_SPARE_BYTES);
		std::memset(map + VOLATILE_MAP_TEXELS, 0x5A, VOLATILE_MAP_SPARE_BYTES);
	}
	// The whole 32-cell map copied into the window's corner, then lights and
	// shadows hanging over each edge and corner.
	build(make_region(0, 0, std::vector<mesh_region_row>(32, {0, 32})), _view_changed_flag);
	std::vector<volatile_map_stamp> stamps;
	// For the 6-texel square these start at texels -6, -1, 200, 508 and 511: just off the map, one
	// column off, inside, two columns off, and a single column left on it.
	const int32_t edges[] = {-5 * 64 - 7, -64 + 1, 200 * 64, 508 * 64 + 63, 511 * 64 + 1};
	for (int32_t x : edges)
		for (int32_t y : edges) stamps.push_back(stamp(FULL_BITMAP, x, y, 65535));
	// Linked only once the vector is full, because growing it could move the stamps and leave the
	// links dangling. The last one keeps its null link and ends the list.
	for (size_t i = 0; i + 1 < stamps.size(); ++i) stamps[i].next = &stamps[i + 1];
	rasterize_volatile_maps(&stamps[0], _rasterize_light_maps);
	rasterize_volatile_maps(&stamps[0], _rasterize_shadow_maps);
	// Holds whatever the corner had before: the stamp at texel 508 takes 246 there, leaving at
	// most 255 * 9 / 256 = 8, which the floor raises to 64.
	EXPECT_EQ(maps->shadow_map[511 * 512 + 511], 64) << "the far corner was stamped";
	for (uint8_t *map : blocks)
	{
		for (int32_t i = 0; i < VOLATILE_MAP_SPARE_BYTES; ++i)
		{
			ASSERT_EQ((map - VOLATILE_MAP_SPARE_BYTES)[i], 0xA5) << i;
			ASSERT_EQ(map[VOLATILE_MAP_TEXELS + i], 0x5A) << i;
		}
	}
}

TEST_F(VolatileMaps, RegionCellsAreCopiedFromTheMeshTilesAtAnyOrigin)
{
	open_tiled_map("tiled", 3);
	paint_tiles();
	// 64 cells of 8 texels fill the 512-texel maps exactly, the largest region allowed.
	std::vector<mesh_region_row> full(64, {0, 64});
	std::vector<mesh_region_row> crossing(10, {20, 70}); // runs cut at columns 32 and 64
	std::vector<mesh_region_row> ragged = {{40, 50}, {0, 0}, {33, 95}, {62, 66}, {0, 0}, {50, 51}};
	std::vector<mesh_region_row> odd_rows(5, {31, 33});
	const struct
	{
		const char *name;
		test_region region;
	} cases[] = {
		{"the corner window", make_region(0, 0, full)},
		{"across two tile rows and columns", make_region(28, 20, crossing)},
		{"ragged rows, some unreached", make_region(32, 32, ragged)},
		{"an odd first row", make_region(63, 31, odd_rows)},
		{"the last window", make_region(32, 32, std::vector<mesh_region_row>(64, {32, 96}))},
	};
	for (const auto &c : cases)
	{
		// The sentinel shows whether cells outside a row's span were left alone, which matters for
		// the ragged rows.
		fill_maps(0xEE);
		build(c.region, _view_changed_flag);
		EXPECT_TRUE(volatile_color_map_changed()) << c.name;
		// The origin is the exact left cell and first row, not the even-rounded corner; the case
		// at row 63, cell 31 tells the two apart.
		EXPECT_EQ(maps->origin_x, c.region.region.left) << c.name;
		EXPECT_EQ(maps->origin_y, c.region.region.first_row) << c.name;
		expect_region_copied(c.region, 0, 0, 0xEE, c.name);
	}
}

TEST_F(VolatileMaps, AStillViewCopiesOnlyTheShadowUnlessForced)
{
	open_tiled_map("still", 2);
	paint_tiles();
	test_region region = make_region(4, 6, std::vector<mesh_region_row>(20, {6, 40}));
	fill_maps(0xEE);
	build(region, _view_changed_flag);
	expect_region_copied(region, 0, 0, 0xEE, "first frame");

	paint_tiles(1); // the mesh changes under a still view
	// Without the changed flag the colours must still be the old ones (offset 0) while the shadows
	// are already the new ones (offset 1).
	build(region, 0);
	EXPECT_FALSE(volatile_color_map_changed());
	expect_region_copied(region, 0, 1, 0xEE, "still view");

	invalidate_volatile_color_map();
	build(region, 0);
	EXPECT_TRUE(volatile_color_map_changed());
	expect_region_copied(region, 1, 1, 0xEE, "forced");

	// The force lasts for one build, so the next still view goes back to copying the shadow alone.
	build(region, 0);
	EXPECT_FALSE(volatile_color_map_changed()) << "a rebuild clears the force";
}

TEST_F(VolatileMaps, HardwareTilesTakeTheirBlocksTexelsThroughTheShadingTable)
{
	open_tiled_map("blocks", 2);
	paint_tiles();
	build(make_region(4, 6, std::vector<mesh_region_row>(40, {6, 50})), _view_changed_flag);
	// An identity table shows which entry each texel took.
	std::vector<uint16_t> identity(VOLATILE_MAP_SHADING_TABLE_ENTRIES);
	// Each entry holds its own index, so a tile texel reads back as the index that was looked up.
	for (size_t i = 0; i < identity.size(); ++i) identity[i] = uint16_t(i);
	// Kept so the tables can be put back at the end; the identity table is local and must not stay
	// installed after the test.
	const uint16_t *shading = maps->volatile_color_map_shading_table;
	const uint8_t *blend = maps->volatile_color_map_blend_table;
	set_volatile_color_map_tables(identity.data(), blend);

	const struct
	{
		int32_t block_column, block_row;
	} blocks[] = {{1, 1}, {0, 0}, {3, 2}, {10, 11}};
	for (const auto &b : blocks)
	{
		// The largest index possible is 31 * 512 + 255 = 16,127, so 0xFFFF can only mean a texel
		// that was not written.
		std::vector<uint16_t> tile(64 * 64, 0xFFFF);
		// The cell number packs the block's column in the low 8 bits and its row above them:
		// column 10, row 11 is 10 + 256 * 11 = 2,826.
		build_volatile_map_cell(b.block_column + 256 * b.block_row, tile.data());
		for (int32_t r = 0; r < 64; ++r)
			for (int32_t c = 0; c < 64; ++c)
			{
				// Mesh texel of the tile texel: blocks are 48 texels, tiles start
				// 8 texels before their block.
				int32_t my = b.block_row * 48 - 8 + r, mx = b.block_column * 48 - 8 + c;
				// The window starts at cell row 4 and column 6, so mesh texel (48, 32) is map
				// texel (0, 0). In block (1, 1), tile column 4 is mesh texel 44, map column -4,
				// and stays unwritten; column 8 is the first on the map.
				int32_t row = my - 4 * 8, column = mx - 6 * 8;
				// A filled tile covers the 48-texel block and 4 texels more on each side, 56 in
				// all; the outer 4 of the 64 are left as they were.
				bool filled =
					r >= 4 && r < 60 && c >= 4 && c < 60 && row >= 0 && row < 512 && column >= 0 && column < 512;
				uint16_t expected = 0xFFFF;
				if (filled)
				{
					int32_t i = row * 512 + column;
					// The shadow's top five bits choose a row of 512 entries and the colour picks
					// within it: shadow 100 and colour 7 give 12 * 512 + 7 = 6,151.
					expected = uint16_t((maps->shadow_map[i] / 8) * 512 + maps->color_map[i]);
				}
				ASSERT_EQ(tile[size_t(r * 64 + c)], expected)
					<< "block (" << b.block_column << ", " << b.block_row << ") texel (" << c << ", " << r << ")";
			}
	}
	set_volatile_color_map_tables(shading, blend);
}

TEST_F(VolatileMaps, RegionTallerThanTheMapsHalts)
{
	open_tiled_map("tall", 1);
	test_region region = make_region(0, 0, std::vector<mesh_region_row>(65, {0, 10}));
	EXPECT_FATAL(build(region, _view_changed_flag), "region y=\\[#0,#65\\] x=\\[#0,#10\\] is larger than #64x#64");
	// Neither row is wider than 64 cells by itself (10 and 63), but together they reach from 10 to
	// 75, which is 65. The limit is on the region's whole extent.
	test_region wide = make_region(0, 10, {{10, 20}, {12, 75}});
	EXPECT_FATAL(build(wide, _view_changed_flag), "region y=\\[#0,#2\\] x=\\[#10,#75\\] is larger than #64x#64");
}
} // namespace

namespace
{
// Decals ---------------------------------------------------------------------------

class Decals : public VolatileStamps
{
  protected:
	Decals()
	{
		// Set in the constructor because SetUp opens the map with it; two units give a mesh of 512
		// x 512 texels, with tile edges for decals to cross.
		units = 2;
	}

	mesh_map_decal decal(const char *sequence, int32_t x, int32_t y) const
	{
		char name[64];
		// The lookup gets a writable copy of the name, which must fit in 64 bytes with its
		// terminator. The decal's position is in whole mesh texels, unlike a stamp's 64ths.
		std::strcpy(name, sequence);
		return {collection_index, int16_t(find_collection_sequence_by_name(collection_index, name)), 0, x, y};
	}

	// Each mesh texel's colour and shadow bytes, wherever their tiles keep them.
	struct mesh_texels
	{
		// Pointers into the tiles themselves, in mesh order (y * width + x): reading them again
		// shows later changes, and writing through them edits the mesh.
		std::vector<uint8_t *> color, shadow;
	};

	static mesh_texels find_mesh_texels(void)
	{
		int32_t width = get_mesh_width() * 8, height = get_mesh_height() * 8, columns = get_mesh_width() / 32;
		std::vector<uint8_t *> textures, shadows;
		for (int32_t n = 0; n < columns * (height / 256); ++n)
			textures.push_back(get_mesh_texture_tile(n)), shadows.push_back(get_mesh_shadow_tile(n));
		mesh_texels texels;
		for (int32_t y = 0; y < height; ++y)
			for (int32_t x = 0; x < width; ++x)
			{
				// On the map of 2 x 2 tiles, mesh texel (300, 260) is in tile 1 + 1 * 2 = 3, at 4
				// * 256 + 44 = 1,068 within it.
				size_t tile = size_t((x >> 8) + (y >> 8) * columns), t = size_t((y & 255) * 256 + (x & 255));
				texels.color.push_back(textures[tile] + t), texels.shadow.push_back(shadows[tile] + t);
			}
		return texels;
	}

	static std::vector<uint8_t> values(const std::vector<uint8_t *> &texels)
	{
		std::vector<uint8_t> read;
		for (const uint8_t *texel : texels) read.push_back(*texel);
		return read;
	}

	// Every mesh texel as it was (`before`), except the decal's rectangle
	// outside media, painted.
	static void expect_painted(const mesh_texels &texels, const std::vector<uint8_t> &color_before,
		const std::vector<uint8_t> &shadow_before, int32_t left, int32_t top, int32_t width, int32_t height,
		const std::string &name)
	{
		const uint8_t *blend = get_mesh_blend_table();
		color_table *landscape = get_collection_color_table(get_mesh_header()->landscape_collection_index);
		// The decal's colour is matched to the nearest entry of the landscape's table before
		// blending, since the blend table is indexed by landscape colours: the decal's picks the
		// column, the ground's the row of 256.
		uint8_t decal_color = uint8_t(find_closest_color(landscape, &landscape->colors[DECAL_COLOR]));
		int32_t mismatches = 0, mesh_width = get_mesh_width() * 8;
		for (size_t i = 0; i < texels.color.size(); ++i)
		{
			int32_t x = int32_t(i) % mesh_width, y = int32_t(i) / mesh_width;
			uint8_t color = color_before[i], shadow = shadow_before[i];
			// The rectangle may hang off the mesh, as only texels that exist are visited. With no
			// width or height it is empty, and the check becomes that nothing changed at all.
			if (x >= left && x < left + width && y >= top && y < top + height && !point_in_media_coverage(x, y))
			{
				shadow = uint8_t((255 - DECAL_SHADOW) * shadow >> 8);
				color = blend[decal_color + color * 256];
			}
			if (*texels.color[i] != color || *texels.shadow[i] != shadow)
				if (++mismatches < 4) ADD_FAILURE() << name << ": texel (" << x << ", " << y << ")";
		}
		EXPECT_EQ(mismatches, 0) << name;
	}
};

TEST_F(Decals, PaintTheMeshTilesButStopAtMedia)
{
	paint_tiles();
	// Rows 5..8 run into media after texel 20; row 6 comes out again at 25.
	const std::vector<int16_t> region =
		coverage_region(512, 512, {{5, {20}}, {6, {20, 25}}, {7, {20}}, {8, {20}}, {300, {250}}});
	dispose_media_coverage();
	// The size is in bytes, two for each int16_t entry.
	ASSERT_TRUE(initialize_media_coverage(region.data(), int32_t(region.size() * 2)));
	struct restore
	{
		// Declared after the region, so it is destroyed before it, and it also runs when an
		// assertion leaves the test early.
		~restore()
		{
			dispose_media_coverage();
			initialize_media_coverage(nullptr, 0);
		}
	} restore_before_the_region_goes;

	const struct
	{
		const char *name;
		int32_t x, y;
	} placements[] = {
		{"across the media's edge", 10, 5},
		{"hanging off the top-left corner", -5, -3},
		{"across tile columns, into media", 245, 298},
		{"across tile rows", 100, 254},
		{"hanging off the bottom-right corner", 500, 510},
	};
	for (const auto &p : placements)
	{
		mesh_texels texels = find_mesh_texels();
		// Taken anew for each placement, so every decal is checked against the mesh as the decals
		// before it left it.
		std::vector<uint8_t> color = values(texels.color), shadow = values(texels.shadow);
		test_region window = make_region(0, 0, std::vector<mesh_region_row>(64, {0, 64}));
		// Uses up any rebuild still pending, so the changed colour map after the decal can only
		// come from the decal.
		build(window, _view_changed_flag);
		mesh_map_decal d = decal("scorch", p.x, p.y);
		stamp_sequence_into_mesh_maps(&d);
		expect_painted(texels, color, shadow, p.x, p.y, 20, 4, p.name);
		build(window, 0);
		EXPECT_TRUE(volatile_color_map_changed()) << p.name << ": the decal forces a rebuild";
	}
}

// The marks the game leaves (decals, scorches) go back to the texels they
// covered, once, however often they were painted over; a texel changed since
// by something else keeps what it holds now.
TEST_F(Decals, TheGamesMarksGoBackButLaterChangesStay)
{
	paint_tiles();
	mesh_texels texels = find_mesh_texels();
	std::vector<uint8_t> color = values(texels.color), shadow = values(texels.shadow);
	int32_t mesh_width = get_mesh_width() * 8;
	// Two decals over one another across a tile column, and a scorch inside.
	mesh_map_decal first = decal("scorch", 250, 40), second = decal("scorch", 252, 41);
	stamp_sequence_into_mesh_maps(&first);
	stamp_sequence_into_mesh_maps(&second);
	uint8_t *remap = get_collection_remap_table(get_mesh_header()->landscape_collection_index);
	ASSERT_NE(remap, nullptr);
	std::vector<uint8_t> remap_before(remap, remap + 256);
	// Swaps each colour with its neighbour, so that scorching is sure to change the texel whatever
	// its colour; the real table is put back straight after the scorch.
	for (int32_t c = 0; c < 256; ++c) remap[c] = uint8_t(c ^ 1);
	world_point2d scorched = {300 * 64, 80 * 64};
	size_t scorched_texel = size_t(80 * mesh_width + 300);
	scorch_mesh_point(&scorched);
	std::copy(remap_before.begin(), remap_before.end(), remap);
	EXPECT_NE(*texels.color[scorched_texel], color[scorched_texel]);
	EXPECT_NE(values(texels.color), color);

	// Something else writes two of the marked texels afterwards.
	size_t edited_color = size_t(42 * mesh_width + 256), edited_shadow = size_t(41 * mesh_width + 253);
	*texels.color[edited_color] = uint8_t(color[edited_color] + 7);
	*texels.shadow[edited_shadow] = uint8_t(shadow[edited_shadow] + 9);

	EXPECT_TRUE(restore_landscape_marks());
	int32_t mismatches = 0;
	for (size_t i = 0; i < texels.color.size(); ++i)
	{
		// Colour and shadow are judged separately: the texel whose colour was edited still gets
		// its shadow back, and the other way round.
		uint8_t expected_color = i == edited_color ? uint8_t(color[i] + 7) : color[i];
		uint8_t expected_shadow = i == edited_shadow ? uint8_t(shadow[i] + 9) : shadow[i];
		if (*texels.color[i] != expected_color || *texels.shadow[i] != expected_shadow)
			if (++mismatches < 4) ADD_FAILURE() << "texel " << i % size_t(mesh_width) << ", " << i / size_t(mesh_width);
	}
	EXPECT_EQ(mismatches, 0);
	// The first call used up the recorded marks, so a second finds nothing to put back.
	EXPECT_FALSE(restore_landscape_marks());
}

TEST_F(Decals, ColourAndShadowOfDifferentSizesPaintNothing)
{
	set_debug_output(true);
	mesh_texels texels = find_mesh_texels();
	std::vector<uint8_t> color = values(texels.color), shadow = values(texels.shadow);
	mesh_map_decal d = decal("mismatch", 30, 30);
	stamp_sequence_into_mesh_maps(&d);
	set_debug_output(false);
	// An empty rectangle: every texel must be as it was, with not even the shadow painted when the
	// sizes differ.
	expect_painted(texels, color, shadow, 0, 0, 0, 0, "mismatch");
	EXPECT_TRUE(logged("### blots:mismatch color(#20x#6) != shadow(#20x#4)")) << log_text();
}
} // namespace
