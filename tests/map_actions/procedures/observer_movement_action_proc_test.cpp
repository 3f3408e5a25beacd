// The scripted camera shot on the played sample map: the camera mode word
// from the action's mode number, a glide that reaches its place and facing in
// the given number of ticks and hands the camera back (or keeps it), the
// steps counted from distance and turn, a cut when the time is too short,
// refusals that give the player the camera, and a shake that dies away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/graphics/view.h"
#include "engine/interface/camera_modes.h"
#include "map_actions/procedures/observer_movement_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"

namespace
{
inline constexpr tag MODE = four_cc("mode"), DEST = four_cc("dest"), FACI = four_cc("faci"), SUBJ = four_cc("subj"),
					 DRCO = four_cc("drco"), LINE = four_cc("line"), ANGU = four_cc("angu"), TIME = four_cc("time"),
					 SHAK = four_cc("shak"), DURA = four_cc("dura"), INTE = four_cc("inte");

class ObserverMovement : public ProcedureTest
{
  protected:
	void SetUp() override
	{
		ProcedureTest::SetUp();
		// A fixed start lets the tests below work out distances and step counts by hand, and
		// starting in the player's mode makes a change of mode visible.
		place_observer(512 * 20, 512 * 20, 0);
		set_camera_mode(_camera_mode_player);
	}

	static void place_observer(int32_t x, int32_t y, angle facing)
	{
		// Writes straight into the observer's live location and leaves its other fields as they
		// were.
		world_location *location = get_observer_location();
		location->location.x = x;
		location->location.y = y;
		location->facing = facing;
	}

	// Builds a valid shot from mode, destination and facing only. Step lengths, time limit and
	// flags are left at their defaults unless a test adds them afterwards.
	int16_t shot(int32_t mode, world_point2d destination, angle facing)
	{
		int16_t action = add_action("shot", OBSERVER_MOVEMENT_ACTION_TYPE);
		set_elements<int32_t>(action, MODE, _parameter_integer, {mode});
		set_elements<world_point2d>(action, DEST, _parameter_world_point2d, {destination});
		set_elements<int16_t>(action, FACI, _parameter_angle, {int16_t(facing)});
		return action;
	}

	// Ticks of the game's camera step until the player has the camera back.
	static int32_t ticks_until_handed_back(int32_t limit)
	{
		// The limit keeps a shot that never hands back from hanging the test. In that case the
		// limit itself is returned, so callers comparing an exact count will fail.
		int32_t ticks = 0;
		while (camera_action_mode_is_on() && ticks < limit)
		{
			update_observer_movement();
			++ticks;
		}
		return ticks;
	}
};

TEST_F(ObserverMovement, AGlideReachesItsPlaceInItsStepsAndHandsTheCameraBack)
{
	// 6400 units at the default 32 a step: 200 steps, 201 ticks.
	int16_t action = shot(1, {512 * 20 + 6400, 512 * 20}, 0);
	EXPECT_EQ(observer_movement_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(get_camera_mode(), _camera_mode_map_action_flag);
	EXPECT_EQ(get_observer_movement_state()->interpolant_count, 200);
	update_observer_movement();
	EXPECT_EQ(get_observer_location()->location.x, 512 * 20) << "the first step is at the start";
	update_observer_movement();
	EXPECT_EQ(get_observer_location()->location.x, 512 * 20 + 32);
	// Two ticks were already run above, so 199 more make 201: one for each of the 200 steps and
	// one for the start position.
	EXPECT_EQ(ticks_until_handed_back(1000), 199);
	EXPECT_EQ(get_observer_location()->location.x, 512 * 20 + 6400);
	EXPECT_EQ(get_camera_mode(), _camera_mode_player);
	EXPECT_FALSE(reported_error());
}

TEST_F(ObserverMovement, AQuarterTurnTakesThirtyTwoStepsAndKeepingTheCameraKeepsTheMode)
{
	// Place and destination are the same, so the turn alone decides the count: 0x4000 is 16384,
	// and over 32 steps that is 512 a step.
	int16_t action = shot(1, {512 * 20, 512 * 20}, 0x4000);
	set_flag(action, DRCO);
	EXPECT_EQ(observer_movement_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(get_observer_movement_state()->interpolant_count, 32);
	// Forty ticks are more than the 33 this shot needs, so the mode checked below is the one that
	// remains after the turn has ended.
	for (int32_t tick = 0; tick < 40; ++tick) update_observer_movement();
	EXPECT_EQ(get_observer_location()->facing, 0x4000);
	EXPECT_EQ(get_camera_mode(), _camera_mode_map_action_flag);
}

TEST_F(ObserverMovement, AMoveLongerThanItsTimeIsACut)
{
	int16_t action = shot(1, {512 * 20 + 6400, 512 * 20}, 0);
	// The time is 16.16 fixed point, so this is 5, which the log line shows as 150 ticks at 30 a
	// second. The glide needs 200 steps, so it collapses to a single one.
	set_elements<int32_t>(action, TIME, _parameter_fixed, {5 << 16});
	EXPECT_EQ(observer_movement_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(get_observer_movement_state()->interpolant_count, 1);
	EXPECT_TRUE(logged("linear interp.= 200, angular interp.= 0, max. time= 150"));
	// One step plus the tick at the start position, the same extra tick as in the 201 of the long
	// glide.
	EXPECT_EQ(ticks_until_handed_back(10), 2);
	EXPECT_EQ(get_observer_location()->location.x, 512 * 20 + 6400);
}

struct mode_case
{
	const char *name;
	int32_t mode;
	uint16_t word;
};

class ObserverMovementMode : public ObserverMovement, public testing::WithParamInterface<mode_case>
{
};

TEST_P(ObserverMovementMode, SetsTheWordAndMovesOnlyInTheScriptedMode)
{
	const mode_case &c = GetParam();
	int16_t action = shot(c.mode, {512 * 30, 512 * 20}, 0);
	EXPECT_EQ(observer_movement_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(get_camera_mode(), c.word);
	// The move is 5120 units, 160 steps at 32 each, so 400 ticks are ample. The condition keeps
	// the update from being called in modes where no scripted shot is running.
	for (int32_t tick = 0; tick < 400; ++tick)
		if (camera_action_mode_is_on()) update_observer_movement();
	EXPECT_EQ(get_observer_location()->location.x, c.word == _camera_mode_map_action_flag ? 512 * 30 : 512 * 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObserverMovementMode,
	testing::Values(mode_case{"scripted", 1, _camera_mode_map_action_flag},
		mode_case{"automatic_camera", 2, _camera_mode_automatic_camera_flag}, mode_case{"player", -1, 0}),
	[](const testing::TestParamInfo<mode_case> &info) { return std::string(info.param.name); });

// Each case starts from a valid shot and spoils one thing through configure, so the refusal can be
// traced to that one change.
struct refusal_case
{
	const char *name;
	void (*configure)(int16_t action);
	// True only for an identifier the map never had. The other refusals hand the camera back
	// without raising the error flag.
	bool script_error;
};

class ObserverMovementRefusal : public ObserverMovement, public testing::WithParamInterface<refusal_case>
{
};

TEST_P(ObserverMovementRefusal, GivesThePlayerTheCamera)
{
	const refusal_case &c = GetParam();
	int16_t action = shot(1, {512 * 30, 512 * 20}, 0);
	c.configure(action);
	EXPECT_EQ(observer_movement_action_proc(action), 0);
	EXPECT_EQ(get_camera_mode(), _camera_mode_player);
	EXPECT_EQ(reported_error(), c.script_error);
	// A refusal must happen before any movement, so the observer is still where SetUp put it.
	EXPECT_EQ(get_observer_location()->location.x, 512 * 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObserverMovementRefusal,
	testing::Values(
		refusal_case{"no_mode",
			[](int16_t action) { ASSERT_TRUE(set_map_action_parameter(action, MODE, _parameter_integer, 0, nullptr)); },
			false},
		refusal_case{"no_destination",
			[](int16_t action)
			{ ASSERT_TRUE(set_map_action_parameter(action, DEST, _parameter_world_point2d, 0, nullptr)); },
			false},
		refusal_case{"a_zero_step_length",
			[](int16_t action) { ProcedureTest::set_elements<int32_t>(action, LINE, _parameter_world_distance, {0}); },
			false},
		refusal_case{"an_angular_step_of_no_angle",
			[](int16_t action) { ProcedureTest::set_elements<int32_t>(action, ANGU, _parameter_integer, {1024}); },
			false},
		refusal_case{"two_subjects",
			[](int16_t action)
			{
				// Both units exist, so this case is refused for the number of subjects and not
				// because one can't be found.
				std::vector<int16_t> units = ProcedureTest::units_of_team(NONE);
				ProcedureTest::set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier,
					{ProcedureTest::identifier_of(units[0]), ProcedureTest::identifier_of(units[1])});
			},
			false},
		refusal_case{"a_subject_the_map_never_had",
			[](int16_t action)
			{ ProcedureTest::set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, {0x5A5A}); },
			true}),
	[](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.name); });

TEST_F(ObserverMovement, ALookAtAUnitGoesToTheSpotBehindIt)
{
	int16_t unit = units_of_team(NONE)[0];
	// No destination or facing is set, so both have to come from the subject.
	int16_t action = add_action("look", OBSERVER_MOVEMENT_ACTION_TYPE);
	set_elements<int32_t>(action, MODE, _parameter_integer, {1});
	set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, {identifier_of(unit)});
	EXPECT_EQ(observer_movement_action_proc(action), _map_action_execution_succeeded_flag);
	// The distance depends on where the map puts the unit, hence a limit far above the length of
	// the glide. The return value isn't needed.
	ticks_until_handed_back(100000);
	world_point3d at = location_of(unit);
	world_point2d eye = {get_observer_location()->location.x, get_observer_location()->location.y},
				  target = {at.x, at.y};
	// The small tolerance allows for integer rounding along the way.
	EXPECT_NEAR(distance2d(&eye, &target), CAMERA_SPOT_BEHIND_UNIT_DISTANCE, 2);
	// The camera must look from the eye towards the unit. 64 is about a third of a degree, with
	// 0x4000 being a quarter turn.
	EXPECT_LE(absolute_angle_difference(get_observer_location()->facing, arctangent(at.x - eye.x, at.y - eye.y)), 64);
}

// The largest displacement of the eye over a number of views at one moment.
int32_t largest_shake(int32_t local_time)
{
	// The strength of the shake depends on the local time, so moving the clock samples any moment
	// without running the game.
	get_game_data()->local_time = local_time;
	int32_t largest = 0;
	// The displacement differs from view to view and may be small in a single one, so the largest
	// of 64 stands for the strength at this moment.
	for (int32_t n = 0; n < 64; ++n)
	{
		view_data view;
		build_observer_view(&view, 1);
		// The shaken eye is stored apart from the resting location, so their difference is the
		// shake alone. Only x is compared.
		world_location eye = get_observer()->last_view_location;
		world_location still = get_observer()->location;
		largest = std::max(largest, std::abs(eye.location.x - still.location.x));
		// Building a view after the shake's end clears the flag, and further views at that time
		// would show nothing more.
		if (!(get_observer()->flags & _observer_shaking_flag)) break;
	}
	return largest;
}

TEST_F(ObserverMovement, AShakeDiesAway)
{
	int16_t action = add_action("quake", OBSERVER_MOVEMENT_ACTION_TYPE);
	// Mode -1 starts no scripted glide, so any displacement comes from the shake.
	set_elements<int32_t>(action, MODE, _parameter_integer, {-1});
	set_flag(action, SHAK);
	// 4 in 16.16 fixed point, which at 30 ticks a second gives the 120 ticks checked below.
	set_elements<int32_t>(action, DURA, _parameter_fixed, {4 << 16});
	set_elements<int32_t>(action, INTE, _parameter_world_distance, {400});
	int32_t start = get_game_data()->local_time;
	EXPECT_EQ(observer_movement_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(logged("shaking camera"));
	ASSERT_TRUE(get_observer()->flags & _observer_shaking_flag);
	EXPECT_EQ(get_observer()->shake_duration, 120u);
	// The ramp: strongest halfway, weak near the end, over after it.
	int32_t halfway = largest_shake(start + 60), near_end = largest_shake(start + 115);
	EXPECT_GT(halfway, 100);
	EXPECT_LT(near_end, halfway / 4);
	// Called for its effect only: the views built one tick past the end are what clear the flag.
	largest_shake(start + 121);
	EXPECT_FALSE(get_observer()->flags & _observer_shaking_flag);
}
}
