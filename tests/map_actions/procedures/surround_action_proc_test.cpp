// The surround procedure: when its group turns to the attack (after its
// losses or its countdown), that 'acat' runs once and the units are handed to
// the attack AI; until then each unit that has a comrade goes to a point on
// the nearest enemy group's reach circle, turned at most a sixth of a turn
// away from its comrades. The enemy proximity test succeeds once an enemy
// group comes within the group's extent, or when the units are gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_queries.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/unit_procedure_fixture.h"
#include "map_actions/procedures/surround_action_proc.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj"), LOSS = four_cc("loss"), TIME = four_cc("time"), ACAT = four_cc("acat"),
					 CST = four_cc("#cst");

class Surround : public ProcedureTest
{
  protected:
	int16_t surround(const std::vector<int16_t> &units, tag type = SURROUND_ACTION_TYPE)
	{
		int16_t action = add_action("surround", type);
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
		return action;
	}
	static surround_state state_of(int16_t action)
	{
		return read_state_record<surround_state>(action, CST);
	}
	// Runs the procedure as the engine does, its first execution marked.
	static int32_t execute(int16_t action, bool first)
	{
		build_spatial_groups();
		return execute_unit_procedure(surround_action_proc, action, first);
	}
	static void move_body(int16_t unit, int32_t x, int32_t y)
	{
		move_unit_body(unit, x, y);
	}
};

struct switch_case
{
	const char *name;
	int32_t loss, time; // NONE: absent
	int16_t units_lost_after_first; // deleted after the first execution
	int32_t executions;
	int16_t expected_state;
};

class SurroundSwitch : public Surround, public testing::WithParamInterface<switch_case>
{
};

TEST_P(SurroundSwitch, TurnsToTheAttackOnItsLossesOrItsCountdown)
{
	const switch_case &c = GetParam();
	std::vector<int16_t> units = units_of_team(0);
	ASSERT_GE(units.size(), 3u);
	int16_t action = surround(units);
	int16_t on_attack = add_plain_action("on attack");
	set_elements<int16_t>(action, ACAT, _parameter_action_identifier, {get_map_action_identifier(on_attack)});
	if (c.loss != NONE) set_elements<int32_t>(action, LOSS, _parameter_integer, {c.loss});
	if (c.time != NONE) set_elements<int32_t>(action, TIME, _parameter_integer, {c.time});
	for (int32_t n = 0; n < c.executions; ++n)
	{
		EXPECT_EQ(execute(action, n == 0), 0);
		if (n == 0)
			for (int16_t k = 0; k < c.units_lost_after_first; ++k) delete_monster(units[size_t(k)], true);
	}
	EXPECT_EQ(state_of(action).state, c.expected_state);
	EXPECT_EQ(state_of(action).starting_count, int16_t(units.size()));
	EXPECT_EQ((get_map_action(on_attack)->flags & _map_action_active_flag) != 0,
		c.expected_state == _surround_state_attacking);
	EXPECT_FALSE(reported_error());
}

INSTANTIATE_TEST_SUITE_P(Cases, SurroundSwitch,
	testing::Values(switch_case{"time_0_attacks_at_once", NONE, 0, 0, 1, _surround_state_attacking},
		switch_case{"time_2_waits_two_executions", NONE, 2, 0, 2, _surround_state_surrounding},
		switch_case{"time_2_attacks_on_the_third", NONE, 2, 0, 3, _surround_state_attacking},
		switch_case{"loss_2_after_one_loss", 2, NONE, 1, 2, _surround_state_surrounding},
		switch_case{"loss_2_after_two_losses", 2, NONE, 2, 2, _surround_state_attacking},
		switch_case{"neither_keeps_surrounding", NONE, NONE, 0, 4, _surround_state_surrounding}),
	[](const testing::TestParamInfo<switch_case> &info) { return std::string(info.param.name); });

TEST_F(Surround, EachUnitGoesToTheEnemysReachCircleTurnedAwayFromItsComrades)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = surround(units);
	// The archers in one group that has a size to go round.
	std::vector<int16_t> archers = units_of_team(1);
	for (size_t n = 0; n < archers.size(); ++n)
		move_body(archers[n], 40960 + 700 * int32_t(n), 46080 + 300 * int32_t(n));
	build_spatial_groups();
	world_point2d starts[MAXIMUM_SURROUND_SUBJECTS];
	for (size_t n = 0; n < units.size(); ++n) get_listed_monster_position(units[n], &starts[n]);
	// The enemy group each unit measures from: the nearest of team 1.
	const spatial_group *enemy = nullptr;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
		if (group->team == 1 &&
			(!enemy ||
				exact_distance(starts[0], {group->x, group->y}) - group->radius - group->reach <
					exact_distance(starts[0], {enemy->x, enemy->y}) - enemy->radius - enemy->reach))
			enemy = group;
	ASSERT_NE(enemy, nullptr);
	const world_point2d centre = {enemy->x, enemy->y};
	const int64_t reach = int64_t(enemy->radius) + enemy->reach;
	ASSERT_GT(reach, 500);

	EXPECT_EQ(execute(action, true), 0);
	const monster_data *first = get_monster_data(units[0]);
	ASSERT_GT(first->waypoint_count, 0);
	world_point2d goal = first->waypoints[first->waypoint_count - 1];
	EXPECT_NEAR(double(exact_distance(goal, centre)), double(reach), 2.0);
	// The commander is the action's index: no report reaches an action.
	EXPECT_EQ(first->map_action_identifier, action);
	angle from_centre = arctangent(starts[0].x - centre.x, starts[0].y - centre.y);
	angle to_goal = arctangent(goal.x - centre.x, goal.y - centre.y);
	EXPECT_LE(std::abs(signed_angle_difference(from_centre, to_goal)), MAXIMUM_SURROUND_TURN + 64);
}

TEST_F(Surround, ALoneUnitGetsNoOrder)
{
	int16_t unit = units_of_team(0).front();
	int16_t action = surround({unit});
	EXPECT_EQ(execute(action, true), 0);
	EXPECT_NE(get_monster_data(unit)->map_action_identifier, action);
}

TEST_F(Surround, TheGroupGoneFinishes)
{
	int16_t unit = units_of_team(0).front();
	int16_t action = surround({unit});
	EXPECT_EQ(execute(action, true), 0);
	delete_monster(unit, true);
	EXPECT_EQ(execute(action, false), _map_action_finished_flag);
}

TEST_F(Surround, ADamagedRecordStartsAfresh)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = surround(units);
	set_elements<int32_t>(action, TIME, _parameter_integer, {5});
	surround_state damaged = {7, 9999, 0, 0};
	ASSERT_TRUE(set_map_action_parameter(action, CST, _parameter_string, int16_t(sizeof(damaged)), &damaged));
	EXPECT_EQ(execute(action, false), 0);
	EXPECT_EQ(state_of(action).state, _surround_state_surrounding);
	EXPECT_EQ(state_of(action).countdown, 4);
	EXPECT_TRUE(logged("surround state damaged"));
}

TEST_F(Surround, EnemyProximityWatchesTheGroupsExtent)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = surround(units, ENEMY_PROXIMITY_ACTION_TYPE);
	build_spatial_groups();
	EXPECT_EQ(enemy_proximity_action_proc(action), 0) << "the enemy is far off";
	world_point2d centre;
	compute_monster_group_center(int16_t(units.size()), units.data(), &centre);
	for (int16_t enemy : units_of_team(1)) move_body(enemy, centre.x + 64, centre.y + 64);
	build_spatial_groups();
	EXPECT_EQ(enemy_proximity_action_proc(action), _map_action_execution_succeeded_flag);
	for (int16_t unit : units) delete_monster(unit, true);
	EXPECT_EQ(enemy_proximity_action_proc(action), _map_action_execution_succeeded_flag) << "the units are gone";
	EXPECT_FALSE(reported_error());
}
} // namespace
