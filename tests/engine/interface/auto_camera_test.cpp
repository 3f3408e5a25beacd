// The automatic camera on a small scene of the played sample map: with
// nothing offered it never moves the observer; offered units, it follows the
// most important, gives a place to a sixth only when that one matters more,
// glides to a near target in 30 steps and jumps to a far one, and looks at
// its target from the distance the last view's pitch gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/interface/auto_camera.h"
#include "engine/interface/camera_modes.h"
#include "engine/map/objects.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
// Opens the sample map with the automatic camera on and gathers the units that the tests offer as
// targets. A test sets importance directly on the objects, offers them, and then runs frames to
// see what the camera chose.
class AutoCamera : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		// Must be set before open_map, because the camera mode is chosen when the map opens.
		new_game.parameters.option_flags |= _game_option_automatic_camera_flag;
		open_map();
		ASSERT_EQ(get_camera_mode(), _camera_mode_automatic_camera_flag);
		// Walks the monster slots in order and skips unused ones. The list holds object indexes,
		// not monster indexes, since objects are what the camera is offered.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i)) bodies.push_back(unit->object_index);
		ASSERT_GE(bodies.size(), 5u);
		// A steady look down, as the last view had.
		get_observer()->last_view_location = get_observer()->location;
	}

	static const auto_camera_globals &state(void)
	{
		return *get_auto_camera_state();
	}

	// Returns NONE when the object holds no slot, which is how the tests see that a candidate was
	// refused or pushed out.
	static int32_t slot_of(int16_t object_index)
	{
		for (int32_t slot = 0; slot < NUMBER_OF_AUTO_CAMERA_TARGETS; ++slot)
			if (state().targets[slot].object_index == object_index) return slot;
		return NONE;
	}

	// Both halves of one frame of the camera modes.
	static void frame(void)
	{
		// The first half chooses the target and starts a glide or a jump; the second moves the
		// observer accordingly. The glide test calls them separately to count the steps.
		update_auto_camera_mode();
		update_auto_camera_observer_mode();
	}

	std::vector<int16_t> bodies;
};

TEST_F(AutoCamera, WithNothingOfferedItNeverMovesTheObserver)
{
	world_location before = get_observer()->location;
	// The observer is compared exactly, without tolerance, since an inactive camera should not
	// write to it at all.
	for (int32_t n = 0; n < 40; ++n) frame();
	EXPECT_FALSE(state().active);
	EXPECT_EQ(get_observer()->location.location.x, before.location.x);
	EXPECT_EQ(get_observer()->location.location.y, before.location.y);
	EXPECT_EQ(get_observer()->location.facing, before.facing);
}

TEST_F(AutoCamera, FollowsTheMostImportantTargetAndLooksAtItFromBehind)
{
	get_object(bodies[0])->importance = 10;
	get_object(bodies[1])->importance = 50;
	add_auto_camera_target(bodies[0]);
	add_auto_camera_target(bodies[1]);
	add_auto_camera_target(bodies[1]);
	int32_t held = 0;
	for (const auto_camera_target &target : state().targets) held += target.object_index != NONE;
	EXPECT_EQ(held, 2) << "an object offered twice holds one slot";
	frame();
	ASSERT_TRUE(state().active);
	EXPECT_EQ(state().current_object_index, bodies[1]);
	const object_data *watched = get_object(bodies[1]);
	EXPECT_EQ(state().target_point.x, watched->location.location.x);
	// The aim point lies above the object's position by its height, top minus bottom, so the
	// camera looks at the head rather than the feet.
	EXPECT_EQ(state().target_point.z, watched->location.location.z + watched->top - watched->bottom);
	const world_location &eye = get_observer()->location;
	// The eye faces half a turn away from camera_facing, and the cast wraps the result: 0x2000
	// would give 0xA000. The tolerance of 64 below is about a third of a degree, which leaves room
	// for integer rounding.
	EXPECT_EQ(eye.facing, angle(state().camera_facing - 0x8000));
	angle looking = arctangent(state().target_point.x - eye.location.x, state().target_point.y - eye.location.y);
	EXPECT_LE(absolute_angle_difference(looking, eye.facing), 64) << "the eye looks back at the target";
}

TEST_F(AutoCamera, ASixthCandidateTakesTheLeastImportantSlotOnlyWhenItMattersMore)
{
	for (int16_t n = 0; n < 5; ++n)
	{
		// Importances 20 to 24 fill the slots, with bodies[0] the least. The sixth unit is refused
		// at 20, a tie, and takes the slot of bodies[0] at 21.
		get_object(bodies[n])->importance = uint8_t(20 + n);
		add_auto_camera_target(bodies[n]);
	}
	ASSERT_GE(bodies.size(), 6u) << "the sample map has more units";
	get_object(bodies[5])->importance = 20;
	add_auto_camera_target(bodies[5]);
	EXPECT_EQ(slot_of(bodies[5]), NONE) << "as important as the least is not enough";
	get_object(bodies[5])->importance = 21;
	add_auto_camera_target(bodies[5]);
	EXPECT_NE(slot_of(bodies[5]), NONE);
	EXPECT_EQ(slot_of(bodies[0]), NONE);
}

TEST_F(AutoCamera, GlidesToANearTargetInThirtyStepsAndJumpsToAFarOne)
{
	// Two units that stand near each other (the warriors do).
	int16_t first = int16_t(NONE), second = int16_t(NONE);
	// Setting first ends both loops, so the first pair closer than the glide distance is used.
	for (size_t i = 0; i < bodies.size() && first == NONE; ++i)
		for (size_t j = i + 1; j < bodies.size() && first == NONE; ++j)
		{
			world_point2d p = {get_object(bodies[i])->location.location.x, get_object(bodies[i])->location.location.y};
			world_point2d q = {get_object(bodies[j])->location.location.x, get_object(bodies[j])->location.location.y};
			if (distance2d(&p, &q) < AUTO_CAMERA_GLIDE_DISTANCE) first = bodies[i], second = bodies[j];
		}
	ASSERT_NE(first, NONE);
	get_object(first)->importance = 10;
	add_auto_camera_target(first);
	frame();
	ASSERT_EQ(state().current_object_index, first);
	EXPECT_EQ(state().transition_step, NONE) << "the first choice never glides";

	// The next, more important, stands near the first.
	object_data *near = get_object(second);
	near->importance = 30;
	world_point2d b = {near->location.location.x, near->location.location.y};
	add_auto_camera_target(second);
	update_auto_camera_mode();
	ASSERT_EQ(state().current_object_index, second);
	EXPECT_EQ(state().transition_step, 0);
	int32_t steps = 0;
	// Only the observer half runs here, so the target cannot change during the glide. The count is
	// one above AUTO_CAMERA_GLIDE_STEPS because step 0 takes a call too, and the limit of 100
	// stops a glide that never ends.
	while (state().transition_step != NONE && steps < 100)
	{
		update_auto_camera_observer_mode();
		++steps;
	}
	EXPECT_EQ(steps, AUTO_CAMERA_GLIDE_STEPS + 1);

	// One far away is jumped to.
	int16_t far = int16_t(NONE);
	for (int16_t body : bodies)
	{
		world_point2d c = {get_object(body)->location.location.x, get_object(body)->location.location.y};
		// Measured from the second unit, the one being watched now. Neither of the near pair can
		// qualify, and where several units are far enough the last one wins.
		if (distance2d(&b, &c) >= AUTO_CAMERA_GLIDE_DISTANCE) far = body;
	}
	ASSERT_NE(far, NONE);
	get_object(far)->importance = 90;
	add_auto_camera_target(far);
	update_auto_camera_mode();
	EXPECT_EQ(state().current_object_index, far);
	EXPECT_EQ(state().transition_step, NONE);
}

TEST_F(AutoCamera, SwingsStartAfterAPauseAndLastACoupleOfSeconds)
{
	add_auto_camera_target(bodies[0]);
	game_data *game = get_game_data();
	int32_t start = game->game_time;
	int32_t swing_start = NONE, swing_stop = NONE;
	// The limit leaves room for the latest start allowed, 600, plus the longest swing, 90.
	for (int32_t tick = 0; tick < 1000 && swing_stop == NONE; ++tick)
	{
		// Game time is set by hand before each frame, so the swing's timing follows these ticks
		// and not real time.
		game->game_time = start + tick;
		frame();
		// Both checks run on every tick, but a swing cannot start and stop on the same one,
		// because they test opposite states.
		if (swing_start == NONE && state().swing_state != _auto_camera_not_swinging) swing_start = tick;
		if (swing_start != NONE && state().swing_state == _auto_camera_not_swinging) swing_stop = tick;
	}
	ASSERT_NE(swing_start, NONE);
	ASSERT_NE(swing_stop, NONE);
	EXPECT_GT(swing_start, 300);
	EXPECT_LE(swing_start, 600);
	EXPECT_GT(swing_stop - swing_start, 60);
	EXPECT_LE(swing_stop - swing_start, 90);
}
}
