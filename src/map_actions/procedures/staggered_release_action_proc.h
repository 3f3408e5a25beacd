// Releases a list of units one by one over a period: the first execution
// gives every unit a release time; each later one hands the units whose time
// has come to another action, as that action's unit list, and activates it.
// It succeeds once every unit has been released.
#pragma once

#include <cstdint>

int32_t staggered_release_action_proc(int16_t index);
