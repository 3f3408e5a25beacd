// The move procedure: sends up to 30 units along a short route of at most
// four waypoints in one movement command, cycling it or going back and forth,
// in formation and with a final facing when asked (or facing other units at
// the end). Each unit reports to the action when it arrives.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag MOVE_ACTION_TYPE = four_cc("move");

enum
{
	MAXIMUM_MOVE_SUBJECTS = 30,
	MAXIMUM_MOVE_WAYPOINTS = 4
};

int32_t move_action_proc(int16_t index);
