// The state of a platoon: each time the platoon executes it triggers this
// action, which decides what the platoon's units do now. A 'plmo' marches the
// platoon in formation along its waypoint route and attacks a hostile group
// that comes inside its guard radius; a 'plsc' scouts: it circles the nearest
// hostile group it can see, from the side of its friends or of its route, and
// attacks when it is strong enough. Once the route is done the action succeeds
// and the platoon loses its state.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag PLATOON_MOVE_ACTION_TYPE = four_cc("plmo");
inline constexpr tag PLATOON_SCOUT_ACTION_TYPE = four_cc("plsc");

enum
{
	MAXIMUM_PLATOON_UNITS = 400,
	// The most waypoints a route may have before congregating adds one.
	MAXIMUM_PLATOON_WAYPOINTS = 32,
	DEFAULT_INTERPOLANT_SPACING = 512
};

// '#sub'.
enum : int32_t
{
	_platoon_entering = -1,
	_platoon_moving = 0,
	_platoon_scouting_towards_allies = 1,
	_platoon_scouting_from_route = 2,
	_platoon_attacking = 3
};

struct spatial_group;

int32_t platoon_movement_action_proc(int16_t index);

// The group the last scout decision chose (null once a decision starts).
const spatial_group *get_group_to_scout(void);

// The point and facing of step `step` of leg `leg` of an interpolated route
// (what the route movement sends the platoon to); exposed for the tests.
void get_interpolated_waypoint(const world_point2d *waypoints, int32_t count, bool loop, int32_t spacing, int32_t leg,
	int32_t step, world_point2d *point, angle *facing);
int32_t get_leg_step_count(const world_point2d *waypoints, int32_t count, bool loop, int32_t spacing, int32_t leg);
