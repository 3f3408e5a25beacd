// The follow procedure: followers take their place behind the leader, away
// from it towards themselves when no enemy is near and on the far side from
// the enemy when one is; of two friendly groups a stronger one a little
// farther is followed; falling behind is judged with the stricter distance
// only while the followers are behind already; 'acab' runs once per loss of
// the target; the ends when the leaders or the followers are gone.
#include <gtest/gtest.h>

#include <vector>

#include "engine/simulation/units/monster_definitions.h"
#include "map_actions/procedures/follow_action_proc.h"
#include "map_actions/procedures/hunter_fixture.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj"), OBJE = four_cc("obje"), GLB = four_cc("!glb");
constexpr world_point2d HERE = {512 * 100, 512 * 30};

// Empties the map before each test, then lets the tests place units, run the procedure and read
// the state record it keeps on the action between runs.
class Follow : public HunterTest
{
  protected:
	void SetUp() override
	{
		// The base has to build the map before its units can be removed. Units left over could be
		// taken for a group to follow or for an enemy.
		HunterTest::SetUp();
		remove_map_units();
	}
	static follow_globals record_of(int16_t action)
	{
		return read_state_record<follow_globals>(action, GLB);
	}
	// The counterpart of record_of: the record is stored as a string parameter whose element count
	// is its size in bytes. It lets a test choose the state the next run starts from.
	static void write_record(int16_t action, const follow_globals &globals)
	{
		ASSERT_TRUE(set_map_action_parameter(action, GLB, _parameter_string, int16_t(sizeof(globals)), &globals));
	}
	// Makes an action and names it by identifier in the given field of the followed-up action. The
	// returned index is what active() takes to see whether the procedure has started it.
	int16_t list_action(tag field, int16_t action)
	{
		int16_t listed = add_plain_action(tag_to_string(field));
		set_elements<int16_t>(action, field, _parameter_action_identifier, {get_map_action_identifier(listed)});
		return listed;
	}
	static bool active(int16_t action)
	{
		return (get_map_action(action)->flags & _map_action_active_flag) != 0;
	}
	static angle bearing(world_point2d from, world_point2d to)
	{
		// The arguments go x first, then y, the reverse of the standard atan2.
		return arctangent(to.x - from.x, to.y - from.y);
	}
};

TEST_F(Follow, FollowersTakeTheirPlaceBehindTheLeaderAwayFromTheEnemy)
{
	struct
	{
		const char *name;
		bool enemy;
	} cases[] = {{"no enemy near: between the leader and the followers", false},
		{"an enemy ahead: on the leader's far side from it", true}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Each case makes its own units and deletes them at the end, as a leftover leader or enemy
		// would change where the next case's place lies.
		int16_t follower = make_unit(0, HERE.x, HERE.y);
		const world_point2d leader_at = {HERE.x + 3000, HERE.y};
		int16_t leader = make_unit(0, leader_at.x, leader_at.y);
		// North of the leader, within the followers' radius.
		int16_t enemy = c.enemy ? make_unit(1, leader_at.x, leader_at.y + 5000) : int16_t(NONE);
		// Strengths weigh the enemy's push.
		get_monster_definition(get_monster_data(follower)->monster_definition_index)->strength = 1000;
		if (enemy != NONE) get_monster_definition(get_monster_data(enemy)->monster_definition_index)->strength = 1000;
		int16_t action = action_naming("follow", FOLLOW_ACTION_TYPE, SUBJ, {follower});
		set_units(action, OBJE, {leader});
		EXPECT_EQ(run(follow_action_proc, action, true), 0);
		// The direction from the leader to the followers' place. With an enemy it runs from the
		// enemy to the followers, not from the enemy to the leader: the offset is (-3000, -5000),
		// so at a distance of 256 the place lies about 132 west of the leader and 220 on the side
		// away from the enemy.
		const angle facing = c.enemy ? bearing({leader_at.x, leader_at.y + 5000}, HERE) : bearing(leader_at, HERE);
		const world_point2d goal = goal_of(follower);
		EXPECT_NEAR(double(exact_distance(goal, leader_at)), DEFAULT_FOLLOW_FORWARD_DISTANCE, 1);
		// The push is summed from whole-number parts: its direction may differ by a hair.
		EXPECT_LE(absolute_angle_difference(bearing(leader_at, goal), facing), 64);
		// The unit is to end up facing 0x8000 away from the direction in which its place lies,
		// that is, back across the leader. The cast wraps the difference into the range of an
		// angle.
		EXPECT_LE(
			absolute_angle_difference(angle(get_monster_data(follower)->final_facing), angle(facing - 0x8000)), 64);
		const world_point2d expected = goal;
		const follow_globals globals = record_of(action);
		EXPECT_EQ(globals.last_destination, expected);
		// Only these two flags are compared; the mask lets the record hold others without failing
		// the case.
		EXPECT_EQ(globals.flags & (_follow_has_run_flag | _follow_leaders_listed_flag),
			_follow_has_run_flag | _follow_leaders_listed_flag);
		delete_monster(follower, false);
		delete_monster(leader, false);
		if (enemy != NONE) delete_monster(enemy, false);
	}
}

TEST_F(Follow, AStrongerFriendlyGroupALittleFartherIsFollowed)
{
	int16_t follower = make_unit(0, HERE.x, HERE.y);
	int16_t weaker = make_unit(0, HERE.x + 3000, HERE.y);
	// Two units 100 apart, centred 3500 from the follower on the other side, form one group that
	// is 500 farther away than the single unit.
	make_unit(0, HERE.x - 3500 - 50, HERE.y);
	make_unit(0, HERE.x - 3500 + 50, HERE.y);
	get_monster_definition(get_monster_data(follower)->monster_definition_index)->strength = 10;
	// Followed in slot order: the nearer, weaker one is seen first.
	ASSERT_LT(follower, weaker);
	int16_t action = action_naming("follow", FOLLOW_ACTION_TYPE, SUBJ, {follower});
	EXPECT_EQ(run(follow_action_proc, action, true), 0);
	const spatial_supergroup *chosen = supergroup_near({HERE.x - 3500, HERE.y});
	// The checks below read the group through this pointer, so a missing group has to end the test
	// here. The member count makes sure that the pair was joined into one group.
	ASSERT_NE(chosen, nullptr);
	ASSERT_EQ(chosen->member_count, 2);
	const world_point2d centre = {chosen->x, chosen->y};
	// Behind a group the distance is measured from its centre and its radius is added, so the
	// place lies outside its members. Behind the listed leader of the test above it was the
	// forward distance alone.
	EXPECT_EQ(goal_of(follower),
		point_at_angle(centre, bearing(centre, HERE), int64_t(chosen->radius) + DEFAULT_FOLLOW_FORWARD_DISTANCE));
	EXPECT_FALSE(record_of(action).flags & _follow_leaders_listed_flag);
}

TEST_F(Follow, FallingBehindIsJudgedByWhetherTheFollowersWereBehind)
{
	struct
	{
		const char *name;
		// From the follower to its place, not to the leader. For 2000 the leader stands at 2256.
		int32_t distance;
		// 'acfa' runs on the change from not behind to behind only: the second case is behind
		// after the run as well, but was so already and starts nothing.
		bool were_behind, behind, acfa_runs;
	} cases[] = {{"2000 away, not behind before: needs above 2560", 2000, false, false, false},
		{"2000 away, behind before: above 1536 is enough", 2000, true, true, false},
		{"2600 away, not behind before: falls behind", 2600, false, true, true},
		{"1400 away, behind before: caught up", 1400, true, false, false}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t follower = make_unit(0, HERE.x, HERE.y);
		// Its place: that far from the follower, 256 short of the leader.
		int16_t leader = make_unit(0, HERE.x + c.distance + DEFAULT_FOLLOW_FORWARD_DISTANCE, HERE.y);
		int16_t action = action_naming("follow", FOLLOW_ACTION_TYPE, SUBJ, {follower});
		set_units(action, OBJE, {leader});
		int16_t fallen = list_action(four_cc("acfa"), action);
		// This run only sets up the record and the destination. The run that is judged is the
		// second one, after the state has been adjusted.
		EXPECT_EQ(run(follow_action_proc, action, true), 0);
		follow_globals globals = record_of(action);
		EXPECT_EQ(exact_distance(globals.last_destination, HERE), c.distance);
		// Cleared first and then set when the case asks for it, so the second run starts from the
		// case's state whatever the first run decided.
		globals.flags &= ~_follow_fallen_behind_flag;
		if (c.were_behind) globals.flags |= _follow_fallen_behind_flag;
		write_record(action, globals);
		// The first run may have started the action already; without this the check below could
		// not tell which run did it.
		get_map_action(fallen)->flags &= ~_map_action_active_flag;
		// Drops the waypoints of the first run, so a count of 0 afterwards proves that the second
		// run gave no order.
		forget_orders(follower);
		EXPECT_EQ(run(follow_action_proc, action), 0);
		EXPECT_EQ(get_monster_data(follower)->waypoint_count, 0) << "the place has not moved: no new order";
		EXPECT_EQ((record_of(action).flags & _follow_fallen_behind_flag) != 0, c.behind);
		EXPECT_EQ(active(fallen), c.acfa_runs);
		delete_monster(follower, false);
		delete_monster(leader, false);
	}
}

TEST_F(Follow, NothingToFollowRunsAcabOncePerLoss)
{
	int16_t follower = make_unit(0, HERE.x, HERE.y);
	int16_t action = action_naming("follow", FOLLOW_ACTION_TYPE, SUBJ, {follower});
	int16_t lost = list_action(four_cc("acab"), action);
	EXPECT_EQ(run(follow_action_proc, action, true), 0) << "its own group is no group to follow";
	EXPECT_TRUE(active(lost));
	EXPECT_TRUE(record_of(action).flags & _follow_nothing_to_follow_flag);
	// Taken back by hand after each start, so the flag shows whether the next run starts the
	// action again.
	get_map_action(lost)->flags &= ~_map_action_active_flag;
	EXPECT_EQ(run(follow_action_proc, action), 0);
	EXPECT_FALSE(active(lost)) << "still nothing to follow: not again";
	// Having a target clears the nothing-to-follow flag in the record, which is what allows 'acab'
	// to run a second time after this unit is killed.
	int16_t friend_unit = make_unit(0, HERE.x + 4000, HERE.y);
	EXPECT_EQ(run(follow_action_proc, action), 0);
	EXPECT_FALSE(record_of(action).flags & _follow_nothing_to_follow_flag);
	EXPECT_FALSE(active(lost));
	delete_monster(friend_unit, true);
	EXPECT_EQ(run(follow_action_proc, action), 0);
	EXPECT_TRUE(active(lost)) << "lost again after having had a target";
}

TEST_F(Follow, TheActionEndsWhenLeadersOrFollowersAreGone)
{
	struct
	{
		const char *name;
		// Without listed leaders nobody is killed and the action goes on with 0: the other unit is
		// still there to be found as a friendly group.
		bool leaders_listed, leaders_die, followers_die;
		int32_t result;
		bool edel, erel;
	} cases[] = {
		{"every leader killed", true, true, false, _map_action_finished_flag, true, false},
		{"no leaders listed", false, false, false, 0, false, false},
		{"every follower killed", true, false, true, _map_action_finished_flag, false, true},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t follower = make_unit(0, HERE.x, HERE.y);
		int16_t leader = make_unit(0, HERE.x + 3000, HERE.y);
		int16_t action = action_naming("follow", FOLLOW_ACTION_TYPE, SUBJ, {follower});
		if (c.leaders_listed) set_units(action, OBJE, {leader});
		// Both actions are listed in each case, so starting the wrong one is noticed as well as
		// starting none.
		int16_t leaders_gone = list_action(four_cc("edel"), action);
		int16_t followers_gone = list_action(four_cc("erel"), action);
		// The first run has to see leaders and followers alive. The deaths come between the runs,
		// so the second one meets a loss and not an action that was empty from the start.
		EXPECT_EQ(run(follow_action_proc, action, true), 0);
		if (c.leaders_die) delete_monster(leader, true);
		if (c.followers_die) delete_monster(follower, true);
		EXPECT_EQ(run(follow_action_proc, action), c.result);
		EXPECT_EQ(active(leaders_gone), c.edel);
		EXPECT_EQ(active(followers_gone), c.erel);
		// A unit killed above is already deleted and must not be deleted twice.
		if (!c.followers_die) delete_monster(follower, false);
		if (!c.leaders_die) delete_monster(leader, false);
	}
}
} // namespace
