// Platoons, squads and platoon movement: the platoon picks its first state
// once, lets its squads join, and moves them in formation about its centre; a
// 'plmo' state marches the platoon along its route, waiting for every squad
// to arrive, succeeds at the route's end and leaves the platoon without a
// state; a hostile group inside its inner radius turns it to the attack.
#include <gtest/gtest.h>

#include "map_actions/procedures/platoon_action_proc.h"
#include "map_actions/procedures/platoon_movement_action_proc.h"
#include "map_actions/procedures/scripted_army_fixture.h"
#include "map_actions/procedures/squad_action_proc.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj"), STAT = four_cc("stat"), INIT = four_cc("init"), CENT = four_cc("cent"),
					 FACI = four_cc("faci"), FORM = four_cc("form"), CST = four_cc("#cst"), SQU = four_cc("#squ"),
					 SUB = four_cc("#sub"), WAYP = four_cc("wayp"), RADI = four_cc("radi"), WPI = four_cc("#wpi"),
					 INHI = four_cc("inhi");
constexpr world_point2d PLATOON_CENTRE = {512 * 40, 512 * 40};

// A platoon with two squads of two units each and one march state over a three-point route. Tests
// step it by calling the platoon's proc directly and fake arrivals by marking squads as succeeded,
// so results don't depend on units walking.
class Platoon : public ScriptedArmyTest
{
  protected:
	void SetUp() override
	{
		ScriptedArmyTest::SetUp();
		warriors = units_of_team(0);
		// Each squad takes two warriors, so fewer than four would read past the end of the vector
		// below.
		ASSERT_GE(warriors.size(), 4u);
		gather_team(0, PLATOON_CENTRE.x, PLATOON_CENTRE.y);
		// Far outside both radii of the march, so no hostile group interferes until a test brings
		// team 1 closer.
		gather_team(1, 512 * 110, 512 * 110);
		platoon = add_action("platoon", PLATOON_ACTION_TYPE);
		set_elements<world_point2d>(platoon, CENT, _parameter_world_point2d, {PLATOON_CENTRE});
		set_elements<int16_t>(platoon, FACI, _parameter_angle, {0});
		for (int n = 0; n < 2; ++n)
		{
			squads[n] = add_action(n ? "right squad" : "left squad", SQUAD_ACTION_TYPE);
			set_elements<int16_t>(squads[n], SUBJ, _parameter_monster_identifier,
				identifiers_of({warriors[size_t(2 * n)], warriors[size_t(2 * n + 1)]}));
			// The squads sit 800 to either side of the platoon's centre, so the offsets cancel out
			// and the average of the units' goals falls on the centre of the formation.
			set_elements<world_point2d>(
				squads[n], CENT, _parameter_world_point2d, {{PLATOON_CENTRE.x, PLATOON_CENTRE.y + (n ? 800 : -800)}});
			set_elements<int32_t>(squads[n], FORM, _parameter_integer, {2});
		}
		set_actions(platoon, INIT, {squads[0], squads[1]});
		march = add_action("march", PLATOON_MOVE_ACTION_TYPE);
		set_elements<world_point2d>(march, WAYP, _parameter_world_point2d, ROUTE);
		// The inner radius comes first, then the outer one.
		set_elements<int32_t>(march, RADI, _parameter_world_distance, {2000, 4000});
		set_actions(platoon, STAT, {march});
	}

	std::vector<int16_t> joined(void) const
	{
		return elements_of<int16_t>(platoon, SQU, _parameter_action_identifier);
	}

	int32_t run_platoon(void)
	{
		return run(platoon_action_proc, platoon);
	}

	void arrive(void)
	{
		// Marks both squads as succeeded, which is how the march learns that a squad has reached
		// its place.
		for (int16_t squad : squads) map_action_succeeded(squad);
	}

	static world_point2d goal_of(int16_t unit)
	{
		const monster_data *monster = get_monster_data(unit);
		// The last waypoint is where the unit will end up; a unit without waypoints yields {0, 0}.
		return monster->waypoint_count > 0 ? monster->waypoints[monster->waypoint_count - 1] : world_point2d{0, 0};
	}

	// Where the platoon's living units are sent, on average: its layout's centre.
	world_point2d platoon_goal(void) const
	{
		int64_t x = 0, y = 0, count = 0;
		for (int16_t unit : warriors)
			if (get_monster_data_if_used(unit))
			{
				x += goal_of(unit).x;
				y += goal_of(unit).y;
				++count;
			}
		return count ? world_point2d{int32_t(x / count), int32_t(y / count)} : world_point2d{0, 0};
	}

	const std::vector<world_point2d> ROUTE = {{512 * 44, 512 * 40}, {512 * 50, 512 * 40}, {512 * 50, 512 * 48}};
	std::vector<int16_t> warriors;
	int16_t platoon = NONE, march = NONE, squads[2] = {NONE, NONE};
};

TEST_F(Platoon, TakesItsFirstStateOnceAndItsSquadsJoin)
{
	EXPECT_EQ(run_platoon(), 0);
	EXPECT_TRUE(logged("platoon state set to: march"));
	// The chosen state moves from 'stat' to '#cst'. With the choice list gone, later runs can't
	// pick a first state again.
	EXPECT_EQ(parameters_named(platoon, STAT, _parameter_action_identifier), 0);
	EXPECT_EQ(elements_of<int16_t>(platoon, CST, _parameter_action_identifier),
		std::vector<int16_t>{get_map_action_identifier(march)});
	EXPECT_EQ(joined(), action_identifiers({squads[0], squads[1]}));
	EXPECT_FALSE(reported_error());
}

TEST_F(Platoon, ASquadWhoseInhibitionHoldsDoesNotJoin)
{
	int16_t done = add_plain_action("done");
	map_action_succeeded(done);
	// The inhibition holds because the action it names has succeeded.
	set_actions(squads[1], INHI, {done});
	run_platoon();
	EXPECT_EQ(joined(), action_identifiers({squads[0]}));
}

TEST_F(Platoon, WithoutAStateItFinishes)
{
	// Clearing the current state isn't enough: while 'stat' still names the march, the next run
	// would take it as the first state, so that parameter is deleted as well.
	set_platoon_state(platoon, int16_t(NONE));
	map_action_parameter parameter;
	ASSERT_TRUE(find_map_action_parameter(&parameter, platoon, 0, STAT, _parameter_action_identifier));
	delete_map_action_parameter(&parameter);
	EXPECT_EQ(run_platoon(), _map_action_finished_flag);
	EXPECT_TRUE(logged("no state (deactivating)"));
}

TEST_F(Platoon, AQuarterTurnMovesTheSquadFromThePlusXToThePlusYSide)
{
	int16_t squad = squads[0];
	set_elements<world_point2d>(squad, CENT, _parameter_world_point2d, {{PLATOON_CENTRE.x + 1000, PLATOON_CENTRE.y}});
	set_elements<int16_t>(squad, FACI, _parameter_angle, {0x100});
	const world_point2d destination = {512 * 60, 512 * 60};
	// The turn is 0x6000 - 0x2000 = 0x4000, a quarter, which takes the squad's offset from (1000,
	// 0) to (0, 1000). The squad's own facing of 0x100 is added to the new one, giving 0x6100.
	move_squad(squad, PLATOON_CENTRE, destination, 0x2000, 0x6000);
	for (int n = 0; n < 2; ++n)
	{
		const monster_data *unit = get_monster_data(warriors[size_t(n)]);
		EXPECT_EQ(unit->map_action_identifier, get_map_action_identifier(squad));
		EXPECT_EQ(unit->formation_facing, 0x6100);
		world_point2d goal = goal_of(warriors[size_t(n)]);
		// The two units stand beside the squad's centre in formation, so each goal is only
		// required to be near it.
		EXPECT_NEAR(goal.x, destination.x, 600);
		EXPECT_NEAR(goal.y, destination.y + 1000, 600);
	}
	// A platoon is not a squad, so the call is turned down with a log line.
	move_squad(platoon, PLATOON_CENTRE, destination, 0, 0);
	EXPECT_TRUE(logged("isn't a squad action!"));
}

TEST_F(Platoon, MarchesItsRouteSquadBySquadAndFinishesIt)
{
	run_platoon(); // enters the route at the waypoint nearest its centre: the first
	EXPECT_EQ(integer_of(march, WPI), 0);
	EXPECT_EQ(integer_of(march, SUB), 0);
	EXPECT_NEAR(platoon_goal().x, ROUTE[0].x, 300);
	EXPECT_NEAR(platoon_goal().y, ROUTE[0].y, 300);
	// Until every squad has arrived nothing moves and nothing is saved.
	map_action_succeeded(squads[0]);
	// Only one squad has arrived, so the saved waypoint index must stay at 0.
	run_platoon();
	EXPECT_EQ(integer_of(march, WPI), 0);
	for (int32_t waypoint = 1; waypoint < 3; ++waypoint)
	{
		arrive();
		run_platoon();
		EXPECT_EQ(integer_of(march, WPI), waypoint);
		EXPECT_NEAR(platoon_goal().x, ROUTE[size_t(waypoint)].x, 300);
		EXPECT_NEAR(platoon_goal().y, ROUTE[size_t(waypoint)].y, 300);
	}
	// A squad whose units are all dead counts as arrived.
	delete_monster(warriors[2], true);
	// These two are all of the second squad, so marking only the first as arrived is enough to
	// complete the last waypoint.
	delete_monster(warriors[3], true);
	map_action_succeeded(squads[0]);
	// The route's success runs its success list.
	int16_t done = add_plain_action("route done");
	// Must be set before the run that ends the route, because that run is the one that activates
	// the success list.
	set_actions(march, MAP_ACTION_ACTIVATE_ON_SUCCESS, {done});
	run_platoon();
	EXPECT_TRUE(active(done));
	EXPECT_TRUE(elements_of<int16_t>(platoon, CST, _parameter_action_identifier).empty());
	// Finishing the route emptied '#cst', so the next run finds no state and the platoon finishes.
	EXPECT_EQ(run_platoon(), _map_action_finished_flag);
}

TEST_F(Platoon, AHostileGroupInsideTheInnerRadiusTurnsTheMarchToTheAttack)
{
	run_platoon();
	gather_team(1, PLATOON_CENTRE.x + 1500, PLATOON_CENTRE.y);
	// Clears earlier requests, so the count of 1 belongs to the run below.
	reset_attack_ai_requests();
	run_platoon();
	EXPECT_EQ(integer_of(march, SUB), 3);
	EXPECT_EQ(get_attack_ai_request_count(), 1);
}

TEST_F(Platoon, BetweenInnerPlus8192AndTheOuterRadiusItNeverAttacks)
{
	// Inner 1000 plus 8192 is 9192, and the outer radius is 30000. The group at 14000 lies between
	// them, where the platoon keeps marching however often it runs.
	set_elements<int32_t>(march, RADI, _parameter_world_distance, {1000, 30000});
	gather_team(1, PLATOON_CENTRE.x + 14000, PLATOON_CENTRE.y);
	for (int n = 0; n < 30; ++n) run_platoon();
	EXPECT_EQ(integer_of(march, SUB), 0);
	EXPECT_EQ(get_attack_ai_request_count(), 0);
}

TEST(PlatoonRoute, InterpolatedStepsRunAlongEachLegAndFaceAhead)
{
	// The facing comes from the arctangent's table.
	build_trig_tables();
	const world_point2d route[] = {{0, 0}, {2048, 0}, {2048, 1024}};
	// Legs are numbered from 1. The first is 2048 long, 4 steps of 512, and the second 1024, 2
	// steps. The count never falls below 1, even for a leg of no length.
	EXPECT_EQ(get_leg_step_count(route, 3, false, 512, 1), 4);
	EXPECT_EQ(get_leg_step_count(route, 3, false, 512, 2), 2);
	EXPECT_EQ(get_leg_step_count(route, 3, false, 512, 3), 1) << "the closing leg of an open route has no length";
	EXPECT_EQ(get_leg_step_count(route, 3, false, 4096, 2), 1) << "a leg shorter than a step is one step";
	world_point2d point;
	angle facing;
	get_interpolated_waypoint(route, 3, false, 512, 1, 0, &point, &facing);
	EXPECT_EQ(point, (world_point2d{0, 0}));
	EXPECT_EQ(facing, 0) << "leg 1 step 0 faces the next step";
	// Steps are numbered from 0, so step 3 of 512 lies at 1536 along the first leg.
	get_interpolated_waypoint(route, 3, false, 512, 1, 3, &point, &facing);
	EXPECT_EQ(point, (world_point2d{1536, 0}));
	get_interpolated_waypoint(route, 3, false, 512, 2, 1, &point, &facing);
	EXPECT_EQ(point, (world_point2d{2048, 512}));
	EXPECT_EQ(facing, 0x4000);
	// The closing leg runs from (2048, 1024) back to (0, 0), about 2290 long, which gives 4 whole
	// steps. Step 1 is a quarter of the way: 2048 - 512 = 1536 and 1024 - 256 = 768.
	get_interpolated_waypoint(route, 3, true, 512, 3, 1, &point, &facing);
	EXPECT_EQ(point, (world_point2d{1536, 768})) << "the closing leg of a loop, a quarter along";
}
}
