// The assassin procedure: its units enter on the first execution without a
// delay; a unit attacks a lone enemy, evades a crowd that comes near unless a
// lone enemy is nearer or on the other side, approaches a crowd alone; odd and
// even unit slots circle a crowd in opposite directions; with no unit left the
// action finishes; a damaged record is built again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "map_actions/procedures/assassin_action_proc.h"
#include "map_actions/procedures/hunter_fixture.h"

namespace
{
// SUBJ is the parameter that lists the assassin units. GLO is the one under which the procedure
// keeps its record between executions; the tests read it there and write damaged copies back to
// it.
inline constexpr tag SUBJ = four_cc("subj"), GLO = four_cc("#glo");
constexpr world_point2d HERE = {512 * 100, 512 * 30};

// Places the map's own warriors at a known point, puts archers around them as enemies, and reads
// the outcome from the monsters' orders and from the procedure's saved record. In these tests the
// first run of a new action passes true as the last argument of run(), and later runs leave it
// out.
class Assassin : public HunterTest
{
  protected:
	void SetUp() override
	{
		// The base fixture is set up first, because the units are gathered from the map it
		// prepares.
		HunterTest::SetUp();
		gather_map_units();
	}
	// The map's warriors, which their markers bring onto the map, the first
	// `count` moved to the point.
	static std::vector<int16_t> hunters_at(world_point2d point, size_t count)
	{
		std::vector<int16_t> units = first_of_team(0, count);
		for (int16_t unit : units) move_unit_body(unit, point.x, point.y);
		return units;
	}
	// Three archers close together, centred on the point; radius 100.
	std::vector<int16_t> make_crowd(world_point2d centre)
	{
		// The outer two stand 100 from the centre, so a crowd's near edge is 100 closer than its
		// centre: one centred 1100 away begins at 1000.
		return {make_unit(1, centre.x - 100, centre.y), make_unit(1, centre.x, centre.y),
			make_unit(1, centre.x + 100, centre.y)};
	}
	// Returns a copy. Changing it does not touch the action until it is written back with
	// set_map_action_parameter.
	static assassin_globals record_of(int16_t action)
	{
		return read_state_record<assassin_globals>(action, GLO);
	}
	// The direction from the first point to the second; swapping the arguments turns the result
	// half a circle.
	static angle bearing(world_point2d from, world_point2d to)
	{
		return arctangent(to.x - from.x, to.y - from.y);
	}
};

TEST_F(Assassin, UnitsEnterAtOnceWithoutADelay)
{
	std::vector<int16_t> units = hunters_at(HERE, 2);
	int16_t action = action_naming("assassins", ASSASSIN_ACTION_TYPE, SUBJ, units);
	EXPECT_EQ(run(assassin_action_proc, action, true), 0);
	EXPECT_TRUE(logged("#2 assassin monsters active"));
	const assassin_globals globals = record_of(action);
	// An assertion rather than an expectation, since the loop below reads that many slots.
	ASSERT_EQ(globals.unit_count, 2);
	EXPECT_TRUE(globals.flags & _assassin_after_first_pass_flag);
	// The action sets no radius, so the default must have been filled in.
	EXPECT_EQ(globals.radius, DEFAULT_ASSASSIN_RADIUS);
	for (int16_t n = 0; n < 2; ++n)
	{
		// Slots follow the order of the 'subj' list.
		EXPECT_EQ(globals.units[n].monster_index, units[size_t(n)]);
		EXPECT_EQ(globals.units[n].entry_delay, 0);
	}
}

// One situation around a hunter at HERE. The offsets are relative to HERE and count only when the
// matching bool is set. The value of expected selects which of the hunter's orders is checked.
struct choice_case
{
	const char *name;
	bool crowd;
	world_point2d crowd_offset;
	bool solo;
	world_point2d solo_offset;
	enum
	{
		attacks_solo,
		evades,
		approaches,
		idle
	} expected;
};

TEST_F(Assassin, ChoosesBetweenTheLoneEnemyAndTheCrowd)
{
	// Distances in the names are to the crowd's edge, so an x offset of 3100 reads as 3000. A lone
	// enemy at 2000 is nearer than that and is attacked. With the crowd at 1000 and the lone enemy
	// at 5000, the side decides: 5000 beyond the crowd gives evasion, -5000 away from it gives an
	// attack.
	const choice_case cases[] = {
		{"a crowd at 3000, a lone enemy at 2000", true, {3100, 0}, true, {0, 2000}, choice_case::attacks_solo},
		{"a crowd at 1000, a lone enemy at 5000 on the same side", true, {1100, 0}, true, {5000, 300},
			choice_case::evades},
		{"a crowd at 1000, a lone enemy at 5000 on the other side", true, {1100, 0}, true, {-5000, 0},
			choice_case::attacks_solo},
		{"a crowd at 1000 alone", true, {1100, 0}, false, {0, 0}, choice_case::evades},
		{"a crowd at 5000 alone", true, {5100, 0}, false, {0, 0}, choice_case::approaches},
		{"a lone enemy alone", false, {0, 0}, true, {4000, 0}, choice_case::attacks_solo},
	};
	for (const choice_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		const int16_t hunter = hunters_at(HERE, 1)[0];
		// The map's warriors are reused from case to case, so a target or goal left by the last
		// case has to be cleared before the new one is judged.
		forget_orders(hunter);
		std::vector<int16_t> crowd;
		const world_point2d crowd_centre = {HERE.x + c.crowd_offset.x, HERE.y + c.crowd_offset.y};
		if (c.crowd) crowd = make_crowd(crowd_centre);
		int16_t solo = c.solo ? make_unit(1, HERE.x + c.solo_offset.x, HERE.y + c.solo_offset.y) : int16_t(NONE);
		// A new action for each case starts without a record, so no counter or unit slot carries
		// over.
		int16_t action = action_naming("assassin", ASSASSIN_ACTION_TYPE, SUBJ, {hunter});
		set_elements<int32_t>(action, four_cc("fedu"), _parameter_integer, {7});
		EXPECT_EQ(run(assassin_action_proc, action, true), 0);
		const monster_data *monster = get_monster_data(hunter);
		switch (c.expected)
		{
		// The rows that expect an attack all have a lone enemy, so solo is a real index here and
		// not NONE.
		case choice_case::attacks_solo: EXPECT_EQ(monster->target_monster_index, solo); break;
		case choice_case::evades:
		{
			// The goal is measured from the group as the engine has formed it, not from the point
			// the test asked for, because the procedure works with the group's own centre and
			// radius.
			const spatial_supergroup *group = supergroup_near(crowd_centre);
			ASSERT_NE(group, nullptr);
			// An evading unit is sent to a point on a circle around the group. For a radius of 100
			// that circle lies at 100 plus ASSASSIN_EVADE_DISTANCE; the tolerance of 2 absorbs
			// rounding to whole coordinates.
			EXPECT_NEAR(double(exact_distance(goal_of(hunter), {group->x, group->y})),
				double(group->radius + ASSASSIN_EVADE_DISTANCE), 2);
			break;
		}
		case choice_case::approaches:
		{
			const spatial_supergroup *group = supergroup_near(crowd_centre);
			ASSERT_NE(group, nullptr);
			// Approaching aims at the centre of the group itself, so the points must match
			// exactly.
			EXPECT_EQ(goal_of(hunter), world_point2d({group->x, group->y}));
			EXPECT_EQ(record_of(action).units[0].counter, 6) << "set to 'fedu', then counted down";
			break;
		}
		case choice_case::idle: break;
		}
		// The enemies of this case are removed, or the next one would find extra crowds and lone
		// enemies near the hunter.
		for (int16_t unit : crowd) delete_monster(unit, false);
		if (solo != NONE) delete_monster(solo, false);
	}
}

TEST_F(Assassin, OddAndEvenUnitsCircleACrowdInOppositeDirections)
{
	// Two hunters at the same place, one in an odd slot and one in an even.
	std::vector<int16_t> hunters = hunters_at(HERE, 4);
	// Picks the first unit whose monster index has the wanted parity. It relies on the four
	// hunters including both an odd and an even index, since the search result is dereferenced
	// directly.
	auto of_parity = [&](int parity)
	{ return *std::find_if(hunters.begin(), hunters.end(), [&](int16_t unit) { return (unit & 1) == parity; }); };
	const int16_t odd = of_parity(1), even = of_parity(0);
	const world_point2d crowd_centre = {HERE.x + 1100, HERE.y};
	make_crowd(crowd_centre);
	// The odd unit is listed first and the even one second, so it is the parity of the monster
	// index, not of the list position, that the expectations below go by.
	int16_t action = action_naming("assassins", ASSASSIN_ACTION_TYPE, SUBJ, {odd, even});
	EXPECT_EQ(run(assassin_action_proc, action, true), 0);
	const world_point2d crowd_centre_seen = {supergroup_near(crowd_centre)->x, supergroup_near(crowd_centre)->y};
	// Angles are taken around the crowd: start is where both hunters stand, and each turn is how
	// far round the circle the goal lies from there. The difference is signed, so its sign tells
	// the direction.
	const angle start = bearing(crowd_centre_seen, HERE);
	const int32_t odd_turn = signed_angle_difference(start, bearing(crowd_centre_seen, goal_of(odd)));
	const int32_t even_turn = signed_angle_difference(start, bearing(crowd_centre_seen, goal_of(even)));
	EXPECT_LT(odd_turn, 0);
	EXPECT_GT(even_turn, 0);
	// Both stood at the same place, so the turns should be mirror images; one of -40 would go with
	// one of 40, give or take 2.
	EXPECT_NEAR(double(odd_turn), double(-even_turn), 2.0);
}

TEST_F(Assassin, FinishesWhenEveryUnitIsGone)
{
	std::vector<int16_t> units = hunters_at(HERE, 2);
	int16_t action = action_naming("assassins", ASSASSIN_ACTION_TYPE, SUBJ, units);
	EXPECT_EQ(run(assassin_action_proc, action, true), 0);
	// The procedure notices a lost unit when it next runs, so each deletion is followed by a run.
	// The count drops from 2 to 1 with a result of 0, and losing the last unit gives the finished
	// flag.
	delete_monster(units[0], true);
	EXPECT_EQ(run(assassin_action_proc, action), 0);
	EXPECT_EQ(record_of(action).unit_count, 1);
	delete_monster(units[1], true);
	EXPECT_EQ(run(assassin_action_proc, action), _map_action_finished_flag);
}

TEST_F(Assassin, DelayedUnitsCountDownBeforeTheyEnter)
{
	const int16_t unit = hunters_at(HERE, 1)[0];
	int16_t action = action_naming("assassin", ASSASSIN_ACTION_TYPE, SUBJ, {unit});
	set_elements<int32_t>(action, four_cc("dela"), _parameter_integer, {1000});
	EXPECT_EQ(run(assassin_action_proc, action, true), 0);
	// The delay is not fixed by 'dela': any value below 1000 is accepted, including 0. That is why
	// the check for an empty slot is conditional.
	const int16_t delay = record_of(action).units[0].entry_delay;
	EXPECT_LT(delay, 1000);
	if (delay > 0) EXPECT_EQ(record_of(action).units[0].monster_index, NONE) << "not taken from its marker yet";
	EXPECT_EQ(run(assassin_action_proc, action), 0);
	// A run takes one off the delay and stops at zero: 400 becomes 399, while 0 stays 0.
	EXPECT_EQ(record_of(action).units[0].entry_delay, std::max(0, delay - 1));
}

TEST_F(Assassin, ADamagedRecordIsBuiltAgain)
{
	std::vector<int16_t> units = hunters_at(HERE, 1);
	int16_t action = action_naming("assassin", ASSASSIN_ACTION_TYPE, SUBJ, units);
	EXPECT_EQ(run(assassin_action_proc, action, true), 0);
	// Each entry spoils one field. The plus sign turns each lambda into a plain function pointer;
	// without it their types would differ and the braced list could not be deduced.
	for (auto damage :
		{+[](assassin_globals *g) { g->unit_count = 11; }, +[](assassin_globals *g) { g->unit_count = -1; },
			+[](assassin_globals *g) { g->action_index = 999; }, +[](assassin_globals *g) { g->units[0].counter = -4; },
			+[](assassin_globals *g) { g->units[0].monster_index = -7; }})
	{
		// Read afresh in each round. The preceding run has rebuilt the record, so just one field
		// is wrong at a time.
		assassin_globals globals = record_of(action);
		damage(&globals);
		EXPECT_FALSE(assassin_globals_are_sound(globals, action));
		// The damaged copy goes back as raw bytes with the record's size as its length, so the
		// procedure finds it where it keeps its own.
		ASSERT_TRUE(set_map_action_parameter(action, GLO, _parameter_string, int16_t(sizeof(globals)), &globals));
		EXPECT_EQ(run(assassin_action_proc, action), 0);
		// A rebuilt record again holds the single unit of the 'subj' list, whichever field was
		// spoiled.
		EXPECT_EQ(record_of(action).unit_count, 1);
		EXPECT_EQ(record_of(action).units[0].monster_index, units[0]);
	}
}
} // namespace
