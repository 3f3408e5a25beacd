// The munger edits other map actions while the script runs: it activates,
// deactivates, deletes or marks them succeeded, and inserts, replaces, deletes
// or appends parameters in them. Each of its own action_identifier parameters
// whose name is an operation lists the actions to operate on; an operation on
// parameters takes the parameter that follows the list as its operand.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct map_action_parameter;

inline constexpr tag MUNGER_ACTION_TYPE = four_cc("mung");

int32_t munger_action_proc(int16_t index);

// The operations on parameters, for a target action and an operand
// parameter; false when the target's block has no room for the result.
bool insert_munged_parameter(int16_t target_index, const map_action_parameter *operand);
bool replace_munged_parameter(int16_t target_index, const map_action_parameter *operand);
bool delete_munged_parameter(int16_t target_index, const map_action_parameter *operand);
bool append_munged_parameter(int16_t target_index, const map_action_parameter *operand);
