// A question about the game's clock: whether it is past placement, won or
// over, and whether at most so many seconds are left. Succeeds when every
// condition given holds; changes nothing.
#pragma once

#include <cstdint>

int32_t game_state_test_action_proc(int16_t index);
