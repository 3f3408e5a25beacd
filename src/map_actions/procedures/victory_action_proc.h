// Ends a scripted game with a victory for one of the two sides: team 0
// ("light") or team 1 ("dark"). A light victory is final; a dark one may be
// declared again.
#pragma once

#include <cstdint>

enum
{
	LIGHT_TEAM_INDEX = 0,
	DARK_TEAM_INDEX = 1
};

int32_t victory_action_proc(int16_t index);
