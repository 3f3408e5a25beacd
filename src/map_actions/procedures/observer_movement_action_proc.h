// A scripted shot: the action takes the camera from the player, glides the
// observer in equal steps to a place and facing (or to a spot behind a
// unit), and may shake it. The glide runs on the game's tick, one step each,
// through the camera modes; unless the action keeps the camera, the player
// gets it back when the glide ends.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag OBSERVER_MOVEMENT_ACTION_TYPE = four_cc("obmo");

enum
{
	DEFAULT_LINEAR_INTERPOLANT_SEPARATION = 32,
	// 512 angle units, in units of 64.
	DEFAULT_ANGULAR_INTERPOLANT_SEPARATION = 8,
	ANGULAR_INTERPOLANT_SHIFT = 6,
	// The spot behind a unit lies this far from it toward the observer.
	CAMERA_SPOT_BEHIND_UNIT_DISTANCE = 5120,
	// Longer moves are measured on coordinates divided by 8.
	LONG_OBSERVER_MOVEMENT_DISTANCE = 1920
};

// The move in progress (one at a time).
struct observer_movement_globals
{
	world_point2d start;
	int32_t start_zoom, end_zoom;
	angle start_facing;
	world_point2d destination;
	angle destination_facing;
	int32_t interpolant_count; // at least 1 while a move is under way
	int32_t interpolant_index;
	bool keep_camera_mode;
	// The steps the distance and the turn asked for when the move started.
	int32_t linear_steps, angular_steps;
};

int32_t observer_movement_action_proc(int16_t index);
// Once per game tick while the camera mode word has the map action bit.
void update_observer_movement(void);
// Starts a move from where the observer is to the destination; the
// separations are the action's (both above 0).
void start_observer_movement(const world_point2d *destination, angle facing, int32_t linear_separation,
	int32_t angular_separation, int32_t longest_ticks);
// One step; true when it was the last.
bool step_observer_movement(void);
// The spot behind a unit and the facing from the observer toward it.
void get_camera_spot_behind_unit(int16_t object_index, world_point2d *destination, angle *facing);
const observer_movement_globals *get_observer_movement_state(void);
// A new map starts with no move.
void reset_observer_movement(void);
