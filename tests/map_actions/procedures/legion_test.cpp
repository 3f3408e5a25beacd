// The legion: built from its parameters (refusing a missing line or group
// count and saying which group is incomplete), it stands at its line's end
// while nothing hostile is in view, slides back along the line to stay out
// of a threat's reach, and turns from holding to attacking by each of its
// rules: strength in range, its own losses, an allied legion's request, and
// the line overrun (or falls back when it has fallback actions). Once
// attacking it never gives ground; small changes order nobody again; a
// stored record out of range is rebuilt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/map/objects.h"
#include "map_actions/procedures/legion_action_proc.h"
#include "map_actions/procedures/scripted_army_fixture.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj"), LINE = four_cc("line"), COUN = four_cc("coun"), GRUN = four_cc("grun"),
					 GRCE = four_cc("grce"), GRFA = four_cc("grfa"), GRGD = four_cc("grgd"), PORA = four_cc("pora"),
					 VIDE = four_cc("vide"), FALL = four_cc("fall"), ACAT = four_cc("acat"), ACMO = four_cc("acmo"),
					 CIRC = four_cc("circ"), GLO = four_cc("#glo");

constexpr world_point2d LINE_START = {512 * 30, 512 * 40}, LINE_END = {512 * 70, 512 * 40};
// Archers in a row of three from here stand centred 200 to its right.
constexpr int32_t ROW_CENTRE_OFFSET = 200;

class Legion : public ScriptedArmyTest
{
  protected:
	void SetUp() override
	{
		ScriptedArmyTest::SetUp();
		warriors = units_of_team(0);
		archers = units_of_team(1);
		ASSERT_GE(warriors.size(), 4u);
		ASSERT_EQ(archers.size(), 3u);
		gather_team(0, LINE_END.x, LINE_END.y + 2000);
		archers_out_of_view();
		units = add_plain_action("legion units", four_cc("null"));
		set_elements<int16_t>(units, SUBJ, _parameter_monster_identifier, identifiers_of(warriors));
		legion = add_action("legion", LEGION_ACTION_TYPE);
		set_elements<world_point2d>(legion, LINE, _parameter_world_point2d, {LINE_START, LINE_END});
		set_elements<int32_t>(legion, COUN, _parameter_integer, {1});
		set_actions(legion, GRUN, {units});
		// Four warriors (40) against three archers (18): not twice as strong.
		set_elements<int32_t>(legion, PORA, _parameter_fixed, {4 * FIXED_ONE});
		attacking_watch = add_plain_action("attacking");
		holding_watch = add_plain_action("holding");
		set_actions(legion, ACAT, {attacking_watch});
		set_actions(legion, ACMO, {holding_watch});
	}

  public:
	static void archers_out_of_view(void)
	{
		gather_team(1, 512 * 110, 512 * 110);
	}

	// The archers' row centred there.
	static void archers_at(int32_t x, int32_t y)
	{
		gather_team(1, x - ROW_CENTRE_OFFSET, y);
	}

  protected:
	int32_t run_legion(bool first = false)
	{
		reset_attack_ai_requests();
		return run(legion_action_proc, legion, first);
	}

	legion_state record(void) const
	{
		return read_state_record<legion_state>(legion, GLO);
	}

	// Forgets the warriors' routes, so that a test sees whether they were ordered again.
	void forget_routes(void) const
	{
		for (int16_t unit : warriors) get_monster_data(unit)->waypoint_count = 0;
	}

	bool ordered(void) const
	{
		for (int16_t unit : warriors)
			if (get_monster_data(unit)->waypoint_count > 0) return true;
		return false;
	}

	world_point2d goal_centre(void) const
	{
		int64_t x = 0, y = 0, count = 0;
		for (int16_t unit : warriors)
			if (const monster_data *monster = get_monster_data_if_used(unit); monster && monster->waypoint_count > 0)
			{
				x += monster->waypoints[monster->waypoint_count - 1].x;
				y += monster->waypoints[monster->waypoint_count - 1].y;
				++count;
			}
		return count ? world_point2d{int32_t(x / count), int32_t(y / count)} : world_point2d{0, 0};
	}

	// The first execution with nothing in view, then the archers beside the
	// line: the legion holds where their reach ends.
	void hold_against_the_archers(void)
	{
		ASSERT_EQ(run_legion(true), 0);
		archers_at(512 * 50, LINE_START.y + 1000);
		ASSERT_EQ(run_legion(), 0);
		ASSERT_EQ(record().state, _legion_holding);
	}

	std::vector<int16_t> warriors, archers;
	int16_t units = NONE, legion = NONE, attacking_watch = NONE, holding_watch = NONE;
};

TEST_F(Legion, WithNothingInViewItStandsAtTheLineEndFacingAlongIt)
{
	EXPECT_EQ(run_legion(true), 0);
	legion_state state = record();
	EXPECT_EQ(state.current_point, LINE_END);
	EXPECT_EQ(state.facing, 0);
	EXPECT_EQ(state.state, _legion_holding);
	EXPECT_EQ(state.flags, uint32_t(_legion_executed_flag));
	EXPECT_EQ(state.group_count, 1);
	EXPECT_EQ(state.own_strength, 40);
	// One group and no 'grce': the group stands on the legion's point.
	EXPECT_NEAR(goal_centre().x, LINE_END.x, 300);
	EXPECT_NEAR(goal_centre().y, LINE_END.y, 300);
	EXPECT_EQ(get_attack_ai_request_count(), 0);
	EXPECT_FALSE(reported_error());
}

TEST_F(Legion, HoldsTheLineWhereTheThreatsReachEnds)
{
	hold_against_the_archers();
	// The archers stand 1000 off the line with a reach of 2000: the legion
	// steps back from the foot of the perpendicular by sqrt(2000² - 1000²).
	legion_state state = record();
	EXPECT_NEAR(state.current_point.x, 512 * 50 - 1732, 40);
	EXPECT_EQ(state.current_point.y, LINE_START.y);
	EXPECT_NEAR(absolute_angle_difference(angle(state.facing), 0x1555), 0, 0x100) << "towards the archers";
	EXPECT_FALSE(state.flags & _legion_overrun_flag);
	EXPECT_TRUE(state.flags & _legion_target_in_range_flag) << "in range, but not strong enough";
	EXPECT_EQ(get_attack_ai_request_count(), 0);
	EXPECT_FALSE(active(attacking_watch));
	EXPECT_NEAR(goal_centre().x, state.current_point.x, 300);
}

struct attack_rule_case
{
	const char *rule;
	void (*bring_about)(
		Legion *test, const std::vector<int16_t> &warriors, const std::vector<int16_t> &archers, int16_t legion);
	uint32_t flag; // the flag the rule shows in the record, 0 for none
};

class LegionAttackRule : public Legion, public testing::WithParamInterface<attack_rule_case>
{
};

TEST_P(LegionAttackRule, TurnsAHoldingLineToTheAttack)
{
	set_elements<int32_t>(legion, VIDE, _parameter_fixed, {0x100}); // losses of more than one vitality point
	hold_against_the_archers();
	GetParam().bring_about(this, warriors, archers, legion);
	ASSERT_EQ(run_legion(), 0);
	legion_state state = record();
	EXPECT_EQ(state.state, _legion_attacking) << GetParam().rule;
	if (GetParam().flag) EXPECT_TRUE(state.flags & GetParam().flag) << GetParam().rule;
	EXPECT_FALSE(state.flags & _legion_asked_to_attack_flag) << "a request is answered once";
	EXPECT_EQ(get_attack_ai_request_count(), 1) << GetParam().rule;
	EXPECT_TRUE(active(attacking_watch)) << GetParam().rule;
}

INSTANTIATE_TEST_SUITE_P(Rules, LegionAttackRule,
	testing::Values(attack_rule_case{"strength: two archers gone, 40 against 6 is above 4.0",
						[](Legion *, const std::vector<int16_t> &, const std::vector<int16_t> &archers, int16_t)
						{
							delete_monster(archers[0], true);
							delete_monster(archers[1], true);
						},
						0},
		attack_rule_case{"losses: a warrior badly wounded",
			[](Legion *, const std::vector<int16_t> &warriors, const std::vector<int16_t> &, int16_t)
			{ get_object(get_monster_data(warriors[0])->object_index)->vitality = 1; },
			_legion_taking_losses_flag},
		attack_rule_case{"an allied legion asks",
			[](Legion *, const std::vector<int16_t> &, const std::vector<int16_t> &, int16_t legion)
			{ ask_legion_to_attack(legion); },
			0},
		attack_rule_case{"overrun: the archers' reach covers the line's start",
			[](Legion *, const std::vector<int16_t> &, const std::vector<int16_t> &, int16_t)
			{ Legion::archers_at(LINE_START.x + 500, LINE_START.y + 500); },
			_legion_overrun_flag}),
	[](const testing::TestParamInfo<attack_rule_case> &info) { return std::to_string(info.index); });

TEST_F(Legion, AnOverrunLineWithFallbackActionsFallsBackAndFinishes)
{
	int16_t fallback = add_plain_action("fallback");
	set_actions(legion, FALL, {fallback});
	hold_against_the_archers();
	archers_at(LINE_START.x + 500, LINE_START.y + 500);
	EXPECT_EQ(run_legion(), _map_action_finished_flag);
	EXPECT_TRUE(active(fallback));
	EXPECT_FALSE(active(attacking_watch));
	EXPECT_EQ(record().current_point, LINE_START);
	EXPECT_TRUE(record().flags & _legion_overrun_flag) << "the record is still saved";
}

TEST_F(Legion, OnceAttackingItNeverStepsBackAndReturnsToHoldingOutOfRange)
{
	hold_against_the_archers();
	const world_point2d held = record().current_point;
	ask_legion_to_attack(legion);
	run_legion();
	ASSERT_EQ(record().state, _legion_attacking);
	// The archers come nearer the start: holding, the legion would step back.
	archers_at(512 * 40, LINE_START.y + 1000);
	run_legion();
	EXPECT_EQ(record().current_point, held);
	EXPECT_EQ(record().state, _legion_attacking);
	// They go out of view: back to holding, at the line's end, ordered to move again.
	archers_out_of_view();
	forget_routes();
	run_legion();
	EXPECT_EQ(record().state, _legion_holding);
	EXPECT_EQ(record().current_point, LINE_END);
	EXPECT_TRUE(active(holding_watch));
	EXPECT_TRUE(ordered());
	EXPECT_EQ(get_attack_ai_request_count(), 0);
}

TEST_F(Legion, SmallChangesOrderNobodyAgain)
{
	hold_against_the_archers();
	forget_routes();
	// 500 units along the line is under the 1024 that orders a group again.
	archers_at(512 * 50 + 500, LINE_START.y + 1000);
	run_legion();
	EXPECT_FALSE(ordered());
	archers_at(512 * 50 + 1500, LINE_START.y + 1000);
	run_legion();
	EXPECT_TRUE(ordered());
	EXPECT_NEAR(goal_centre().x, 512 * 50 + 1500 - 1732, 300);
}

TEST_F(Legion, TargetsWithoutStrengthAreNotSeen)
{
	for (int16_t archer : archers)
		get_monster_definition(get_monster_data(archer)->monster_definition_index)->strength = 0;
	run_legion(true);
	archers_at(LINE_START.x + 500, LINE_START.y + 500);
	run_legion();
	EXPECT_EQ(record().current_point, LINE_END);
	EXPECT_EQ(record().state, _legion_holding);
	EXPECT_EQ(get_attack_ai_request_count(), 0);
}

TEST_F(Legion, OnACircleItStandsAtTheTargetsBearing)
{
	set_flag(legion, CIRC);
	run_legion(true);
	archers_at(LINE_START.x, LINE_START.y + 8000);
	run_legion();
	legion_state state = record();
	EXPECT_TRUE(state.flags & _legion_circle_flag);
	EXPECT_EQ(state.circle_radius, LINE_END.x - LINE_START.x);
	EXPECT_NEAR(state.current_point.x, LINE_START.x, 40);
	EXPECT_NEAR(state.current_point.y, LINE_START.y + (LINE_END.x - LINE_START.x), 40);
	EXPECT_NEAR(absolute_angle_difference(angle(state.facing), 0x4000), 0, 0x40);
}

TEST_F(Legion, GroupsKeepTheirPlaceAndFacingInTheLayout)
{
	// Two groups placed side by side facing +y; the second faces a quarter
	// turn further and guards the first.
	int16_t second_units = add_plain_action("second units", four_cc("null"));
	set_elements<int16_t>(units, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0], warriors[1]}));
	set_elements<int16_t>(
		second_units, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[2], warriors[3]}));
	set_elements<int32_t>(legion, COUN, _parameter_integer, {2});
	set_actions(legion, GRUN, {units, second_units});
	set_elements<world_point2d>(legion, GRCE, _parameter_world_point2d, {{10000, 10000}, {10000, 13000}});
	set_elements<int16_t>(legion, GRFA, _parameter_angle, {0x4000, int16_t(0x8000)});
	set_elements<int32_t>(legion, GRGD, _parameter_integer, {-1, 0});
	run_legion(true);
	legion_state state = record();
	ASSERT_EQ(state.group_count, 2);
	// +3000 in y, turned by minus the reference facing (a quarter): +3000 in x.
	EXPECT_EQ(state.groups[1].offset_x, 3000);
	EXPECT_EQ(state.groups[1].offset_y, 0);
	EXPECT_EQ(state.groups[1].guarded_group, 0);
	// The legion faces along its line (0): the first group faces it, the
	// second a quarter turn further, and stands 3000 ahead.
	EXPECT_EQ(state.groups[0].last_facing, 0);
	EXPECT_EQ(state.groups[1].last_facing, 0x4000);
	EXPECT_EQ(state.groups[1].last_point, (world_point2d{LINE_END.x + 3000, LINE_END.y}));
	EXPECT_EQ(state.groups[0].last_point, LINE_END);
}

struct build_refusal_case
{
	const char *what;
	void (*damage)(int16_t legion);
	const char *message;
	bool built;
	int32_t result; // a legion built without a group has no unit and finishes
};

class LegionBuild : public Legion, public testing::WithParamInterface<build_refusal_case>
{
};

TEST_P(LegionBuild, SaysWhatIsMissing)
{
	GetParam().damage(legion);
	EXPECT_EQ(run_legion(true), GetParam().result) << GetParam().what;
	EXPECT_TRUE(logged(GetParam().message)) << GetParam().what;
	EXPECT_EQ(logged("couldn't create globals"), !GetParam().built) << GetParam().what;
}

void delete_own(int16_t action, tag field_name)
{
	map_action_parameter parameter;
	while (find_map_action_parameter(&parameter, action, _map_action_iterator_no_links_flag, field_name, int16_t(NONE)))
		delete_map_action_parameter(&parameter);
}

INSTANTIATE_TEST_SUITE_P(Cases, LegionBuild,
	testing::Values(build_refusal_case{"no line", [](int16_t legion) { delete_own(legion, LINE); },
						"missing or incomplete line parameter", false, 0},
		build_refusal_case{"one point of a line",
			[](int16_t legion)
			{ Legion::set_elements<world_point2d>(legion, LINE, _parameter_world_point2d, {LINE_START}); },
			"missing or incomplete line parameter", false, 0},
		build_refusal_case{
			"no group count", [](int16_t legion) { delete_own(legion, COUN); }, "missing group count", false, 0},
		build_refusal_case{"seven groups",
			[](int16_t legion) { Legion::set_elements<int32_t>(legion, COUN, _parameter_integer, {7}); },
			"invalid group count", false, 0},
		build_refusal_case{"two groups without centres",
			[](int16_t legion) { Legion::set_elements<int32_t>(legion, COUN, _parameter_integer, {2}); },
			"group #0/#2 has missing or invalid centerpoint", true, _map_action_finished_flag},
		build_refusal_case{"a guard of a group the legion lacks",
			[](int16_t legion) { Legion::set_elements<int32_t>(legion, GRGD, _parameter_integer, {5}); },
			"group #0/#1 has missing or invalid guard dependency index", true, 0},
		build_refusal_case{"no unit container", [](int16_t legion) { delete_own(legion, GRUN); },
			"group #0/#1 has missing or invalid unit container", true, _map_action_finished_flag}),
	[](const testing::TestParamInfo<build_refusal_case> &info) { return std::to_string(info.index); });

TEST_F(Legion, WithoutUnitsItFinishesWithoutSaving)
{
	set_elements<int16_t>(units, SUBJ, _parameter_monster_identifier, {});
	EXPECT_EQ(run_legion(true), _map_action_finished_flag);
	EXPECT_EQ(parameters_named(legion, GLO, _parameter_string), 1) << "only the zeroed record the read left";
	EXPECT_EQ(record().flags, 0u);
}

struct record_damage_case
{
	const char *what;
	void (*damage)(legion_state *state);
};

class LegionRecord : public Legion, public testing::WithParamInterface<record_damage_case>
{
};

TEST_P(LegionRecord, ADamagedRecordIsRebuiltFromTheParameters)
{
	run_legion(true);
	legion_state damaged = record();
	GetParam().damage(&damaged);
	ASSERT_TRUE(set_map_action_state_record(legion, GLO, int32_t(sizeof(damaged)), &damaged));
	EXPECT_EQ(run_legion(), 0) << GetParam().what;
	EXPECT_TRUE(logged("legion state damaged, rebuilt")) << GetParam().what;
	legion_state state = record();
	EXPECT_TRUE(legion_state_is_sound(state, legion)) << GetParam().what;
	EXPECT_EQ(state.group_count, 1);
	EXPECT_EQ(state.current_point, LINE_END);
}

INSTANTIATE_TEST_SUITE_P(Cases, LegionRecord,
	testing::Values(record_damage_case{"group count", [](legion_state *s) { s->group_count = 40; }},
		record_damage_case{"negative group count", [](legion_state *s) { s->group_count = -3; }},
		record_damage_case{"unit container", [](legion_state *s) { s->groups[0].unit_container = 30000; }},
		record_damage_case{"guarded group", [](legion_state *s) { s->groups[0].guarded_group = 6; }},
		record_damage_case{"state", [](legion_state *s) { s->state = 2; }},
		record_damage_case{
			"another action's record", [](legion_state *s) { s->action_index = int16_t(s->action_index + 1); }},
		record_damage_case{"a point off the map", [](legion_state *s) { s->current_point.x = -5000000; }},
		record_damage_case{"last order kind", [](legion_state *s) { s->groups[0].last_order_kind = 9; }},
		record_damage_case{"formation", [](legion_state *s) { s->groups[0].formation_index = 1000; }}),
	[](const testing::TestParamInfo<record_damage_case> &info) { return std::to_string(info.index); });

TEST_F(Legion, AnAllyThatIsNoLegionIsNamed)
{
	int16_t other = add_plain_action("not a legion", four_cc("null"));
	ask_legion_to_attack(other);
	EXPECT_TRUE(logged("invalid legion ally: not a legion"));
}
}
