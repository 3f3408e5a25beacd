// The dormant projectile search: finds the items of one projectile type that
// lie on the ground within a circle and records their object identifiers in
// its own action's 'obje' list, where other actions read them.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag FIND_PROJECTILES_ACTION_TYPE = four_cc("fipr");

enum
{
	MAXIMUM_FOUND_PROJECTILES = 16
};

int32_t find_projectiles_action_proc(int16_t index);
