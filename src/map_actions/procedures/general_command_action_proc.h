// The general command procedure: gives a list of units one general command
// (stop, scatter, retreat, special ability, stand ground, taunt, pause), with
// its action as the issuer.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag GENERAL_COMMAND_ACTION_TYPE = four_cc("gcmd");

enum
{
	MAXIMUM_GENERAL_COMMAND_SUBJECTS = 400
};

int32_t general_command_action_proc(int16_t index);
