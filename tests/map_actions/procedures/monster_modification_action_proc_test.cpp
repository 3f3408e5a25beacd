// The monster modification procedure: a table of single changes and what each
// does to every listed unit; the marker steps that reach units off the map
// before the later steps see them once they are back; a fade reversed from
// where it stands; 'deta' with no other player of the team; 'dele'; and the
// guards on an empty range and an unknown unit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/map/markers.h"
#include "engine/simulation/units/monster_ownership.h"
#include "map_actions/procedures/monster_modification_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj");

class MonsterModification : public ProcedureTest
{
  public:
	int16_t modify(const std::vector<int16_t> &units)
	{
		int16_t action = add_action("modify", MONSTER_MODIFICATION_ACTION_TYPE);
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
		return action;
	}
	static void set_byte(int16_t action, const char *field, uint8_t value)
	{
		ASSERT_TRUE(set_map_action_parameter(action, string_to_tag(field), _parameter_flag, 1, &value));
	}
	static object_data *body_of(int16_t unit)
	{
		return get_object(get_monster_data(unit)->object_index);
	}
};

struct change_case
{
	const char *name;
	std::function<void(int16_t action)> parameters;
	std::function<bool(int16_t unit)> changed;
};

class MonsterModificationChanges : public MonsterModification, public testing::WithParamInterface<change_case>
{
};

TEST_P(MonsterModificationChanges, ReachEveryListedUnit)
{
	const change_case &c = GetParam();
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = modify(units);
	c.parameters(action);
	EXPECT_EQ(monster_modification_action_proc(action), _map_action_execution_succeeded_flag);
	for (int16_t unit : units) EXPECT_TRUE(c.changed(unit)) << "unit " << unit;
	EXPECT_FALSE(reported_error());
}

void set_integer(int16_t action, const char *field, int32_t value)
{
	ProcedureTest::set_elements<int32_t>(action, string_to_tag(field), _parameter_integer, {value});
}
const monster_data *unit_of(int16_t unit)
{
	return get_monster_data(unit);
}
const object_data *object_of_unit(int16_t unit)
{
	return get_object(get_monster_data(unit)->object_index);
}

INSTANTIATE_TEST_SUITE_P(Cases, MonsterModificationChanges,
	testing::Values(
		change_case{"half_vitality",
			[](int16_t a) { ProcedureTest::set_elements<int32_t>(a, four_cc("hefr"), _parameter_fixed, {0x8000}); },
			[](int16_t u) { return object_of_unit(u)->vitality == object_of_unit(u)->maximum_vitality / 2; }},
		change_case{"vitality_with_an_empty_range",
			[](int16_t a) {
				ProcedureTest::set_elements<int32_t>(a, four_cc("hefr"), _parameter_fixed, {0x10000, 0x8000});
			},
			[](int16_t u) { return object_of_unit(u)->vitality == object_of_unit(u)->maximum_vitality; }},
		change_case{"ammunition", [](int16_t a) { set_integer(a, "ammo", 7); },
			[](int16_t u) {
				return unit_of(u)->ammunition_count == 7 &&
					(unit_of(u)->display_dirty_flags & _monster_ammunition_changed_flag);
			}},
		change_case{"name", [](int16_t a) { set_integer(a, "nena", 3); },
			[](int16_t u)
			{ return unit_of(u)->name_index == 3 && (unit_of(u)->display_dirty_flags & _monster_name_changed_flag); }},
		change_case{"experience", [](int16_t a) { set_integer(a, "expe", 9); },
			[](int16_t u) { return unit_of(u)->experience == 9; }},
		change_case{
			"rank", [](int16_t a) { set_integer(a, "lesu", 4); }, [](int16_t u) { return unit_of(u)->rank == 4; }},
		change_case{"player_commanded", [](int16_t a) { MonsterModification::set_byte(a, "user", 1); },
			[](int16_t u) { return (unit_of(u)->flags & _monster_is_player_commanded_flag) != 0; }},
		change_case{"not_targeted", [](int16_t a) { MonsterModification::set_byte(a, "cnba", 1); },
			[](int16_t u) { return (unit_of(u)->extra_flags & _monster_is_not_targeted_flag) != 0; }},
		change_case{"uncontrollable_and_out_of_the_selection",
			[](int16_t a)
			{
				for (int16_t u : ProcedureTest::units_of_team(0))
					get_object(get_monster_data(u)->object_index)->flags |= _object_selected_flag;
				MonsterModification::set_byte(a, "igno", 1);
			},
			[](int16_t u)
			{
				return (unit_of(u)->flags & _monster_is_uncontrollable_flag) &&
					!(object_of_unit(u)->flags & _object_selected_flag);
			}},
		change_case{"see_through", [](int16_t a) { MonsterModification::set_byte(a, "tran", 1); },
			[](int16_t u) { return (object_of_unit(u)->flags & 0x10000000) != 0; }},
		change_case{"hidden", [](int16_t a) { MonsterModification::set_byte(a, "majk", 1); },
			[](int16_t u) { return (unit_of(u)->extra_flags & _monster_is_hidden_flag) != 0; }},
		change_case{"fading_out", [](int16_t a) { MonsterModification::set_byte(a, "onii", 0); },
			[](int16_t u)
			{
				return object_of_unit(u)->transfer_mode == _monster_modification_fade_out_state &&
					object_of_unit(u)->transfer_period == MONSTER_MODIFICATION_TRANSITION_TICKS;
			}}),
	[](const testing::TestParamInfo<change_case> &info) { return std::string(info.param.name); });

TEST_F(MonsterModification, MarkerStepsReachUnitsOffTheMapAndLaterStepsSeeThemBack)
{
	int16_t unit = units_of_team(0).front();
	const int16_t identifier = identifier_of(unit);
	deactivate_monster_marker(identifier, int16_t(NONE));
	ASSERT_TRUE(get_monster_data(unit)->flags & _monster_is_inactive_flag);
	const int32_t height = find_marker(_marker_unit, identifier)->location.z;
	int16_t action = add_action("bring in", MONSTER_MODIFICATION_ACTION_TYPE);
	set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, {identifier});
	set_elements<int32_t>(action, four_cc("heig"), _parameter_world_distance, {300});
	set_flag(action, four_cc("visi"));
	set_integer(action, "expe", 5);
	EXPECT_EQ(monster_modification_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(find_marker(_marker_unit, identifier)->location.z, height + 300);
	EXPECT_FALSE(get_monster_data(unit)->flags & _monster_is_inactive_flag) << "brought back";
	EXPECT_EQ(get_monster_data(unit)->experience, 5);
}

TEST_F(MonsterModification, AFadeTheOtherWayTurnsBackFromWhereItStands)
{
	int16_t object = get_monster_data(units_of_team(0).front())->object_index;
	start_object_transition(object, false);
	get_object(object)->transfer_phase = 10;
	start_object_transition(object, true);
	EXPECT_EQ(get_object(object)->transfer_mode, _monster_modification_fade_in_state);
	EXPECT_EQ(get_object(object)->transfer_phase, MONSTER_MODIFICATION_TRANSITION_TICKS - 10);
	get_object(object)->transfer_phase = 12;
	start_object_transition(object, true);
	EXPECT_EQ(get_object(object)->transfer_phase, 12) << "already fading in";
}

TEST_F(MonsterModification, DetachWithoutAnotherPlayerKeepsTheOwner)
{
	int16_t unit = units_of_team(0).front();
	const int8_t owner = get_monster_data(unit)->owner_player_index;
	int16_t action = modify({unit});
	set_integer(action, "deta", 2);
	EXPECT_EQ(monster_modification_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(get_monster_data(unit)->owner_player_index, owner);
}

TEST_F(MonsterModification, DeleteRemovesTheUnits)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = modify(units);
	set_flag(action, four_cc("dele"));
	EXPECT_EQ(monster_modification_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(units_of_team(0).empty());
}

TEST_F(MonsterModification, AUnitTheMapNeverHadIsAnError)
{
	int16_t action = add_action("modify", MONSTER_MODIFICATION_ACTION_TYPE);
	set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, {int16_t(999)});
	set_integer(action, "expe", 5);
	EXPECT_EQ(monster_modification_action_proc(action), 0);
	EXPECT_TRUE(reported_error());
}
} // namespace
