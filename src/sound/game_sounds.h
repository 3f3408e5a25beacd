// The announcer: game events (an alliance broken, a unit lost or gained, a
// flag taken) queue spoken cues, at most four waiting; each is played through
// the sound manager at the listener, with its line on the console, one after
// the other with a short gap.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	NUMBER_OF_GAME_SOUNDS = 28,
	MAXIMUM_QUEUED_GAME_SOUNDS = 4,
	// Ticks between one cue's end and the next cue.
	GAME_SOUND_GAP_TICKS = 22
};

// Cues 0..27 are entries of these lists.
inline constexpr tag GAME_SOUND_LIST_TAG = four_cc("inns");
inline constexpr tag GAME_SOUND_STRING_LIST_TAG = four_cc("ings");

void initialize_game_sounds(void);
void initialize_game_sounds_for_new_map(void);
void dispose_game_sounds_for_map(void);
void queue_game_sound(int16_t game_sound_index);
void update_game_sounds(int32_t ticks);
// The cues waiting (tests and the interface read them).
int16_t get_queued_game_sounds(int16_t *cues);
// Cues played since the map began.
int32_t get_played_game_sound_count(void);
