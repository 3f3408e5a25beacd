// Where units may stand on the sample map: the blocked-neighbour mask reads
// the right triangle of each neighbour for both cell parities, a step into a
// cell is refused exactly when one of its shut triangle sets is complete, a
// point in a shut triangle of its own cell is put back on the diagonal, and a
// change of terrain under units reaches their masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/routes/monster_terrain.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
constexpr uint16_t IMPASSABLE_TYPE = 15;
constexpr uint16_t MASK = uint16_t(1u << IMPASSABLE_TYPE);

class MonsterTerrain : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
	}

	// Every triangle of the 5 x 5 cells around (x, y) passable (type 0).
	static void clear_around(int32_t x, int32_t y)
	{
		for (int32_t cy = y - 2; cy <= y + 2; ++cy)
			for (int32_t cx = x - 2; cx <= x + 2; ++cx) get_mesh_cell(cx, cy)->flags &= ~uint16_t(0xFF);
	}

	// 'A' is the low nibble, 'B' the high one.
	static void shut(int32_t x, int32_t y, char triangle)
	{
		get_mesh_cell(x, y)->flags |= triangle == 'A' ? IMPASSABLE_TYPE : uint16_t(IMPASSABLE_TYPE << 4);
	}

	static world_point2d middle_of(int32_t x, int32_t y)
	{
		return {x * 512 + 256, y * 512 + 256};
	}
};

TEST_F(MonsterTerrain, EachBitReadsOneTriangleOfOneNeighbourByParity)
{
	struct neighbour_case
	{
		int32_t dx, dy;
		char triangle;
		uint8_t even_bit, odd_bit; // 0: no bit
	};
	// Which triangle touches the shared edge turns with the cell's diagonal.
	const neighbour_case cases[] = {
		{0, 0, 'B', 0x01, 0x01},
		{0, 0, 'A', 0x02, 0x02},
		{0, -1, 'B', 0x10, 0x00},
		{0, -1, 'A', 0x00, 0x10},
		{-1, 0, 'A', 0x20, 0x20},
		{-1, 0, 'B', 0x00, 0x00},
		{0, 1, 'A', 0x40, 0x00},
		{0, 1, 'B', 0x00, 0x40},
		{1, 0, 'B', 0x80, 0x80},
		{1, 0, 'A', 0x00, 0x00},
		{1, 1, 'A', 0x00, 0x00},
		{-1, -1, 'B', 0x00, 0x00},
	};
	for (int32_t parity = 0; parity < 2; ++parity)
	{
		const int32_t x = 60 + parity, y = 60;
		for (const neighbour_case &c : cases)
		{
			clear_around(x, y);
			shut(x + c.dx, y + c.dy, c.triangle);
			world_point2d point = middle_of(x, y);
			EXPECT_EQ(compute_blocked_neighbour_mask(MASK, &point), parity ? c.odd_bit : c.even_bit)
				<< "parity " << parity << ", neighbour " << c.dx << "," << c.dy << " " << c.triangle;
			EXPECT_EQ(compute_blocked_neighbour_mask(uint16_t(1u << 3), &point), 0) << "type 15 passable for it";
		}
	}
	// At the map's edge the look-up is pulled inside: no read outside the cells.
	const world_point2d corner = {10, 10};
	EXPECT_EQ(compute_blocked_neighbour_mask(0xFFFF, &corner), 0xF3);
}

TEST_F(MonsterTerrain, EntryIsRefusedWhenATriangleAndItsNeighboursAreShut)
{
	struct entry_case
	{
		uint8_t mask;
		bool even_refused, odd_refused;
	};
	const entry_case cases[] = {
		{0x03, true, true},
		{0xF0, true, true},
		{0x91, true, false},
		{0x62, true, false},
		{0x32, false, true},
		{0xC1, false, true},
		{0x90, false, false},
		{0x31, false, false},
		{0x00, false, false},
		{0xFF, true, true},
	};
	for (const entry_case &c : cases)
	{
		EXPECT_EQ(blocked_neighbour_mask_refuses_entry(c.mask, 0), c.even_refused) << std::hex << int(c.mask);
		EXPECT_EQ(blocked_neighbour_mask_refuses_entry(c.mask, 1), c.odd_refused) << std::hex << int(c.mask);
	}

	// Stepping from (60, 60) into (61, 60), a cell of parity 1: its own second
	// triangle, the one below it and the one on its left (the cell it comes
	// from) shut its way in.
	clear_around(61, 60);
	shut(61, 60, 'A');
	shut(61, 59, 'A');
	const world_point2d from = {60 * 512 + 500, 60 * 512 + 256};
	world_point2d to = {61 * 512 + 20, 60 * 512 + 256};
	uint8_t cached = compute_blocked_neighbour_mask(MASK, &from);
	monster_terrain_step step = check_monster_terrain_step(MASK, cached, &from, &to);
	EXPECT_FALSE(step.refused) << "two of the three shut";
	shut(60, 60, 'A');
	to = {61 * 512 + 20, 60 * 512 + 256};
	cached = compute_blocked_neighbour_mask(MASK, &from);
	step = check_monster_terrain_step(MASK, cached, &from, &to);
	EXPECT_TRUE(step.refused);
	EXPECT_TRUE(step.corrected);
	// A unit that may walk anywhere is never held.
	to = {61 * 512 + 20, 60 * 512 + 256};
	step = check_monster_terrain_step(0, cached, &from, &to);
	EXPECT_FALSE(step.refused || step.corrected);
}

TEST_F(MonsterTerrain, AShutNeighbourHoldsThatCoordinateAndAShutTriangleIsLeftOnTheDiagonal)
{
	// The cell to the right shut: a step right and up keeps its x, moves in y.
	clear_around(60, 60);
	shut(61, 60, 'B');
	const world_point2d from = {60 * 512 + 500, 60 * 512 + 500};
	uint8_t cached = compute_blocked_neighbour_mask(MASK, &from);
	ASSERT_EQ(cached, 0x80);
	world_point2d to = {61 * 512 + 30, 61 * 512 + 30};
	monster_terrain_step step = check_monster_terrain_step(MASK, cached, &from, &to);
	EXPECT_TRUE(step.corrected);
	EXPECT_FALSE(step.refused);
	EXPECT_EQ(to.x, from.x);
	EXPECT_EQ(to.y, 61 * 512 + 30);

	// Inside one cell: the point lies in a shut triangle and is moved along x
	// onto the split line (x offset = y offset in even cells, 511 - y offset
	// in odd ones); outside it stays.
	struct inside_case
	{
		int32_t cell_x;
		char shut_triangle;
		int32_t xl, yl;
		int32_t expected_xl;
	};
	const inside_case cases[] = {
		{60, 'B', 100, 300, 300}, // even: the first triangle is x < y
		{60, 'B', 400, 300, 400},
		{60, 'A', 400, 300, 300},
		{61, 'B', 100, 300, 211}, // odd: the split is x = 511 - y
		{61, 'A', 100, 300, 100},
		{61, 'A', 350, 300, 211},
	};
	for (const inside_case &c : cases)
	{
		clear_around(c.cell_x, 60);
		shut(c.cell_x, 60, c.shut_triangle);
		const world_point2d start = {c.cell_x * 512 + c.expected_xl, 60 * 512 + 10};
		uint8_t mask = compute_blocked_neighbour_mask(MASK, &start);
		world_point2d point = {c.cell_x * 512 + c.xl, 60 * 512 + c.yl};
		step = check_monster_terrain_step(MASK, mask, &start, &point);
		EXPECT_EQ(point.x - c.cell_x * 512, c.expected_xl) << "cell " << c.cell_x << " " << c.shut_triangle;
		EXPECT_EQ(point.y, 60 * 512 + c.yl);
		EXPECT_EQ(step.corrected, c.expected_xl != c.xl);
	}
}

TEST_F(MonsterTerrain, ChangedTerrainReachesTheUnitsStandingAround)
{
	int16_t unit = NONE;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && unit == NONE; ++i)
		if (get_monster_data_if_used(i)) unit = i;
	ASSERT_NE(unit, NONE);
	monster_data *monster = get_monster_data(unit);
	const object_data *body = get_object(monster->object_index);
	const int32_t x = body->location.location.x >> 9, y = body->location.location.y >> 9;
	monster->impassable_terrain_mask = MASK;
	clear_around(x, y);
	refresh_monsters_around_mesh_cell(x + 3, y);
	monster->flags &= ~uint32_t(_monster_needs_movement_update_flag);
	monster->blocked_neighbour_mask = 0;
	get_mesh_cell(x + 1, y)->flags |= uint16_t(IMPASSABLE_TYPE | (IMPASSABLE_TYPE << 4));

	refresh_monsters_around_mesh_cell(x + 3, y);
	EXPECT_EQ(monster->blocked_neighbour_mask, 0) << "two cells away is not around";
	EXPECT_FALSE(monster->flags & _monster_needs_movement_update_flag);

	refresh_monsters_around_mesh_cell(x + 1, y + 1);
	EXPECT_EQ(monster->blocked_neighbour_mask, _blocked_cell_right);
	EXPECT_TRUE(monster->flags & _monster_needs_movement_update_flag);
}
} // namespace
