/*
 * Keeps one word of mode bits that gates the automatic camera's two updates, and turns world
 * points into observer facings, places and movement flags. The direct helpers write the observer's
 * location at once, while the steering helpers only set flags in an action-queue entry and leave
 * the observer alone. Both rest on the same seen-from-above distance and arctangent facing, which
 * read the observer without checking for one, so their callers test observer_exists() first.
 */
#include "engine/interface/camera_modes.h"

#include <algorithm>
#include <cstdlib>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/interface/auto_camera.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"

namespace
{
struct camera_mode_globals
{
	uint16_t mode;
};
// The variable takes the type's own name, so from here on the plain name means the object.
camera_mode_globals camera_mode_globals;

world_point2d flat(const world_point3d &point)
{
	return {point.x, point.y};
}

// The observer's place seen from above, and its distance to the point.
world_distance observer_distance_to(const world_point3d *point)
{
	world_point2d eye = flat(get_observer_location()->location), target = flat(*point);
	return distance2d(&eye, &target);
}

angle angle_from_observer_to(const world_point3d *point)
{
	// The differences are taken in 64 bits and then pinned, so that two far-apart places cannot
	// wrap round and reverse the direction.
	const world_point3d &eye = get_observer_location()->location;
	return arctangent(pin_world_coordinate(int64_t(point->x) - eye.x), pin_world_coordinate(int64_t(point->y) - eye.y));
}

int32_t clamp_to_map(int32_t value, int32_t cells)
{
	// The upper bound is the last unit of the last cell. It is held at 0 or more because
	// std::clamp needs its bounds in order even for a map with no cells.
	return std::clamp<int32_t>(value, 0, std::max<int32_t>(0, cells * WORLD_UNITS_PER_MESH_CELL - 1));
}

// The horizontal distance at which an eye `height` above a point, looking
// down at `pitch`, sees it. A pitch that does not look down sees no point
// below it: the eye keeps its distance.
int32_t viewing_distance(angle pitch, int32_t height, int32_t current)
{
	// Looking down is a negative pitch, so the angle is read as signed and negated to give a
	// positive sine.
	int32_t down = sine(angle(-int32_t(int16_t(pitch))));
	if (down <= 0) return current;
	// This is height times cosine over sine: at 45 degrees down the distance equals the height, at
	// 30 degrees it is about 1.73 times it. An eye below the point gives a negative result, held
	// at 0.
	return int32_t(std::clamp<int64_t>(int64_t(cosine(angle(-int32_t(int16_t(pitch))))) * height / down, 0, INT32_MAX));
}
}

uint16_t get_camera_mode(void)
{
	return camera_mode_globals.mode;
}

void set_camera_mode(uint16_t mode)
{
	camera_mode_globals.mode = mode;
}

void initialize_camera_mode_for_new_map(void)
{
	const game_data *game = get_game_data();
	camera_mode_globals.mode = game && (game->option_flags & _game_option_automatic_camera_flag)
		? uint16_t(_camera_mode_automatic_camera_flag)
		: uint16_t(_camera_mode_player);
	initialize_auto_camera();
}

void dispose_camera_mode_for_map(void)
{
	camera_mode_globals.mode = _camera_mode_player;
	dispose_auto_camera();
}

void update_auto_camera_mode(void)
{
	if (camera_mode_globals.mode & _camera_mode_automatic_camera_flag) update_auto_camera();
}

void update_auto_camera_observer_mode(void)
{
	if (camera_mode_globals.mode & _camera_mode_automatic_camera_flag) update_auto_camera_observer();
}

bool camera_action_mode_is_on(void)
{
	return (camera_mode_globals.mode & _camera_mode_map_action_flag) != 0;
}

void get_point_toward(const world_point3d *origin, int32_t distance, const world_point3d *target, world_point3d *point)
{
	int64_t dx = int64_t(target->x) - origin->x, dy = int64_t(target->y) - origin->y;
	int64_t d = int64_t(integer_square_root(uint32_t(std::min<int64_t>(dx * dx + dy * dy, UINT32_MAX))));
	// Coincident places have no direction, and the divisions below would be by zero.
	if (d == 0)
	{
		*point = *target;
		return;
	}
	// From (0, 0) toward (300, 400) with distance 100, d is 500 and the point is (60, 80).
	point->x = pin_world_coordinate(origin->x + distance * dx / d);
	point->y = pin_world_coordinate(origin->y + distance * dy / d);
	point->z = target->z;
}

void center_observer_on_point(const world_point3d *point)
{
	if (!observer_exists()) return;
	observer_data *observer = get_observer();
	observer->forward_velocity = observer->sideways_velocity = observer->turn_velocity = 0;
	observer->orbit_velocity = observer->zoom_velocity = 0;
	world_location &location = observer->location;
	int32_t height = pin_world_coordinate(int64_t(location.location.z) - point->z);
	int32_t distance = viewing_distance(angle(location.elevation), height, observer_distance_to(point));
	world_point3d spot;
	// Measured from the point toward the old place, so the observer stays on the side it already
	// viewed from.
	get_point_toward(point, distance, &location.location, &spot);
	location.location.x = clamp_to_map(spot.x, get_mesh_width());
	location.location.y = clamp_to_map(spot.y, get_mesh_height());
	// Taken after the move, since clamping to the map can push the eye off the line it was placed
	// on.
	location.facing = angle_from_observer_to(point);
}

void face_observer_toward_point(const world_point3d *point)
{
	if (observer_exists()) get_observer_location()->facing = angle_from_observer_to(point);
}

bool recenter_observer_on_point(const world_point3d *point)
{
	if (!observer_exists()) return false;
	// The facings compared as plain numbers: a point just across angle 0
	// counts as far round.
	int32_t turn = std::abs(int32_t(get_observer_location()->facing) - int32_t(angle_from_observer_to(point)));
	if (turn <= OBSERVER_RECENTER_FACING_DIFFERENCE && observer_distance_to(point) <= OBSERVER_RECENTER_DISTANCE)
		return false;
	center_observer_on_point(point);
	return true;
}

bool observer_is_near_point(const world_point3d *point)
{
	return observer_exists() && observer_distance_to(point) < OBSERVER_NEAR_POINT_DISTANCE;
}

bool observer_faces_angle(angle facing)
{
	return observer_exists() &&
		absolute_angle_difference(get_observer_location()->facing, facing) < OBSERVER_STEERING_DEAD_ZONE;
}

void steer_observer_toward_angle(action_queue_entry *entry, angle facing)
{
	if (!observer_exists()) return;
	int32_t difference = int32_t(get_observer_location()->facing) - int32_t(facing);
	// Turning right (the negative turn flag) lowers the facing. Past half a
	// turn the short way crosses angle 0, and the two flags change places.
	bool crosses_zero = std::abs(difference) > 0x8000;
	// Facing 0xF000 and wanting 0x1000, the difference is 0xE000, beyond half a turn. It is
	// positive, so the "right" flag is set, which here is the positive turn that raises the facing
	// through 0.
	int16_t turn_right = crosses_zero ? int16_t(_action_turn_positive) : int16_t(_action_turn_negative);
	int16_t turn_left = crosses_zero ? int16_t(_action_turn_negative) : int16_t(_action_turn_positive);
	if (difference > OBSERVER_STEERING_DEAD_ZONE) set_action_flag(entry, turn_right, true);
	if (difference < -OBSERVER_STEERING_DEAD_ZONE) set_action_flag(entry, turn_left, true);
}

void steer_observer_toward_point(action_queue_entry *entry, const world_point3d *point)
{
	if (!observer_exists()) return;
	steer_observer_toward_angle(entry, angle_from_observer_to(point));
	world_distance distance = observer_distance_to(point);
	// Between the two limits neither flag is set, so the observer does not rock back and forth
	// around one distance. A turn flag may be set in the same entry.
	if (distance > OBSERVER_STEERING_FARTHEST) set_action_flag(entry, _action_move_forward, true);
	if (distance < OBSERVER_STEERING_NEAREST) set_action_flag(entry, _action_move_backward, true);
}
