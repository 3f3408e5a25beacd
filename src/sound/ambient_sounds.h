// The two passes of every sound update that choose what the non-effect
// channels play: the stereo background (channel 7: the front end's background
// and the map's own ambient sound) and the ambient channels (5 and 6: fires,
// the particle system and nearby sound sources). Candidates are gathered into
// a short list, merged, ranked, kept on the channels already playing them, and
// each used channel is kept topped up with fresh permutations.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "sound/sound_windows.h"

enum
{
	NUMBER_OF_STEREO_BACKGROUND_SOUND_CHANNELS = 1,
	MAXIMUM_AMBIENT_SOUND_CANDIDATES = 7,
	// Sound sources farther than this from the listener on either axis are
	// not considered.
	MAXIMUM_SOUND_SOURCE_AXIS_DISTANCE = 0x6000
};

struct raw_sound
{
	int16_t ambient_sound; // NONE: empty
	sound_variables variables;
};

// A candidate list being gathered.
struct raw_sound_list
{
	raw_sound *entries;
	int16_t capacity;
};

typedef void (*ambient_sound_add_procedure)(
	raw_sound_list *list, const world_location *location, int16_t ambient_sound_index, int16_t volume);

// A new map's ambient sound is looked up again.
void reset_ambient_sounds_for_new_map(void);
void update_stereo_background_sounds(void);
void update_ambient_sounds(int32_t elapsed_ticks);

void add_ambient_sound(
	raw_sound_list *list, const world_location *location, int16_t ambient_sound_index, int16_t volume);
void add_stereo_background_sound(raw_sound_list *list, int16_t ambient_sound_index, int16_t volume);
void calculate_ambient_sound_variables(
	sound_variables *variables, int16_t sound_index, const world_location *location, int16_t scale, bool keep_volume);
void add_map_ambient_sound(raw_sound_list *list, int16_t *count, ambient_sound_add_procedure add);
void add_local_ambient_sounds(raw_sound_list *list, int16_t *count, ambient_sound_add_procedure add);
