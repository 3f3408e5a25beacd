// The activate-others procedure: the "all", single, random-start and chance
// forms over a list of actions, the limits of its lists, and the scripts it
// refuses (an action the map lacks, a list of the wrong type).
#include "map_actions/procedures/script_procedure_fixture.h"

#include "map_actions/procedures/activate_others_action_proc.h"

namespace
{
// The tests expect ALWAYS to pass and NEVER to fail in each of several rounds, so the chance cases
// have fixed results although the procedure draws at random.
constexpr int32_t ALWAYS = 0x10000, NEVER = 0;

// Helpers that put listed actions into a known state before the procedure runs and read that state
// back afterwards. Both work on map action indices, while the lists handed to the procedure hold
// identifiers, hence the ids() conversions in the tests.
class ActivateOthers : public MapActionProcedureTest
{
  protected:
	// Marks an action as used up by writing both flags directly, without activating it. A spent
	// action therefore still reads as inactive, and any activity seen later comes from the
	// procedure.
	static void spend(int16_t index)
	{
		get_map_action(index)->flags |= _map_action_activates_only_once_flag | _map_action_has_activated_flag;
	}
	// Keeps the order of the indices, so the result can be compared position by position with an
	// expected list.
	static std::vector<bool> activity(const std::vector<int16_t> &indices)
	{
		std::vector<bool> states;
		for (int16_t index : indices) states.push_back(active(index));
		return states;
	}
};

// One row of the table. The entries of spent and activated follow the three listed actions, so
// both need three values. An empty chances list means that no 'acch' parameter is set, and an
// empty form means that no flag is set.
struct activation_case
{
	const char *name;
	const char *form; // "", "only" or "rand"
	std::vector<int32_t> chances;
	std::vector<bool> spent;
	int32_t result;
	std::vector<bool> activated;
};

TEST_F(ActivateOthers, ActivatesAllOneOrByChance)
{
	// The result is 2 when at least one action was activated and 0 when none was. In the second
	// row two chances stand against three actions, so even NEVER holds nothing back. In the last
	// row the third action alone can pass, which makes the outcome the same wherever the random
	// start falls.
	const activation_case cases[] = {
		{"all", "", {}, {false, false, true}, 2, {true, true, false}}, // a spent action is not activated again
		{"all, chances of another count ignored", "", {NEVER, NEVER}, {false, false, false}, 2, {true, true, true}},
		{"chances", "", {ALWAYS, NEVER, ALWAYS}, {false, false, false}, 2, {true, false, true}},
		{"chances, none passes", "", {NEVER, NEVER, NEVER}, {false, false, false}, 0, {false, false, false}},
		{"only: the first that can be", "only", {}, {true, false, false}, 2, {false, true, false}},
		{"only, every one spent", "only", {}, {true, true, true}, 0, {false, false, false}},
		{"only, by chance", "only", {NEVER, ALWAYS, ALWAYS}, {false, false, false}, 2, {false, true, false}},
		{"random start, one certain", "rand", {NEVER, NEVER, ALWAYS}, {false, false, false}, 2, {false, false, true}},
	};
	for (const activation_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		for (int round = 0; round < 4; ++round) // the random start differs from round to round
		{
			// Branch and listed actions are made anew in each round, because a run leaves activity
			// behind that would spoil the next comparison.
			int16_t action = add_action("branch", four_cc("acto"));
			std::vector<int16_t> listed = add_null_actions(3);
			for (size_t i = 0; i < listed.size(); ++i)
				if (c.spent[i]) spend(listed[i]);
			set(action, "acti", _parameter_action_identifier, ids(listed));
			// The first character is tested, so "" sets no flag and leaves the procedure in its
			// "all" form.
			if (*c.form) set_flag(action, c.form);
			if (!c.chances.empty()) set(action, "acch", _parameter_fixed, c.chances);
			EXPECT_EQ(activate_others_action_proc(action), c.result);
			EXPECT_EQ(activity(listed), c.activated);
		}
	}
}

TEST_F(ActivateOthers, ReadsThirtyTwoAndAppliesThirtyToAll)
{
	// The 33rd is never considered: with the first 32 spent, "only" finds none.
	int16_t action = add_action("branch", four_cc("acto"));
	std::vector<int16_t> listed = add_null_actions(33);
	// Indices 0 to 31 are spent, which leaves listed[32], the 33rd, as the sole candidate. A
	// result of 0 shows that the list was cut before it.
	for (int i = 0; i < 32; ++i) spend(listed[size_t(i)]);
	set(action, "acti", _parameter_action_identifier, ids(listed));
	set_flag(action, "only");
	EXPECT_EQ(activate_others_action_proc(action), 0);
	EXPECT_FALSE(active(listed[32]));

	// The 31st and 32nd are reached by "only" but not by "all".
	int16_t single = add_action("single", four_cc("acto"));
	int16_t all = add_action("all", four_cc("acto"));
	std::vector<int16_t> others = add_null_actions(32);
	// With indices 0 to 29 spent, others[30] is the first that can still be activated. "only"
	// stops there, so others[31] stays inactive although it is within the 32 that are read.
	for (int i = 0; i < 30; ++i) spend(others[size_t(i)]);
	set(single, "acti", _parameter_action_identifier, ids(others));
	set_flag(single, "only");
	EXPECT_EQ(activate_others_action_proc(single), 2);
	EXPECT_TRUE(active(others[30]));
	EXPECT_FALSE(active(others[31]));

	// The "all" form needs unspent actions, since those in others are spent or already active. Of
	// these 32, fresh[29] is the 30th and the last to be activated, and fresh[30] is the first
	// left out.
	std::vector<int16_t> fresh = add_null_actions(32);
	set(all, "acti", _parameter_action_identifier, ids(fresh));
	EXPECT_EQ(activate_others_action_proc(all), 2);
	EXPECT_TRUE(active(fresh[29]));
	EXPECT_FALSE(active(fresh[30]));
	EXPECT_TRUE(shown("Activating all actions"));
}

TEST_F(ActivateOthers, DeactivatesAllOrByChance)
{
	int16_t action = add_action("branch", four_cc("acto"));
	std::vector<int16_t> listed = add_null_actions(3);
	// The actions must be active beforehand, or the procedure could do nothing and the check for
	// inactivity would still hold.
	for (int16_t index : listed) activate_map_action(index);
	set(action, "deac", _parameter_action_identifier, ids(listed));
	EXPECT_EQ(activate_others_action_proc(action), 2);
	EXPECT_EQ(activity(listed), (std::vector<bool>{false, false, false}));

	// The first run switched all three off, so they are switched on again. The action keeps its
	// 'deac' list and gains chances, of which just the middle one passes: the states go from true,
	// true, true to true, false, true.
	for (int16_t index : listed) activate_map_action(index);
	set(action, "dech", _parameter_fixed, std::vector<int32_t>{NEVER, ALWAYS, NEVER});
	EXPECT_EQ(activate_others_action_proc(action), 2);
	EXPECT_EQ(activity(listed), (std::vector<bool>{true, false, true}));
	EXPECT_TRUE(shown("<256, Deactivating action"));
}

TEST_F(ActivateOthers, RefusesAScriptThatNamesAMissingActionOrAWrongType)
{
	// One way to spoil a script. With wrong_type set, the test writes integers into 'deac' itself;
	// field is used in the other branch, to choose the list that gets the missing identifier.
	struct refusal
	{
		const char *name;
		const char *field;
		bool wrong_type;
	};
	const refusal refusals[] = {
		{"a missing action to activate", "acti", false},
		{"a missing action to deactivate", "deac", false},
		{"a list of integers", "acti", true},
	};
	for (const refusal &r : refusals)
	{
		SCOPED_TRACE(r.name);
		// Lines from the preceding case are dropped, so that an old message cannot satisfy the
		// check at the end.
		shown_lines().clear();
		int16_t action = add_action("branch", four_cc("acto"));
		int16_t witness = add_error_witness(action);
		// Both actions start inactive and 'acti' first gets a valid list. In the 'deac' cases that
		// list stays good, so finding nothing activated shows that one bad list stops the whole
		// procedure. In the missing 'acti' case the valid listed[1] comes before the missing
		// identifier, so activating while still reading would be noticed.
		std::vector<int16_t> listed = add_null_actions(2);
		set(action, "acti", _parameter_action_identifier, ids(listed));
		if (r.wrong_type)
			set(action, "deac", _parameter_integer, std::vector<int32_t>{id(listed[0])});
		else
			set(action, r.field, _parameter_action_identifier,
				std::vector<int16_t>{id(listed[1]), missing_identifier()});
		EXPECT_EQ(activate_others_action_proc(action), 0);
		EXPECT_EQ(activity(listed), (std::vector<bool>{false, false})) << "nothing is changed";
		EXPECT_TRUE(active(witness)) << "the error lists run";
		EXPECT_TRUE(shown(r.wrong_type ? "parameter 'deac' has type #5, not #3" : "which doesn't exist"));
	}
}
}
