// Local effects under script: the listed groups (sparks, smoke, fountains)
// are made from their markers where they are missing, faded to an opacity,
// or ended.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag LOCAL_PROJECTILE_GROUP_ACTION_TYPE = four_cc("lpgr");

enum
{
	MAXIMUM_LOCAL_PROJECTILE_GROUP_ACTION_GROUPS = 96
};

int32_t local_projectile_group_action_proc(int16_t index);
