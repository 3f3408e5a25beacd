// CD music under script: optionally fades the music out, then starts a track,
// once or repeating, at once or fading in.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag CD_MUSIC_ACTION_TYPE = four_cc("cdmu");

enum
{
	// Fades in and out take three seconds.
	CD_MUSIC_FADE_TICKS = 90
};

int32_t cd_music_action_proc(int16_t index);
