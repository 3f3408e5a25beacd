// Ambient sound sources under script: the listed sources fade to a volume
// over a time.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag SOUND_SOURCE_ACTION_TYPE = four_cc("soso");

enum
{
	MAXIMUM_SOUND_SOURCE_ACTION_SUBJECTS = 20
};

int32_t sound_source_action_proc(int16_t index);
