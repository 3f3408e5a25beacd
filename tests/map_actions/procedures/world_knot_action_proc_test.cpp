// The world knot procedure on the sample map's huts: a source knot brings its
// waves in one at a time, each only once its circle is empty, centred on the
// knot, and succeeds and finishes after the last; two knots naming each other
// swap the units standing in their circles; 'dura' 1.5 seconds is 45 ticks;
// set-up refusals finish the action with an error; a damaged record is built
// again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/models.h"
#include "engine/simulation/units/monster_ownership.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/unit_procedure_fixture.h"
#include "map_actions/procedures/world_knot_action_proc.h"

namespace
{
// Drives world knots by hand: a test builds the knot and its waves from script parameters,
// executes the procedure, moves the game clock forward and reads the stored record to see the
// state. The first execution must be marked as such, since it builds the record that later
// executions continue from. Nothing else in the game runs between calls, so units move and become
// visible only when the test or the procedure makes them. Waves and linked knots are named by
// action identifier, not by index.
inline constexpr tag GLO = four_cc("#glo");
constexpr world_point2d KNOT_A = {512 * 60, 512 * 60}, KNOT_B = {512 * 20, 512 * 100};
// Two cells of 512 units. The knots lie 40 cells apart on each axis, so their circles cannot
// overlap.
constexpr int32_t KNOT_RADIUS = 1024;

class WorldKnot : public ProcedureTest
{
  protected:
	// Gives at most two identifiers, and fewer or none when the map has fewer models in use.
	static std::vector<int16_t> model_identifiers(void)
	{
		std::vector<int16_t> identifiers;
		data_array *models = get_model_data_array();
		for (int16_t n = 0; n < models->count && identifiers.size() < 2; ++n)
			if (const model_data *model = get_model_data(n); get_datum_if_used(models, n) && model)
				identifiers.push_back(model->identifier);
		return identifiers;
	}
	// Builds a complete knot apart from its waves, which each test adds. The default duration
	// 0x18000 is 1.5 seconds, or 45 ticks at 30 a second; 0 leaves the parameter out.
	int16_t knot(world_point2d centre, int32_t duration = 0x18000)
	{
		int16_t action = add_action("knot", WORLD_KNOT_ACTION_TYPE);
		set_elements<int16_t>(action, four_cc("mode"), _parameter_model_identifier, model_identifiers());
		set_elements<world_point2d>(action, four_cc("cent"), _parameter_world_point2d, {centre});
		set_elements<int32_t>(action, four_cc("radi"), _parameter_world_distance, {KNOT_RADIUS});
		if (duration) set_elements<int32_t>(action, four_cc("dura"), _parameter_fixed, {duration});
		return action;
	}
	// A wave is a plain action whose 'subj' list names the units to bring in. The list may be
	// empty.
	int16_t wave(const std::vector<int16_t> &units)
	{
		int16_t action = add_plain_action("wave");
		std::vector<int16_t> identifiers;
		for (int16_t unit : units) identifiers.push_back(identifier_of(unit));
		set_elements<int16_t>(action, four_cc("subj"), _parameter_monster_identifier, identifiers);
		return action;
	}
	static int32_t execute(int16_t action, bool first = false)
	{
		return execute_unit_procedure(world_knot_action_proc, action, first);
	}
	// Returns a copy, so a change to it reaches the knot only when it is written back as a
	// parameter.
	static world_knot_globals record_of(int16_t action)
	{
		return read_state_record<world_knot_globals>(action, GLO);
	}
	static void pass_time(int32_t ticks)
	{
		get_game_data()->game_time += ticks;
	}
	static void place(int16_t unit, int32_t x, int32_t y)
	{
		move_unit_body(unit, x, y);
	}
	static world_point2d position_of(int16_t unit)
	{
		// The origin is far from both knots, so a lookup that leaves the position untouched fails
		// the distance checks.
		world_point2d position = {0, 0};
		get_listed_monster_position(unit, &position);
		return position;
	}
};

TEST_F(WorldKnot, ASourceKnotBringsItsWavesInOneByOneAndThenSucceeds)
{
	ASSERT_FALSE(model_identifiers().empty());
	std::vector<int16_t> units = units_of_team(0);
	ASSERT_GE(units.size(), 3u);
	int16_t action = knot(KNOT_A);
	std::vector<int16_t> waves, arrivals;
	for (int n = 0; n < 3; ++n)
	{
		// The units must be off the map before the knot can bring them in.
		deactivate_monster_marker(identifier_of(units[size_t(n)]), int16_t(NONE));
		waves.push_back(get_map_action_identifier(wave({units[size_t(n)]})));
		// Arrival n goes with wave n: it is activated once that wave is in.
		arrivals.push_back(get_map_action_identifier(add_plain_action("arrived")));
	}
	set_elements<int16_t>(action, four_cc("wave"), _parameter_action_identifier, waves);
	set_elements<int16_t>(action, four_cc("acow"), _parameter_action_identifier, arrivals);
	// The first execution also starts the first wave, as the loop expects the state to be bringing
	// in straight away.
	EXPECT_EQ(execute(action, true), 0);
	EXPECT_TRUE(logged("initialized"));
	EXPECT_EQ(record_of(action).duration, 45) << "1.5 seconds";
	for (int n = 0; n < 3; ++n)
	{
		SCOPED_TRACE(n);
		EXPECT_EQ(record_of(action).state, _world_knot_bringing_in);
		EXPECT_LE(exact_distance(position_of(units[size_t(n)]), KNOT_A), 1) << "the wave is centred on the knot";
		// The time has to be exceeded, not just reached: after 45 ticks the wave is still coming
		// in, and one tick more completes it.
		pass_time(45);
		EXPECT_EQ(execute(action), 0) << "not more than 45 ticks yet";
		EXPECT_EQ(record_of(action).state, _world_knot_bringing_in);
		pass_time(1);
		EXPECT_EQ(execute(action), 0);
		EXPECT_EQ(record_of(action).state, _world_knot_idle);
		EXPECT_TRUE(get_map_action_with_identifier(arrivals[size_t(n)])->flags & _map_action_active_flag);
		// The arrival's fade is over: the unit stands in the circle.
		get_object(get_monster_data(units[size_t(n)])->object_index)->flags &= ~_object_invisible_flag;
		// After the last wave the knot succeeds at once, although the unit still stands in the
		// circle. Before that, an occupied circle holds the next wave back.
		EXPECT_EQ(execute(action), n == 2 ? _map_action_execution_succeeded_flag | _map_action_finished_flag : 0);
		if (n < 2)
		{
			EXPECT_EQ(record_of(action).state, _world_knot_idle) << "the circle is not empty";
		}
		// 8000 units is well outside the radius of 1024, so the circle is empty and the next
		// execution starts the following wave.
		place(units[size_t(n)], KNOT_A.x + 8000, KNOT_A.y);
		if (n < 2)
		{
			EXPECT_EQ(execute(action), 0);
		}
	}
	EXPECT_TRUE(logged("no more waves to bring in (success)"));
}

TEST_F(WorldKnot, TwoKnotsSwapTheUnitsInTheirCircles)
{
	std::vector<int16_t> units = units_of_team(0);
	int16_t a = knot(KNOT_A), b = knot(KNOT_B);
	set_elements<int16_t>(a, four_cc("next"), _parameter_action_identifier, {get_map_action_identifier(b)});
	set_elements<int16_t>(b, four_cc("next"), _parameter_action_identifier, {get_map_action_identifier(a)});
	set_elements<int16_t>(a, four_cc("wave"), _parameter_action_identifier, {get_map_action_identifier(wave({}))});
	set_elements<int16_t>(b, four_cc("wave"), _parameter_action_identifier, {get_map_action_identifier(wave({}))});
	place(units[0], KNOT_A.x + 100, KNOT_A.y);
	// The order matters: b runs while its partner is not set up, and has to wait idle instead of
	// failing.
	EXPECT_EQ(execute(b, true), 0) << "a has no record yet";
	EXPECT_EQ(record_of(b).state, _world_knot_idle);
	EXPECT_EQ(execute(a, true), 0);
	EXPECT_EQ(record_of(a).state, _world_knot_sending_out);
	// b has not been executed again, so it was a's execution that moved both knots to sending out.
	EXPECT_EQ(record_of(b).state, _world_knot_sending_out);
	EXPECT_TRUE(get_monster_data(units[0])->flags & _monster_is_inactive_flag) << "sent out";
	// One tick more than the duration of 45, which must be exceeded.
	pass_time(46);
	EXPECT_EQ(execute(a), 0);
	EXPECT_EQ(execute(b), 0);
	EXPECT_EQ(record_of(b).wave_container_count, 1) << "a's wave handed to b";
	// Receiving the wave and starting to bring it in take two executions of b.
	EXPECT_EQ(execute(b), 0);
	EXPECT_EQ(record_of(b).state, _world_knot_bringing_in);
	EXPECT_LE(exact_distance(position_of(units[0]), KNOT_B), 1) << "brought in at b";
}

// One row for each thing a knot cannot be set up without. The flags say what the action is given,
// and the line is the reason expected in the log.
struct set_up_refusal
{
	const char *name;
	bool models, duration, waves;
	const char *line;
};

class WorldKnotRefusal : public WorldKnot, public testing::WithParamInterface<set_up_refusal>
{
};

TEST_P(WorldKnotRefusal, FinishesWithAnError)
{
	const set_up_refusal &c = GetParam();
	// Built without the knot helper, which would supply the models and the duration that some rows
	// leave out.
	int16_t action = add_action("knot", WORLD_KNOT_ACTION_TYPE);
	if (c.models) set_elements<int16_t>(action, four_cc("mode"), _parameter_model_identifier, model_identifiers());
	if (c.duration) set_elements<int32_t>(action, four_cc("dura"), _parameter_fixed, {0x10000});
	if (c.waves)
		set_elements<int16_t>(action, four_cc("wave"), _parameter_action_identifier,
			{get_map_action_identifier(wave({units_of_team(0).front()}))});
	// Finished without the succeeded flag: the action is over, but not as a success.
	EXPECT_EQ(execute(action, true), _map_action_finished_flag);
	EXPECT_TRUE(logged(c.line)) << c.line;
	EXPECT_TRUE(logged("unable to initialize globals!"));
	EXPECT_TRUE(reported_error());
}

INSTANTIATE_TEST_SUITE_P(Cases, WorldKnotRefusal,
	testing::Values(set_up_refusal{"no_models", false, true, true, "no models!"},
		set_up_refusal{"no_duration", true, false, true, "no duration"},
		set_up_refusal{"nothing_to_bring_in", true, true, false, "nothing to bring in!"}),
	[](const testing::TestParamInfo<set_up_refusal> &info) { return std::string(info.param.name); });

TEST_F(WorldKnot, TooManyWavesOrModelsAreAnErrorNotAHalt)
{
	int16_t action = knot(KNOT_A);
	std::vector<int16_t> waves;
	// One wave over the limit of 16. The waves are empty because their number alone is refused.
	for (int n = 0; n < MAXIMUM_WAVES_PER_KNOT + 1; ++n) waves.push_back(get_map_action_identifier(wave({})));
	set_elements<int16_t>(action, four_cc("wave"), _parameter_action_identifier, waves);
	EXPECT_EQ(execute(action, true), _map_action_finished_flag);
	EXPECT_TRUE(logged("more than #16 waves!"));
	EXPECT_TRUE(reported_error());
}

TEST_F(WorldKnot, ADamagedRecordIsBuiltAgain)
{
	int16_t action = knot(KNOT_A);
	set_elements<int16_t>(action, four_cc("wave"), _parameter_action_identifier,
		{get_map_action_identifier(wave({units_of_team(0).front()}))});
	EXPECT_EQ(execute(action, true), 0);
	// The plus turns each lambda into a plain function pointer. The lambdas have different types,
	// and a braced list to loop over needs a single one.
	for (auto damage : {+[](world_knot_globals *g) { g->wave_container_count = 17; },
			 +[](world_knot_globals *g) { g->model_count = 6; }, +[](world_knot_globals *g) { g->state = 3; },
			 +[](world_knot_globals *g) { g->next_knot_index = 2000; },
			 +[](world_knot_globals *g) { g->waves[0].wave_action_index = -9; }})
	{
		// Each round starts from the record rebuilt in the round before, so just one field is
		// wrong at a time.
		world_knot_globals globals = record_of(action);
		damage(&globals);
		EXPECT_FALSE(world_knot_globals_are_sound(globals, action));
		ASSERT_TRUE(set_map_action_parameter(action, GLO, _parameter_string, int16_t(sizeof(globals)), &globals));
		// Not marked as a first execution, so the record must be rebuilt in an ordinary run.
		execute(action);
		EXPECT_TRUE(world_knot_globals_are_sound(record_of(action), action));
	}
}
} // namespace
