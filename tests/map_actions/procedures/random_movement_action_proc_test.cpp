// The random movement procedure: each unit walks to its own point inside the
// circle, with the action as the issuer it reports to; two executions send
// them to different points; the refusals of an action without centre or
// radius, and the errors of a circle without room or a unit the map never had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/random_movement_action_proc.h"

namespace
{
// Each test builds an action from unit identifiers, a centre and a radius, calls the procedure
// directly instead of triggering the action, and reads the outcome from the units: the last
// waypoint is the goal, map_action_identifier the issuer. The refusal cases share the fixture but
// fill in the parameters from a table row, leaving some out or making them invalid. For those the
// result must be 0, the unit must not have the action as its issuer, and the error watch shows
// whether the error list ran.
inline constexpr tag SUBJ = four_cc("subj"), CENT = four_cc("cent"), RADI = four_cc("radi");
constexpr world_point2d CIRCLE_CENTRE = {512 * 60, 512 * 60};
constexpr int32_t CIRCLE_RADIUS = 2048;

class RandomMovement : public ProcedureTest
{
  protected:
	// The subject list holds identifiers, not monster indices, so each unit is translated first.
	// Going through add_action ties the error list to the watch that reported_error reads.
	int16_t spread(const std::vector<int16_t> &units)
	{
		int16_t action = add_action("spread", RANDOM_MOVEMENT_ACTION_TYPE);
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
		set_elements<world_point2d>(action, CENT, _parameter_world_point2d, {CIRCLE_CENTRE});
		set_elements<int32_t>(action, RADI, _parameter_world_distance, {CIRCLE_RADIUS});
		return action;
	}
	static world_point2d goal_of(int16_t unit)
	{
		const monster_data *monster = get_monster_data(unit);
		EXPECT_GT(monster->waypoint_count, 0);
		// An empty path has already failed the expectation above, which does not stop the test, so
		// the fallback point keeps the index from becoming -1.
		return monster->waypoint_count > 0 ? monster->waypoints[monster->waypoint_count - 1] : world_point2d{0, 0};
	}
};

TEST_F(RandomMovement, EachUnitGoesToItsOwnPointInTheCircleAndAgainElsewhere)
{
	std::vector<int16_t> units = units_of_team(0);
	// The comparison of first[0] with first[1] below needs two units.
	ASSERT_GE(units.size(), 2u);
	int16_t action = spread(units);
	ASSERT_EQ(random_movement_action_proc(action), _map_action_execution_succeeded_flag);
	std::vector<world_point2d> first;
	for (int16_t unit : units)
	{
		EXPECT_EQ(get_monster_data(unit)->map_action_identifier, get_map_action_identifier(action));
		world_point2d goal = goal_of(unit);
		// One unit of slack: with the radius of 2048, a distance of 2049 still passes.
		EXPECT_LE(exact_distance(goal, CIRCLE_CENTRE), CIRCLE_RADIUS + 1) << "unit " << unit;
		first.push_back(goal);
	}
	EXPECT_NE(first[0], first[1]) << "each unit draws its own point";
	// Nothing in the action has changed since the first call, so a different goal comes from a new
	// draw.
	ASSERT_EQ(random_movement_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_NE(goal_of(units[0]), first[0]) << "the generator moved on";
	EXPECT_FALSE(reported_error());
}

struct refusal_case
{
	const char *name;
	bool centre, radius, known_unit;
	// Stored only when radius is true. Thus a 0 in "no_radius" never reaches the action, while the
	// 0 in "a_circle_without_room" does and is refused with another line.
	int32_t radius_value;
	const char *line;
	bool error;
};

class RandomMovementRefusal : public RandomMovement, public testing::WithParamInterface<refusal_case>
{
};

TEST_P(RandomMovementRefusal, NobodyMoves)
{
	const refusal_case &c = GetParam();
	int16_t unit = units_of_team(0).front();
	int16_t action = add_action("spread", RANDOM_MOVEMENT_ACTION_TYPE);
	set_elements<int16_t>(
		action, SUBJ, _parameter_monster_identifier, {c.known_unit ? identifier_of(unit) : int16_t(999)});
	if (c.centre) set_elements<world_point2d>(action, CENT, _parameter_world_point2d, {CIRCLE_CENTRE});
	if (c.radius) set_elements<int32_t>(action, RADI, _parameter_world_distance, {c.radius_value});
	EXPECT_EQ(random_movement_action_proc(action), 0);
	EXPECT_NE(get_monster_data(unit)->map_action_identifier, get_map_action_identifier(action));
	EXPECT_TRUE(logged(c.line)) << c.line;
	// An absent field is only logged; a present but unusable value also activates the watch.
	EXPECT_EQ(reported_error(), c.error);
}

// The names become part of the test names, where googletest accepts only letters, digits and
// underscores, hence no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, RandomMovementRefusal,
	testing::Values(refusal_case{"no_radius", true, false, true, 0, "no random radius", false},
		refusal_case{"no_centre", false, true, true, 2048, "missing centerpoint", false},
		refusal_case{"a_circle_without_room", true, true, true, 0, "is no circle's radius", true},
		refusal_case{"a_negative_radius", true, true, true, -5, "is no circle's radius", true},
		refusal_case{"a_unit_the_map_never_had", true, true, false, 2048, "names unit #999", true}),
	[](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.name); });
} // namespace
