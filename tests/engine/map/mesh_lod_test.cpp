/*
 * Checks the 16-bit word that describes a block of 2 x 2 mesh cells, and the array that holds one
 * word per block. The first test computes single words straight from the cells; the later ones go
 * through the map's array, which must be allocated before an update can fill it. The fixture opens
 * a new map of 64 x 64 cells, so 32 x 32 blocks, for each test.
 */
#include <gtest/gtest.h>

#include "engine/map/mesh_lod.h"
#include "engine/map/mesh_fixture.h"

namespace
{
class MeshLevelOfDetail : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_TRUE(open_map(new_map("lod", 2, 2)));
	}

	static uint16_t block(int32_t bx, int32_t by)
	{
		uint16_t word = 0;
		calculate_mesh_lod_block(bx, by, &word);
		return word;
	}
};

TEST_F(MeshLevelOfDetail, BlockWords)
{
	EXPECT_EQ(block(3, 3), 0x00F0); // flat, dry, open

	get_mesh_cell(7, 7)->height = 129; // the middle vertex of block (3, 3)
	EXPECT_EQ(block(3, 3) & _mesh_lod_edge_flags, _mesh_lod_edge_flags);
	// The bend is twice the rise: 64 is the most that stays flat.
	get_mesh_cell(7, 7)->height = 64;
	EXPECT_EQ(block(3, 3), 0x00F0);
	get_mesh_cell(7, 7)->height = 65;
	EXPECT_EQ(block(3, 3), 0x00FF);
	get_mesh_cell(7, 7)->height = 0;

	for (int32_t y = 10; y < 12; ++y)
		for (int32_t x = 10; x < 12; ++x) get_mesh_cell(x, y)->flags |= _mesh_cell_media_flags;
	EXPECT_EQ(block(5, 5), 0xFFF0);
	// The high byte has a bit for each triangle of the four cells. Drying one triangle of cell
	// (11, 11) clears bit 12 and sets the edge flags.
	get_mesh_cell(11, 11)->flags &= uint16_t(~_mesh_cell_first_triangle_media_flag);
	EXPECT_EQ(block(5, 5), 0xEFF0 | _mesh_lod_edge_flags);

	get_mesh_cell(20, 20)->flags |= _mesh_cell_blocked_by_model_flag;
	EXPECT_EQ(block(10, 10), 0x00E0 | _mesh_lod_top_edge_flag | _mesh_lod_left_edge_flag);
}

TEST_F(MeshLevelOfDetail, NothingHappensWithoutData)
{
	get_mesh_cell(7, 7)->height = 1000;
	update_mesh_lod_data(0, 0, 63, 63);
	invalidate_mesh_lod_data(0, 0, 63, 63);
	int32_t words;
	EXPECT_EQ(get_mesh_lod_data(&words), nullptr);
	EXPECT_EQ(words, 0);
}

TEST_F(MeshLevelOfDetail, UpdatesRecomputeAMarginOfOneBlock)
{
	ASSERT_TRUE(allocate_mesh_lod_data());
	int32_t words;
	uint16_t *data = get_mesh_lod_data(&words);
	ASSERT_EQ(words, 32 * 32);
	// Counting nonzero words works because even a flat, dry, open block gives 0x00F0.
	auto recomputed = [&]()
	{
		int32_t count = 0;
		for (int32_t i = 0; i < words; ++i) count += data[i] != 0;
		return count;
	};
	update_mesh_lod_data(20, 20, 20, 20);
	EXPECT_EQ(recomputed(), 9);
	std::fill(data, data + words, 0);
	update_mesh_lod_data(0, 63, 0, 63); // a corner: 2 x 2 blocks
	EXPECT_EQ(recomputed(), 4);
	std::fill(data, data + words, 0);
	// Cells 2..9 by 0..3 are blocks 1..4 by 0..1; the margin, cut at the map's edge, makes them
	// 0..5 by 0..2.
	update_mesh_lod_data(9, 3, 2, 0); // corners in any order
	EXPECT_EQ(recomputed(), 6 * 3);
}

TEST_F(MeshLevelOfDetail, SharedEdgesAgree)
{
	ASSERT_TRUE(allocate_mesh_lod_data());
	// A ridge along the left edge of block (5, 5) only.
	get_mesh_cell(10, 11)->height = 400;
	update_mesh_lod_data(0, 0, 63, 63);
	int32_t words;
	uint16_t *data = get_mesh_lod_data(&words);
	EXPECT_TRUE(data[5 * 32 + 5] & _mesh_lod_left_edge_flag);
	EXPECT_TRUE(data[5 * 32 + 4] & _mesh_lod_right_edge_flag);

	invalidate_mesh_lod_data(40, 40, 42, 41);
	for (int32_t by = 20; by <= 20; ++by)
		for (int32_t bx = 20; bx <= 21; ++bx)
			EXPECT_EQ(data[by * 32 + bx] & _mesh_lod_edge_flags, _mesh_lod_edge_flags);
	// Invalidating adds no margin here: the diagonal neighbour of block (20, 20) keeps its flat
	// edges.
	EXPECT_EQ(data[19 * 32 + 19] & _mesh_lod_edge_flags, 0);
}
}
