// The general command procedure: its units get the command at once with the
// action as their issuer, 30 to a command; the refusals of an action without
// units or type, and the errors of one naming a unit the map never had or a
// command that does not exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/simulation/units/monster_commands.h"
#include "map_actions/procedures/general_command_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj"), TYPE = four_cc("type");

class GeneralCommand : public ProcedureTest
{
  protected:
	// Takes unit indexes and stores identifiers, which is how an action names its units. The
	// command is not given until the test runs the procedure.
	int16_t command(const std::vector<int16_t> &units, int32_t type)
	{
		int16_t action = add_action("command", GENERAL_COMMAND_ACTION_TYPE);
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
		set_elements<int32_t>(action, TYPE, _parameter_integer, {type});
		return action;
	}

	// Whether each unit was commanded by the action.
	static bool commanded_by(const std::vector<int16_t> &units, int16_t action)
	{
		// A unit remembers the identifier of the action that last commanded it, so one unit with
		// another value is enough to fail the whole list.
		for (int16_t unit : units)
			if (get_monster_data(unit)->map_action_identifier != get_map_action_identifier(action)) return false;
		return true;
	}
};

struct command_case
{
	const char *name;
	int32_t type;
	// Cleared on the units before the run, so finding it set afterwards shows that this command
	// did it.
	uint32_t flag; // the unit flag the command sets
};

class GeneralCommandTypes : public GeneralCommand, public testing::WithParamInterface<command_case>
{
};

TEST_P(GeneralCommandTypes, TheUnitsTakeTheCommandFromTheAction)
{
	const command_case &c = GetParam();
	std::vector<int16_t> units = units_of_team(0);
	for (int16_t unit : units) get_monster_data(unit)->flags &= ~c.flag;
	int16_t action = command(units, c.type);
	EXPECT_EQ(general_command_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(commanded_by(units, action));
	for (int16_t unit : units) EXPECT_TRUE(get_monster_data(unit)->flags & c.flag) << "unit " << unit;
	// The units of the other team were not named and must not carry the action's identifier.
	for (int16_t unit : units_of_team(1))
		EXPECT_NE(get_monster_data(unit)->map_action_identifier, get_map_action_identifier(action));
	EXPECT_FALSE(reported_error());
}

// 0x70000 sets bits above the low 16 only, so the third case has to act exactly like the first.
INSTANTIATE_TEST_SUITE_P(Cases, GeneralCommandTypes,
	testing::Values(command_case{"stop", _general_command_stop, _monster_stop_requested_flag},
		command_case{"special_ability", _general_command_special_ability, _monster_flag_0x800000},
		// Only the low half of the integer is the type.
		command_case{"stop_in_the_low_half", 0x70000 | _general_command_stop, _monster_stop_requested_flag}),
	[](const testing::TestParamInfo<command_case> &info) { return std::string(info.param.name); });

TEST_F(GeneralCommand, ThirtyOneUnitsGoOutAsTwoCommands)
{
	// Starts from the units the map already has and adds only as many as are missing.
	std::vector<int16_t> units = units_of_team(NONE);
	for (int32_t n = 0; units.size() < 31; ++n)
	{
		// The new units stand in rows of eight, 300 apart: number 9 goes to column 1 of row 1.
		// None is put on top of another.
		marker_data marker = unit_marker(0, 512 * 20 + 300 * (n % 8), 512 * 100 + 300 * (n / 8));
		int16_t unit = new_monster_from_marker(&marker);
		// Has to end the test: the loop stops only when the list reaches 31, and a unit that could
		// not be made must not be added to it.
		ASSERT_NE(unit, NONE);
		units.push_back(unit);
	}
	// One command names at most 30 units: a single one would halt the program.
	int16_t action = command(units, _general_command_stop);
	EXPECT_EQ(general_command_action_proc(action), _map_action_execution_succeeded_flag);
	// Includes the thirty-first unit, which only a second command can have reached.
	EXPECT_TRUE(commanded_by(units, action));
}

TEST_F(GeneralCommand, OneUnitScatters)
{
	int16_t unit = units_of_team(0).front();
	// Scattering is checked by its effect, since the unit has to receive waypoints of its own
	// without the action giving a destination.
	int16_t action = command({unit}, _general_command_scatter);
	EXPECT_EQ(general_command_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(commanded_by({unit}, action));
	EXPECT_TRUE(get_monster_data(unit)->flags & _monster_has_waypoints_flag) << "a scattered unit walks away";
}

struct refusal_case
{
	const char *name;
	// The identifier of a live unit is not known when the cases are built, so 0 holds its place
	// until the test runs.
	std::vector<int16_t> identifiers; // 'subj'; 0 stands for a live unit
	// When false no type is stored at all, and the type given in the case is ignored.
	bool with_type;
	int32_t type;
	const char *line;
	bool error;
};

class GeneralCommandRefusal : public GeneralCommand, public testing::WithParamInterface<refusal_case>
{
};

TEST_P(GeneralCommandRefusal, CommandsNobody)
{
	const refusal_case &c = GetParam();
	int16_t live = units_of_team(0).front();
	int16_t action = add_action("command", GENERAL_COMMAND_ACTION_TYPE);
	std::vector<int16_t> identifiers;
	for (int16_t identifier : c.identifiers) identifiers.push_back(identifier ? identifier : identifier_of(live));
	// An empty list is not stored, so that case has no 'subj' parameter whatever.
	if (!identifiers.empty()) set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
	if (c.with_type) set_elements<int32_t>(action, TYPE, _parameter_integer, {c.type});
	EXPECT_EQ(general_command_action_proc(action), 0);
	// Holds also where the live unit is named beside 999: one unit the map never had stops the
	// command for all of them.
	EXPECT_NE(get_monster_data(live)->map_action_identifier, get_map_action_identifier(action));
	EXPECT_TRUE(logged(c.line)) << c.line;
	EXPECT_EQ(reported_error(), c.error);
}

// Type 0 is a valid command, so in the first four cases the units or the absent type cause the
// refusal. The number of types is the first value past the last one, and the low half 0xFFFF reads
// as -1. A unit that is gone counts as no unit, without an error, while 999 is reported as one.
INSTANTIATE_TEST_SUITE_P(Cases, GeneralCommandRefusal,
	testing::Values(refusal_case{"no_units", {}, true, 0, "missing or invalid subject field", false},
		refusal_case{"only_units_that_are_gone", {int16_t(0x8123)}, true, 0, "missing or invalid subject field", false},
		refusal_case{"no_type", {0}, false, 0, "missing or invalid type field", false},
		refusal_case{"a_unit_the_map_never_had", {0, 999}, true, 0, "names unit #999", true},
		refusal_case{"a_type_past_the_last", {0}, true, NUMBER_OF_GENERAL_COMMAND_TYPES, "is no general command", true},
		refusal_case{"a_negative_type", {0}, true, 0xFFFF, "is no general command", true}),
	[](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.name); });

TEST_F(GeneralCommand, UnitsOfTheWrongTypeAreAnError)
{
	int16_t action = add_action("command", GENERAL_COMMAND_ACTION_TYPE);
	// The identifier itself is that of a live unit; it is refused only because it is stored as an
	// integer and not as a monster identifier.
	set_elements<int32_t>(action, SUBJ, _parameter_integer, {identifier_of(units_of_team(0).front())});
	set_elements<int32_t>(action, TYPE, _parameter_integer, {0});
	EXPECT_EQ(general_command_action_proc(action), 0);
	EXPECT_TRUE(logged("parameter 'subj' has type"));
	EXPECT_TRUE(reported_error());
}
} // namespace
