// The harass procedure: a circling unit hurt below half its strength near the
// enemy's centre turns to fight while a healthy one keeps circling without new
// orders; the preferred item class is fetched first and no two units fetch the
// same item; odd and even slots circle opposite ways; each unit lost runs
// 'casu'; without a rally point a unit that has its item forgets it and idles;
// a damaged record is built again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monster_definitions.h"
#include "map_actions/procedures/harass_action_proc.h"
#include "map_actions/procedures/hunter_fixture.h"

namespace
{
// GLO is the parameter in which the procedure keeps its record between runs, stored as the raw
// bytes of a harass_globals.
inline constexpr tag SUBJ = four_cc("subj"), GLO = four_cc("#glo");
constexpr world_point2d HERE = {512 * 100, 512 * 30};
// Written into both the unit's and the projectiles' definitions; an item can be fetched only when
// the two agree.
constexpr int16_t ITEM_KIND = 3;

class Harass : public HunterTest
{
  protected:
	void SetUp() override
	{
		HunterTest::SetUp();
		// Leaves only the units a test makes, so that no unit of the map shifts an enemy group's
		// centre or takes an item.
		remove_map_units();
	}
	static harass_globals record_of(int16_t action)
	{
		// Returns a copy. A test that changes it must hand it back through write_record before the
		// next run can see the change.
		return read_state_record<harass_globals>(action, GLO);
	}
	static void write_record(int16_t action, const harass_globals &globals)
	{
		ASSERT_TRUE(set_map_action_parameter(action, GLO, _parameter_string, int16_t(sizeof(globals)), &globals));
	}
	static angle bearing(world_point2d from, world_point2d to)
	{
		return arctangent(to.x - from.x, to.y - from.y);
	}
	static monster_definition *definition_of(int16_t unit)
	{
		// Definitions are looked up by index, so a change made through this pointer applies to
		// every unit with the same definition.
		return get_monster_definition(get_monster_data(unit)->monster_definition_index);
	}
};

TEST_F(Harass, AHurtUnitCirclingNearTheCentreFightsBack)
{
	// The three cases that keep circling each differ from the first in one value: the vitality,
	// 100 or 60 percent instead of 40, or the distance, 1100 instead of 600.
	struct
	{
		const char *name;
		int32_t vitality_percent;
		int32_t distance;
		int16_t state;
		bool attack_ordered;
	} cases[] = {
		{"hurt below half within 1023", 40, 600, _harass_fighting_back, true},
		{"at full health", 100, 600, _harass_circling, false},
		{"hurt but not below half", 60, 600, _harass_circling, false},
		{"hurt below half, 1100 from the centre, within reach", 40, 1100, _harass_circling, false},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		// The enemies stand 300 to either side of HERE along y, so their centre is HERE and the
		// unit is exactly c.distance from it.
		int16_t unit = make_unit(0, HERE.x - c.distance, HERE.y);
		// Two archers: a group of radius 300 whose reach extends past 1100.
		int16_t enemy = make_unit(1, HERE.x, HERE.y - 300);
		int16_t second_enemy = make_unit(1, HERE.x, HERE.y + 300);
		int16_t action = action_naming("harass", HARASS_ACTION_TYPE, SUBJ, {unit});
		// The first run builds the record while the unit is still unhurt; the state and the wound
		// are set afterwards, for the second run to judge.
		EXPECT_EQ(run(harass_action_proc, action, true), 0);
		harass_globals globals = record_of(action);
		globals.units[0].state = _harass_circling;
		write_record(action, globals);
		object_data *body = get_object(get_monster_data(unit)->object_index);
		// Multiplied in 32 bits before dividing, so the product cannot overflow 16 bits and the
		// percentage keeps its precision.
		body->vitality = int16_t(int32_t(body->maximum_vitality) * c.vitality_percent / 100);
		reset_attack_ai_requests();
		// Drops any orders from the first run, so that a waypoint found later can only come from
		// the second.
		forget_orders(unit);
		EXPECT_EQ(run(harass_action_proc, action), 0);
		EXPECT_EQ(record_of(action).units[0].state, c.state);
		EXPECT_EQ(get_attack_ai_request_count(), c.attack_ordered ? 1 : 0);
		EXPECT_EQ(get_monster_data(unit)->waypoint_count, 0) << "no move while it circles on";
		EXPECT_EQ(record_of(action).units[0].last_vitality, body->vitality);
		// All three are removed, or the next case would have further enemies and a different group
		// centre.
		delete_monster(unit, false);
		delete_monster(enemy, false);
		delete_monster(second_enemy, false);
	}
}

TEST_F(Harass, ThePreferredItemIsFetchedFirstAndNoItemTwice)
{
	std::vector<int16_t> units = {
		make_unit(0, HERE.x, HERE.y), make_unit(0, HERE.x + 300, HERE.y), make_unit(0, HERE.x + 600, HERE.y)};
	definition_of(units[0])->item_kind = ITEM_KIND;
	// Two classes of item: the stone of class 6, and the blow laid as an item of class 8.
	const int16_t blow = load_projectile_definition(subgroup_tag_from_name(SAMPLE_BLOW_NAME));
	ASSERT_NE(blow, NONE);
	get_projectile_definition(stone)->item_kind = ITEM_KIND;
	// The nearby stones get the second-choice class and the blow the first, so that class and
	// nearness pull in opposite directions.
	get_projectile_definition(stone)->class_ = HARASS_SECOND_ITEM_CLASS;
	get_projectile_definition(blow)->item_kind = ITEM_KIND;
	get_projectile_definition(blow)->class_ = HARASS_FIRST_ITEM_CLASS;
	const int16_t near_stone = lay_stone(HERE.x + 1000, HERE.y);
	const int16_t far_item = lay_stone(HERE.x + 6000, HERE.y);
	// Turns one laid stone into an item of the blow's definition, since owner_index is what names
	// a projectile's definition.
	get_object(far_item)->owner_index = blow;
	// 500 past the engagement radius from the first unit, and slightly farther still from the
	// other two.
	const int16_t beyond = lay_stone(HERE.x, HERE.y + DEFAULT_HARASS_RADIUS + 500);

	int16_t action = action_naming("harass", HARASS_ACTION_TYPE, SUBJ, units);
	EXPECT_EQ(run(harass_action_proc, action, true), 0);
	const harass_globals globals = record_of(action);
	ASSERT_EQ(globals.unit_count, 3);
	// The first unit passes over the stone at 1000 for the item at 6000, because class comes
	// before distance.
	EXPECT_EQ(globals.units[0].item_object_index, far_item) << "class 8 before a nearer class 6";
	EXPECT_EQ(globals.units[0].state, _harass_fetching);
	EXPECT_EQ(globals.units[1].item_object_index, near_stone) << "the item left";
	EXPECT_EQ(globals.units[1].state, _harass_fetching);
	// The third takes what else lies near (the map's own stone), never one
	// taken or beyond the engagement radius.
	EXPECT_NE(globals.units[2].item_object_index, far_item);
	EXPECT_NE(globals.units[2].item_object_index, near_stone);
	EXPECT_NE(globals.units[2].item_object_index, beyond);
	// The stones no longer match the unit's kind, and the one item that still does is already
	// taken by unit 0, so nothing is left to find.
	get_projectile_definition(stone)->item_kind = ITEM_KIND + 1;
	EXPECT_EQ(find_harass_item(globals, units[2]), NONE) << "an item of another kind";
}

TEST_F(Harass, OddAndEvenUnitsCircleOppositeWays)
{
	// Archers behind a group of two warriors that faces east, within its reach.
	const world_point2d enemy_at = {HERE.x, HERE.y};
	const int16_t enemy = make_unit(0, enemy_at.x, enemy_at.y - 400, 0);
	make_unit(0, enemy_at.x, enemy_at.y + 400, 0);
	std::vector<int16_t> archers;
	while (archers.size() < 3) archers.push_back(make_unit(1, HERE.x - 700, HERE.y));
	// Picks an archer by the lowest bit of its monster index. The direction follows that index,
	// not the place in SUBJ, where the odd unit is entry 0 and the even one entry 1.
	auto of_parity = [&](int parity)
	{ return *std::find_if(archers.begin(), archers.end(), [&](int16_t unit) { return (unit & 1) == parity; }); };
	const int16_t odd = of_parity(1), even = of_parity(0);
	ASSERT_NE(definition_of(enemy)->monster_class, 1) << "warriors are no missile troops";
	int16_t action = action_naming("harass", HARASS_ACTION_TYPE, SUBJ, {odd, even});
	EXPECT_EQ(run(harass_action_proc, action, true), 0);
	const harass_globals globals = record_of(action);
	EXPECT_EQ(globals.units[0].state, _harass_circling);
	EXPECT_EQ(globals.units[1].state, _harass_circling);
	// The bearing from the enemy centre to where the archers stand. The goals are measured from
	// the same centre, so each difference is the turn along the circle, positive for the odd unit
	// and negative for the even one.
	const angle start = bearing(enemy_at, {HERE.x - 700, HERE.y});
	const int32_t odd_turn = signed_angle_difference(start, bearing(enemy_at, goal_of(odd)));
	const int32_t even_turn = signed_angle_difference(start, bearing(enemy_at, goal_of(even)));
	// Points on a circle of 400 are whole units: the bearing back to them is
	// good to about 30 of 65536.
	EXPECT_NEAR(double(odd_turn), HARASS_CIRCLE_STEP, 40);
	EXPECT_NEAR(double(even_turn), -HARASS_CIRCLE_STEP, 40);
}

TEST_F(Harass, EachUnitLostRunsCasu)
{
	std::vector<int16_t> units;
	for (int n = 0; n < 4; ++n) units.push_back(make_unit(0, HERE.x + 400 * n, HERE.y));
	int16_t action = action_naming("harass", HARASS_ACTION_TYPE, SUBJ, units);
	int16_t lost = add_plain_action("lost");
	set_elements<int16_t>(action, four_cc("casu"), _parameter_action_identifier, {get_map_action_identifier(lost)});
	EXPECT_EQ(run(harass_action_proc, action, true), 0);
	// Entries on both sides of unit 2 are lost before a single run, so the record must drop
	// several entries at once without skipping one. Each loss logs its own line, hence the three.
	for (int n : {0, 1, 3}) delete_monster(units[size_t(n)], true);
	EXPECT_EQ(run(harass_action_proc, action), 0);
	EXPECT_EQ(lines_saying("harassing unit #"), 3);
	EXPECT_TRUE(get_map_action(lost)->flags & _map_action_active_flag);
	ASSERT_EQ(record_of(action).unit_count, 1);
	// The survivor was entry 2 and must have moved down to entry 0.
	EXPECT_EQ(record_of(action).units[0].monster_index, units[2]);
	delete_monster(units[2], true);
	// With its last unit gone the procedure reports that it has finished instead of returning 0.
	EXPECT_EQ(run(harass_action_proc, action), _map_action_finished_flag);
}

TEST_F(Harass, WithoutARallyPointAUnitWithItsItemForgetsIt)
{
	int16_t unit = make_unit(0, HERE.x, HERE.y);
	const int16_t item = lay_stone(HERE.x + 300, HERE.y);
	int16_t action = action_naming("harass", HARASS_ACTION_TYPE, SUBJ, {unit});
	EXPECT_EQ(run(harass_action_proc, action, true), 0);
	harass_globals globals = record_of(action);
	// The record is set by hand to a unit that is fetching this item, and the unit is then made to
	// carry it, so the next run sees a completed fetch with nowhere to bring it.
	globals.units[0].state = _harass_fetching;
	globals.units[0].item_object_index = item;
	write_record(action, globals);
	get_monster_data(unit)->carried_object_index = item;
	EXPECT_EQ(run(harass_action_proc, action), 0);
	EXPECT_EQ(record_of(action).units[0].state, _harass_idle);
	EXPECT_EQ(record_of(action).units[0].item_object_index, NONE);
	get_monster_data(unit)->carried_object_index = int16_t(NONE);
}

TEST_F(Harass, ADamagedRecordIsBuiltAgain)
{
	int16_t unit = make_unit(0, HERE.x, HERE.y);
	int16_t action = action_naming("harass", HARASS_ACTION_TYPE, SUBJ, {unit});
	EXPECT_EQ(run(harass_action_proc, action, true), 0);
	// The unary plus turns each lambda into a plain function pointer, giving the list a single
	// element type. Each entry spoils one field, so every check has to catch its own fault.
	for (auto damage : {+[](harass_globals *g) { g->unit_count = 65; },
			 +[](harass_globals *g) { g->units[0].state = 7; }, +[](harass_globals *g) { g->units[0].state = -1; },
			 +[](harass_globals *g) { g->units[0].monster_index = -3; },
			 +[](harass_globals *g) { g->units[0].item_object_index = -2; },
			 +[](harass_globals *g) { g->action_index = 5; }, +[](harass_globals *g) { g->flags = 0x40; }})
	{
		// Each pass starts from the record the previous one rebuilt, so the faults never add up.
		harass_globals globals = record_of(action);
		damage(&globals);
		EXPECT_FALSE(harass_globals_are_sound(globals, action));
		write_record(action, globals);
		// Run without the first-run argument: the procedure itself must notice the damaged record
		// and build a new one, again with the one unit from SUBJ.
		EXPECT_EQ(run(harass_action_proc, action), 0);
		EXPECT_EQ(record_of(action).unit_count, 1);
		EXPECT_TRUE(harass_globals_are_sound(record_of(action), action));
	}
}
} // namespace
