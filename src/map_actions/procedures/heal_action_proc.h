// The heal procedure: the first listed healer tends the listed ally whose
// vitality has fallen the furthest below a threshold; when nobody needs it,
// the fallback action ('fall') is triggered instead.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag HEAL_ACTION_TYPE = four_cc("heal");

enum
{
	MAXIMUM_HEAL_UNITS = 400
};

int32_t heal_action_proc(int16_t index);
