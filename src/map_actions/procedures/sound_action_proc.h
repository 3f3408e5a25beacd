// A sound at the listed unit nearest where the camera looks: the unit the
// player most likely sees speaks.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag SOUND_ACTION_TYPE = four_cc("soun");

enum
{
	MAXIMUM_SOUND_ACTION_SUBJECTS = 400
};

int32_t sound_action_proc(int16_t index);
// The unit of the list nearest the point in three dimensions (the first on
// ties), or NONE.
int16_t find_unit_nearest_point(const int16_t *units, int16_t count, const world_point3d *point);
