// The invisible unit pursuit: a hunt is built from its parameters (refused
// without the hidden unit or search points, or with too many); a hidden unit
// that moves in front of a pursuer is noticed and sniffed out; one that stands
// still is not; a walk too long for the 8-bit countdown waits the longest
// instead of wrapping; the hunt ends when the unit shows itself ('visi' runs)
// or every pursuer is lost ('casu' runs for each); a damaged record is built
// again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/simulation/units/monster_ownership.h"
#include "map_actions/procedures/invisible_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/unit_procedure_fixture.h"

namespace
{
// Hunts one hidden unit of team 1 with the units of team 0 and checks the procedure by its return
// value, by the log and by the state record it keeps in the action under '#glo'. hunt() writes the
// units and search points into a new action, and execute() runs the procedure on it once. Tests
// that look at later executions start with execute(action, true), which builds the record that
// record_of() and the following executions read.
inline constexpr tag INVI = four_cc("invi"), SUBJ = four_cc("subj"), WAYP = four_cc("wayp"), GLO = four_cc("#glo");

class InvisiblePursuit : public ProcedureTest
{
  protected:
	void SetUp() override
	{
		ProcedureTest::SetUp();
		// The sample map must hold a unit of team 1, since front() of an empty list is undefined.
		hidden = units_of_team(1).front();
		pursuers = units_of_team(0);
		set_monster_hidden(hidden, true);
	}
	// Takes the hidden unit and the pursuers as they are at the call, so a test that wants fewer
	// pursuers must shrink the list first.
	int16_t hunt(int16_t waypoint_count = 2)
	{
		int16_t action = add_action("hunt", INVISIBLE_ACTION_TYPE);
		set_elements<int16_t>(action, INVI, _parameter_monster_identifier, {identifier_of(hidden)});
		std::vector<int16_t> identifiers;
		for (int16_t unit : pursuers) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
		std::vector<world_point2d> points;
		for (int16_t n = 0; n < waypoint_count; ++n) points.push_back({512 * 50 + 1000 * n, 512 * 50});
		// With a count of 0 the parameter is not written at all, which gives the case without
		// search points.
		if (!points.empty()) set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, points);
		return action;
	}
	static int32_t execute(int16_t action, bool first)
	{
		return execute_unit_procedure(invisible_action_proc, action, first);
	}
	// Returns a copy: changes to it reach the action only when it is stored again under '#glo'.
	static invisible_pursuit_globals record_of(int16_t action)
	{
		return read_state_record<invisible_pursuit_globals>(action, GLO);
	}
	static void place(int16_t unit, int32_t x, int32_t y)
	{
		move_unit_body(unit, x, y);
	}
	int16_t hidden = int16_t(NONE);
	std::vector<int16_t> pursuers;
};

TEST_F(InvisiblePursuit, AMovingUnitInFrontIsNoticedAndAStillOneIsNot)
{
	int16_t action = hunt();
	ASSERT_EQ(execute(action, true), 0);
	invisible_pursuit_globals globals = record_of(action);
	ASSERT_EQ(globals.pursuer_count, int16_t(pursuers.size()));
	EXPECT_TRUE(logged("pursuing monsters active"));
	// Stands still: nobody notices, whatever is near.
	const world_point3d at = location_of(pursuers[0]);
	// The sine and cosine are scaled by TRIG_MAGNITUDE, so multiplying by 1000 and dividing by it
	// gives the point 1000 units ahead of the pursuer.
	const angle facing = get_monster_data(pursuers[0])->facing;
	EXPECT_EQ(execute(action, false), 0);
	// Relies on the numeric order of the states: a value below watching media counts as not having
	// noticed.
	EXPECT_LT(record_of(action).pursuers[0].state, _pursuer_watching_media);
	// Moves in front of the first pursuer, within its notice distance.
	place(hidden, at.x + cosine(facing) * 1000 / TRIG_MAGNITUDE, at.y + sine(facing) * 1000 / TRIG_MAGNITUDE);
	EXPECT_EQ(execute(action, false), 0);
	EXPECT_TRUE(logged("unit 0 set to state sniffing") || logged("unit 0 set to state watching media"));
	EXPECT_FALSE(reported_error());
}

TEST_F(InvisiblePursuit, ALongWalkWaitsTheLongestInsteadOfWrapping)
{
	int16_t action = hunt();
	ASSERT_EQ(execute(action, true), 0);
	// set_pursuer_state works on this local copy, so the countdowns are checked without another
	// execution and nothing is stored.
	invisible_pursuit_globals globals = record_of(action);
	const world_point3d at = location_of(pursuers[0]);
	const world_point2d far = {at.x + 40000, at.y};
	// At speed 1 the walk would take 40000 / 32 + 2 = 1252, far more than 8 bits hold; speed 0
	// would divide by zero. Both must give the maximum.
	for (int16_t speed : {int16_t(1), int16_t(0)})
	{
		get_monster_data(pursuers[0])->speed = speed;
		set_pursuer_state(&globals, 0, _pursuer_moving, &far);
		EXPECT_EQ(globals.pursuers[0].countdown, MAXIMUM_PURSUIT_COUNTDOWN) << "speed " << speed;
	}
	get_monster_data(pursuers[0])->speed = 100;
	set_pursuer_state(&globals, 0, _pursuer_moving, &far);
	// 40000 / 3200 is 12 in whole numbers, plus 2 gives 14, which fits and is kept as it is.
	EXPECT_EQ(globals.pursuers[0].countdown, 40000 / (100 * 32) + 2);
}

TEST_F(InvisiblePursuit, ShowingItselfEndsTheHuntAndRunsVisi)
{
	int16_t action = hunt();
	// A plain action that does nothing for the hunt; its active flag shows whether the list naming
	// it was run.
	int16_t shown = add_plain_action("shown");
	set_elements<int16_t>(action, four_cc("visi"), _parameter_action_identifier, {get_map_action_identifier(shown)});
	ASSERT_EQ(execute(action, true), 0);
	set_monster_hidden(hidden, false);
	EXPECT_EQ(execute(action, false), _map_action_finished_flag);
	EXPECT_TRUE(get_map_action(shown)->flags & _map_action_active_flag);
}

TEST_F(InvisiblePursuit, LosingEveryPursuerEndsTheHuntAndRunsCasuForEach)
{
	// With one pursuer left, a single deletion loses them all. It must come before hunt(), which
	// copies the list into the action.
	pursuers.resize(1);
	int16_t action = hunt();
	int16_t lost = add_plain_action("lost");
	set_elements<int16_t>(action, four_cc("casu"), _parameter_action_identifier, {get_map_action_identifier(lost)});
	ASSERT_EQ(execute(action, true), 0);
	delete_monster(pursuers[0], true);
	EXPECT_EQ(execute(action, false), _map_action_finished_flag);
	EXPECT_TRUE(get_map_action(lost)->flags & _map_action_active_flag);
}

struct build_refusal
{
	// Becomes part of the test's name, so it may hold only letters, digits and underscores.
	const char *name;
	bool with_hidden;
	int16_t waypoint_count;
	const char *line;
};

class InvisiblePursuitRefusal : public InvisiblePursuit, public testing::WithParamInterface<build_refusal>
{
};

TEST_P(InvisiblePursuitRefusal, FinishesWithAnError)
{
	const build_refusal &c = GetParam();
	int16_t action = hunt(c.waypoint_count);
	// Deleted after hunt() has stored its identifier, so the parameter is present but its unit is
	// gone.
	if (!c.with_hidden) delete_monster(hidden, true);
	EXPECT_EQ(execute(action, true), _map_action_finished_flag);
	EXPECT_TRUE(logged(c.line)) << c.line;
	EXPECT_TRUE(logged("couldn't create globals"));
	EXPECT_TRUE(reported_error());
}

INSTANTIATE_TEST_SUITE_P(Cases, InvisiblePursuitRefusal,
	testing::Values(build_refusal{"no_hidden_unit", false, 2, "unable to get the invisible unit!"},
		build_refusal{"no_search_points", true, 0, "no waypoints for the search group!"},
		build_refusal{"too_many_search_points", true, 17, "too many waypoints in search group!"}),
	[](const testing::TestParamInfo<build_refusal> &info) { return std::string(info.param.name); });

TEST_F(InvisiblePursuit, ADamagedRecordIsBuiltAgain)
{
	int16_t action = hunt();
	ASSERT_EQ(execute(action, true), 0);
	// The unary plus turns each lambda into a plain function pointer; without it the four would
	// have different types and the list could not be deduced.
	for (auto damage : {+[](invisible_pursuit_globals *g) { g->pursuer_count = 99; },
			 +[](invisible_pursuit_globals *g) { g->waypoint_count = 17; },
			 +[](invisible_pursuit_globals *g) { g->pursuers[0].state = 8; },
			 +[](invisible_pursuit_globals *g) { g->waypoint_scatter = 0; }})
	{
		// Read afresh each round: the round before ended with a rebuilt record, so each damage is
		// tested alone.
		invisible_pursuit_globals globals = record_of(action);
		damage(&globals);
		// Makes sure the check itself sees the damage, before the execution below has to recover
		// from it.
		EXPECT_FALSE(invisible_pursuit_globals_are_sound(globals, action));
		ASSERT_TRUE(set_map_action_parameter(action, GLO, _parameter_string, int16_t(sizeof(globals)), &globals));
		EXPECT_EQ(execute(action, false), 0);
		EXPECT_TRUE(invisible_pursuit_globals_are_sound(record_of(action), action));
		EXPECT_EQ(record_of(action).pursuer_count, int16_t(pursuers.size()));
	}
}
} // namespace
