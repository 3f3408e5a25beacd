// The rout procedure: each unit runs to its nearest escape point (the first
// listed of two at equal distance), a unit a player has taken over is never
// ordered back, and with no unit left under the script the action succeeds
// and finishes, escape points or none.
#include <gtest/gtest.h>

#include <vector>

#include "map_actions/procedures/hunter_fixture.h"
#include "map_actions/procedures/rout_action_proc.h"

namespace
{
// Units are placed around one spot, named as the subjects of a rout action, and the procedure is
// run on them through the fixture. A result of 0 means the action goes on, because some unit is
// still under the script; succeeded and finished come back together once none is. The first and
// last tests walk tables, making a new unit and a new action for each row, while the middle one
// runs a single action three times as its units pass to the player.
inline constexpr tag SUBJ = four_cc("subj"), DEST = four_cc("dest");
constexpr world_point2d HERE = {512 * 100, 512 * 20};

class Rout : public HunterTest
{
};

struct escape_case
{
	const char *name;
	std::vector<world_point2d> points;
	// Index into points of the one the unit must choose.
	size_t expected;
};

TEST_F(Rout, EachUnitRunsToItsNearestEscapePoint)
{
	// In the first row the points lie 5000 and 3000 away, so index 1 wins; in the second both lie
	// 4000 away, so index 0 does. The third repeats the tie along the other axis.
	const escape_case cases[] = {
		{"the nearer of two", {{HERE.x + 5000, HERE.y}, {HERE.x, HERE.y - 3000}}, 1},
		{"the first of two at equal distance", {{HERE.x + 4000, HERE.y}, {HERE.x - 4000, HERE.y}}, 0},
		{"the second of two at equal distance is not taken", {{HERE.x, HERE.y + 2500}, {HERE.x, HERE.y - 2500}}, 0},
		{"the only one, however far", {{512 * 5, 512 * 5}}, 0},
	};
	for (const escape_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t unit = make_unit(0, HERE.x, HERE.y);
		int16_t action = action_naming("rout", ROUT_ACTION_TYPE, SUBJ, {unit});
		set_elements<world_point2d>(action, DEST, _parameter_world_point2d, c.points);
		EXPECT_EQ(run(rout_action_proc, action), 0);
		EXPECT_EQ(goal_of(unit), c.points[c.expected]);
		EXPECT_EQ(get_monster_data(unit)->map_action_identifier, get_map_action_identifier(action));
		// Every row puts its unit on the same spot, so this one goes before the next is made.
		delete_monster(unit, false);
	}
	EXPECT_FALSE(reported_error());
}

TEST_F(Rout, AUnitThePlayerOrderedIsDroppedAndNeverOrderedBack)
{
	int16_t kept = make_unit(0, HERE.x, HERE.y), taken = make_unit(0, HERE.x + 300, HERE.y);
	int16_t action = action_naming("rout", ROUT_ACTION_TYPE, SUBJ, {kept, taken});
	const world_point2d escape = {HERE.x, HERE.y + 6000};
	set_elements<world_point2d>(action, DEST, _parameter_world_point2d, {escape});
	ASSERT_EQ(run(rout_action_proc, action), 0);
	EXPECT_EQ(goal_of(taken), escape);
	// The flag is set by hand, standing in for an order from the player.
	get_monster_data(taken)->flags |= _monster_is_player_commanded_flag;
	// Both units lose the first run's orders, so waypoints found after the second run must come
	// from it. Otherwise the check on the kept unit would pass without a new order, and the one on
	// the taken unit would fail.
	forget_orders(kept);
	forget_orders(taken);
	EXPECT_EQ(run(rout_action_proc, action), 0);
	EXPECT_EQ(goal_of(kept), escape);
	EXPECT_EQ(get_monster_data(taken)->waypoint_count, 0) << "the player's unit is left alone";
	// Now both subjects are the player's, which ends the action although both are alive.
	get_monster_data(kept)->flags |= _monster_is_player_commanded_flag;
	EXPECT_EQ(run(rout_action_proc, action), _map_action_execution_succeeded_flag | _map_action_finished_flag)
		<< "no unit is left under the script";
}

struct ending_case
{
	const char *name;
	bool unit_alive, escape_points;
	int32_t result;
	bool complains;
};

TEST_F(Rout, EndsWhenNoUnitIsLeftAndWaitsWithoutEscapePoints)
{
	// The first row has neither units nor escape points and still ends without a complaint: having
	// no units left takes precedence over the missing destination.
	const ending_case cases[] = {
		{"dead units, no escape points", false, false, _map_action_execution_succeeded_flag | _map_action_finished_flag,
			false},
		{"dead units, escape points", false, true, _map_action_execution_succeeded_flag | _map_action_finished_flag,
			false},
		{"living units, no escape points", true, false, 0, true},
	};
	for (const ending_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Clearing the lines for each row keeps one row's complaint from counting in another.
		log_lines().clear();
		int16_t unit = make_unit(0, HERE.x, HERE.y);
		int16_t action = action_naming("rout", ROUT_ACTION_TYPE, SUBJ, {unit});
		// Where the point lies does not matter, since no row combines escape points with a living
		// unit.
		if (c.escape_points) set_elements<world_point2d>(action, DEST, _parameter_world_point2d, {{0, 0}});
		// The unit is deleted only after the action has named it, so the action's subject is gone
		// when the procedure runs.
		if (!c.unit_alive) delete_monster(unit, true);
		EXPECT_EQ(run(rout_action_proc, action), c.result);
		EXPECT_EQ(logged("missing or invalid destination field"), c.complains);
		// Only a living unit can be examined and removed here; a dead row's unit was deleted
		// before the run.
		if (c.unit_alive)
		{
			EXPECT_EQ(get_monster_data(unit)->waypoint_count, 0);
			delete_monster(unit, false);
		}
	}
}
} // namespace
