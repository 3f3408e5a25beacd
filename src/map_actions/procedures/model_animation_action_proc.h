// Model animations under script: the listed animations are tested against
// frame numbers, and those that pass are set to play back and forth or in a
// loop, started forwards or backwards (from their first or last frame),
// advanced one frame or stopped.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag MODEL_ANIMATION_ACTION_TYPE = four_cc("moan");

enum
{
	MAXIMUM_MODEL_ANIMATION_ACTION_SUBJECTS = 32
};

int32_t model_animation_action_proc(int16_t index);
