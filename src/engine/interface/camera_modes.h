// Who moves the camera while a game runs: the player, a camera map action of
// the map's script, or the automatic camera. One word of mode bits says
// which; whoever moves the observer or reacts to the pointer asks it first.
// Beside it, the helpers that aim the observer at a world point, directly or
// through the movement flags of one action-queue entry.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/services/action_flags.h"

// Camera mode bits; 0 is the player's camera. A camera map action may set
// any bit (1 << its mode number); only these two have readers.
enum : uint16_t
{
	_camera_mode_player = 0,
	_camera_mode_map_action_flag = 0x2,
	_camera_mode_automatic_camera_flag = 0x4
};

enum
{
	// Steering leaves the facing alone within this of the wanted angle.
	OBSERVER_STEERING_DEAD_ZONE = 1024,
	// Steering keeps the observer between these distances of its point.
	OBSERVER_STEERING_NEAREST = 4608,
	OBSERVER_STEERING_FARTHEST = 5632,
	// Nearer than this the observer is at the point.
	OBSERVER_NEAR_POINT_DISTANCE = 1024,
	// Re-centring happens beyond this distance or this facing difference.
	OBSERVER_RECENTER_DISTANCE = 0x3000,
	OBSERVER_RECENTER_FACING_DIFFERENCE = 0x5555
};

uint16_t get_camera_mode(void);
void set_camera_mode(uint16_t mode);

// The new-map step: the automatic camera when the game's options ask for it,
// else the player's; the automatic camera readied either way.
void initialize_camera_mode_for_new_map(void);
// Leaving a map hands the camera back to the player.
void dispose_camera_mode_for_map(void);

// Each runs its part only while its bit is set.
void update_auto_camera_mode(void);
void update_auto_camera_observer_mode(void);
bool camera_action_mode_is_on(void);

// The point `distance` from the origin toward the target, at the target's
// height; the target itself when the two stand at one place.
void get_point_toward(const world_point3d *origin, int32_t distance, const world_point3d *target, world_point3d *point);

// Places the observer, keeping its height and pitch, where it looks straight
// at the point, inside the map, and stops it.
void center_observer_on_point(const world_point3d *point);
void face_observer_toward_point(const world_point3d *point);
// Centres on the point when the observer faces far from it or stands far
// from it; whether it did.
bool recenter_observer_on_point(const world_point3d *point);
bool observer_is_near_point(const world_point3d *point);
bool observer_faces_angle(angle facing);
// The movement flags of one entry that bring the observer round to the
// angle, or round to the point and to a viewing distance of it.
void steer_observer_toward_angle(action_queue_entry *entry, angle facing);
void steer_observer_toward_point(action_queue_entry *entry, const world_point3d *point);
