// The follow procedure: up to 16 units keep behind a list of leaders, or
// behind the nearest friendly group, on the side away from nearby enemies.
// Outcome lists run when they fall behind or have nothing to follow; it
// finishes when the followers or the leaders are gone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag FOLLOW_ACTION_TYPE = four_cc("foll");

enum
{
	MAXIMUM_FOLLOWERS = 16,
	MAXIMUM_FOLLOWED_LEADERS = 12,
	DEFAULT_FOLLOW_RADIUS = 7680,
	DEFAULT_FOLLOW_FORWARD_DISTANCE = 256,
	// A new destination farther than this from the last one is ordered.
	FOLLOW_REORDER_DISTANCE = 512,
	// Followers this far from their destination have fallen behind (the
	// first while they are behind already, the second otherwise).
	FOLLOW_STILL_BEHIND_DISTANCE = 1536,
	FOLLOW_FALLEN_BEHIND_DISTANCE = 2560,
	// A stronger friendly group this much farther may still be followed.
	FOLLOW_STRONGER_GROUP_MARGIN = 1024
};

enum : int32_t
{
	_follow_has_run_flag = 0x1,
	_follow_fallen_behind_flag = 0x2,
	_follow_nothing_to_follow_flag = 0x4,
	_follow_leaders_listed_flag = 0x8,
	_follow_stands_ground_flag = 0x10,
	FOLLOW_FLAGS = 0x1F
};

// Kept in the action's '!glb'.
struct follow_globals
{
	int32_t reserved;
	int32_t flags;
	int32_t action_index;
	int32_t radius;
	int32_t forward_distance;
	world_point2d centre;
	world_point2d last_destination;
};
static_assert(sizeof(follow_globals) == 36);
static_assert(offsetof(follow_globals, centre) == 20 && offsetof(follow_globals, last_destination) == 28);

bool follow_globals_are_sound(const follow_globals &globals, int16_t action_index);

int32_t follow_action_proc(int16_t index);
