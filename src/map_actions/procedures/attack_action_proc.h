// The attack procedure: sends a list of units into an attack, either through
// the attack AI against whatever is near, or at a ground point picked at
// random from a list, or against a list of defenders, optionally only those
// inside (or outside) a polygon.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag ATTACK_ACTION_TYPE = four_cc("atta");

enum
{
	MAXIMUM_ATTACK_SUBJECTS = 400,
	MAXIMUM_ATTACK_DEFENDERS = 30,
	// As many points as one action's parameters hold.
	MAXIMUM_ATTACK_POINTS = 128
};

int32_t attack_action_proc(int16_t index);
