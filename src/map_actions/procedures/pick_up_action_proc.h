// The pick-up procedure: the listed units go and pick up the listed objects,
// the objects dealt out to the units in turn. Each unit reports to the action
// when it has its object.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag PICK_UP_ACTION_TYPE = four_cc("pick");

enum
{
	MAXIMUM_PICK_UP_SUBJECTS = 400,
	MAXIMUM_PICK_UP_OBJECTS = 20
};

int32_t pick_up_action_proc(int16_t index);
