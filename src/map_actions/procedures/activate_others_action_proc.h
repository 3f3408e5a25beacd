// The script's branching tool: activates and deactivates other map actions,
// all the listed ones, each with its own chance, or exactly one of them.
#pragma once

#include <cstdint>

int32_t activate_others_action_proc(int16_t index);
