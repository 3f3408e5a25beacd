// The invisible unit pursuit: a set of pursuers hunts one hidden unit. They
// patrol between search points; when the hidden unit moves near one it is
// noticed (at once in front of the pursuer, by a growing chance behind it),
// and the pursuer watches or sniffs, yells, and attacks the unit or the ground
// where it was. The hunt ends when the unit shows itself, dies, or every
// pursuer is lost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag INVISIBLE_ACTION_TYPE = four_cc("invi");

enum
{
	MAXIMUM_PURSUERS = 32,
	MAXIMUM_PURSUIT_WAYPOINTS = 16,
	PURSUIT_MEDIA_NOTICE_DISTANCE = 4096,
	PURSUIT_NOTICE_DISTANCE = 2048,
	PURSUIT_CHANCE_STEP_UP = 21,
	PURSUIT_CHANCE_STEP_DOWN = 10,
	PURSUIT_GROUND_SCATTER = 1536,
	PURSUIT_WAYPOINT_SCATTER = 1536,
	// The countdown is 8 bits: a long walk waits this many executions at most.
	MAXIMUM_PURSUIT_COUNTDOWN = 127,
	// Object flags of a unit in water: it is noticed farther off.
	PURSUIT_MEDIA_OBJECT_FLAGS = 0x20 | 0x40 | 0x80
};

enum pursuer_state : int16_t
{
	_pursuer_moving,
	_pursuer_moving_uninterrupted,
	_pursuer_watching_media,
	_pursuer_yelling,
	_pursuer_yelling_and_attacking_ground,
	_pursuer_sniffing,
	_pursuer_attacking,
	_pursuer_attacking_ground,
	NUMBER_OF_PURSUER_STATES
};

struct pursuer_data
{
	int16_t monster_index;
	int16_t monster_identifier;
	int16_t state;
	int8_t countdown; // executions; below 0 it has expired
	int8_t repeat_count;
	int16_t notice_chance; // out of 256
};
static_assert(sizeof(pursuer_data) == 10);

// Kept in the action's '#glo'.
struct invisible_pursuit_globals
{
	int16_t action_index;
	int16_t invisible_monster_index;
	int16_t invisible_monster_identifier;
	int16_t unused;
	world_point2d last_position;
	int32_t moved;
	int32_t media_notice_distance;
	int32_t notice_distance;
	int16_t initial_notice_chance;
	int16_t notice_chance_step_up;
	int16_t notice_chance_step_down;
	int16_t unused_2;
	int32_t ground_scatter;
	int16_t pursuer_count;
	pursuer_data pursuers[MAXIMUM_PURSUERS];
	int16_t waypoint_count;
	world_point2d waypoints[MAXIMUM_PURSUIT_WAYPOINTS];
	int32_t waypoint_scatter;
};
static_assert(sizeof(invisible_pursuit_globals) == 496);
static_assert(offsetof(invisible_pursuit_globals, pursuers) == 42);
static_assert(offsetof(invisible_pursuit_globals, waypoints) == 364);

// Whether a stored record can be worked from: its counts, states and the
// action it belongs to within their ranges.
bool invisible_pursuit_globals_are_sound(const invisible_pursuit_globals &globals, int16_t action_index);

// Gives a pursuer its order for a state (the point, when one is needed, is
// where it goes or attacks).
void set_pursuer_state(invisible_pursuit_globals *globals, int16_t pursuer, int16_t state, const world_point2d *point);

int32_t invisible_action_proc(int16_t index);
