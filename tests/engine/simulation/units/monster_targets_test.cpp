// Target search and target assignment: where the search box lies, what the
// search finds and prefers, when a unit takes a proposed target, and which
// friends join a fight.
#include <gtest/gtest.h>

#include <string>

#include "engine/data/game_data.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/units/monster_targets.h"
#include "engine/simulation/unit_combat_fixture.h"

namespace
{
TEST(TargetSearchBox, LiesThreeQuartersAheadOfTheUnitAndInsideTheMap)
{
	struct box_case
	{
		int32_t cx, cy, n;
		bool directional;
		uint16_t direction;
		int32_t x, y;
	};
	// Worked by hand: ahead along +x a box of 8 starts 2 cells behind and
	// is centred across; along +y, -x and -y the same turned; on the
	// diagonal it starts 2 behind on both axes; a centred box is centred;
	// corners are clamped to 0..size - n.
	const box_case cases[] = {
		{60, 60, 8, true, 0x0000, 58, 56},
		{60, 60, 8, true, 0x4000, 56, 58},
		{60, 60, 8, true, 0x8000, 54, 56},
		{60, 60, 8, true, 0xC000, 56, 54},
		{60, 60, 8, true, 0x2000, 58, 58},
		{60, 60, 5, true, 0x0000, 59, 58},
		{60, 60, 12, false, 0x1234, 54, 54},
		{1, 1, 8, true, 0x8000, 0, 0},
		{125, 126, 8, true, 0x0000, 120, 120},
		{3, 3, 20, false, 0, 0, 0},
	};
	for (const box_case &c : cases)
	{
		int32_t x = -1, y = -1;
		get_target_search_box_corner(c.cx, c.cy, c.n, c.directional, c.direction, 128, 128, &x, &y);
		EXPECT_EQ(x, c.x) << c.cx << "," << c.cy << " n " << c.n << " toward " << c.direction;
		EXPECT_EQ(y, c.y) << c.cx << "," << c.cy << " n " << c.n << " toward " << c.direction;
	}
	// A map narrower than the box keeps the box at its edge.
	int32_t x = -1, y = -1;
	get_target_search_box_corner(2, 2, 21, true, 0, 10, 10, &x, &y);
	EXPECT_EQ(x, 0);
	EXPECT_EQ(y, 0);
}

class UnitTargets : public UnitCombatTest
{
  protected:
	// The warrior type looks `radius` world units around, with no engagement bonus.
	void set_search(int16_t unit, int16_t radius, int16_t engagement = 0)
	{
		monster_definition *type = definition(unit);
		type->values_108[1] = radius;
		type->values_108[2] = engagement;
	}
};

TEST_F(UnitTargets, ASearchOfRadius2048ScansFiveCellsThreeAhead)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0, 0);
	set_search(unit, 2048);
	struct placement
	{
		int32_t dx, dy;
		bool found;
	};
	const placement placements[] = {{3, 0, true}, {4, 0, false}, {-1, 0, true}, {-2, 0, false}, {0, 2, true},
		{0, -2, true}, {0, 3, false}, {3, -2, true}, {2, -3, false}};
	for (const placement &p : placements)
	{
		const int16_t enemy = make_unit(ARCHER, p.dx, p.dy);
		EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), p.found ? enemy : int16_t(NONE))
			<< "enemy at " << p.dx << "," << p.dy;
		delete_monster(enemy, false);
	}
}

TEST_F(UnitTargets, HiddenAndSubmergedEnemiesAreNotFoundFromDryLand)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	set_search(unit, 2048);
	const int16_t enemy = make_unit(ARCHER, 1, 0);
	ASSERT_EQ(search_monster_targets(unit, _target_search_ahead), enemy);
	body(enemy)->flags |= _object_invisible_flag;
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), NONE);
	body(enemy)->flags &= ~uint32_t(_object_invisible_flag);
	body(enemy)->flags |= _object_submerged_flag;
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), NONE);
	// Under water both, they see each other again.
	body(unit)->flags |= _object_submerged_flag;
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), enemy);
}

TEST_F(UnitTargets, NearerWinsATieAndAnEnemyFightingTheUnitOutscoresIt)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	set_search(unit, 4096);
	const int16_t near = make_unit(ARCHER, 2, 0), far = make_unit(ARCHER, 4, 1);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), near);
	aim_at(far, unit);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), far);
	// Within the engagement distance the near one scores as much, and wins on distance...
	set_search(unit, 4096, 1100);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), near);
	// ...unless the far one is inside it too.
	set_search(unit, 4096, 3000);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), far);
	// An enemy marked as never targeted is passed over.
	set_search(unit, 4096, 1100);
	get_monster_data(near)->extra_flags |= _monster_is_not_targeted_flag;
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), far);
	// A confused unit finds nothing.
	get_monster_data(unit)->extra_flags |= _monster_is_confused_flag;
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), NONE);
}

// A second unit two cells ahead, an enemy five: the search answers the second
// unit when it takes it for a foe (it is nearer), the enemy when for a friend
// (a friend of the same kind points out the enemy it fights, even an enemy of
// an allied team).
TEST_F(UnitTargets, TheSearchTellsFriendsFromFoesAsTheAlliancesDo)
{
	get_game_data()->option_flags |= _game_option_alliances_allowed_flag;
	struct friendship_case
	{
		const char *name;
		int16_t palette, team; // of the second unit
		bool second_routed, searcher_routed, second_type_friendless, allied;
		bool taken_for_foe;
	};
	const friendship_case cases[] = {
		{"a friend of the same kind", WARRIOR, 0, false, false, false, false, false},
		{"a routed friend", WARRIOR, 0, true, false, false, false, true},
		{"a routed searcher", WARRIOR, 0, false, true, false, false, true},
		{"a unit of another team", WARRIOR, 1, false, false, false, false, true},
		{"a unit of an allied team", WARRIOR, 1, false, false, false, true, false},
		{"a unit of no team", WARRIOR, int16_t(NONE), false, false, false, false, true},
		{"a friend of another kind", ARCHER, 0, false, false, false, false, false},
		{"a friend whose kind is friendly with nobody", ARCHER, 0, false, false, true, false, true},
	};
	for (const friendship_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		const int16_t unit = make_unit(WARRIOR, 0, 0);
		set_search(unit, 4096);
		const int16_t second = make_unit(c.palette, 2, 0);
		const int16_t enemy = make_unit(ARCHER, 5, 0);
		monster_data *other = get_monster_data(second);
		other->team_index = int8_t(c.team);
		aim_at(second, enemy);
		if (c.second_routed) other->extra_flags |= _monster_is_routed_flag;
		if (c.searcher_routed) get_monster_data(unit)->extra_flags |= _monster_is_routed_flag;
		const int16_t kept_class = definition(second)->monster_class;
		if (c.second_type_friendless) definition(second)->monster_class = _monster_class_friendly_with_nobody;
		set_alliance(0, 1, c.allied);
		ASSERT_EQ(teams_are_allied(0, 1), c.allied);
		EXPECT_EQ(monsters_are_friendly(get_monster_data(unit), other), !c.taken_for_foe);
		EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), c.taken_for_foe ? second : enemy);
		definition(second)->monster_class = kept_class;
		set_alliance(0, 1, false);
		for (int16_t u : {unit, second, enemy}) delete_monster(u, false);
	}
}

// Two enemies at one distance and of one score: the first the search meets,
// row by row from the top of the box, wins, whichever was made first.
TEST_F(UnitTargets, OfTwoEnemiesAsNearAndAsGoodTheFirstMetWins)
{
	for (bool upper_first : {true, false})
	{
		const int16_t unit = make_unit(WARRIOR, 0, 0);
		set_search(unit, 4096);
		int16_t upper = NONE, lower = NONE;
		if (upper_first) upper = make_unit(ARCHER, 2, -1);
		lower = make_unit(ARCHER, 2, 1);
		if (!upper_first) upper = make_unit(ARCHER, 2, -1);
		EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), upper) << upper_first;
		for (int16_t u : {unit, upper, lower}) delete_monster(u, false);
	}
}

// Arrows come to rest in the cells the units stand in and are pushed onto
// the cells' lists in front of them: a cell's units are all met whatever lies
// before, between and after them in its list, and as they leave and come back.
TEST_F(UnitTargets, ArrowsLyingAmongTheUnitsOfACellHideNone)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	set_search(unit, 4096);
	const int32_t x = (centre_x + 2) * 512, y = centre_y * 512;
	auto drop_arrows = [&](int32_t count)
	{
		for (int32_t i = 0; i < count; ++i)
		{
			const object_data *model = body(unit);
			new_object_data request = {};
			request.definition = model->definition;
			request.owner = _object_is_dormant_projectile;
			request.owner_index = int16_t(NONE);
			request.scale = OBJECT_FACTOR_ONE;
			request.location.location = {x + 40 * i, y + 60, 0};
			request.collection = model->collection;
			ASSERT_NE(new_object(&request), NONE);
		}
	};
	// Ahead in one cell: the nearer enemy first, arrows, the farther one,
	// arrows: the list runs arrows, farther, arrows, nearer.
	drop_arrows(3);
	const int16_t nearer = make_unit_at(ARCHER, x + 50, y + 256);
	drop_arrows(4);
	const int16_t farther = make_unit_at(ARCHER, x + 450, y + 256);
	drop_arrows(2);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), nearer);
	// The nearer goes out of the searcher's sight behind it and comes back
	// (to the head of the cell's list).
	object_data *moving = body(nearer);
	const int16_t moving_index = get_monster_data(nearer)->object_index;
	remove_object_from_mesh(moving_index);
	moving->location.location.x -= 16 * 512;
	add_object_to_mesh(moving_index);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), farther);
	remove_object_from_mesh(moving_index);
	moving->location.location.x += 16 * 512;
	add_object_to_mesh(moving_index);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), nearer);
	// Gone, the farther is the one left.
	delete_monster(nearer, false);
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), farther);
	rebuild_object_mesh_lists();
	EXPECT_EQ(search_monster_targets(unit, _target_search_ahead), farther);
}

TEST_F(UnitTargets, AFriendOfTheSameKindPointsOutItsEnemyAndOneOfAnotherKindDoesNot)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	const int16_t friend_unit = make_unit(WARRIOR, 1, 1);
	// Out of the small box of mode 3 (4 cells), in reach of the friend.
	const int16_t enemy = make_unit(ARCHER, 6, 0);
	aim_at(friend_unit, enemy);
	EXPECT_EQ(search_monster_targets(unit, _target_search_friends_targets), enemy);
	// Mode 3 never proposes an enemy of its own, even one in the box.
	const int16_t close = make_unit(ARCHER, 1, -1);
	EXPECT_EQ(search_monster_targets(unit, _target_search_friends_targets), enemy);
	delete_monster(close, false);
	get_monster_data(friend_unit)->flags |= _monster_has_ordered_target_flag;
	EXPECT_EQ(search_monster_targets(unit, _target_search_friends_targets), NONE);
	get_monster_data(friend_unit)->flags &= ~uint32_t(_monster_has_ordered_target_flag);
	get_monster_data(friend_unit)->unit_definition_index += 1;
	EXPECT_EQ(search_monster_targets(unit, _target_search_friends_targets), NONE);
}

TEST_F(UnitTargets, AProposedTargetIsTakenByTheRules)
{
	enum setup
	{
		plain,
		confused,
		on_route,
		retaliating,
		ordered_other_kind,
		current_fights_back
	};
	struct rule_case
	{
		const char *name;
		setup state;
		bool has_current;
		bool proposed_fights_unit;
		int32_t proposed_dx; // cells; the current target stands 8 cells ahead
		monster_target_options options;
		bool taken;
	};
	const rule_case cases[] = {
		{"free unit", plain, false, false, 5, _target_option_none, true},
		{"confused", confused, false, false, 5, _target_option_none, false},
		{"on a route", on_route, false, false, 5, _target_option_none, false},
		{"on a route, forced", on_route, false, false, 5, _target_option_forced, true},
		{"2560 nearer and fighting", plain, true, true, 3, _target_option_none, true},
		{"1536 nearer and fighting", plain, true, true, 5, _target_option_none, false},
		{"nearer but not fighting", plain, true, false, 1, _target_option_none, false},
		{"retaliating", retaliating, true, true, 1, _target_option_none, false},
		{"current fights back", current_fights_back, true, true, 1, _target_option_none, false},
		{"by contact", plain, true, true, 6, _target_option_by_contact, true},
		{"ordered, other kind", ordered_other_kind, true, true, 1, _target_option_none, false},
		{"ordered, other kind, forced", ordered_other_kind, true, true, 1, _target_option_forced, true},
	};
	for (const rule_case &c : cases)
	{
		const int16_t unit = make_unit(WARRIOR, 0, 0);
		const int16_t proposed = make_unit(ARCHER, c.proposed_dx, 0);
		int16_t current = int16_t(NONE);
		monster_data *monster = get_monster_data(unit);
		if (c.has_current)
		{
			current = make_unit(ARCHER, 8, 0);
			aim_at(unit, current);
			if (c.state == ordered_other_kind)
			{
				monster->flags |= _monster_has_ordered_target_flag;
				get_monster_data(current)->monster_definition_index = get_monster_data(unit)->monster_definition_index;
			}
			if (c.state == current_fights_back) aim_at(current, unit);
		}
		if (c.state == confused) monster->extra_flags |= _monster_is_confused_flag;
		if (c.state == on_route) monster->flags |= _monster_has_waypoints_flag;
		if (c.state == retaliating) monster->flags |= _monster_is_retaliating_flag;
		if (c.proposed_fights_unit) aim_at(proposed, unit);
		EXPECT_EQ(set_monster_target(unit, proposed, c.options), c.taken) << c.name;
		int16_t expected_target = c.taken ? proposed : (c.has_current ? current : int16_t(NONE));
		EXPECT_EQ(monster->target_monster_index, expected_target) << c.name;
		if (c.taken)
		{
			const uint32_t set = _monster_has_target_flag | _monster_has_valid_target_index_flag |
				_monster_needs_movement_update_flag | _monster_target_unaimed_flag;
			EXPECT_EQ(monster->flags & set, set) << c.name;
			EXPECT_FALSE(monster->flags & _monster_is_retaliating_flag) << c.name;
		}
		for (int16_t u : {unit, proposed, current})
			if (u != NONE) delete_monster(u, false);
	}
	// A friend is never a target.
	const int16_t unit = make_unit(WARRIOR, 0, 0), friend_unit = make_unit(WARRIOR, 1, 0);
	EXPECT_FALSE(set_monster_target(unit, friend_unit, _target_option_forced));
	EXPECT_EQ(get_monster_data(unit)->target_monster_index, NONE);
}

TEST_F(UnitTargets, AUnitTakingATargetBringsInFriendsOfItsTeamAndClassNearby)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	definition(unit)->values_108[3] = 2048; // alert radius: a 9 x 9 block
	const int16_t near = make_unit(WARRIOR, 3, -3), far = make_unit(WARRIOR, 6, 0),
				  steadfast = make_unit(WARRIOR, -2, 2);
	get_monster_data(steadfast)->flags |= _monster_stands_ground_flag;
	const int16_t enemy = make_unit(ARCHER, 2, 0);
	EXPECT_TRUE(set_monster_target(unit, enemy, _target_option_alerts_friends));
	EXPECT_EQ(get_monster_data(near)->target_monster_index, enemy);
	EXPECT_EQ(get_monster_data(far)->target_monster_index, NONE);
	EXPECT_EQ(get_monster_data(steadfast)->target_monster_index, NONE);

	// Without the option nobody else is told.
	const int16_t other = make_unit(WARRIOR, 0, 2), second_enemy = make_unit(ARCHER, -1, 0);
	const int16_t lone = make_unit(WARRIOR, 1, 2);
	EXPECT_TRUE(set_monster_target(other, second_enemy, _target_option_none));
	EXPECT_EQ(get_monster_data(lone)->target_monster_index, NONE);
}
}
