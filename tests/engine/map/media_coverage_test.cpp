// The map's media coverage: the one reading of a region's rows, the regions
// refused, a stored region read as the map loads, every reader of a region
// (the game's points and objects, the row walk, the decoder the editor's
// pictures and resize use) agreeing texel for texel at the coverage's edges,
// and a landscape collection that cannot be reloaded leaving the map with
// the one it had.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/map/mesh_fixture.h"
#include "engine/map/media_coverage_region.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/map/media_coverage.h"
#include "engine/map/objects.h"
#include "expect_fatal.h"
#include "render/render_maps.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"
#include "tag_files/tag_groups.h"

namespace
{
enum
{
	// A map of one unit a side: 32 cells, 256 texels.
	MAP_TEXELS = 256
};

class MediaCoverage : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_TRUE(open_map(new_map("covered", 1, 1)));
		ASSERT_TRUE(media_coverage_loaded()) << "a map keeps its coverage with or without a renderer";
	}

	// Replaces the map's coverage by this region (kept while it is in use);
	// the result of the check.
	bool cover(const std::vector<int16_t> &region, int32_t size_change = 0)
	{
		dispose_media_coverage();
		kept_region = region;
		return initialize_media_coverage(kept_region.data(), int32_t(kept_region.size() * 2) + size_change);
	}

	std::vector<int16_t> kept_region;
};

TEST_F(MediaCoverage, PointsUnderMediaFollowTheRowChanges)
{
	for (int32_t y = 0; y < MAP_TEXELS; y += 51)
		for (int32_t x = 0; x < MAP_TEXELS; x += 17)
			EXPECT_FALSE(point_in_media_coverage(x, y)) << "a map without a region";

	ASSERT_TRUE(cover(coverage_region(256, 256, {{0, {10, 20}}, {2, {0}}, {3, {100, 101, 200}}, {255, {254}}})));
	EXPECT_EQ(get_pending_error(), _error_none);
	const struct
	{
		int32_t x, y;
		bool covered;
	} points[] = {
		{9, 0, false},
		{10, 0, true}, // a change is the first column of its state
		{19, 0, true},
		{20, 0, false},
		{0, 1, false},
		{255, 1, false}, // only the width: nothing covered
		{0, 2, true}, // covered from the row's first column
		{255, 2, true}, // covered to the row's end
		{99, 3, false},
		{100, 3, true},
		{101, 3, false},
		{199, 3, false},
		{200, 3, true},
		{255, 3, true},
		{253, 255, false},
		{254, 255, true},
		{255, 255, true},
	};
	for (const auto &p : points)
		EXPECT_EQ(point_in_media_coverage(p.x, p.y), p.covered) << "(" << p.x << ", " << p.y << ")";
}

TEST_F(MediaCoverage, ADamagedRegionIsRefusedAndNothingIsCovered)
{
	const std::vector<int16_t> valid = coverage_region(256, 256, {{4, {10, 20}}});
	std::vector<int16_t> longer = valid;
	longer.push_back(256);
	const struct
	{
		const char *name;
		std::vector<int16_t> region;
		int32_t size_change;
		const char *message;
	} cases[] = {
		{"non-increasing", coverage_region(256, 256, {{4, {20, 20}}}), 0,
			"media region y==#4 @0x[0-9a-f]+ has x-coordinate #20 not in \\(#20,#256\\]"},
		{"decreasing", coverage_region(256, 256, {{4, {30, 20}}}), 0, "x-coordinate #20 not in \\(#30,#256\\]"},
		{"past the width", coverage_region(256, 256, {{4, {10, 300}}}), 0, "x-coordinate #300 not in \\(#10,#256\\]"},
		{"negative", coverage_region(256, 256, {{4, {-5}}}), 0, "x-coordinate #-5 not in \\(#-1,#256\\]"},
		{"short", coverage_region(256, 255, {{4, {10, 20}}}), 0, "media region ends in row #255 of #256"},
		{"a row cut off", valid, -2, "media region ends in row #255 of #256"},
		{"bytes after the last row", longer, 0, "media region holds #2 bytes after its last row"},
		{"odd size", valid, -1, "is not a list of 16-bit columns"},
	};
	for (const auto &c : cases)
	{
		clear_error();
		EXPECT_FALSE(cover(c.region, c.size_change)) << c.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << c.name;
		EXPECT_TRUE(testing::internal::RE::PartialMatch(log_text(), testing::internal::RE(c.message))) << c.name;
		for (int32_t x = 0; x < MAP_TEXELS; x += 5) EXPECT_FALSE(point_in_media_coverage(x, 4)) << c.name << " " << x;
		// The editor's decoder refuses it for the same reason.
		std::vector<uint16_t> words(c.region.begin(), c.region.end());
		if (c.size_change == 0)
		{
			std::vector<uint8_t> covered;
			char reason[TEMPORARY_TEXT_SIZE];
			EXPECT_FALSE(decode_media_coverage_region(
				words.data(), int32_t(words.size()), MAP_TEXELS, MAP_TEXELS, &covered, reason))
				<< c.name;
			EXPECT_TRUE(testing::internal::RE::PartialMatch(reason, testing::internal::RE(c.message))) << c.name;
			EXPECT_TRUE(covered.empty()) << c.name;
		}
	}
	clear_error();
}

TEST_F(MediaCoverage, PointsOffTheMeshHalt)
{
	EXPECT_FATAL(point_in_media_coverage(256, 0), "mesh texture pixel \\(#256,#0\\) not in \\(#256,#256\\)");
	EXPECT_FATAL(point_in_media_coverage(3, -1), "mesh texture pixel \\(#3,#-1\\) not in \\(#256,#256\\)");
}

// Runs of covered texels (first and last columns, both covered) in one texel
// row, at the row's ends, at a cell's edges and a texel apart: every reader
// of the region sees exactly the texels the region was written from.
TEST_F(MediaCoverage, EveryReaderAgreesAtTheCoveragesEdges)
{
	const int32_t row = 9;
	const struct
	{
		const char *name;
		std::vector<std::pair<int32_t, int32_t>> runs;
		std::vector<uint16_t> changes; // the row's stored columns before the width
	} cases[] = {
		{"the first column alone", {{0, 0}}, {0, 1}},
		{"from the first column", {{0, 9}}, {0, 10}},
		{"the last column alone", {{255, 255}}, {255}},
		{"to the last column", {{250, 255}}, {250}},
		{"the whole row", {{0, 255}}, {0}},
		{"one texel", {{10, 10}}, {10, 11}},
		{"one cell, edge to edge", {{8, 15}}, {8, 16}},
		{"two cells' edges touching", {{15, 16}}, {15, 17}},
		{"two runs a texel apart", {{10, 19}, {21, 30}}, {10, 20, 21, 31}},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<uint8_t> texels(size_t(MAP_TEXELS) * MAP_TEXELS, 0);
		for (const auto &[first, last] : c.runs)
			for (int32_t x = first; x <= last; ++x) texels[size_t(row) * MAP_TEXELS + size_t(x)] = 1;
		std::vector<uint16_t> region = encode_media_coverage_region(texels.data(), MAP_TEXELS, MAP_TEXELS);
		// The stored row: its changes, then the width.
		std::vector<uint16_t> stored_row(region.begin() + row, region.begin() + row + int32_t(c.changes.size()) + 1);
		std::vector<uint16_t> expected_row = c.changes;
		expected_row.push_back(uint16_t(MAP_TEXELS));
		EXPECT_EQ(stored_row, expected_row);

		// The editor's decoder gives the texels back.
		std::vector<uint8_t> decoded;
		char reason[TEMPORARY_TEXT_SIZE] = "";
		ASSERT_TRUE(decode_media_coverage_region(
			region.data(), int32_t(region.size()), MAP_TEXELS, MAP_TEXELS, &decoded, reason))
			<< reason;
		EXPECT_EQ(decoded, texels);

		// The game reads the same texels, point by point, along a walk, and
		// at both world edges of each texel for an object.
		ASSERT_TRUE(set_mesh_media_coverage(region.data(), int32_t(region.size())));
		media_coverage_walk walk;
		begin_media_coverage_walk(&walk, row);
		for (int32_t x = 0; x < MAP_TEXELS; ++x)
		{
			const bool covered = texels[size_t(row) * MAP_TEXELS + size_t(x)] != 0;
			ASSERT_EQ(point_in_media_coverage(x, row), covered) << "texel " << x;
			ASSERT_EQ(walk_media_coverage_to(&walk, x), covered) << "texel " << x;
			for (int32_t inside : {0, 63})
			{
				world_point2d point = {int32_t(x * 64 + inside), int32_t(row * 64 + inside)};
				ASSERT_EQ(object_point_in_media_coverage(&point), covered) << "world x " << point.x;
			}
			EXPECT_FALSE(point_in_media_coverage(x, row - 1)) << "texel " << x << " of the row above";
			EXPECT_FALSE(point_in_media_coverage(x, row + 1)) << "texel " << x << " of the row below";
		}
	}
}

// A map saved with a coverage region of its own, checked as it loads.
class StoredCoverage : public MeshTest
{
  protected:
	tag map_with_region(const char *name, const std::vector<int16_t> &region)
	{
		tag map = new_map(name, 1, 1);
		std::vector<uint8_t> bytes = stored_map(map);
		mesh_header header = stored_header(bytes);
		EXPECT_EQ(size_t(header.data_offset) + size_t(header.data_size), bytes.size()) << "the data block ends the tag";
		header.media_coverage_offset = header.data_size;
		header.media_coverage_size = int32_t(region.size() * 2);
		header.data_size += header.media_coverage_size;
		put_stored_header(&bytes, header);
		for (int16_t value : region)
		{
			bytes.push_back(uint8_t(uint16_t(value) >> 8));
			bytes.push_back(uint8_t(value));
		}
		restore_map(map, bytes);
		return map;
	}
};

TEST_F(StoredCoverage, TheLoadedMapsRegionIsUsedOrRefused)
{
	ASSERT_TRUE(open_map(map_with_region("good coverage", coverage_region(256, 256, {{7, {40, 50}}}))));
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_FALSE(point_in_media_coverage(39, 7));
	EXPECT_TRUE(point_in_media_coverage(40, 7));
	EXPECT_TRUE(point_in_media_coverage(49, 7));
	EXPECT_FALSE(point_in_media_coverage(50, 7));
	EXPECT_FALSE(point_in_media_coverage(41, 8));
	close_map();
	EXPECT_FALSE(media_coverage_loaded()) << "the coverage goes with its map";

	// A damaged region: the map opens and plays without media coverage.
	ASSERT_TRUE(open_map(map_with_region("bad coverage", coverage_region(256, 256, {{7, {50, 40}}}))));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_TRUE(logged("media region y==#7")) << log_text();
	EXPECT_FALSE(point_in_media_coverage(45, 7));
	EXPECT_FALSE(point_in_media_coverage(51, 7));
	close_map();
}

// The editor rewrites the landscape collection's tag when it resizes a map and
// has the map load it again. A tag the map cannot use leaves the map with the
// collection and tables it had, so the renderer, handed the tables again with
// the next coverage, draws with those.
TEST_F(MediaCoverage, ALandscapeThatCannotBeReloadedLeavesTheOneTheMapHad)
{
	install_media_coverage_hooks();
	const int16_t collection = get_mesh_header()->landscape_collection_index;
	ASSERT_NE(collection, NONE) << "the collections are readied";
	const uint16_t *shading_table = get_mesh_shading_table();
	const uint8_t *blend_table = get_mesh_blend_table();
	ASSERT_NE(shading_table, nullptr);
	tag_index landscape = tag_file_find(COLLECTION_GROUP_TAG, get_mesh_header()->landscape_collection_tag);
	ASSERT_NE(landscape, NONE);
	auto rewrite_landscape = [&](const sample_collection &written)
	{
		std::vector<uint8_t> bytes = write_collection_tag_data(written);
		ASSERT_TRUE(tag_file_replace_data(
			&landscape, get_tag_group_version(COLLECTION_GROUP_TAG), int32_t(bytes.size()), bytes.data()));
	};

	sample_collection without_blend_table = make_sample_landscape_collection(1, 1, 7);
	without_blend_table.blend_table.clear();
	rewrite_landscape(without_blend_table);
	clear_error();
	EXPECT_FALSE(reload_mesh_landscape_collection());
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_TRUE(logged("has no blend table")) << log_text();
	clear_error();
	EXPECT_EQ(get_mesh_header()->landscape_collection_index, collection);
	EXPECT_EQ(get_mesh_shading_table(), shading_table);
	EXPECT_EQ(get_mesh_blend_table(), blend_table);

	// A new region reaches the renderer with the tables the map kept.
	std::vector<int16_t> region = coverage_region(256, 256, {{3, {30, 40}}});
	std::vector<uint16_t> words(region.begin(), region.end());
	ASSERT_TRUE(set_mesh_media_coverage(words.data(), int32_t(words.size())));
	EXPECT_TRUE(point_in_media_coverage(30, 3));
	EXPECT_EQ(get_volatile_maps()->volatile_color_map_blend_table, blend_table);

	// A tag the map can use is taken, and the old collection let go.
	rewrite_landscape(make_sample_landscape_collection(1, 1, 8));
	EXPECT_TRUE(reload_mesh_landscape_collection());
	EXPECT_EQ(get_pending_error(), _error_none);
	const int16_t reloaded = get_mesh_header()->landscape_collection_index;
	ASSERT_NE(reloaded, NONE);
	EXPECT_NE(reloaded, collection);
	EXPECT_NE(get_mesh_shading_table(), nullptr);
	ASSERT_TRUE(set_mesh_media_coverage(words.data(), int32_t(words.size())));
	EXPECT_EQ(get_volatile_maps()->volatile_color_map_blend_table, get_mesh_blend_table());
}
} // namespace
