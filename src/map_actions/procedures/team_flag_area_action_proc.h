// A team's flag area under script: the line a team must carry flags across.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag TEAM_FLAG_AREA_ACTION_TYPE = four_cc("tfar");

int32_t team_flag_area_action_proc(int16_t index);
