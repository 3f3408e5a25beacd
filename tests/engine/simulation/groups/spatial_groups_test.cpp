// Spatial groups on the sample map's units, moved to chosen cells: clusters
// that touch form one group and gaps split them; supergroups take nearby
// groups of other types of one team but never a second group of the seed's
// type; units that are hidden, untargeted or of class 5 stay out; the search
// for a group in a direction; the rebuild every 32nd tick; and the integer
// square root, exact for every value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/unit_game_fixture.h"
#include "game_host.h"

namespace
{
class SpatialGroups : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		{
			const monster_data *unit = get_monster_data_if_used(i);
			if (!unit) continue;
			(unit->team_index == 0 ? warriors : archers).push_back(i);
		}
		ASSERT_EQ(warriors.size(), 4u);
		ASSERT_EQ(archers.size(), 3u);
		warrior_type = get_monster_data(warriors[0])->monster_definition_index;
		archer_type = get_monster_data(archers[0])->monster_definition_index;
		ASSERT_NE(warrior_type, archer_type);
		get_monster_definition(warrior_type)->strength = 10;
		get_monster_definition(archer_type)->strength = 7;
		get_monster_definition(warrior_type)->monster_class = 0;
		get_monster_definition(archer_type)->monster_class = 0;
		// Everyone out of the way, far apart, until a test places them.
		for (size_t i = 0; i < warriors.size(); ++i) place(warriors[i], 512 * (4 + 6 * int32_t(i)) + 256, 512 * 120);
		for (size_t i = 0; i < archers.size(); ++i) place(archers[i], 512 * (4 + 6 * int32_t(i)) + 256, 512 * 110);
	}

	void place(int16_t unit, int32_t x, int32_t y, angle facing = 0)
	{
		int16_t body = get_monster_data(unit)->object_index;
		remove_object_from_mesh(body);
		object_data *object = get_object(body);
		object->location.location.x = x;
		object->location.location.y = y;
		object->location.facing = facing;
		add_object_to_mesh(body);
	}

	static std::vector<const spatial_group *> groups(void)
	{
		std::vector<const spatial_group *> all;
		for (const spatial_group *g = get_first_spatial_group(); g; g = g->next) all.push_back(g);
		return all;
	}

	static const spatial_group *group_of(int16_t unit)
	{
		for (const spatial_group *g = get_first_spatial_group(); g; g = g->next)
			if (std::find(g->members, g->members + g->member_count, unit) != g->members + g->member_count) return g;
		return nullptr;
	}

	static std::vector<int16_t> members(const spatial_group *group)
	{
		std::vector<int16_t> all(group->members, group->members + group->member_count);
		std::sort(all.begin(), all.end());
		return all;
	}

	std::vector<int16_t> warriors, archers;
	int16_t warrior_type = 0, archer_type = 0;
};

TEST_F(SpatialGroups, NeighbouringUnitsOfOneKindFormAGroupAndGapsSplitThem)
{
	// A chain of three warriors one cell apart, and one two cells beyond.
	const world_point2d at[4] = {{512 * 10 + 100, 512 * 10 + 300}, {512 * 11 + 400, 512 * 10 + 200},
		{512 * 12 + 250, 512 * 11 + 50}, {512 * 14 + 300, 512 * 11 + 100}};
	const angle facings[4] = {0, 0x4000, 0x4000, 0x8000};
	for (int i = 0; i < 4; ++i) place(warriors[size_t(i)], at[i].x, at[i].y, facings[i]);
	build_spatial_groups();

	std::vector<const spatial_group *> list = groups();
	// The four warriors in two groups, the three archers (6 cells apart) alone.
	ASSERT_EQ(list.size(), 5u);
	const spatial_group *chain = group_of(warriors[0]);
	ASSERT_NE(chain, nullptr);
	EXPECT_EQ(chain, list[0]); // seeded by the lowest slot
	EXPECT_EQ(chain->team, 0);
	EXPECT_EQ(chain->type, warrior_type);
	EXPECT_EQ(chain->members[0], warriors[0]);
	EXPECT_EQ(members(chain), (std::vector<int16_t>{warriors[0], warriors[1], warriors[2]}));
	int32_t cx = (at[0].x + at[1].x + at[2].x) / 3, cy = (at[0].y + at[1].y + at[2].y) / 3;
	EXPECT_EQ(chain->x, cx);
	EXPECT_EQ(chain->y, cy);
	int32_t min_x = std::min({at[0].x, at[1].x, at[2].x}), max_x = std::max({at[0].x, at[1].x, at[2].x});
	int32_t min_y = std::min({at[0].y, at[1].y, at[2].y}), max_y = std::max({at[0].y, at[1].y, at[2].y});
	EXPECT_EQ(chain->radius, std::max({max_x - cx, cx - min_x, cy - min_y, max_y - cy}));
	EXPECT_EQ(chain->strength, 30);
	// Facings 0, 90 and 90 degrees: the summed vector points at about 63.4.
	double expected_facing = std::atan2(2.0, 1.0) / (2 * M_PI) * 65536;
	EXPECT_NEAR(double(chain->facing), expected_facing, 128);

	const spatial_group *single = group_of(warriors[3]);
	ASSERT_NE(single, nullptr);
	EXPECT_EQ(members(single), (std::vector<int16_t>{warriors[3]}));
	EXPECT_EQ(single->x, at[3].x);
	EXPECT_EQ(single->radius, 0);
	EXPECT_EQ(single->strength, 10);
	for (int16_t archer : archers)
	{
		const spatial_group *g = group_of(archer);
		ASSERT_NE(g, nullptr);
		EXPECT_EQ(g->type, archer_type);
		EXPECT_EQ(g->member_count, 1);
		EXPECT_EQ(g->strength, 7);
	}
}

TEST_F(SpatialGroups, SupergroupsTakeNearbyGroupsOfOtherTypesButNeverASecondOfTheSeedsType)
{
	// Two warrior groups 534 units apart but two cells apart (two groups),
	// and an archer of the warriors' team within 768 of both.
	place(warriors[0], 512 * 12 + 500, 512 * 20 + 256);
	place(warriors[1], 512 * 14 + 10, 512 * 20 + 256);
	get_monster_data(archers[0])->team_index = 0;
	place(archers[0], 512 * 13 + 255, 512 * 21 + 100);
	build_spatial_groups();

	std::vector<const spatial_group *> list = groups();
	const spatial_group *a = group_of(warriors[0]);
	const spatial_group *b = group_of(warriors[1]);
	const spatial_group *c = group_of(archers[0]);
	ASSERT_TRUE(a && b && c);
	ASSERT_NE(a, b);
	ASSERT_NE(a->supergroup, nullptr);
	EXPECT_EQ(c->supergroup, a->supergroup);
	EXPECT_NE(b->supergroup, a->supergroup);

	const spatial_supergroup *s = a->supergroup;
	EXPECT_EQ(s->team, 0);
	EXPECT_EQ(s->first_unit, warriors[0]);
	EXPECT_EQ(s->member_count, 2);
	EXPECT_EQ(s->strength, 17);
	int64_t sx = (int64_t(a->x) * 10 + int64_t(c->x) * 7) / 17, sy = (int64_t(a->y) * 10 + int64_t(c->y) * 7) / 17;
	EXPECT_EQ(s->x, sx);
	EXPECT_EQ(s->y, sy);
	auto distance = [&](const spatial_group *g)
	{ return int32_t(std::floor(std::hypot(double(g->x - sx), double(g->y - sy)))); };
	EXPECT_EQ(s->radius, std::max(distance(a) + a->radius, distance(c) + c->radius));

	// Every group has joined exactly one supergroup, and the list holds them.
	int32_t supergroups = 0;
	for (const spatial_supergroup *p = get_first_spatial_supergroup(); p; p = p->next) ++supergroups;
	for (const spatial_group *g : list) EXPECT_NE(g->supergroup, nullptr);
	// {a, c}, {b}, and the two other warriors and two archers alone.
	EXPECT_EQ(list.size(), 7u);
	EXPECT_EQ(supergroups, 6);
}

TEST_F(SpatialGroups, HiddenUntargetedAndClassFiveUnitsStayOut)
{
	place(warriors[0], 512 * 30 + 256, 512 * 30 + 256);
	place(warriors[1], 512 * 31 + 256, 512 * 30 + 256);
	place(warriors[2], 512 * 30 + 256, 512 * 31 + 256);
	get_object(get_monster_data(warriors[1])->object_index)->flags |= _object_invisible_flag;
	get_monster_data(warriors[2])->extra_flags |= _monster_is_not_targeted_flag;
	get_monster_definition(archer_type)->monster_class = 5;
	build_spatial_groups();

	std::vector<int16_t> grouped;
	for (const spatial_group *g : groups())
	{
		EXPECT_EQ(g->type, warrior_type);
		grouped.insert(grouped.end(), g->members, g->members + g->member_count);
	}
	std::sort(grouped.begin(), grouped.end());
	EXPECT_EQ(grouped, (std::vector<int16_t>{warriors[0], warriors[3]}));
}

TEST_F(SpatialGroups, AGroupInTheDirectionOfAPointIsFoundOnlyForItsEnemies)
{
	// Archer groups of team 1 at cells 60, 50 and 40 along one row; the point
	// lies at cell 10 of that row, beyond them all.
	place(archers[0], 512 * 60, 512 * 60);
	place(archers[1], 512 * 50, 512 * 60);
	place(archers[2], 512 * 40, 512 * 100); // nearer, but off to the side
	build_spatial_groups();
	std::vector<const spatial_group *> list = groups();
	const spatial_group *far_group = nullptr;
	for (const spatial_group *g : list)
		if (g->members[0] == archers[0]) far_group = g;
	ASSERT_NE(far_group, nullptr);
	world_point2d point = {512 * 10, 512 * 60};

	const spatial_group *found = find_spatial_group_in_direction(&point, far_group, 0);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->members[0], archers[1]);
	// Team 1 asks about its own groups: none.
	EXPECT_EQ(find_spatial_group_in_direction(&point, far_group, 1), nullptr);
	// Seen from the other side, nothing lies between.
	world_point2d behind = {512 * 100, 512 * 60};
	EXPECT_EQ(find_spatial_group_in_direction(&behind, far_group, 0), nullptr);
	// Only groups of class 0 count.
	get_monster_definition(archer_type)->monster_class = 1;
	EXPECT_EQ(find_spatial_group_in_direction(&point, far_group, 0), nullptr);
}

TEST_F(SpatialGroups, TheGameRebuildsThemEvery32ndTickAndANewMapEmptiesThem)
{
	EXPECT_EQ(get_first_spatial_group(), nullptr);
	ASSERT_EQ(get_game_data()->game_time % 32, 0);
	run_game_host_ticks(1, [](int32_t, uint32_t) {});
	const spatial_group *first = get_first_spatial_group();
	ASSERT_NE(first, nullptr);
	int32_t x = first->x;
	// Moved between script passes: the groups stay as built.
	place(first->members[0], x + 512 * 3, first->y);
	run_game_host_ticks(31, [](int32_t, uint32_t) {});
	EXPECT_EQ(get_first_spatial_group()->x, x);
	run_game_host_ticks(1, [](int32_t, uint32_t) {});
	EXPECT_EQ(get_first_spatial_group()->x, x + 512 * 3);

	close_map();
	open_map();
	EXPECT_EQ(get_first_spatial_group(), nullptr);
	EXPECT_EQ(get_first_spatial_supergroup(), nullptr);
}
} // namespace

namespace
{
// The root by its definition, in 128 bits: r² ≤ v < (r + 1)².
bool is_integer_square_root(uint64_t value, int64_t root)
{
	using wide = unsigned __int128;
	return root >= 0 && wide(root) * wide(root) <= value && (wide(root) + 1) * (wide(root) + 1) > value;
}

// The quick path for values under 2^52 drops the fraction of the hardware's
// root; the edges where that could go wrong are just below whole squares, most
// of all near the largest roots the quick path answers (2^26) and across the
// limit where the exact steps take over.
TEST(IntegerSquareRoot, IsExactAroundEverySquareOnBothSidesOfTheQuickPathsLimit)
{
	std::vector<uint64_t> values = {0, 1, 2, 3, 4, 5, 8, 9, 10, UINT64_MAX, UINT64_MAX - 1};
	auto around_square_of = [&values](uint64_t root)
	{
		for (uint64_t offset = 0; offset < 3; ++offset)
		{
			values.push_back(root * root + offset);
			values.push_back(root * root - offset);
		}
	};
	for (uint64_t root = (uint64_t(1) << 26) - 20000; root <= (uint64_t(1) << 26) + 20000; ++root)
		around_square_of(root);
	for (uint64_t root = 1; root < 5000; ++root) around_square_of(root);
	for (uint64_t root = 0xFFFFFFFFu - 2000; root <= 0xFFFFFFFFu; ++root) around_square_of(root);
	for (int shift = 40; shift < 64; ++shift)
		for (int64_t offset = -3; offset <= 3; ++offset) values.push_back((uint64_t(1) << shift) + uint64_t(offset));
	// A spread of values of every size, from a fixed sequence.
	uint64_t state = 0x9E3779B97F4A7C15u;
	for (int i = 0; i < 200000; ++i)
	{
		state = state * 6364136223846793005u + 1442695040888963407u;
		values.push_back(state >> (i % 64));
	}

	int failures = 0;
	for (uint64_t value : values)
		if (!is_integer_square_root(value, integer_square_root64(value)) && ++failures <= 5)
			ADD_FAILURE() << "integer_square_root64(" << value << ") = " << integer_square_root64(value);
	EXPECT_EQ(failures, 0);
}
} // namespace
