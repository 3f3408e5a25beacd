// A lightning strike under script: a lightning projectile is made at a sound
// source (where the thunder is heard from), aimed at the listed unit nearest
// it within reach, or at nothing.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag LIGHTNING_ACTION_TYPE = four_cc("ligh");

enum
{
	MAXIMUM_LIGHTNING_ACTION_SUBJECTS = 400,
	// The damage scale of a strike: the projectile's own damage.
	LIGHTNING_DAMAGE_SCALE = 256
};

int32_t lightning_action_proc(int16_t index);
