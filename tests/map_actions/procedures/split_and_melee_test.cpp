// Group splitting and melee. Splitting picks the setup of the band the living
// units fall in and makes one group per template from the units nearest its
// decision point; running again replaces the groups. Melee marches its units
// at the nearest hostile supergroup, attacks once it is within their spread,
// and finishes when its units are gone; a stored record out of range is
// rebuilt from the parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "map_actions/procedures/group_action_proc.h"
#include "map_actions/procedures/melee_action_proc.h"
#include "map_actions/procedures/scripted_army_fixture.h"
#include "map_actions/procedures/split_group_action_proc.h"

namespace
{
// Checks two procedures that choose by distance, so the tests place the units themselves before
// running anything. Split builds a group action and a split action that owns it, lets each test
// add templates, and reads the groups made back through the identifiers stored under CHIL. Melee
// sets two teams apart or close together and, between executions, reads the melee_state record
// kept under GLO on the action. Both fixtures hold action indices, while the parameters that link
// actions are read back as identifiers.
inline constexpr tag SUBJ = four_cc("subj"), OWGR = four_cc("owgr"), THRE = four_cc("thre"), SETU = four_cc("setu"),
					 CHIL = four_cc("chil"), DECI = four_cc("deci"), COUN = four_cc("coun"), STAT = four_cc("stat"),
					 SMAL = four_cc("smal"), MIDL = four_cc("midl"), LARG = four_cc("larg"), GLO = four_cc("#glo"),
					 OBJE = four_cc("obje");

class Split : public ScriptedArmyTest
{
  protected:
	// A group of `count` warriors (the map's and new ones) in a row from x 20000.
	void make_group(size_t count)
	{
		std::vector<int16_t> units = units_of_team(0);
		while (units.size() < count) units.push_back(add_unit(0, 512 * 40, 512 * 44));
		// Drops the surplus when the map already has more warriors than asked for; the loop above
		// covers the case of too few.
		units.resize(count);
		// The 300 spacing gives each unit its own distance from either end of the row: seven units
		// stand at x 20000 to 21800.
		for (size_t n = 0; n < count; ++n) move_unit_body(units[n], 20000 + 300 * int32_t(n), 20000);
		warriors = units;
		group = add_action("group", GROUP_ACTION_TYPE);
		set_elements<int16_t>(group, SUBJ, _parameter_monster_identifier, identifiers_of(units));
		split = add_action("split", SPLIT_GROUP_ACTION_TYPE);
		set_actions(split, OWGR, {group});
		// Two bounds make three bands, one for each setup name below. With 5 and 10, 3 units fall
		// in band 0, 7 and 10 in band 1, and 11 in band 2.
		set_elements<int32_t>(split, THRE, _parameter_integer, {5, 10});
		// The values are themselves field names: each names the field of the split action that
		// lists the templates for its band, in the order of the bands.
		set_elements<int32_t>(split, SETU, _parameter_field_name, {int32_t(SMAL), int32_t(MIDL), int32_t(LARG)});
	}

	// The parameter type decides what the count means: an integer is a number of units, a fixed
	// value a share of the units still free, so 0x8000 is half. Without a decision point the units
	// are taken in list order.
	int16_t add_template(const char *name, int32_t count, bool fixed, const world_point2d *decision)
	{
		int16_t action = add_plain_action(name);
		set_elements<int32_t>(action, COUN, fixed ? _parameter_fixed : _parameter_integer, {count});
		if (decision) set_elements<world_point2d>(action, DECI, _parameter_world_point2d, {*decision});
		return action;
	}

	std::vector<int16_t> subjects_of_child(size_t n) const
	{
		std::vector<int16_t> children = elements_of<int16_t>(split, CHIL, _parameter_action_identifier);
		EXPECT_LT(n, children.size());
		// The expectation above records the failure but does not stop the function, so this return
		// keeps the index below in range.
		if (n >= children.size()) return {};
		return elements_of<int16_t>(find_map_action_by_identifier(children[n]), SUBJ, _parameter_monster_identifier);
	}

	std::vector<int16_t> warriors;
	int16_t group = NONE, split = NONE;
};

struct band_case
{
	size_t units;
	// Counted from zero, as in the log's "threshold #".
	int band;
};

// Split already brings in the gtest fixture base, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test.
class SplitBand : public Split, public testing::WithParamInterface<band_case>
{
};

TEST_P(SplitBand, TheLivingUnitsPickTheBand)
{
	make_group(GetParam().units);
	// Every band gets a template, so a wrong choice shows in the log line and not as missing setup
	// data. The count of 30 is above the largest case, 11, so one group takes all the units.
	for (tag setup : {SMAL, MIDL, LARG}) set_actions(split, setup, {add_template("all", 30, false, nullptr)});
	run(split_group_action_proc, split);
	EXPECT_TRUE(logged(
		"chose threshold #" + std::to_string(GetParam().band) + " (#" + std::to_string(GetParam().units) + " units)"));
	EXPECT_EQ(subjects_of_child(0).size(), GetParam().units);
	EXPECT_FALSE(reported_error());
}

// 10 and 11 stand on either side of the upper bound: a count equal to the bound stays in the lower
// band.
INSTANTIATE_TEST_SUITE_P(
	Cases, SplitBand, testing::Values(band_case{7, 1}, band_case{10, 1}, band_case{11, 2}, band_case{3, 0}));

TEST_F(Split, TemplatesTakeTheNearestFreeUnitsAndTheGroupGetsThemAsStates)
{
	make_group(7);
	// This is the spot of the last warrior, x 21800, so the three nearest are numbers 6, 5 and 4,
	// in that order.
	const world_point2d right = {20000 + 300 * 6, 20000};
	int16_t state = add_plain_action("state", four_cc("null"));
	int16_t three = add_template("three at the right", 3, false, &right);
	// What a template lists under 'init' becomes the state list of the group made from it, checked
	// at the end of the first run.
	set_actions(three, four_cc("init"), {state});
	int16_t half = add_template("half of the rest", 0x8000, true, nullptr);
	int16_t rest = add_template("all the rest", 30, false, nullptr);
	// Templates are served in this order, each from what the earlier ones left: 3 of 7, then half
	// of the remaining 4, then the last 2.
	set_actions(split, MIDL, {three, half, rest});
	run(split_group_action_proc, split);
	EXPECT_EQ(subjects_of_child(0), identifiers_of({warriors[6], warriors[5], warriors[4]}));
	EXPECT_EQ(subjects_of_child(1), identifiers_of({warriors[0], warriors[1]})) << "half of 4, in list order";
	EXPECT_EQ(subjects_of_child(2), identifiers_of({warriors[2], warriors[3]}));
	std::vector<int16_t> children = elements_of<int16_t>(split, CHIL, _parameter_action_identifier);
	EXPECT_EQ(elements_of<int16_t>(group, STAT, _parameter_action_identifier), children);
	int16_t first_child = find_map_action_by_identifier(children[0]);
	EXPECT_EQ(get_map_action_type(first_child), GROUP_ACTION_TYPE);
	EXPECT_EQ(elements_of<int16_t>(first_child, STAT, _parameter_action_identifier), action_identifiers({state}));

	// Again: only the second execution's groups are left.
	run(split_group_action_proc, split);
	// The identifiers were copied before the second run, so a lookup that gives NONE shows that
	// the old groups were deleted and not merely dropped from the list.
	for (int16_t child : children) EXPECT_EQ(find_map_action_by_identifier(child), NONE);
	EXPECT_EQ(elements_of<int16_t>(split, CHIL, _parameter_action_identifier).size(), 3u);
}

TEST_F(Split, ACountAboveTheFreeUnitsTakesThemAll)
{
	make_group(7);
	// Five of the seven go to the first template, so the second finds two free for its three.
	set_actions(split, MIDL, {add_template("five", 5, false, nullptr), add_template("three", 3, false, nullptr)});
	run(split_group_action_proc, split);
	EXPECT_EQ(subjects_of_child(1).size(), 2u);
}

TEST_F(Split, RefusesMissingParameters)
{
	make_group(4);
	// One name cannot serve two thresholds, which need three. Once the names are restored the run
	// gets further and stops at the setup fields, which hold no templates.
	set_elements<int32_t>(split, SETU, _parameter_field_name, {int32_t(SMAL)});
	run(split_group_action_proc, split);
	EXPECT_TRUE(logged("missing or corrupted basic parameters"));
	set_elements<int32_t>(split, SETU, _parameter_field_name, {int32_t(SMAL), int32_t(MIDL), int32_t(LARG)});
	run(split_group_action_proc, split);
	EXPECT_TRUE(logged("missing setup data"));
	EXPECT_EQ(parameters_named(split, CHIL, _parameter_action_identifier), 0);
}

class Melee : public ScriptedArmyTest
{
  protected:
	void SetUp() override
	{
		// This override replaces the base SetUp, which gtest would otherwise call, so it must be
		// called here before the map's units are looked up.
		ScriptedArmyTest::SetUp();
		warriors = units_of_team(0);
		archers = units_of_team(1);
		// The tests index into the archers; a failed ASSERT in SetUp keeps the test body from
		// running.
		ASSERT_GE(archers.size(), 3u);
		// Only the warriors are placed here. Each test puts the archers where it needs them before
		// its first run.
		gather_team(0, 512 * 30, 512 * 30);
		melee = add_action("melee", MELEE_ACTION_TYPE);
		set_elements<int16_t>(melee, SUBJ, _parameter_monster_identifier, identifiers_of(warriors));
	}

	std::vector<int16_t> warriors, archers;
	int16_t melee = NONE;
};

TEST_F(Melee, MarchesAtTheNearestHostileForceThenAttacksIt)
{
	gather_team(1, 512 * 60, 512 * 30);
	EXPECT_EQ(run(melee_action_proc, melee, true), 0);
	const monster_data *unit = get_monster_data(warriors[0]);
	ASSERT_GT(unit->waypoint_count, 0);
	// The last waypoint is where the march ends. It must lie within 1200 of x 31020, while the
	// warriors start around x 15360.
	EXPECT_NEAR(unit->waypoints[unit->waypoint_count - 1].x, 512 * 60 + 300, 1200);
	EXPECT_EQ(get_attack_ai_request_count(), 0);
	melee_state state = read_state_record<melee_state>(melee, GLO);
	EXPECT_EQ(state.last_decision, _melee_marching);
	EXPECT_EQ(state.hysteresis, DEFAULT_MELEE_HYSTERESIS);
	EXPECT_EQ(state.flags, 1u);

	// The archers now stand about 730 from the warriors' gathering point, near enough for the next
	// execution to turn the march into an attack.
	gather_team(1, 512 * 30 + 700, 512 * 30 + 200);
	run(melee_action_proc, melee);
	EXPECT_EQ(get_attack_ai_request_count(), 1);
	EXPECT_EQ(read_state_record<melee_state>(melee, GLO).last_decision, _melee_attacking);
}

TEST_F(Melee, ObjectivesRestrictTheChoiceWhileOneLives)
{
	// One archer far off, the others near: with the far one the objective,
	// the march goes to it.
	move_unit_body(archers[0], 512 * 100, 512 * 100);
	for (size_t n = 1; n < archers.size(); ++n) move_unit_body(archers[n], 512 * 40 + 200 * int32_t(n), 512 * 30);
	set_elements<int16_t>(melee, OBJE, _parameter_monster_identifier, identifiers_of({archers[0]}));
	run(melee_action_proc, melee, true);
	const monster_data *unit = get_monster_data(warriors[0]);
	ASSERT_GT(unit->waypoint_count, 0);
	// The far archer stands at x 51200 and the nearest other one at 20680, so the bounds 46080
	// here and 25600 below tell the two targets apart.
	EXPECT_GT(unit->waypoints[unit->waypoint_count - 1].x, 512 * 90);
	// The objective dead: the nearest force again.
	delete_monster(archers[0], true);
	run(melee_action_proc, melee);
	// The pointer still refers to the warrior's live data, so this reads the waypoints written by
	// the second run.
	EXPECT_LT(unit->waypoints[unit->waypoint_count - 1].x, 512 * 50);
}

TEST_F(Melee, FinishesWhenItsUnitsAreGoneAndRebuildsADamagedRecord)
{
	gather_team(1, 512 * 60, 512 * 30);
	run(melee_action_proc, melee, true);
	melee_state damaged = read_state_record<melee_state>(melee, GLO);
	damaged.last_decision = 7;
	// Both fields are set outside what the record may hold. The run that finds this also carries
	// on: the formation is back at 0 and, with the archers still far off, the decision is marching
	// again.
	damaged.formation_index = 1 << 20;
	ASSERT_TRUE(set_map_action_state_record(melee, GLO, int32_t(sizeof(damaged)), &damaged));
	run(melee_action_proc, melee);
	EXPECT_TRUE(logged("melee state damaged, rebuilt"));
	melee_state state = read_state_record<melee_state>(melee, GLO);
	EXPECT_EQ(state.formation_index, 0);
	EXPECT_EQ(state.last_decision, _melee_marching);
	for (int16_t unit : warriors) delete_monster(unit, true);
	EXPECT_EQ(run(melee_action_proc, melee), _map_action_finished_flag);
}
}
