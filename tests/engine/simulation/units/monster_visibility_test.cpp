// Sight maps on small meshes: the stamps' shapes and their clipping at the
// mesh's edges and corners against a small routine of the test's own (and a
// few cells worked out by hand), rows of meshes whose width is not a multiple
// of 16, and what a swap does with and without restricted visibility.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/simulation/units/monster_visibility.h"

namespace
{
// The square root rounded to nearest, as the engine's integer root gives it:
// the floor by counting, one up when the value lies past r² + r.
int32_t root(int32_t value)
{
	int32_t r = 0;
	while ((r + 1) * (r + 1) <= value) ++r;
	return value - r * r > r ? r + 1 : r;
}

// Cell values of one stamp on a width × height mesh, as the disc rule says.
std::vector<int16_t> expected_stamp(int32_t width, int32_t height, int16_t stamp, int32_t x, int32_t y)
{
	const int32_t inner = visibility_stamp_sizes[stamp].inner, outer = visibility_stamp_sizes[stamp].outer;
	std::vector<int16_t> cells(size_t(width * height), 0);
	for (int32_t cy = 0; cy < height; ++cy)
		for (int32_t cx = 0; cx < width; ++cx)
		{
			int32_t i = cy - y, j = cx - x;
			if (std::abs(i) > outer) continue;
			int32_t w = std::min(root((outer + 1) * (outer + 1) - i * i), outer);
			if (std::abs(j) > w) continue;
			int32_t v = std::abs(i) < inner ? std::min(root((inner + 1) * (inner + 1) - i * i), inner) : 0;
			cells[size_t(cy * width + cx)] = (v != 0 && std::abs(j) <= v) ? 3 : 1;
		}
	return cells;
}

class Visibility : public testing::Test
{
  protected:
	void SetUp() override
	{
		initialize_game_data();
		get_game_data()->option_flags = RESTRICTED;
		initialize_monster_visibility();
	}

	void TearDown() override
	{
		dispose_monster_visibility_for_map();
	}

	// The front bitmap after stamping into the back one and swapping.
	std::vector<int16_t> front_cells(int32_t width, int32_t height)
	{
		swap_visibility_buffers();
		std::vector<int16_t> cells;
		for (int32_t y = 0; y < height; ++y)
			for (int32_t x = 0; x < width; ++x)
				cells.push_back(get_visibility_cell_value(get_front_visibility_bitmap(), x, y));
		return cells;
	}

	static constexpr uint32_t RESTRICTED = 0x4;
};

struct stamp_case
{
	const char *name;
	int32_t width, height;
	int16_t stamp;
	int32_t x, y;
};

class StampShapes : public Visibility, public testing::WithParamInterface<stamp_case>
{
};

TEST_P(StampShapes, MatchTheDiscRuleClippedToTheMesh)
{
	const stamp_case &c = GetParam();
	ASSERT_TRUE(initialize_monster_visibility_for_mesh(c.width, c.height));
	stamp_visibility(c.stamp, c.x, c.y, false);
	std::vector<int16_t> found = front_cells(c.width, c.height);
	std::vector<int16_t> expected = expected_stamp(c.width, c.height, c.stamp, c.x, c.y);
	for (int32_t y = 0; y < c.height; ++y)
		for (int32_t x = 0; x < c.width; ++x)
			ASSERT_EQ(found[size_t(y * c.width + x)], expected[size_t(y * c.width + x)]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Cases, StampShapes,
	testing::Values(stamp_case{"small_in_the_middle", 64, 64, 2, 32, 32},
		stamp_case{"middle_in_the_middle", 96, 96, 0, 48, 40}, stamp_case{"large_in_the_middle", 96, 96, 1, 47, 50},
		stamp_case{"at_the_top_left_corner", 64, 64, 1, 0, 0},
		stamp_case{"at_the_bottom_right_corner", 64, 48, 0, 63, 47},
		stamp_case{"across_a_word_boundary", 64, 32, 2, 15, 16}, stamp_case{"off_the_left_edge", 48, 48, 1, -5, 20},
		stamp_case{"off_the_right_edge", 48, 48, 2, 55, 20}, stamp_case{"on_a_mesh_of_20_columns", 20, 30, 2, 18, 10},
		stamp_case{"touching_the_right_edge", 64, 64, 2, 51, 30},
		stamp_case{"inside_from_a_word_boundary", 80, 64, 0, 38, 30},
		stamp_case{"on_a_mesh_of_37_columns", 37, 37, 0, 30, 30}),
	[](const testing::TestParamInfo<stamp_case> &info) { return std::string(info.param.name); });

TEST_F(Visibility, CellsWorkedOutByHand)
{
	ASSERT_TRUE(initialize_monster_visibility_for_mesh(32, 32));
	// Stamp 2 is the disc of inner radius 10 and outer radius 12, at the corner.
	stamp_visibility(2, 0, 0, false);
	std::vector<int16_t> cells = front_cells(32, 32);
	auto at = [&](int32_t x, int32_t y) { return cells[size_t(y * 32 + x)]; };
	// Row 0: half width min(√169, 12) = 12, inner min(√121, 10) = 10.
	EXPECT_EQ(at(0, 0), 3);
	EXPECT_EQ(at(10, 0), 3);
	EXPECT_EQ(at(11, 0), 1);
	EXPECT_EQ(at(12, 0), 1);
	EXPECT_EQ(at(13, 0), 0);
	// Row 12: half width √(169 − 144) = 5, and no inner disc (12 ≥ 10).
	EXPECT_EQ(at(0, 12), 1);
	EXPECT_EQ(at(5, 12), 1);
	EXPECT_EQ(at(6, 12), 0);
	EXPECT_EQ(at(0, 13), 0);
	// Row 9: half width √(169 − 81) = 9, inner √(121 − 81) = 6.
	EXPECT_EQ(at(6, 9), 3);
	EXPECT_EQ(at(7, 9), 1);
	EXPECT_EQ(at(9, 9), 1);
	EXPECT_EQ(at(10, 9), 0);
}

TEST_F(Visibility, ARowNeverSpillsIntoTheNextOnANarrowMesh)
{
	// 20 columns: each row is two words, the second holding 4 cells.
	ASSERT_TRUE(initialize_monster_visibility_for_mesh(20, 20));
	stamp_visibility(2, 19, 10, false);
	std::vector<int16_t> cells = front_cells(20, 20);
	// Column 0 of the rows the disc crosses stays unseen: the disc's cells
	// right of the edge went nowhere.
	for (int32_t y = 0; y < 20; ++y) EXPECT_EQ(cells[size_t(y * 20)], 0) << y;
	EXPECT_EQ(cells[size_t(10 * 20 + 19)], 3);
	EXPECT_EQ(cells[size_t(10 * 20 + 8)], 1);
	EXPECT_EQ(cells[size_t(10 * 20 + 6)], 0);
}

TEST_F(Visibility, Stamp1Covers57RowsWithAFullSightDiscOfRadius26)
{
	ASSERT_TRUE(initialize_monster_visibility_for_mesh(64, 64));
	stamp_visibility(1, 30, 30, false);
	std::vector<int16_t> cells = front_cells(64, 64);
	int32_t rows = 0;
	for (int32_t y = 0; y < 64; ++y)
	{
		bool any = false;
		for (int32_t x = 0; x < 64; ++x) any |= cells[size_t(y * 64 + x)] != 0;
		rows += any;
	}
	EXPECT_EQ(rows, 57);
	EXPECT_EQ(cells[size_t(30 * 64 + 30 + 26)], 3);
	EXPECT_EQ(cells[size_t(30 * 64 + 30 + 27)], 1);
	EXPECT_EQ(cells[size_t((30 - 26) * 64 + 30)], 1); // row 26 lies outside the inner disc's rows
	EXPECT_EQ(cells[size_t((30 - 25) * 64 + 30)], 3);
}

TEST_F(Visibility, WithoutRestrictionEverythingIsSeenAfterASwapAndExplored)
{
	get_game_data()->option_flags = 0;
	ASSERT_TRUE(initialize_monster_visibility_for_mesh(48, 32));
	swap_visibility_buffers();
	swap_visibility_buffers();
	for (int32_t y = 0; y < 32; ++y)
		for (int32_t x = 0; x < 48; ++x)
		{
			ASSERT_EQ(get_visibility_cell_value(get_front_visibility_bitmap(), x, y), 3);
			ASSERT_EQ(get_visibility_cell_value(get_permanent_visibility_bitmap(), x, y) & 1, 1);
		}
}

TEST_F(Visibility, TheCentreIsTheMeanStampAndStaysThroughACycleWithout)
{
	ASSERT_TRUE(initialize_monster_visibility_for_mesh(64, 64));
	EXPECT_FALSE(visibility_has_centre());
	stamp_visibility(2, 10, 20, false);
	stamp_visibility(2, 31, 41, false);
	swap_visibility_buffers();
	int16_t x = 0, y = 0;
	get_monster_visibility_buffers(&x, &y);
	EXPECT_EQ(x, 20);
	EXPECT_EQ(y, 30);
	EXPECT_TRUE(visibility_has_centre());
	// A cycle without stamps under restricted visibility changes nothing.
	swap_visibility_buffers();
	get_monster_visibility_buffers(&x, &y);
	EXPECT_EQ(x, 20);
	EXPECT_EQ(y, 30);
	EXPECT_EQ(get_visibility_cell_value(get_front_visibility_bitmap(), 10, 20), 3);
	// The next cycle's stamps replace the front; explored cells stay explored.
	stamp_visibility(2, 50, 50, false);
	swap_visibility_buffers();
	EXPECT_EQ(get_visibility_cell_value(get_front_visibility_bitmap(), 10, 20), 0);
	EXPECT_EQ(get_visibility_cell_value(get_permanent_visibility_bitmap(), 10, 20) & 1, 1);
	EXPECT_EQ(get_visibility_cell_value(get_front_visibility_bitmap(), 50, 50), 3);
}
}
