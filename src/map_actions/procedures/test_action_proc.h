// The test action procedure: succeeds when every condition its parameters
// name holds for a group of units (where they are, how many are left, how
// hurt, how strong against the enemy, what they carry, whether the player
// has taken them over, how close the enemy is, the game's difficulty).
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag TEST_ACTION_TYPE = four_cc("test");

enum
{
	MAXIMUM_TEST_ACTION_SUBJECTS = 400,
	// 'fwan': the last waypoint's greatest distance from the point.
	TEST_ACTION_WAYPOINT_TOLERANCE = 1536,
	// 'clos' enemies without an 'enem' list: units of this class are not.
	TEST_ACTION_AMBIENT_CLASS = 5
};

// Kept in the action's '#glo'.
struct test_action_globals
{
	int16_t largest_count; // of subjects seen
	int16_t unused;
	int32_t first_vitality; // 16.16, for 'devi'
};
static_assert(sizeof(test_action_globals) == 8);

int32_t test_action_proc(int16_t index);
