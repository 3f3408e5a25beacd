// The munger: its lists in their order, each operation on each listed action,
// an operand taken from the parameter after its list, and what a munger that
// edits itself, names missing actions or uses a name outside its table does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "map_actions/procedures/munger_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"

namespace
{
// The first four operations change parameters of the listed actions and work with the parameter
// that follows their list. The next four act on the listed actions themselves. WAYP and COUN are
// not operations but names of ordinary parameters, used as an operand and as something that isn't
// a list.
inline constexpr tag PINS = four_cc("pins"), PREP = four_cc("prep"), PDEL = four_cc("pdel"), PAPP = four_cc("papp"),
					 ADEA = four_cc("adea"), AACT = four_cc("aact"), ADEL = four_cc("adel"), ASUC = four_cc("asuc"),
					 WAYP = four_cc("wayp"), COUN = four_cc("coun");

class Munger : public ProcedureTest
{
  public:
	// A parameter appended to the action, even where one of that name and type is.
	template <typename T>
	static void append(int16_t index, tag field_name, int16_t type, const std::vector<T> &elements)
	{
		// An empty vector still creates the parameter and leaves it without elements. The operand
		// cases rely on this, because they count empty parameters too.
		map_action_parameter parameter;
		ASSERT_TRUE(new_map_action_parameter(&parameter, index, field_name, type));
		if (!elements.empty())
		{
			ASSERT_TRUE(set_map_action_parameter_data(&parameter, int16_t(elements.size()), elements.data()));
		}
	}
	static void list(int16_t munger, tag operation, const std::vector<int16_t> &targets)
	{
		// Tests pass indices, but a munger's list holds identifiers, so each target is translated
		// here and must already exist.
		std::vector<int16_t> identifiers;
		for (int16_t target : targets) identifiers.push_back(get_map_action_identifier(target));
		append<int16_t>(munger, operation, _parameter_action_identifier, identifiers);
	}
	static std::vector<world_point2d> points(int16_t index)
	{
		// Gathers the elements of all the target's 'wayp' point parameters, so an insert beside an
		// old parameter reads as one joined list. Use parameters_named to tell one parameter from
		// several.
		return elements_of<world_point2d>(index, WAYP, _parameter_world_point2d);
	}
	static bool active(int16_t index)
	{
		return (get_map_action(index)->flags & _map_action_active_flag) != 0;
	}
};

// The two sets differ in length and in values, so a result shows whether the old points were kept,
// replaced or joined, and in which order.
const std::vector<world_point2d> old_points = {{1, 2}, {3, 4}, {5, 6}};
const std::vector<world_point2d> new_points = {{100, 200}, {300, 400}};

struct operand_case
{
	const char *name;
	tag operation;
	bool target_has_points; // the target starts with an own 'wayp' of old_points, and an empty one
	std::vector<world_point2d> points_after; // all its 'wayp' elements
	int32_t parameters_after; // its 'wayp' point parameters, empty ones included
};

class MungerOperands : public Munger, public testing::WithParamInterface<operand_case>
{
};

TEST_P(MungerOperands, ChangeTheTargetsParameters)
{
	const operand_case &c = GetParam();
	int16_t target = add_plain_action("target");
	// Shares the operand's name but not its type. An operation that matched on the name alone
	// would remove or change it, and the check for {7} below would fail.
	append<int32_t>(target, WAYP, _parameter_integer, {7});
	if (c.target_has_points)
	{
		append<world_point2d>(target, WAYP, _parameter_world_point2d, old_points);
		append<world_point2d>(target, WAYP, _parameter_world_point2d, {});
	}
	// The munger's block lies after the target's in the buffer: growing the
	// target moves it while its operand is being copied.
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	// The order of these two appends matters: the operand is whatever parameter comes after the
	// list, so the points must be added second.
	list(munger, c.operation, {target});
	append<world_point2d>(munger, WAYP, _parameter_world_point2d, new_points);
	// The proc returns 0 here and also when an action is missing or there is no room, so the
	// result has to be read from the target, the log and the error flag.
	EXPECT_EQ(munger_action_proc(munger), 0);
	EXPECT_EQ(points(target), c.points_after);
	EXPECT_EQ(parameters_named(target, WAYP, _parameter_world_point2d), c.parameters_after);
	EXPECT_EQ(elements_of<int32_t>(target, WAYP, _parameter_integer), std::vector<int32_t>{7}) << "another type stays";
	EXPECT_EQ(points(munger), new_points) << "the operand is the munger's own";
	EXPECT_TRUE(logged("Munging..."));
	EXPECT_FALSE(reported_error());
}

std::vector<world_point2d> joined(const std::vector<world_point2d> &a, const std::vector<world_point2d> &b)
{
	std::vector<world_point2d> all = a;
	all.insert(all.end(), b.begin(), b.end());
	return all;
}

// With points, the target starts with two point parameters, one holding three points and one
// empty. Insert adds a third parameter, so 3 are left with five points in all. Append grows the
// first and leaves the empty one, so 2. Replace removes both before leaving its own, so 1, and
// delete leaves 0. Without points, insert, replace and append each end with a single new
// parameter.
INSTANTIATE_TEST_SUITE_P(Cases, MungerOperands,
	testing::Values(operand_case{"insert_beside_the_old", PINS, true, joined(old_points, new_points), 3},
		operand_case{"insert_into_nothing", PINS, false, new_points, 1},
		operand_case{"replace_leaves_exactly_one", PREP, true, new_points, 1},
		operand_case{"replace_where_there_was_none", PREP, false, new_points, 1},
		operand_case{"delete_removes_the_empty_one_too", PDEL, true, {}, 0},
		operand_case{"append_to_the_first", PAPP, true, joined(old_points, new_points), 2},
		operand_case{"append_creates_it", PAPP, false, new_points, 1}),
	[](const testing::TestParamInfo<operand_case> &info) { return std::string(info.param.name); });

struct action_case
{
	const char *name;
	tag operation;
	// Receives an identifier rather than an index, since after a delete there is no record left to
	// index.
	std::function<bool(int16_t)> done; // asked of each listed action afterwards
};

class MungerActions : public Munger, public testing::WithParamInterface<action_case>
{
};

TEST_P(MungerActions, ApplyToEveryListedActionInOrder)
{
	const action_case &c = GetParam();
	std::vector<int16_t> targets = {add_plain_action("one"), add_plain_action("two"), add_plain_action("three")};
	// Plain actions start inactive, so the deactivate case would pass without doing anything
	// unless its targets were activated first.
	for (int16_t target : targets)
		if (c.operation == ADEA) activate_map_action(target);
	// Collected before the munger runs, because the delete case removes the very records the
	// identifiers would be read from.
	std::vector<int16_t> identifiers;
	for (int16_t target : targets) identifiers.push_back(get_map_action_identifier(target));
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	list(munger, c.operation, targets);
	EXPECT_EQ(munger_action_proc(munger), 0);
	for (int16_t identifier : identifiers) EXPECT_TRUE(c.done(identifier)) << identifier;
	EXPECT_FALSE(reported_error());
}

// The first three checks look the record up and read its flags, so they need the action to exist
// still. The delete check only asks whether the identifier can be found.
INSTANTIATE_TEST_SUITE_P(Cases, MungerActions,
	testing::Values(action_case{"activate", AACT,
						[](int16_t identifier)
						{ return (get_map_action_with_identifier(identifier)->flags & _map_action_active_flag) != 0; }},
		action_case{"deactivate", ADEA,
			[](int16_t identifier)
			{ return !(get_map_action_with_identifier(identifier)->flags & _map_action_active_flag); }},
		action_case{"succeed", ASUC,
			[](int16_t identifier)
			{ return (get_map_action_with_identifier(identifier)->flags & _map_action_succeeded_flag) != 0; }},
		action_case{
			"delete", ADEL, [](int16_t identifier) { return find_map_action_by_identifier(identifier) == NONE; }}),
	[](const testing::TestParamInfo<action_case> &info) { return std::string(info.param.name); });

TEST_F(Munger, AMissingActionIsSkippedAndReportedAsAnError)
{
	int16_t first = add_plain_action("first"), second = add_plain_action("second");
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	// The unknown identifier 12 stands between two real ones, so the second action becoming active
	// shows that the walk goes on past the gap instead of stopping there.
	std::vector<int16_t> identifiers = {get_map_action_identifier(first), 12, get_map_action_identifier(second)};
	append<int16_t>(munger, AACT, _parameter_action_identifier, identifiers);
	EXPECT_EQ(munger_action_proc(munger), 0);
	EXPECT_TRUE(active(first));
	EXPECT_TRUE(active(second));
	EXPECT_TRUE(logged("names action #12"));
	EXPECT_TRUE(reported_error());
}

TEST_F(Munger, ANameOutsideTheTableIsLoggedOncePerListedActionAndChangesNothing)
{
	int16_t first = add_plain_action("first"), second = add_plain_action("second");
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	// Two targets under one unknown operation give two log lines, because the name is looked up
	// for each listed action and not once for the list.
	list(munger, four_cc("acos"), {first, second});
	append<int32_t>(munger, COUN, _parameter_integer, {3}); // not a list: skipped
	EXPECT_EQ(munger_action_proc(munger), 0);
	int32_t lines = 0;
	// The comparison is true when the line contains the text, and adding it counts 1 for that line
	// and 0 for others.
	for (const std::string &line : log_lines()) lines += line.find("bad munger field name acos") != std::string::npos;
	EXPECT_EQ(lines, 2);
	EXPECT_FALSE(active(first));
	EXPECT_FALSE(active(second));
	EXPECT_EQ(get_map_action(first)->parameter_count, 1); // its name
	// An unknown operation is only logged, whereas a list naming a missing action also raises the
	// error flag.
	EXPECT_FALSE(reported_error());
}

TEST_F(Munger, EachListedActionTakesTheNextOperand)
{
	int16_t first = add_plain_action("first"), second = add_plain_action("second");
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	// One list with two targets is followed by two operands. The first target takes old_points and
	// the second new_points; if the operand were reused, both would end up with old_points.
	list(munger, PINS, {first, second});
	append<world_point2d>(munger, WAYP, _parameter_world_point2d, old_points);
	append<world_point2d>(munger, WAYP, _parameter_world_point2d, new_points);
	EXPECT_EQ(munger_action_proc(munger), 0);
	EXPECT_EQ(points(first), old_points);
	EXPECT_EQ(points(second), new_points);
}

TEST_F(Munger, AListWithoutAnOperandAfterItDoesNothing)
{
	int16_t target = add_plain_action("target");
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	list(munger, PINS, {target});
	EXPECT_EQ(munger_action_proc(munger), 0);
	// The count of 1 is the target's name alone, so not even an empty parameter was inserted.
	EXPECT_EQ(get_map_action(target)->parameter_count, 1);
}

TEST_F(Munger, AMungerThatEditsAndDeletesItselfWalksWhatItStartedWith)
{
	int16_t target = add_plain_action("target");
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	// Kept from before the run, as the munger's record is gone by the time the test asks for it.
	int16_t identifier = get_map_action_identifier(munger);
	// It deletes its own operand, then itself, then still activates the target.
	list(munger, PDEL, {munger});
	// This is the operand of the 'pdel' list above, and since the target is the munger itself, it
	// is also the parameter that gets deleted.
	append<world_point2d>(munger, WAYP, _parameter_world_point2d, new_points);
	list(munger, ADEL, {munger});
	// This list comes after the munger's own deletion. It can take effect only if the walk uses
	// what was read at the start and not the live record.
	list(munger, AACT, {target});
	EXPECT_EQ(munger_action_proc(munger), 0);
	EXPECT_EQ(find_map_action_by_identifier(identifier), NONE);
	EXPECT_TRUE(active(target));
}

// A munger triggered by another action's list may not delete that action: its
// trigger is still under way and would go on with a record that is gone.
TEST_F(Munger, AnActionWhoseTriggerIsUnderWayIsNotDeleted)
{
	int16_t outer = add_plain_action("outer");
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	int16_t outer_identifier = get_map_action_identifier(outer);
	list(munger, ADEL, {outer});
	std::vector<int16_t> triggered = {get_map_action_identifier(munger)};
	// Triggering outer runs the munger from inside outer's own trigger, which is what puts outer's
	// deletion under the refusal checked below.
	append<int16_t>(outer, MAP_ACTION_TRIGGER_SIMULTANEOUSLY, _parameter_action_identifier, triggered);
	trigger_map_action(outer);
	EXPECT_NE(find_map_action_by_identifier(outer_identifier), NONE);
	EXPECT_TRUE(logged("can't be deleted while its trigger is in progress"));
	// Once nothing triggers it, the same munger deletes it.
	trigger_map_action(munger);
	EXPECT_EQ(find_map_action_by_identifier(outer_identifier), NONE);
}

TEST_F(Munger, NoRoomForTheResultIsAnError)
{
	int16_t target = add_plain_action("target");
	// Fill the target's block nearly to its limit.
	std::vector<uint8_t> filler(MAXIMUM_MAP_ACTION_PARAMETERS_SIZE - 64, 'x');
	// Ends the filler with a zero byte, since it is stored as a string parameter.
	filler.back() = 0;
	append<uint8_t>(target, four_cc("fill"), _parameter_string, filler);
	int16_t munger = add_action("munger", MUNGER_ACTION_TYPE);
	list(munger, PINS, {target});
	// Ten points with two 32-bit coordinates each take 80 bytes, more than the 64 the filler left
	// under the limit even before any parameter header is counted.
	append<world_point2d>(munger, WAYP, _parameter_world_point2d, std::vector<world_point2d>(10, {1, 1}));
	EXPECT_EQ(munger_action_proc(munger), 0);
	EXPECT_TRUE(points(target).empty());
	// A failed insert must not leave an empty parameter behind. The check on the points alone
	// would miss one, while this count includes it.
	EXPECT_EQ(parameters_named(target, WAYP, _parameter_world_point2d), 0);
	EXPECT_TRUE(logged("no room to munge 'wayp'"));
	EXPECT_TRUE(reported_error());
}
} // namespace
