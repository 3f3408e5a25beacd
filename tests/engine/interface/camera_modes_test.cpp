// The camera modes on a played sample map: a new map starts with the
// automatic camera when the game's options ask for it, a scripted camera's
// mode is handed back to the player when the map is left; the observer aimed
// at a point, and steered toward it by the movement flags of one entry.
#include <gtest/gtest.h>

#include <string>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/interface/camera_modes.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
class CameraModes : public UnitGameTest
{
  protected:
	// Replaces the option flags instead of adding to them, so passing 0 really opens the map with
	// no options set.
	void open_with_options(uint32_t option_flags)
	{
		new_game.parameters.option_flags = option_flags;
		open_map();
	}

	// Moves the observer in the plane and turns it; height and pitch stay as the map set them, and
	// the centring test relies on both.
	static void place_observer(int32_t x, int32_t y, angle facing)
	{
		world_location *location = get_observer_location();
		location->location.x = x;
		location->location.y = y;
		location->facing = facing;
	}

	static bool flag(const action_queue_entry &entry, int16_t flag)
	{
		return test_action_flag(&entry, flag);
	}
};

TEST_F(CameraModes, ANewMapStartsWithTheAutomaticCameraOnlyWhenTheOptionsAskForIt)
{
	open_with_options(_game_option_automatic_camera_flag);
	EXPECT_EQ(get_camera_mode(), _camera_mode_automatic_camera_flag);
	// The map is closed and opened again within one test, so the second opening also shows that
	// the earlier option leaves nothing behind.
	close_map();
	EXPECT_EQ(get_camera_mode(), _camera_mode_player);
	open_with_options(0);
	EXPECT_EQ(get_camera_mode(), _camera_mode_player);
}

TEST_F(CameraModes, LeavingTheMapHandsTheCameraBackToThePlayer)
{
	open_with_options(0);
	set_camera_mode(_camera_mode_map_action_flag);
	EXPECT_TRUE(camera_action_mode_is_on());
	// Switching straight to another mode must end the action mode too, without passing through the
	// player's mode first.
	set_camera_mode(_camera_mode_automatic_camera_flag);
	EXPECT_FALSE(camera_action_mode_is_on());
	close_map();
	EXPECT_EQ(get_camera_mode(), _camera_mode_player);
	EXPECT_FALSE(camera_action_mode_is_on());
}

TEST_F(CameraModes, APointTowardItselfIsTheTarget)
{
	world_point3d origin = {1000, 2000, 30}, target = {1000, 2000, 700}, point;
	// Origin and target share x and y, so there is no direction to go in. The target is returned
	// instead of dividing by a zero length.
	get_point_toward(&origin, 500, &target, &point);
	EXPECT_EQ(point.x, 1000);
	EXPECT_EQ(point.y, 2000);
	EXPECT_EQ(point.z, 700);
	// The offset (3000, -4000) is 5000 long, so 500 along it is (300, -400), which gives (1300,
	// 1600). Height takes no part in the distance and comes from the target.
	target = {1000 + 3000, 2000 - 4000, 9};
	get_point_toward(&origin, 500, &target, &point);
	EXPECT_EQ(point.x, 1300);
	EXPECT_EQ(point.y, 1600);
	EXPECT_EQ(point.z, 9);
}

TEST_F(CameraModes, CentringStopsTheObserverAndLooksStraightAtThePoint)
{
	open_with_options(0);
	observer_data *observer = get_observer();
	// Distinct from zero, so that the checks below prove centring cleared each velocity.
	observer->forward_velocity = observer->turn_velocity = observer->zoom_velocity = 77;
	place_observer(512 * 20, 512 * 20, 0);
	int32_t height = observer->location.location.z;
	world_point3d point = {512 * 64, 512 * 64, 0};
	center_observer_on_point(&point);
	EXPECT_EQ(observer->forward_velocity, 0);
	EXPECT_EQ(observer->turn_velocity, 0);
	EXPECT_EQ(observer->zoom_velocity, 0);
	EXPECT_EQ(observer->location.location.z, height) << "the height is kept";
	EXPECT_TRUE(observer_faces_angle(
		arctangent(point.x - observer->location.location.x, point.y - observer->location.location.y)));
	// Where the line of sight at the observer's pitch meets the point's height.
	angle down = angle(-int32_t(int16_t(observer->location.elevation)));
	// Height times the cotangent of the downward pitch: at 45 degrees the distance would equal the
	// height. The product is formed in 64 bits before the division, which avoids overflow and
	// keeps precision; the tolerance of 2 covers rounding.
	int64_t expected = int64_t(cosine(down)) * height / sine(down);
	world_point2d eye = {observer->location.location.x, observer->location.location.y}, target = {point.x, point.y};
	EXPECT_NEAR(distance2d(&eye, &target), expected, 2);
	EXPECT_FALSE(recenter_observer_on_point(&point)) << "centred already";
}

TEST_F(CameraModes, RecentringComparesFacingsWithoutWrapping)
{
	open_with_options(0);
	// Facing 0xFFF0, the point at angle 0x0010 and near: plain numbers far apart.
	place_observer(512 * 60, 512 * 60, 0xFFF0);
	// The facings are 0x20 apart the short way but 0xFFE0 apart as plain numbers. The comparison
	// uses the plain numbers, so the observer counts as off the point and is centred again.
	world_point3d point = {512 * 60 + int32_t(cosine(0x10)) / 4, 512 * 60 + int32_t(sine(0x10)) / 4, 0};
	EXPECT_TRUE(recenter_observer_on_point(&point));
	EXPECT_FALSE(observer_is_near_point(&point));
}

struct steering_case
{
	const char *name;
	angle facing;
	angle wanted;
	bool right, left;
	bool faces; // within 1024 the short way round
};

class SteeringTowardAnAngle : public CameraModes, public testing::WithParamInterface<steering_case>
{
};

// Steering and facing use different measures. Across zero the angles are 32 apart, so the observer
// counts as facing the target, yet a turn flag is still set, in the short direction. At exactly
// 1024 neither turn flag is set, while observer_faces_angle already says no.
TEST_P(SteeringTowardAnAngle, TurnsTheShortWayOutsideTheDeadZone)
{
	const steering_case &c = GetParam();
	open_with_options(0);
	place_observer(512 * 60, 512 * 60, c.facing);
	action_queue_entry entry = {};
	steer_observer_toward_angle(&entry, c.wanted);
	EXPECT_EQ(flag(entry, _action_turn_negative), c.right);
	EXPECT_EQ(flag(entry, _action_turn_positive), c.left);
	EXPECT_EQ(observer_faces_angle(c.wanted), c.faces);
}

INSTANTIATE_TEST_SUITE_P(Cases, SteeringTowardAnAngle,
	testing::Values(steering_case{"across_zero_turns_left", 0xFFF0, 0x0010, false, true, true},
		steering_case{"across_zero_the_other_way_turns_right", 0x0010, 0xFFF0, true, false, true},
		steering_case{"ahead_turns_right", 0x3000, 0x1000, true, false, false},
		steering_case{"behind_turns_left", 0x1000, 0x3000, false, true, false},
		steering_case{"within_the_dead_zone", 0x1000, 0x1000 + 1000, false, false, true},
		steering_case{"at_the_dead_zone_s_edge", 0x1000, 0x1000 + 1024, false, false, false}),
	[](const testing::TestParamInfo<steering_case> &info) { return std::string(info.param.name); });

struct distance_case
{
	const char *name;
	int32_t distance;
	bool forward, backward;
};

class SteeringTowardAPoint : public CameraModes, public testing::WithParamInterface<distance_case>
{
};

TEST_P(SteeringTowardAPoint, SettlesBetweenTheViewingDistances)
{
	const distance_case &c = GetParam();
	open_with_options(0);
	place_observer(512 * 20, 512 * 60, 0);
	// The point lies straight along x from an observer facing 0, so the distance is exactly the
	// case's number and no turning should be needed.
	world_point3d point = {512 * 20 + c.distance, 512 * 60, 0};
	action_queue_entry entry = {};
	steer_observer_toward_point(&entry, &point);
	EXPECT_EQ(flag(entry, _action_move_forward), c.forward);
	EXPECT_EQ(flag(entry, _action_move_backward), c.backward);
	EXPECT_FALSE(flag(entry, _action_turn_negative) || flag(entry, _action_turn_positive)) << "faces it already";
}

// Both ends of the resting band belong to it: 4608 and 5632 stay put, and one unit beyond either
// end starts a move.
INSTANTIATE_TEST_SUITE_P(Cases, SteeringTowardAPoint,
	testing::Values(distance_case{"at_5632_stays", 5632, false, false},
		distance_case{"at_5633_closes_in", 5633, true, false}, distance_case{"at_4608_stays", 4608, false, false},
		distance_case{"at_4607_backs_off", 4607, false, true}),
	[](const testing::TestParamInfo<distance_case> &info) { return std::string(info.param.name); });
}
