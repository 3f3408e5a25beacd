// The map's weather under script: switched on or off, or made denser or
// thinner.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag PARTICLE_SYSTEM_ACTION_TYPE = four_cc("pasy");

int32_t particle_system_action_proc(int16_t index);
