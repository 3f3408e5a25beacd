// The random movement procedure: each listed unit walks to its own random
// point within a circle, so that a group spreads around a place; each reports
// to the action when it gets there.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag RANDOM_MOVEMENT_ACTION_TYPE = four_cc("ramo");

enum
{
	MAXIMUM_RANDOM_MOVEMENT_SUBJECTS = 30
};

int32_t random_movement_action_proc(int16_t index);
