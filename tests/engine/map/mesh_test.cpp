/*
 * Exercises the map grid through its public calls, on small maps that the fixture builds as tags
 * and opens. Most tests write heights, media or flags straight into the cells and then ask for
 * heights, normals, terrain or a line walk at world points, where 512 world units span one cell.
 * Data derived from the cells, such as normals and the touching-media flags, changes when an
 * update call runs, so those tests edit first and update next. The last tests start with no map
 * open and check that bad versions and a missing map are refused.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "expect_fatal.h"
#include "engine/map/mesh_fixture.h"

namespace
{
// Opens a flat 2 by 2 map before each test. Tests that need no map, or open their own, use
// MeshTest directly.
class MeshModel : public MeshTest
{
  protected:
	void SetUp() override
	{
		// The base fixture comes first, since the map is written and opened on top of it. A failed
		// assertion here makes gtest skip the test body.
		MeshTest::SetUp();
		ASSERT_TRUE(open_map(new_map("flat", 2, 2)));
	}

	// Takes world units, not cells: x = 1024 is the left edge of cell column 2.
	static int16_t height_at(int32_t x, int32_t y, int16_t mode = _mesh_height_ground)
	{
		world_point2d point = {x, y};
		return get_mesh_point_height(&point, mode);
	}
};

TEST_F(MeshModel, NewMapIsFlatWithTerrainSix)
{
	EXPECT_EQ(get_mesh_width(), 64);
	EXPECT_EQ(get_mesh_height(), 64);
	for (int32_t y = 0; y < 64; ++y)
	{
		for (int32_t x = 0; x < 64; ++x)
		{
			const mesh_cell *cell = get_mesh_cell(x, y);
			ASSERT_EQ(cell->height, 0);
			ASSERT_EQ(cell->flags, NEW_MESH_CELL_TERRAIN);
			ASSERT_EQ(cell->normals, 0) << x << "," << y; // flat: straight up in both triangles
			ASSERT_EQ(cell->object_list_head, NONE);
		}
	}
	// Offsets are steps in the row-by-row cell array, 64 cells to a row here. Entry 0 is one right
	// and one down, 1 + 64 = 65; entry 1 is one right and one up; entry 3 is one left and one
	// down; entry 8 is the cell itself.
	const int32_t *offsets = get_mesh_neighbour_offsets();
	EXPECT_EQ(offsets[0], 65);
	EXPECT_EQ(offsets[1], 1 - 64);
	EXPECT_EQ(offsets[3], -1 + 64);
	EXPECT_EQ(offsets[8], 0);
}

TEST_F(MeshModel, TriangleChoiceFollowsTheCheckerboard)
{
	// An even cell (x + y even) is split along local x = y, and points on the diagonal belong to
	// triangle 1. An odd cell is split along local x + y = 512, and points on that line belong to
	// triangle 3: (100, 412) sums to 512 and gives 3, while (100, 411) sums to 511 and gives 2.
	const struct
	{
		int32_t x, y;
		int16_t triangle;
	} cases[] = {
		{100, 100, 1}, {99, 100, 0}, {0, 511, 0}, {511, 0, 1}, // even cell (0, 0)
		{512 + 100, 412, 3}, {512 + 100, 411, 2}, {512, 0, 2}, {1023, 511, 3}, // odd cell (1, 0)
		{1024 + 5, 512 + 5, 2}, // odd cell (2, 1)
	};
	for (const auto &test : cases)
		EXPECT_EQ(get_mesh_point_triangle(test.x, test.y), test.triangle) << test.x << "," << test.y;
}

TEST_F(MeshModel, HeightsInterpolateInsideTheTriangles)
{
	// These corners make the plane height = x + y, one unit of height per world unit on each axis,
	// so (511, 511) must give 1022 in whichever triangle it falls.
	get_mesh_cell(0, 0)->height = 0;
	get_mesh_cell(1, 0)->height = 512;
	get_mesh_cell(0, 1)->height = 512;
	get_mesh_cell(1, 1)->height = 1024;
	EXPECT_EQ(height_at(256, 256), 512);
	EXPECT_EQ(height_at(0, 0), 0);
	EXPECT_EQ(height_at(511, 0), 511);
	EXPECT_EQ(height_at(0, 300), 300);
	EXPECT_EQ(height_at(511, 511), 1022);
	// The odd cell next to it: (1,0)=512, (2,0)=0, (1,1)=1024, (2,1)=0.
	EXPECT_EQ(height_at(512, 0), 512);
	// Local (256, 100) sums to 356, below 512, so the corners used are 512, 0 and 1024: 512 - 256
	// + 100 = 356.
	EXPECT_EQ(height_at(512 + 256, 100), 256 + 100 - 0);
}

TEST_F(MeshModel, HeightModesAndBlockedCells)
{
	mesh_cell *cell = get_mesh_cell(2, 2);
	cell->height = 100;
	cell->media_height = 300;
	// The media height counts in surface mode only once a media flag is set on the cell; here it
	// then wins over the lower ground, 300 over 100.
	cell->flags |= _mesh_cell_first_triangle_media_flag;
	EXPECT_EQ(height_at(1024, 1024, _mesh_height_surface), 300);
	EXPECT_EQ(height_at(1024, 1024, _mesh_height_ground), 100);
	EXPECT_EQ(height_at(1024, 1024, _mesh_height_media), 300);
	// An unknown mode answers 0 instead of halting.
	EXPECT_EQ(height_at(1024, 1024, 7), 0);

	// A vertex without media flags answers its ground in surface mode.
	get_mesh_cell(3, 3)->media_height = 900;
	EXPECT_EQ(height_at(3 * 512, 3 * 512, _mesh_height_surface), 0);

	// The blocked flag is tested before the mode, so even the unknown mode 5 gets the blocked
	// height and not 0.
	cell->flags |= _mesh_cell_blocked_by_model_flag;
	for (int16_t mode : {0, 1, 2, 5}) EXPECT_EQ(height_at(1024 + 100, 1024 + 200, mode), BLOCKED_MESH_CELL_HEIGHT);
}

TEST_F(MeshModel, LastRowAndColumnReadMissingVerticesAsZero)
{
	// Cell (63, 63) is the last one, so its right and lower corners lie outside the grid. They
	// count as height 0, and the middle of the cell is half way from 1000 to 0.
	get_mesh_cell(63, 63)->height = 1000;
	EXPECT_EQ(height_at(63 * 512, 63 * 512), 1000);
	EXPECT_EQ(height_at(63 * 512 + 256, 63 * 512 + 256), 500);
}

TEST_F(MeshModel, TerrainTypeAndMediaFollowTheTriangle)
{
	mesh_cell *cell = get_mesh_cell(0, 0);
	// The low byte packs two terrain types: bits 4 to 7 for the first triangle (3) and bits 0 to 3
	// for the second (7). Local (10, 400) has y above x and falls in the first triangle; (400, 10)
	// falls in the second.
	cell->flags = 0x37 | _mesh_cell_second_triangle_media_flag;
	world_point2d first = {10, 400}, second = {400, 10};
	EXPECT_EQ(get_mesh_point_terrain_type(&first), 3);
	EXPECT_EQ(get_mesh_point_terrain_type(&second), 7);
	EXPECT_FALSE(mesh_point_is_under_media(&first));
	EXPECT_TRUE(mesh_point_is_under_media(&second));
}

TEST_F(MeshModel, NormalTableAndCellNormals)
{
	const precalculated_normal *up = get_precalculated_normal(0);
	EXPECT_EQ(up->i, 0);
	EXPECT_EQ(up->j, 0);
	EXPECT_EQ(up->k, TRIG_MAGNITUDE);
	EXPECT_EQ(up->tilt, 0);
	world_vector3d vertical = {0, 0, TRIG_MAGNITUDE};
	EXPECT_EQ(find_precalculated_normal_index(&vertical), 0);
	// Every entry is a unit vector within rounding.
	for (int32_t index = 0; index < NUMBER_OF_PRECALCULATED_NORMALS; ++index)
	{
		const precalculated_normal *normal = get_precalculated_normal(index);
		// The products are widened to 64 bits so that the sum of three squares cannot overflow. A
		// tolerance of 1% on the squared length allows about half a percent on the length.
		int64_t length2 =
			int64_t(normal->i) * normal->i + int64_t(normal->j) * normal->j + int64_t(normal->k) * normal->k;
		EXPECT_NEAR(double(length2), double(TRIG_MAGNITUDE) * TRIG_MAGNITUDE, 0.01 * TRIG_MAGNITUDE * TRIG_MAGNITUDE);
		// Looking up an entry's own vector must return its own index, so no two entries may hold
		// the same vector. The cast relies on i, j and k lying at the start of the entry in the
		// layout of world_vector3d.
		EXPECT_EQ(find_precalculated_normal_index(reinterpret_cast<const world_vector3d *>(normal)), index);
	}

	// A slope rising towards +x: both triangles of every cell lean towards -x.
	for (int32_t y = 0; y < 4; ++y)
		for (int32_t x = 0; x < 5; ++x) get_mesh_cell(x, y)->height = int16_t(256 * x);
	// Writing heights leaves the stored normals as they were until this call. Heights were set up
	// to x = 4 because cell 3 also uses the corner to its right. The rise is 256 over 512, so the
	// normal is about (-0.45, 0, 0.89) of TRIG_MAGNITUDE, well inside the bounds below.
	update_mesh_cells(0, 0, 4, 3);
	for (int32_t x = 0; x < 4; ++x)
	{
		for (bool first : {true, false})
		{
			const precalculated_normal *normal = get_mesh_cell_triangle_normal(get_mesh_cell(x, 1), first);
			EXPECT_LT(normal->i, -TRIG_MAGNITUDE / 4) << x;
			EXPECT_GT(normal->k, TRIG_MAGNITUDE / 2) << x;
			EXPECT_LT(std::abs(normal->j), TRIG_MAGNITUDE / 8) << x;
		}
	}
	// This is local (100, 300) in the even cell (1, 1), so it falls in the first triangle. The
	// pointers are compared: both calls must reach the same table entry.
	world_point2d point = {512 + 100, 512 + 300};
	EXPECT_EQ(get_mesh_point_normal(&point), get_mesh_cell_triangle_normal(get_mesh_cell(1, 1), true));
}

// Filled by record_cell and shared by all walks, so it must be cleared before each one.
std::vector<std::pair<int32_t, int32_t>> visited_cells;
// Number of cells after which record_cell ends the walk. Zero never matches, because the count is
// at least 1 when it is compared.
int32_t stop_after = 0;

// Returning true ends the walk; the cell that triggers the stop has already been recorded.
bool record_cell(int32_t x, int32_t y, const world_point2d *, const world_point2d *, void *)
{
	visited_cells.emplace_back(x, y);
	return int32_t(visited_cells.size()) == stop_after;
}

TEST_F(MeshModel, SegmentWalkVisitsTheCellsCrossed)
{
	using cells = std::vector<std::pair<int32_t, int32_t>>;
	const struct
	{
		world_point2d p0, p1;
		// Cells in the order of travel, compared as a sequence. From (100, 100) to (1500, 600) the
		// line reaches y = 512 at x of about 1254, in column 2, so (2, 0) comes before (2, 1).
		cells expected;
	} cases[] = {
		{{600, 600}, {900, 1000}, {{1, 1}}},
		{{100, 600}, {1600, 700}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
		{{1600, 700}, {100, 600}, {{3, 1}, {2, 1}, {1, 1}, {0, 1}}},
		{{600, 100}, {700, 1600}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
		// Across a cell corner: the extra cell on the side of travel.
		{{100, 100}, {1000, 1000}, {{0, 0}, {1, 0}, {1, 1}}},
		{{100, 100}, {1500, 600}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
		{{1500, 600}, {100, 100}, {{2, 1}, {2, 0}, {1, 0}, {0, 0}}},
		{{600, 1500}, {100, 100}, {{1, 2}, {0, 2}, {0, 1}, {0, 0}}},
		{{100, 1500}, {600, 100}, {{0, 2}, {0, 1}, {0, 0}, {1, 0}}},
		{{100, 1500}, {1000, 100}, {{0, 2}, {0, 1}, {1, 1}, {1, 0}}},
		// Cells outside the grid are not visited.
		{{100, 600}, {-900, 600}, {{0, 1}}},
	};
	for (const auto &test : cases)
	{
		visited_cells.clear();
		stop_after = 0;
		// False means the walk ran to its end without being stopped, also when it left the grid.
		EXPECT_FALSE(for_each_mesh_cell_on_line(&test.p0, &test.p1, record_cell, nullptr));
		EXPECT_EQ(visited_cells, test.expected)
			<< test.p0.x << "," << test.p0.y << " to " << test.p1.x << "," << test.p1.y;
	}
	visited_cells.clear();
	// This line crosses four cells, so a count of 2 shows that the callback's true result ended
	// the walk.
	stop_after = 2;
	world_point2d p0 = {100, 600}, p1 = {1600, 700};
	EXPECT_TRUE(for_each_mesh_cell_on_line(&p0, &p1, record_cell, nullptr));
	EXPECT_EQ(visited_cells.size(), 2u);
}

TEST_F(MeshModel, DerivedFlagsLookAtTheCellsAboveAndLeft)
{
	// Media on a 2 by 2 block of cells. A cell touches media if it, or the cell to its left,
	// above, or above left has some, which spreads the block to 2..4 on both axes. Only (3, 3) has
	// media in all four.
	for (auto [x, y] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 3}}) get_mesh_cell(x, y)->flags |= _mesh_cell_media_flags;
	get_mesh_cell(5, 5)->flags |= _mesh_cell_burning_flag | _mesh_cell_blocked_by_model_flag;
	get_mesh_cell(0, 0)->flags |= _mesh_cell_burning_flag;
	update_mesh_cell_flags(0, 0, 8, 8);

	for (int32_t y = 0; y < 8; ++y)
	{
		for (int32_t x = 0; x < 8; ++x)
		{
			uint16_t flags = get_mesh_cell(x, y)->flags;
			bool touches = x >= 2 && x <= 4 && y >= 2 && y <= 4;
			EXPECT_EQ(bool(flags & _mesh_cell_touches_media_flag), touches) << x << "," << y;
			EXPECT_EQ(bool(flags & _mesh_cell_fully_under_media_flag), x == 3 && y == 3) << x << "," << y;
		}
	}
	// The update also clears the burning and blocked flags that were set by hand on this cell.
	EXPECT_EQ(get_mesh_cell(5, 5)->flags & (_mesh_cell_burning_flag | _mesh_cell_blocked_by_model_flag), 0);
	// Row 0 and column 0 are left alone.
	EXPECT_TRUE(get_mesh_cell(0, 0)->flags & _mesh_cell_burning_flag);

	// Reset leaves the new-map terrain in the low byte and keeps the media flags, which lie above
	// that byte.
	reset_mesh_cell_flags(0, 0, 8, 8);
	EXPECT_EQ(get_mesh_cell(3, 3)->flags & 0xFF, NEW_MESH_CELL_TERRAIN);
	EXPECT_TRUE(get_mesh_cell(3, 3)->flags & _mesh_cell_media_flags);
}

TEST_F(MeshModel, CellsOutsideTheGridHalt)
{
	// The pattern is a regular expression, hence the escaped brackets and dot. Valid indexes run
	// from 0 to 63.
	EXPECT_FATAL(get_mesh_cell(64, 0), "\\(#64,#0\\) is not a valid mesh point in \\(#64,#64\\)\\.");
	EXPECT_FATAL(get_mesh_cell(0, -1), "\\(#0,#-1\\) is not a valid mesh point in \\(#64,#64\\)\\.");
}

TEST_F(MeshTest, NoMapMeansNoCells)
{
	EXPECT_FALSE(mesh_is_loaded());
	// Cell (0, 0) exists in every map these tests open, so the halt comes from the absent cell
	// array and not from the range check.
	EXPECT_FATAL(get_mesh_cell(0, 0), "mesh_cells");
}

TEST_F(MeshTest, VersionsFourAndTwelveAreRefused)
{
	tag map = new_map("versions", 2, 2);
	// The same bytes are stored again under each version, so the version number alone decides the
	// outcome.
	std::vector<uint8_t> bytes = stored_map(map);
	for (int16_t version : {int16_t(4), int16_t(12)})
	{
		SCOPED_TRACE(version);
		restore_map(map, bytes, version);
		// Drops an error left by the previous round, so the one checked below comes from this
		// open.
		clear_error();
		EXPECT_FALSE(open_map(map));
		EXPECT_EQ(get_pending_error(), _error_data_version_mismatch);
		EXPECT_FALSE(mesh_is_loaded());
		mesh_header header;
		EXPECT_FALSE(read_mesh_header(map, &header));
	}
	restore_map(map, bytes, 10);
	clear_error();
	EXPECT_TRUE(open_map(map));
	// Version 10 is still accepted, and its header comes out with -1 as the first fog colour.
	EXPECT_EQ(get_mesh_header()->fog_color[0], -1);
}

TEST_F(MeshTest, ReadMeshHeaderGivesTheNativeHeader)
{
	tag map = new_map("preview", 3, 2);
	mesh_header header;
	ASSERT_TRUE(read_mesh_header(map, &header));
	EXPECT_EQ(header.width, 3);
	EXPECT_EQ(header.height, 2);
	EXPECT_EQ(header.landscape_collection_tag, map);
	// Map size counts blocks of 32 cells: 3 x 32 = 96 by 2 x 32 = 64 cells, at 12 bytes a cell.
	// The header is read without opening the map.
	EXPECT_EQ(header.mesh_size, 96 * 64 * 12);
	EXPECT_FALSE(read_mesh_header(four_cc("none"), &header));
}
}
