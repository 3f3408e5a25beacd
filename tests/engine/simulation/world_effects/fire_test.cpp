#include "engine/simulation/world_effects/fire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "engine/data/game_data.h"
#include "engine/simulation/world_effects_fixture.h"

namespace
{
uint16_t terrain(int a, int b)
{
	return uint16_t(a << 4 | b);
}
} // namespace

class FireTest : public WorldEffectsTest
{
  protected:
	void SetUp() override
	{
		WorldEffectsTest::SetUp();
		initialize_game_data();
		paint(4, 14);
		get_mesh_header()->map_flags |= _map_fire_flag;
		set_fire_disabled(false);
		fire_hooks hooks = {};
		hooks.cause_area_damage = record_damage;
		install_fire_hooks(&hooks);
		initialize_fire_for_new_map();
	}

	static void paint(int a, int b)
	{
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				mesh_cell *cell = get_mesh_cell(x, y);
				cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | terrain(a, b));
			}
	}

	static bool burnt(int32_t x, int32_t y)
	{
		return (get_mesh_cell(x, y)->flags & _mesh_cell_burning_flag) != 0;
	}

	// A seed whose first draw is (or is not) at most the chance.
	static uint32_t seed_drawing(bool at_most, uint16_t chance)
	{
		for (uint32_t seed = 1;; ++seed)
		{
			set_random_seed(seed);
			if ((global_random() <= chance) == at_most) return seed;
		}
	}

	static const fire_aggressor nobody;
};

const fire_aggressor FireTest::nobody = {int16_t(NONE), int16_t(NONE), int16_t(NONE)};

// The ignition chance is the mean of the cell's two terrain types: 32767 for
// types 4 and 0, so the cell catches fire when the draw is at most that.
// Types 5 and 7 always catch fire from a projectile.
TEST_F(FireTest, IgnitionTakesTheMeanChanceOfTheTwoTerrainTypes)
{
	struct ignition_case
	{
		int a, b;
		bool at_most;
		uint16_t chance;
		bool burns;
	};
	const ignition_case cases[] = {
		{4, 0, true, 32767, true},
		{4, 0, false, 32767, false},
		{0, 4, true, 32767, true},
		{5, 7, false, 65534, true},
		{10, 3, false, 0, false},
	};
	int32_t x = 10;
	for (const ignition_case &test_case : cases)
	{
		get_mesh_cell(x, 10)->flags = terrain(test_case.a, test_case.b);
		set_random_seed(seed_drawing(test_case.at_most, test_case.chance));
		try_to_ignite_cell(&nobody, x, 10);
		EXPECT_EQ(burnt(x, 10), test_case.burns) << test_case.a << "/" << test_case.b;
		EXPECT_EQ(cell_is_on_fire(x, 10), test_case.burns) << test_case.a << "/" << test_case.b;
		x += 4;
	}
	// A burnt cell never burns again, and a burning one takes no second draw.
	uint32_t seed = get_random_seed();
	try_to_ignite_cell(&nobody, 10, 10);
	EXPECT_EQ(get_random_seed(), seed);
	EXPECT_EQ(get_fire_cell_data_array()->actual_count, 3);
}

// With the switch set, a cell under a fire-starting projectile stays as it
// was; with the cell table full, the cell is marked burnt and burns nowhere.
TEST_F(FireTest, TheSwitchAndAFullTableLeaveNoFireBurning)
{
	set_fire_disabled(true);
	uint16_t before = get_mesh_cell(5, 5)->flags;
	try_to_ignite_cell(&nobody, 5, 5);
	update_fire();
	EXPECT_EQ(get_mesh_cell(5, 5)->flags, before);
	set_fire_disabled(false);

	paint(5, 7);
	for (int32_t i = 0; i < MAXIMUM_CELLS_ON_FIRE_PER_MAP; ++i) try_to_ignite_cell(&nobody, i % 64, i / 64);
	EXPECT_EQ(get_fire_cell_data_array()->actual_count, MAXIMUM_CELLS_ON_FIRE_PER_MAP);
	try_to_ignite_cell(&nobody, 20, 20);
	EXPECT_TRUE(burnt(20, 20));
	EXPECT_FALSE(cell_is_on_fire(20, 20));
	// Put out, a cell stays burnt.
	extinguish_fire_cell(0, 0);
	EXPECT_FALSE(cell_is_on_fire(0, 0));
	EXPECT_TRUE(burnt(0, 0));
	try_to_ignite_cell(&nobody, 0, 0);
	EXPECT_FALSE(cell_is_on_fire(0, 0));
}

// A fire spreads as its rule says, worked out here over the same draws: a
// countdown of 120 + random(150), each burning cell (in slot order) offering
// its four neighbours (left, right, up, down) when a draw is below its
// strength, at 0x5555 less, the larger strength kept for a cell offered
// twice, then each offered cell catching fire when a draw is at most its
// spread chance. Burning cells are hurt every eighth tick each.
TEST_F(FireTest, AFireSpreadsOverTheMapAsItsDrawsSay)
{
	// Types 4 and 14: spread chance 32768.
	get_game_data()->game_time = 0;
	set_random_seed(0x5EED1234);
	initialize_fire_for_new_map();
	uint32_t seed = get_random_seed();

	// The model, over its own copy of the burning cells.
	struct model_cell
	{
		int32_t x, y;
		uint32_t strength;
	};
	std::vector<model_cell> cells;
	std::set<std::pair<int32_t, int32_t>> marked;
	auto draw = [] { return global_random(); };
	auto ignite = [&](int32_t x, int32_t y, uint32_t strength)
	{
		marked.insert({x, y});
		cells.push_back({x, y, strength});
		// The flame's lifetime, its group and the smoke's group.
		for (int i = 0; i < 3; ++i) draw();
	};
	set_random_seed(0x5EED1234);
	int32_t countdown = 120 + int32_t(150 * int64_t(draw()) / 65536);
	std::vector<size_t> damage_counts;
	{
		// The ignition itself.
		uint32_t r = draw();
		ASSERT_LE(r, 65535u);
		ignite(32, 32, 65535);
	}
	size_t damage = 0;
	for (int32_t tick = 0; tick < 800; ++tick)
	{
		bool spreading = --countdown <= 0;
		if (spreading) countdown = 120 + int32_t(150 * int64_t(draw()) / 65536);
		struct offer
		{
			int32_t x, y;
			uint32_t strength;
		};
		std::vector<offer> offers;
		for (size_t i = 0; i < cells.size(); ++i)
		{
			if (int32_t(i % 8) == tick % 8) ++damage;
			if (!spreading) continue;
			const int32_t around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
			for (const auto &step : around)
			{
				int32_t x = cells[i].x + step[0], y = cells[i].y + step[1];
				if (x < 0 || y < 0 || x >= 64 || y >= 64 || marked.count({x, y})) continue;
				if (draw() >= cells[i].strength) continue;
				uint32_t weaker = cells[i].strength > 0x5555 ? cells[i].strength - 0x5555 : 0;
				auto same =
					std::find_if(offers.begin(), offers.end(), [&](const offer &o) { return o.x == x && o.y == y; });
				if (same != offers.end())
					same->strength = std::max(same->strength, weaker);
				else
					offers.push_back({x, y, weaker});
			}
		}
		for (const offer &o : offers)
			if (draw() <= 32768) ignite(o.x, o.y, o.strength);
		damage_counts.push_back(damage);
	}
	ASSERT_GT(cells.size(), 4u);
	uint32_t model_end = get_random_seed();

	// The module, over the same draws.
	set_random_seed(seed);
	try_to_ignite_cell(&nobody, 32, 32);
	for (int32_t tick = 0; tick < 800; ++tick)
	{
		get_game_data()->game_time = tick;
		update_fire();
		ASSERT_EQ(damage_points().size(), damage_counts[size_t(tick)]) << tick;
	}
	std::set<std::pair<int32_t, int32_t>> burning;
	for (int32_t y = 0; y < 64; ++y)
		for (int32_t x = 0; x < 64; ++x)
			if (burnt(x, y)) burning.insert({x, y});
	EXPECT_EQ(burning, marked);
	EXPECT_EQ(get_fire_cell_data_array()->actual_count, int32_t(cells.size()));
	// Nothing spreads more than three steps from where it started.
	for (const auto &[x, y] : burning) EXPECT_LE(std::abs(x - 32) + std::abs(y - 32), 3) << x << ", " << y;
	// The same draws, no more and no fewer.
	EXPECT_EQ(get_random_seed(), model_end);
}
