// A question about who plays: the number of teams, and the number of players
// whose entry value is 0, compared with values. Succeeds when every
// comparison given holds; changes nothing.
#pragma once

#include <cstdint>

int32_t player_count_test_action_proc(int16_t index);
