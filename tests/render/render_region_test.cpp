// The visible mesh region: where the 64-cell window lies for an eye and a
// facing, which cells the walk reaches, and meshes smaller than the window.
#include <gtest/gtest.h>

#include "render_frame_fixture.h"

namespace
{
constexpr int32_t CELL = 512;

class RegionTest : public RenderMapTest
{
  protected:
	mesh_region *region_for(int32_t cell_x, int32_t cell_y, angle facing)
	{
		reset_render_memory_pool();
		view_data view = make_view(nullptr, cell_x * CELL + CELL / 2, cell_y * CELL + CELL / 2, 4096, facing, 0);
		return find_visible_mesh_region(&view);
	}

	// Every row span lies in the window and in the mesh.
	void expect_inside_mesh(const mesh_region *region)
	{
		EXPECT_GE(region->origin_x, 0);
		EXPECT_GE(region->origin_y, 0);
		EXPECT_LE(region->first_row, region->end_row);
		EXPECT_GE(region->first_row, region->origin_y);
		EXPECT_LT(region->end_row, get_mesh_height());
		for (int32_t row = region->first_row; row < region->end_row; ++row)
		{
			const mesh_region_row &span = region->rows[row - region->first_row];
			EXPECT_GE(span.start, region->origin_x) << row;
			EXPECT_LT(span.end, get_mesh_width()) << row;
			EXPECT_LE(span.end - region->origin_x, MAXIMUM_MESH_REGION_WIDTH - 1) << row;
		}
	}
};

TEST_F(RegionTest, WindowOriginOnALargeMesh)
{
	open_flat_map("large", 8); // 256 cells a side
	struct row
	{
		const char *name;
		int32_t cell_x, cell_y;
		angle facing;
		int16_t origin_x, origin_y;
	};
	const row rows[] = {
		{"east from (100, 100), odd origin made even", 100, 100, 0, 98, 68},
		{"east from (101, 100)", 101, 100, 0, 100, 68},
		{"north from (40, 40)", 40, 40, 0x4000, 8, 38},
		{"west from the low corner", 0, 0, 0x8000, 0, 0},
		{"south from the low corner", 0, 0, 0xC000, 0, 0},
		{"east from the high corner", 255, 255, 0, 192, 192},
		{"north from the high corner", 255, 255, 0x4000, 192, 192},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		mesh_region *region = region_for(r.cell_x, r.cell_y, r.facing);
		EXPECT_EQ(region->origin_x, r.origin_x);
		EXPECT_EQ(region->origin_y, r.origin_y);
		expect_inside_mesh(region);
	}
}

TEST_F(RegionTest, AFullWindowCoversItsFirst61RowsAndColumns)
{
	open_flat_map("large", 8);
	mesh_region *region = region_for(100, 100, 0);
	EXPECT_EQ(region->first_row, 68);
	EXPECT_EQ(region->end_row, 68 + 61);
	EXPECT_EQ(region->left, 98);
	EXPECT_EQ(region->right, 98 + 63);
	for (int32_t row = region->first_row; row < region->end_row; ++row)
	{
		EXPECT_EQ(region->rows[row - region->first_row].start, 98) << row;
		EXPECT_EQ(region->rows[row - region->first_row].end, 98 + 61) << row;
	}
	// The vertex cache starts empty.
	for (int32_t i = 0; i < MAXIMUM_MESH_REGION_WIDTH * MAXIMUM_MESH_REGION_WIDTH; ++i)
		ASSERT_EQ(region->vertex_cache[i], nullptr) << i;

	// The last reached column and row are outside.
	struct point_row
	{
		int32_t cell_x, cell_y;
		bool inside;
	};
	const point_row points[] = {{98, 68, true}, {98 + 60, 68 + 60, true}, {98 + 61, 70, false}, {100, 68 + 61, false},
		{97, 70, false}, {100, 67, false}};
	for (const point_row &p : points)
	{
		world_point2d point = {p.cell_x * CELL + 17, p.cell_y * CELL + 511};
		EXPECT_EQ(world_point_in_visible_region(&point, region), p.inside) << p.cell_x << ", " << p.cell_y;
	}
}

TEST_F(RegionTest, AStartCellOutsideTheWalkLeavesAOneCellRegion)
{
	// Six cells ahead of an eye at the high corner lies beyond the walk's
	// bound: only the start cell is reached, and its row is excluded.
	open_flat_map("large", 8);
	mesh_region *region = region_for(255, 100, 0);
	EXPECT_EQ(region->origin_x, 192);
	EXPECT_EQ(region->first_row, region->end_row);
	EXPECT_EQ(region->rows[0].start, 192 + 63);
	world_point2d point = {255 * CELL, 100 * CELL};
	EXPECT_FALSE(world_point_in_visible_region(&point, region));
}

TEST_F(RegionTest, AMeshOfExactlyTheWindowStartsItAtZero)
{
	open_flat_map("window sized", 2);
	for (int32_t cell : {0, 20, 40, 63})
		for (angle facing : {angle(0), angle(0x4000), angle(0x8000), angle(0xC000), angle(0x2000)})
		{
			mesh_region *region = region_for(cell, 63 - cell, facing);
			EXPECT_EQ(region->origin_x, 0) << cell << " " << facing;
			EXPECT_EQ(region->origin_y, 0) << cell << " " << facing;
			expect_inside_mesh(region);
		}
}

TEST_F(RegionTest, AMeshSmallerThanTheWindowKeepsTheRegionInsideIt)
{
	open_flat_map("small", 1); // 32 cells a side
	for (angle facing : {angle(0), angle(0x4000), angle(0x8000), angle(0xC000)})
	{
		SCOPED_TRACE(facing);
		mesh_region *region = region_for(16, 16, facing);
		EXPECT_EQ(region->origin_x, 0);
		EXPECT_EQ(region->origin_y, 0);
		EXPECT_EQ(region->right, 31);
		expect_inside_mesh(region);
		// The walk covers the mesh but its last two rows and columns.
		EXPECT_EQ(region->end_row - region->first_row, 29);
		EXPECT_EQ(region->rows[0].end - region->rows[0].start, 29);
	}
}
}
