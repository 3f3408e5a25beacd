// The staggered release: release times spread over the period (evenly or at
// random), units handed to the receiving action as they come due, success one
// execution after the last, a unit lost on the way, and the scripts it refuses.
#include "map_actions/procedures/script_procedure_fixture.h"

#include "engine/simulation/units/monsters.h"
#include "map_actions/procedures/staggered_release_action_proc.h"

namespace
{
// Steps the staggered release through chosen ticks by writing the game clock directly, then looks
// at the two places where its work shows: the release times kept under '#del' on the releasing
// action, and the units given to the receiver. A time belongs to the unit at the same position in
// the subject list, and -1 marks one already released. SetUp prepares the common script of four
// warriors over four seconds, and the tests change it before or between executions. The clock must
// be moved forward by hand, since run_at calls the procedure once and advances nothing else.
class StaggeredRelease : public MapActionProcedureTest
{
  protected:
	void SetUp() override
	{
		MapActionProcedureTest::SetUp();
		for (int16_t i = 0; i < get_monster_data_array()->count; ++i)
		{
			// Slots of the monster array may be empty, so each is checked before its team is read.
			// Identifiers are kept, because that is what the 'subj' parameter holds.
			const monster_data *monster = get_monster_data_if_used(i);
			if (monster && monster->team_index == 0) warriors.push_back(monster->identifier);
		}
		// The times expected below rest on this number: 120 ticks over four units is one every 30.
		ASSERT_EQ(warriors.size(), 4u);
		release = add_action("release", four_cc("stag"));
		receiver = add_action("receiver", four_cc("null"));
		set(release, "subj", _parameter_monster_identifier, warriors);
		set(release, "time", _parameter_fixed, std::vector<int32_t>{4 << 16}); // 120 ticks
		set(release, "resu", _parameter_action_identifier, std::vector<int16_t>{id(receiver)});
	}

	static int32_t run_at(int16_t action, int32_t time)
	{
		get_game_data()->game_time = time;
		return staggered_release_action_proc(action);
	}
	static std::vector<int32_t> release_times(int16_t action)
	{
		std::vector<int32_t> times(8);
		map_action_parameter parameter;
		if (!find_map_action_parameter(&parameter, action,
				_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, four_cc("#del"),
				_parameter_integer))
			return {};
		// The values are copied out, so a list taken after one run stays as it was when a later
		// run changes the parameter.
		const auto *data = static_cast<const int32_t *>(get_map_action_parameter_data(&parameter));
		return std::vector<int32_t>(data, data + parameter.count);
	}
	static std::vector<int16_t> units_given(int16_t action, const char *field = "subj")
	{
		std::vector<int16_t> units(8);
		// The buffer has room for eight units and is then cut to the number found, so an absent
		// list comes back empty.
		units.resize(size_t(get_map_action_parameter_array(
			action, string_to_tag(field), _parameter_monster_identifier, units.data(), 8)));
		return units;
	}

	std::vector<int16_t> warriors;
	int16_t release = NONE, receiver = NONE;
};

TEST_F(StaggeredRelease, ReleasesEvenlyAndSucceedsOnceAllAreOut)
{
	// This flag asks for even spacing; without it the times are random. The first unit waits a
	// full step too, so the times start at 1030 and not at 1000.
	set_flag(release, "dist");
	EXPECT_EQ(run_at(release, 1000), 0);
	EXPECT_EQ(release_times(release), (std::vector<int32_t>{1030, 1060, 1090, 1120}));
	EXPECT_FALSE(active(receiver));

	EXPECT_EQ(run_at(release, 1030), 0) << "a time is due once it has passed";
	EXPECT_TRUE(units_given(receiver).empty());
	EXPECT_EQ(run_at(release, 1031), 0);
	EXPECT_EQ(units_given(receiver), std::vector<int16_t>{warriors[0]});
	EXPECT_TRUE(active(receiver));
	EXPECT_TRUE(shown("1 monsters added to subj"));

	// Each release replaces the receiver's list with the units of that release.
	EXPECT_EQ(run_at(release, 1121), 0) << "the execution that releases the last ones";
	EXPECT_EQ(units_given(receiver), (std::vector<int16_t>{warriors[1], warriors[2], warriors[3]}));
	EXPECT_EQ(release_times(release), (std::vector<int32_t>{-1, -1, -1, -1}));
	// Success comes only from an execution that finds every time already marked, so the releasing
	// one above still returns 0.
	EXPECT_EQ(run_at(release, 1153), 2);
}

TEST_F(StaggeredRelease, RandomTimesFallWithinThePeriod)
{
	run_at(release, 5000);
	std::vector<int32_t> times = release_times(release);
	ASSERT_EQ(times.size(), 4u);
	for (int32_t time : times)
	{
		EXPECT_GE(time, 5000);
		// The period of 120 ticks is an open end: the latest time that can be drawn is 5119.
		EXPECT_LT(time, 5120);
	}
	// A period shorter than a tick releases everyone at the next execution.
	int16_t quick = add_action("quick", four_cc("stag"));
	set(quick, "subj", _parameter_monster_identifier, warriors);
	set(quick, "time", _parameter_fixed, std::vector<int32_t>{0x100});
	set(quick, "resu", _parameter_action_identifier, std::vector<int16_t>{id(receiver)});
	run_at(quick, 6000);
	// 0x100 is 1/256 of a second, about 0.12 of a tick, which comes to no whole tick. All four
	// times equal the current one and are due a tick later.
	EXPECT_EQ(release_times(quick), std::vector<int32_t>(4, 6000));
	run_at(quick, 6001);
	EXPECT_EQ(units_given(receiver), warriors);
}

TEST_F(StaggeredRelease, AUnitLostOnTheWayShortensTheListByPosition)
{
	set_flag(release, "dist");
	set(release, "type", _parameter_field_name, std::vector<int32_t>{int32_t(four_cc("gard"))});
	run_at(release, 1000);
	// The first warrior leaves the world: the others take the first times.
	int16_t lost[1];
	ASSERT_EQ(translate_monster_identifiers_to_indices(&warriors[0], lost, 1), 1);
	get_monster_data(lost[0])->flags |= _monster_is_inactive_flag;
	// The times 1030 and 1060 are due. With the first warrior gone, the second and third move up
	// to those positions and are released, the fourth takes 1090, and the spare time 1120 is
	// dropped.
	run_at(release, 1061);
	EXPECT_EQ(units_given(receiver, "gard"), (std::vector<int16_t>{warriors[1], warriors[2]}));
	EXPECT_TRUE(units_given(receiver).empty()) << "given under the field the action names";
	EXPECT_EQ(release_times(release), (std::vector<int32_t>{-1, -1, 1090}));
}

TEST_F(StaggeredRelease, ScriptsItCannotFollowAreRefused)
{
	struct refusal
	{
		const char *name;
		// Spoils one part of a working script. The lambdas capture nothing, so they convert to
		// plain function pointers.
		void (*spoil)(int16_t release, int16_t receiver);
		const char *line;
		bool error; // the error lists run
	};
	const refusal refusals[] = {
		{"a receiver the map lacks",
			[](int16_t action, int16_t)
			{ set(action, "resu", _parameter_action_identifier, std::vector<int16_t>{missing_identifier()}); },
			"action to add results to is NONE!", true},
		{"no receiver",
			[](int16_t action, int16_t)
			{ delete_map_action_parameter_named(action, "resu", _parameter_action_identifier); },
			"no action to add the results to!", false},
		{"no period",
			[](int16_t action, int16_t) { delete_map_action_parameter_named(action, "time", _parameter_fixed); },
			"no delay time!", false},
		{"a period in degrees",
			[](int16_t action, int16_t)
			{
				// The valid period has to go first, so that the angle is the one parameter left
				// under this name.
				delete_map_action_parameter_named(action, "time", _parameter_fixed);
				set(action, "time", _parameter_angle, std::vector<int16_t>{0x100});
			},
			"parameter 'time' has type #4, not #8", true},
		{"units that are gone",
			[](int16_t action, int16_t) {
				set(action, "subj", _parameter_monster_identifier, std::vector<int16_t>{0x7FF0, 0x7FF1});
			},
			"nothing to test against!", false},
	};
	for (const refusal &r : refusals)
	{
		SCOPED_TRACE(r.name);
		// Lines shown by an earlier case would otherwise satisfy the check for this one.
		shown_lines().clear();
		// Each case spoils a new action made from the release, so the next case starts from an
		// unspoiled script.
		int16_t action = new_map_action(release);
		int16_t witness = add_error_witness(action);
		r.spoil(action, receiver);
		// In a script that works, this run would draw times up to 1120 and the run at 2000 would
		// release everyone. An inactive receiver after both shows that nothing was handed over.
		run_at(action, 1000);
		EXPECT_EQ(run_at(action, 2000), 0);
		EXPECT_FALSE(active(receiver));
		EXPECT_TRUE(shown(r.line));
		EXPECT_EQ(active(witness), r.error);
	}
}
}

// Units added to the list after the times were drawn are due at once, even at
// game time 0, where "a tick ago" is the value that marks a unit released.
TEST_F(StaggeredRelease, UnitsAddedAfterTheTimesWereDrawnGoAtOnceEvenAtTheStart)
{
	set_flag(release, "dist");
	EXPECT_EQ(run_at(release, 0), 0);
	int16_t newcomer = NONE;
	for (int16_t i = 0; i < get_monster_data_array()->count && newcomer == NONE; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		// All of team 0 is on the list already, so the newcomer has to come from another team.
		if (monster && monster->team_index != 0) newcomer = monster->identifier;
	}
	ASSERT_NE(newcomer, NONE);
	std::vector<int16_t> grown = warriors;
	grown.push_back(newcomer);
	set(release, "subj", _parameter_monster_identifier, grown);
	EXPECT_EQ(run_at(release, 0), 0);
	// The first four have times 30 to 120 and keep waiting, so the newcomer goes alone.
	EXPECT_EQ(units_given(receiver), std::vector<int16_t>{newcomer});
}
