// The rout procedure: every unit of a routed body runs to the nearest of
// several escape points, on every execution, until none of them is left under
// the script's control (dead, or taken over by a player).
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag ROUT_ACTION_TYPE = four_cc("rout");

enum
{
	MAXIMUM_ROUT_SUBJECTS = 400,
	// As many points as one action's parameters hold.
	MAXIMUM_ROUT_ESCAPE_POINTS = 128
};

int32_t rout_action_proc(int16_t index);
