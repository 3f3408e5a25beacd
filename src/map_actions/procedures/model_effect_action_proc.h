// Model effects under script: a placed model (named directly or through the
// model animation that shows it) is turned, cross-faded to another
// permutation, faded in or out, one material faded, scaled, or made to fire a
// projectile, over a duration; the effect tells the action when it ends.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag MODEL_EFFECT_ACTION_TYPE = four_cc("moef");

int32_t model_effect_action_proc(int16_t index);
