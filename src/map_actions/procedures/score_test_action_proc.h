// A question about the score: whether the game's scoring rule is one of a
// list, whether a team stands first with at least a score, and whether the
// game's patch level reaches a value. Succeeds when it holds; changes nothing.
#pragma once

#include <cstdint>

int32_t score_test_action_proc(int16_t index);
