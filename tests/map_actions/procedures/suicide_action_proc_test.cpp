// The suicide procedure: its units come onto the map and are ordered at the
// enemy; entry delays wait behind a release action that has not succeeded;
// units that die leave the list and run 'casu', and with none left the action
// finishes; enemies next to a unit are counted in the 5 x 5 cells around it,
// kept inside the map at its corner; a damaged record is built again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/simulation/groups/spatial_groups.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/unit_procedure_fixture.h"
#include "map_actions/procedures/suicide_action_proc.h"

namespace
{
// Runs the suicide procedure one execution at a time and reads the suicide_globals record it keeps
// on its action after each. A test builds the action from monster indices, executes it once as the
// first pass, then changes the world, another action or the record itself and executes again to
// see the response. The enemy count and the check of the record are also called directly.
inline constexpr tag SUBJ = four_cc("subj"), GLO = four_cc("#glo");

class Suicide : public ProcedureTest
{
  protected:
	int16_t attackers(const std::vector<int16_t> &units)
	{
		int16_t action = add_action("suicide", SUICIDE_ACTION_TYPE);
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
		return action;
	}
	static int32_t execute(int16_t action, bool first)
	{
		// The tests delete units between executions, so the groups are built afresh each time to
		// match the units that are left.
		build_spatial_groups();
		return execute_unit_procedure(suicide_action_proc, action, first);
	}
	static suicide_globals record_of(int16_t action)
	{
		// This is a copy: it keeps its values while later executions change the stored record,
		// which lets tests compare before and after.
		return read_state_record<suicide_globals>(action, GLO);
	}
	static void place(int16_t unit, int32_t x, int32_t y)
	{
		move_unit_body(unit, x, y);
	}
};

TEST_F(Suicide, TheUnitsRunAtTheEnemy)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = attackers(units);
	EXPECT_EQ(execute(action, true), 0);
	EXPECT_TRUE(logged("suicide monsters active"));
	suicide_globals globals = record_of(action);
	ASSERT_EQ(globals.unit_count, int16_t(units.size()));
	EXPECT_TRUE(globals.flags & _suicide_after_first_pass_flag);
	for (int16_t n = 0; n < globals.unit_count; ++n)
	{
		// The record holds monster indices in the order of the subject list, although the list
		// itself holds identifiers.
		EXPECT_EQ(globals.units[n].monster_index, units[size_t(n)]);
		const monster_data *unit = get_monster_data(units[size_t(n)]);
		// Either flag will do: the unit has a path to follow or already wants to use its special
		// ability.
		EXPECT_TRUE(unit->flags & (_monster_has_waypoints_flag | _monster_wants_special_ability_flag)) << "unit " << n;
	}
	EXPECT_FALSE(reported_error());
}

TEST_F(Suicide, DelaysWaitBehindAnUnsucceededRelease)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = attackers(units);
	int16_t release = add_plain_action("release");
	set_elements<int16_t>(action, four_cc("suin"), _parameter_action_identifier, {get_map_action_identifier(release)});
	set_elements<int32_t>(action, four_cc("dela"), _parameter_integer, {30000});
	EXPECT_EQ(execute(action, true), 0);
	const suicide_globals before = record_of(action);
	EXPECT_EQ(execute(action, false), 0);
	const suicide_globals held = record_of(action);
	for (int16_t n = 0; n < before.unit_count; ++n) EXPECT_EQ(held.units[n].entry_delay, before.units[n].entry_delay);
	// Sets the success by hand in place of running the release action; the suicide action sees it
	// at its next execution.
	get_map_action(release)->flags |= _map_action_succeeded_flag;
	EXPECT_EQ(execute(action, false), 0);
	const suicide_globals released = record_of(action);
	// Each execution takes one off a delay, and a delay of 0 stays at 0. The values are compared
	// with the earlier record, so the test does not depend on how delays were first given out.
	for (int16_t n = 0; n < before.unit_count; ++n)
		EXPECT_EQ(released.units[n].entry_delay, std::max(0, before.units[n].entry_delay - 1));
}

TEST_F(Suicide, DeadUnitsLeaveAndRunCasuUntilNoneIsLeft)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = attackers(units);
	int16_t lost = add_plain_action("lost");
	set_elements<int16_t>(action, four_cc("casu"), _parameter_action_identifier, {get_map_action_identifier(lost)});
	EXPECT_EQ(execute(action, true), 0);
	delete_monster(units[0], true);
	EXPECT_EQ(execute(action, false), 0);
	// The survivors close up in the record, so its count is the number still alive and not the
	// number that started.
	EXPECT_EQ(record_of(action).unit_count, int16_t(units.size() - 1));
	EXPECT_TRUE(logged("suicide unit #0 died"));
	EXPECT_TRUE(get_map_action(lost)->flags & _map_action_active_flag);
	for (size_t n = 1; n < units.size(); ++n) delete_monster(units[n], true);
	EXPECT_EQ(execute(action, false), _map_action_finished_flag);
}

TEST_F(Suicide, EnemiesAreCountedInTheCellsAroundEvenAtTheMapsCorner)
{
	std::vector<int16_t> enemies = units_of_team(1);
	ASSERT_GE(enemies.size(), 3u);
	// Cells (0..4, 0..4) make the block for a point in cell (0, 0); (5, 5) is out.
	place(enemies[0], 100, 100);
	// 2348 / 512 lies in cell 4 and 2570 / 512 in cell 5. Two cells either way from cell 0 would
	// be -2 to 2; the block is moved inside the map and not cut off, so cell 4 still counts.
	place(enemies[1], 512 * 4 + 300, 512 * 4 + 300);
	place(enemies[2], 512 * 5 + 10, 512 * 5 + 10);
	EXPECT_EQ(count_enemies_near_point({50, 50}, 0), 2);
	EXPECT_EQ(count_enemies_near_point({50, 50}, 1), 0) << "its own team";
	// The point is brought to the nearest corner cell first, which gives the same block and the
	// same two enemies.
	EXPECT_EQ(count_enemies_near_point({-5000, -5000}, 0), 2) << "a point off the map";
}

TEST_F(Suicide, ADamagedRecordIsBuiltAgain)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t action = attackers(units);
	EXPECT_EQ(execute(action, true), 0);
	// The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
	// and the list needs a single one for the loop to deduce.
	for (auto damage :
		{+[](suicide_globals *g) { g->unit_count = 65; }, +[](suicide_globals *g) { g->action_index = 999; },
			+[](suicide_globals *g) { g->release_action_index = 2000; },
			+[](suicide_globals *g) { g->units[0].entry_delay = -3; }})
	{
		// Each round starts from the record rebuilt in the round before, so one field is wrong at
		// a time.
		suicide_globals globals = record_of(action);
		damage(&globals);
		EXPECT_FALSE(suicide_globals_are_sound(globals, action));
		// The record is stored as a string parameter of its own size, so only its contents are
		// wrong and not its length.
		ASSERT_TRUE(set_map_action_parameter(action, GLO, _parameter_string, int16_t(sizeof(globals)), &globals));
		EXPECT_EQ(execute(action, false), 0);
		EXPECT_EQ(record_of(action).unit_count, int16_t(units.size()));
	}
}
} // namespace
