// An action that does nothing: a place for outcome lists, a key or a
// receiver of units that other actions fill.
#pragma once

#include <cstdint>

int32_t null_action_proc(int16_t index);
