// The test action procedure over team 0 of the sample map: a table of
// parameter sets and the result each gives (no test at all succeeds; counts,
// vitality, power, difficulty; a three-point 'radi' has radius 0; 'user'
// replaces an earlier failure); 'devi' fails on the first execution; 'clos'
// between its distances succeeds by chance; a damaged record starts afresh.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/unit_procedure_fixture.h"
#include "map_actions/procedures/test_action_proc.h"

namespace
{
inline constexpr tag TEAM = four_cc("team");

class TestAction : public ProcedureTest
{
  protected:
	// Gives the action 'team' and nothing else, so that a caller adds just the tests it wants.
	// With none added, the result is the one for an action without tests.
	int16_t test_of_team(int32_t team)
	{
		int16_t action = add_action("test", TEST_ACTION_TYPE);
		set_elements<int32_t>(action, TEAM, _parameter_integer, {team});
		return action;
	}
	// A caller passing false runs the procedure as a later execution, which keeps clear of the
	// tests that fail on their first one and only take their starting measure.
	static int32_t execute(int16_t action, bool first)
	{
		return execute_unit_procedure(test_action_proc, action, first);
	}
};

struct test_case
{
	const char *name;
	// A function rather than a list of values: the table is built when the tests are registered,
	// before any map is loaded, and some cases need the size of team 0. It runs in the test body,
	// on an action that already has 'team'.
	std::function<void(int16_t action)> parameters;
	bool succeeds;
};

class TestActionCases : public TestAction, public testing::WithParamInterface<test_case>
{
};

// The field is the four-character tag itself, comparison sign included, as in "___=" or ">dif".
// This is a free function so that the table's lambdas, which capture nothing, can call it.
void set_integer(int16_t action, const char *field, int32_t value)
{
	ProcedureTest::set_elements<int32_t>(action, string_to_tag(field), _parameter_integer, {value});
}
// Values are 16.16 fixed point: 0x8000 is one half and 0x10000 is one.
void set_fixed(int16_t action, const char *field, int32_t value)
{
	ProcedureTest::set_elements<int32_t>(action, string_to_tag(field), _parameter_fixed, {value});
}
int32_t team_zero_count(void)
{
	return int32_t(ProcedureTest::units_of_team(0).size());
}

TEST_P(TestActionCases, GivesItsResult)
{
	const test_case &c = GetParam();
	// Set before the run because the four difficulty cases are chosen around 2: at least 2 and
	// equal to 2 hold, at least 3 and at most 1 do not.
	get_game_data()->difficulty_level = 2;
	int16_t action = test_of_team(0);
	c.parameters(action);
	EXPECT_EQ(execute(action, false), c.succeeds ? _map_action_execution_succeeded_flag : 0);
	EXPECT_TRUE(logged(c.succeeds ? "test action successful" : "test action failed"));
	EXPECT_FALSE(reported_error());
}

// The cases sit on the edges of each comparison. With N units, "above N - 1" holds but "below N"
// does not, so the count comparisons are strict. ">dif" with 2 holds at difficulty 2, so that one
// includes its limit.
INSTANTIATE_TEST_SUITE_P(Cases, TestActionCases,
	testing::Values(test_case{"no_test_at_all", [](int16_t) {}, true},
		test_case{"count_equal", [](int16_t a) { set_integer(a, "___=", team_zero_count()); }, true},
		test_case{"count_not_equal", [](int16_t a) { set_integer(a, "___=", team_zero_count() + 1); }, false},
		test_case{"count_above", [](int16_t a) { set_integer(a, "___>", team_zero_count() - 1); }, true},
		test_case{"count_not_below", [](int16_t a) { set_integer(a, "___<", team_zero_count()); }, false},
		test_case{"whole_vitality_above_half", [](int16_t a) { set_fixed(a, ">vit", 0x8000); }, true},
		test_case{"whole_vitality_not_below_half", [](int16_t a) { set_fixed(a, "<vit", 0x8000); }, false},
		test_case{"power_below_the_most", [](int16_t a) { set_fixed(a, "<pow", 0x7FFFFFFF); }, true},
		test_case{"difficulty_at_least_2", [](int16_t a) { set_integer(a, ">dif", 2); }, true},
		test_case{"difficulty_at_least_3", [](int16_t a) { set_integer(a, "diff", 3); }, false},
		test_case{"difficulty_at_most_1", [](int16_t a) { set_integer(a, "<dif", 1); }, false},
		test_case{"difficulty_equal_2", [](int16_t a) { set_integer(a, "=dif", 2); }, true},
		test_case{"three_point_radius_keeps_nobody",
			[](int16_t a)
			{
				ProcedureTest::set_elements<world_point2d>(
					a, four_cc("radi"), _parameter_world_point2d, {{20000, 20000}, {20100, 20000}, {0, 0}});
				// A count of 0 can only match if the radius left out every unit. Were 'radi'
				// ignored, the whole team would be counted and the case would fail.
				set_integer(a, "___=", 0);
			},
			true},
		test_case{"user_replaces_a_failed_count",
			[](int16_t a)
			{
				// Team 0 does not have 99 units, so this test fails on its own. Success of the
				// whole action then shows that 'user' had the last word.
				set_integer(a, "___=", 99);
				ProcedureTest::set_flag(a, four_cc("user"));
				// One commanded unit out of the team is enough for 'user' to succeed.
				get_monster_data(ProcedureTest::units_of_team(0).front())->flags |= _monster_is_player_commanded_flag;
			},
			true},
		test_case{"user_without_a_player_command",
			[](int16_t a)
			{
				ProcedureTest::set_flag(a, four_cc("user"));
				// Cleared on the whole team, since a single unit still under command would make
				// the test succeed.
				for (int16_t unit : ProcedureTest::units_of_team(0))
					get_monster_data(unit)->flags &= ~_monster_is_player_commanded_flag;
			},
			false},
		test_case{"holding_nothing",
			[](int16_t a)
			{
				ProcedureTest::set_elements<int32_t>(a, four_cc("hold"), _parameter_field_name,
					{int32_t(subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME))});
			},
			false},
		test_case{"power_ratio_without_team_1", [](int16_t a) { set_fixed(a, "por>", 0x10000); }, true}),
	[](const testing::TestParamInfo<test_case> &info) { return std::string(info.param.name); });

TEST_F(TestAction, VitalityChangeFailsOnTheFirstExecutionAndMeasuresFromIt)
{
	int16_t action = test_of_team(0);
	// 0x1000 is a sixteenth. Halving the vitality below moves a whole unit by 0x8000, eight times
	// the threshold, so the result does not hang on rounding.
	set_fixed(action, "devi", 0x1000);
	EXPECT_EQ(execute(action, true), 0);
	// A second run with the same vitality shows that the measure of the first run was kept and
	// that the failure is not limited to the first execution.
	EXPECT_EQ(execute(action, false), 0) << "nothing changed";
	for (int16_t unit : units_of_team(0))
	{
		object_data *object = get_object(get_monster_data(unit)->object_index);
		object->vitality = int16_t(object->maximum_vitality / 2);
	}
	EXPECT_EQ(execute(action, false), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(logged("vitality changed more than threshold"));
}

TEST_F(TestAction, CountsMeasureAgainstTheLargestCountSeen)
{
	int16_t action = test_of_team(0);
	// The limit is one, and a team of whole units is exactly one, which is not below it. The first
	// run must come before the deletion, as it records the full count. With four units and one
	// gone, the three left give 3/4, which is below one; an average over the survivors alone would
	// still be one.
	set_fixed(action, "<vit", 0x10000);
	EXPECT_EQ(execute(action, true), 0) << "every unit whole";
	delete_monster(units_of_team(0).front(), true);
	EXPECT_EQ(execute(action, false), _map_action_execution_succeeded_flag) << "the one gone counts as nothing";
}

TEST_F(TestAction, ClosenessBetweenItsDistancesSucceedsByChance)
{
	std::vector<int16_t> ours = units_of_team(0), theirs = units_of_team(1);
	int16_t action = add_action("close", TEST_ACTION_TYPE);
	set_elements<int16_t>(action, four_cc("subj"), _parameter_monster_identifier, {identifier_of(ours[0])});
	set_elements<int16_t>(action, four_cc("enem"), _parameter_monster_identifier, {identifier_of(theirs[0])});
	set_elements<int32_t>(action, four_cc("clos"), _parameter_world_distance, {1000, 2000});
	const world_point3d here = location_of(ours[0]);
	int16_t object = get_monster_data(theirs[0])->object_index;
	// The body has to leave its mesh cell before its location changes and be added again
	// afterwards, because the cell's object list goes by location.
	remove_object_from_mesh(object);
	// 1500 lies halfway between the two distances 1000 and 2000, where the outcome is left to
	// chance.
	get_object(object)->location.location = {here.x + 1500, here.y, here.z};
	add_object_to_mesh(object);
	int successes = 0;
	for (int n = 0; n < 200; ++n) successes += execute(action, n == 0) == _map_action_execution_succeeded_flag;
	// An even chance gives about 100 successes in 200 runs, with a spread of about 7. The bounds
	// 40 and 160 are so wide that ordinary luck does not break the test, yet a result that hardly
	// varies does.
	EXPECT_GT(successes, 40);
	EXPECT_LT(successes, 160);
	set_elements<int32_t>(action, four_cc("clos"), _parameter_world_distance, {1600, 2000});
	EXPECT_EQ(execute(action, false), _map_action_execution_succeeded_flag) << "within the inner distance";
	// With one distance given, the outer one becomes 1000 + 1 = 1001. The enemy at 1500 is beyond
	// it, so chance plays no part.
	set_elements<int32_t>(action, four_cc("clos"), _parameter_world_distance, {1000});
	EXPECT_EQ(execute(action, false), 0) << "beyond the outer distance d0 + 1";
}

TEST_F(TestAction, ADamagedRecordStartsAfreshAndUnknownUnitsAreAnError)
{
	int16_t action = test_of_team(0);
	test_action_globals damaged = {-7, 0, 0};
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("#glo"), _parameter_string, 8, &damaged));
	// Not marked as the first execution, so the stored record is the one read. After the fresh
	// start the action still has no tests, and therefore succeeds.
	EXPECT_EQ(execute(action, false), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(logged("test state damaged"));

	int16_t listed = add_action("listed", TEST_ACTION_TYPE);
	// No unit has the identifier 999. The action gives 0 and also reports an error, unlike a test
	// that merely fails.
	set_elements<int16_t>(listed, four_cc("subj"), _parameter_monster_identifier, {int16_t(999)});
	EXPECT_EQ(execute(listed, true), 0);
	EXPECT_TRUE(reported_error());
}
} // namespace
