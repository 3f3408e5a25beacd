// Asks the command sniffer to wait, on behalf of its own action, for one
// particular input or command of the local player. The action succeeds later
// through the sniffer; the sniffer's reminders run its error lists.
#pragma once

#include <cstdint>

int32_t tutorial_test_action_proc(int16_t index);
