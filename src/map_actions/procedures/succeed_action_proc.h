// An action that succeeds whenever it runs: a step of a script that only
// passes the turn to the actions its success lists name.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag SUCCEED_ACTION_TYPE = four_cc("succ");

int32_t succeed_action_proc(int16_t index);
