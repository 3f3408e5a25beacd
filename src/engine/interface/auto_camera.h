// The automatic camera: watches the battle by itself. Objects worth watching
// are offered to it; it keeps up to five as targets, follows the most
// important from the distance the observer's pitch and height give, glides
// between targets that are close together, and now and then swings round the
// target for a couple of seconds. The camera modes run it while their
// automatic camera bit is set.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

enum
{
	NUMBER_OF_AUTO_CAMERA_TARGETS = 5,
	// A glide between targets takes this many steps.
	AUTO_CAMERA_GLIDE_STEPS = 30,
	// Targets nearer each other than this are glided between.
	AUTO_CAMERA_GLIDE_DISTANCE = 5120,
	AUTO_CAMERA_PROJECTILE_DWELL = 30,
	AUTO_CAMERA_MINIMUM_DWELL = 120,
	// Units of this class are never watched.
	AUTO_CAMERA_IGNORED_UNIT_CLASS = 5,
	// A moving object is worth watching above this speed on an axis.
	AUTO_CAMERA_MINIMUM_VELOCITY = 4,
	AUTO_CAMERA_MAXIMUM_SWING_SPEED = 256,
	AUTO_CAMERA_SWING_ACCELERATION = 16
};

enum : int16_t
{
	_auto_camera_ordinary_target,
	_auto_camera_projectile_target
};

enum : int16_t
{
	_auto_camera_not_swinging,
	_auto_camera_swinging_down, // the camera facing decreases
	_auto_camera_swinging_up
};

struct auto_camera_target
{
	int16_t kind;
	int16_t object_index; // NONE: empty
	int16_t object_identifier;
	int16_t importance;
	int32_t dwell; // ticks the camera stays on it
};

struct auto_camera_globals
{
	auto_camera_target targets[NUMBER_OF_AUTO_CAMERA_TARGETS];
	int16_t current_target; // NONE: none
	int16_t current_object_index, current_object_identifier;
	world_point3d target_point;
	angle camera_facing; // from the target toward the camera
	int16_t current_importance;
	int16_t swing_state;
	int32_t last_swing_change;
	int32_t swing_end;
	int16_t swing_speed;
	bool active; // a first target has been chosen
	world_point3d transition_start_point;
	angle transition_start_facing;
	int16_t transition_step; // 0..AUTO_CAMERA_GLIDE_STEPS while gliding, NONE otherwise
};

void initialize_auto_camera(void);
void start_auto_camera(void);
void dispose_auto_camera(void);
// Offers an object to watch (only while the automatic camera runs).
void add_auto_camera_target(int16_t object_index);
void update_auto_camera(void);
void update_auto_camera_observer(void);

void clear_auto_camera_target(int16_t slot);
bool object_is_auto_camera_candidate(int16_t object_index);
void choose_auto_camera_target(void);
void get_auto_camera_target_point(int16_t step, world_point3d *point, angle *facing);
const auto_camera_globals *get_auto_camera_state(void);
