// Groups and their guard state: the group tells its states who owns them and
// triggers them; the guard attacks a hostile group near its point through the
// attack AI, hands the units back to its idle state once the threat is gone,
// or triggers its reset action instead when the group has lost units.
#include <gtest/gtest.h>

#include "map_actions/procedures/group_action_proc.h"
#include "map_actions/procedures/guard_action_proc.h"
#include "map_actions/procedures/scripted_army_fixture.h"

namespace
{
// SUBS holds the number of the current state: -1 before the first run, then a position in the
// guard's ACTI list, 0 for idle and 1 for attack.
inline constexpr tag SUBJ = four_cc("subj"), STAT = four_cc("stat"), SUBS = four_cc("subs"), OWGR = four_cc("owgr"),
					 POIN = four_cc("poin"), RADI = four_cc("radi"), ACTI = four_cc("acti"), RESE = four_cc("rese");
constexpr world_point2d GUARD_POINT = {512 * 40, 512 * 40};

// Fixture with one group of team 0 units that owns one guard, which chooses between an idle and an
// attack action. The tests move team 1 towards or away from the guard point and run the group,
// which in turn runs the guard.
class Guard : public ScriptedArmyTest
{
  protected:
	void SetUp() override
	{
		ScriptedArmyTest::SetUp();
		warriors = units_of_team(0);
		archers = units_of_team(1);
		ASSERT_GE(warriors.size(), 3u);
		gather_team(0, GUARD_POINT.x, GUARD_POINT.y);
		// About 43,000 from the guard point, far beyond the outer radius of 6000, so each test
		// starts without a threat.
		gather_team(1, 512 * 100, 512 * 100);
		group = add_action("group", GROUP_ACTION_TYPE);
		set_elements<int16_t>(group, SUBJ, _parameter_monster_identifier, identifiers_of(warriors));
		guard = add_action("guard", GUARD_ACTION_TYPE);
		// The second result, idle_watch, is an action whose active flag shows that the idle state
		// was triggered.
		idle = add_watched_action("idle", &idle_watch);
		attack = add_plain_action("attack", four_cc("null"));
		set_elements<world_point2d>(guard, POIN, _parameter_world_point2d, {GUARD_POINT});
		// The inner radius comes first, then the outer one.
		set_elements<int32_t>(guard, RADI, _parameter_world_distance, {3000, 6000});
		// The order fixes the state numbers: idle is 0 and attack is 1.
		set_actions(guard, ACTI, {idle, attack});
		set_group_state_actions(group, &get_map_action(guard)->identifier, 1);
	}

	int32_t run_group(void)
	{
		return run(group_action_proc, group);
	}

	std::vector<int16_t> warriors, archers;
	int16_t group = NONE, guard = NONE, idle = NONE, attack = NONE, idle_watch = NONE;
};

TEST_F(Guard, TheGroupOwnsAndTriggersItsStates)
{
	EXPECT_EQ(integer_of(guard, SUBS), -1);
	EXPECT_EQ(integer_of(group, SUBS), -1);
	EXPECT_EQ(run_group(), 0);
	EXPECT_EQ(integer_of(group, SUBS), 0);
	// The group writes its own identifier into the guard. That is how the guard finds its units,
	// as it has no SUBJ of its own.
	EXPECT_EQ(elements_of<int16_t>(guard, OWGR, _parameter_action_identifier),
		std::vector<int16_t>{get_map_action_identifier(group)});
	// No threat: the guard went idle and gave its idle state the units.
	EXPECT_EQ(integer_of(guard, SUBS), 0);
	EXPECT_TRUE(active(idle_watch));
	EXPECT_EQ(elements_of<int16_t>(idle, SUBJ, _parameter_monster_identifier), identifiers_of(warriors));
	EXPECT_FALSE(reported_error());
}

TEST_F(Guard, AttacksAThreatInsideTheInnerRadiusAndReturnsToIdleWhenItLeaves)
{
	run_group();
	// The first run went idle and left the watch active. It is cleared here so that the later
	// checks tell whether idle was triggered again.
	get_map_action(idle_watch)->flags &= ~_map_action_active_flag;
	// 1500 is inside the inner radius of 3000, where the attack is certain and not left to chance.
	gather_team(1, GUARD_POINT.x + 1500, GUARD_POINT.y);
	reset_attack_ai_requests();
	run_group();
	EXPECT_EQ(integer_of(guard, SUBS), 1);
	EXPECT_EQ(get_attack_ai_request_count(), 1);
	EXPECT_FALSE(active(idle_watch));
	// Still inside: the attack goes on, every execution.
	run_group();
	// The counter was not reset in between, so 2 means one further request from the second run.
	EXPECT_EQ(get_attack_ai_request_count(), 2);
	gather_team(1, 512 * 100, 512 * 100);
	run_group();
	EXPECT_EQ(integer_of(guard, SUBS), 0);
	EXPECT_TRUE(active(idle_watch));
}

TEST_F(Guard, ThreatGoneWithLossesTriggersOnlyTheReset)
{
	int16_t reset_watch;
	int16_t reset = add_watched_action("reset", &reset_watch);
	set_actions(guard, RESE, {reset});
	gather_team(1, GUARD_POINT.x + 1500, GUARD_POINT.y);
	run_group();
	ASSERT_EQ(integer_of(guard, SUBS), 1);
	// The group must have lost a unit before the threat leaves; otherwise the guard would go back
	// to idle.
	delete_monster(warriors[0], true);
	gather_team(1, 512 * 100, 512 * 100);
	run_group();
	EXPECT_TRUE(active(reset_watch));
	// The threat was there from the first run, so idle has never been triggered in this test and
	// the watch needs no clearing.
	EXPECT_FALSE(active(idle_watch));
	EXPECT_EQ(integer_of(guard, SUBS), 1) << "not updated when the reset runs";
}

TEST_F(Guard, NeverAttacksFartherThan8191BeyondTheInnerRadius)
{
	// The limit is 1000 + 8191 = 9191. Enemies at 12000 are past it although the outer radius of
	// 40000 would take them in.
	set_elements<int32_t>(guard, RADI, _parameter_world_distance, {1000, 40000});
	gather_team(1, GUARD_POINT.x + 12000, GUARD_POINT.y);
	// An attack between the radii happens by chance, so one quiet run would prove little; forty
	// make a missing limit likely to show.
	for (int n = 0; n < 40; ++n) run_group();
	EXPECT_EQ(integer_of(guard, SUBS), 0);
	EXPECT_EQ(get_attack_ai_request_count(), 0);
}

TEST_F(Guard, AnEnemyBetweenTheRadiiIsAttackedByChanceThenKeptUnderAttack)
{
	set_elements<int32_t>(guard, RADI, _parameter_world_distance, {1000, 40000});
	gather_team(1, GUARD_POINT.x + 2500, GUARD_POINT.y);
	int executions = 0;
	// The attack starts by chance, so the group is run until it does, with a bound of 200 to keep
	// a failure from looping forever.
	while (integer_of(guard, SUBS) != 1 && executions < 200)
	{
		run_group();
		++executions;
	}
	ASSERT_EQ(integer_of(guard, SUBS), 1);
	// Once begun, the attack no longer depends on chance: twenty more runs must all leave the
	// state at 1.
	for (int n = 0; n < 20; ++n) run_group();
	EXPECT_EQ(integer_of(guard, SUBS), 1);
}

struct refusal_case
{
	const char *name;
	void (*spoil)(int16_t guard);
	const char *logged;
	int32_t stored_state; // the guard's 'subs' after the run
};

class GuardRefusal : public Guard, public testing::WithParamInterface<refusal_case>
{
};

TEST_P(GuardRefusal, SaysWhatIsMissing)
{
	const refusal_case &c = GetParam();
	c.spoil(guard);
	// Clears what the set-up and the damage logged, so that the line found comes from this run.
	log_lines().clear();
	run_group();
	EXPECT_TRUE(logged(c.logged)) << c.logged;
	// Without a point the guard stops before it stores a state, leaving -1. In the other cases 0
	// is already stored when the state actions turn out unusable.
	EXPECT_EQ(integer_of(guard, SUBS), c.stored_state);
	EXPECT_FALSE(active(idle_watch));
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardRefusal,
	testing::Values(refusal_case{"no_point",
						[](int16_t guard)
						{
							map_action_parameter parameter;
							ASSERT_TRUE(
								find_map_action_parameter(&parameter, guard, 0, POIN, _parameter_world_point2d));
							delete_map_action_parameter(&parameter);
						},
						"missing guard point", -1},
		refusal_case{"three_state_actions",
			[](int16_t guard)
			{
				// The guard takes exactly two state actions, so a list of three counts as missing.
				const int16_t three[] = {1, 2, 3};
				ASSERT_TRUE(set_map_action_parameter(guard, ACTI, _parameter_action_identifier, 3, three));
			},
			"missing state actions parameter", 0},
		refusal_case{"idle_state_deleted",
			[](int16_t guard)
			{
				// Entry 0 is the idle action. Deleting it leaves its identifier in ACTI, naming an
				// action that no longer exists.
				int16_t identifiers[2];
				get_map_action_parameter_array(guard, ACTI, _parameter_action_identifier, identifiers, 2);
				delete_map_action(find_map_action_by_identifier(identifiers[0]));
			},
			"state action deleted!", 0}),
	[](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.name); });

TEST_F(Guard, WithoutAnOwnerItHasNoUnits)
{
	// The guard is run directly, not through its group, so OWGR has never been written and there
	// is no group to take units from.
	EXPECT_EQ(run(guard_action_proc, guard), 0);
	EXPECT_TRUE(logged("no subject list"));
}

TEST_F(Guard, SettingStatesOnAnotherTypeOnlyLogs)
{
	int16_t other = add_plain_action("not a group", four_cc("null"));
	set_group_state_actions(other, &get_map_action(guard)->identifier, 1);
	EXPECT_TRUE(logged("isn't a group action!"));
	EXPECT_EQ(parameters_named(other, STAT, _parameter_action_identifier), 0);
}
}
