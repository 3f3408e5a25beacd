// Items lying on the map under script: the dormant projectiles of one type
// are all revealed, or one of them at random is revealed and the others
// hidden (the one place of several where the treasure really lies).
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag DORMANT_PROJECTILE_ACTION_TYPE = four_cc("dopr");

enum
{
	MAXIMUM_DORMANT_PROJECTILE_ACTION_OBJECTS = 16
};

int32_t dormant_projectile_action_proc(int16_t index);
