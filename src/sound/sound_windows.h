// The sound manager's output: eight channels on the platform's audio voices
// (0 to 6 mono, 7 stereo). Each channel queues up to two decoded sounds and
// streams them in half-second blocks; a streaming thread refills every 100 ms
// under one lock per channel. Volume, pitch, pan or 3D place, the listener and
// the map's reverb are applied here.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "sound_utils/sound_definitions.h"

enum
{
	TOTAL_NUMBER_OF_SOUND_CHANNELS = 8,
	NUMBER_OF_EFFECT_SOUND_CHANNELS = 5,
	FIRST_AMBIENT_SOUND_CHANNEL = 5,
	NUMBER_OF_AMBIENT_SOUND_CHANNELS = 2,
	STEREO_BACKGROUND_SOUND_CHANNEL = 7,
	MAXIMUM_BUFFERED_SOUNDS_PER_CHANNEL = 2,
	// Half a second of 22050 Hz samples: one streamed block.
	SOUND_CHANNEL_HALF_FRAMES = SOUND_SAMPLE_RATE / 2,
	SOUND_STREAMING_PERIOD_MILLISECONDS = 100,
	MAXIMUM_SOUND_VOLUME = 256,
	NORMAL_SOUND_PITCH = 256
};

enum
{
	_sound_channel_idle,
	_sound_channel_busy,
	_sound_channel_busy_and_full
};

// One playing of a sound: as given, and after distance, stereo and the
// preferences. Volumes 0..256, pitches with 256 unchanged.
struct sound_variables
{
	int16_t volume;
	int16_t effective_volume;
	int16_t left_volume;
	int16_t right_volume;
	int16_t pitch;
	int16_t effective_pitch;
	int16_t behavior;
	world_location location;
	bool bHasSource;
	// Only volume and pitch are applied; pan and place are left alone.
	bool volume_only;
};

// Opens the audio device (or takes the one already open); false, logged once,
// when there is none: the game then runs silent.
bool initialize_platform_sound(void);
bool platform_sound_is_available(void);
// Makes the channels and starts the streaming thread; `three_d` places mono
// channels in the world, else they are panned.
bool initialize_platform_sound_for_new_map(bool three_d);
void dispose_platform_sound_for_map(void);
void dispose_platform_sound(void);
bool platform_sound_is_initialized(void);

int16_t platform_sound_channel_state(int16_t channel);
// Appends a permutation's decoded samples; halts on a sound the channel cannot
// play (the definitions refuse those at load).
void queue_platform_sound(int16_t channel, const sampled_sound_header *header, const int16_t *samples, tag sound_tag);
void stop_platform_sound_channel(int16_t channel);
void set_platform_sound_channel_variables(int16_t channel, sound_variables *variables, bool force);
void set_platform_sound_listener(const world_location *location);
// The map's reverb from the mesh header, or none.
void set_platform_sound_environment(void);

// One pass of the streaming thread over every channel (tests call it too).
void service_platform_sound_channels(void);
bool platform_sound_streaming_thread_is_active(void);

// Hundredths of a decibel for a volume 0..256, and the pan for a left and a
// right volume (negative: louder on the left).
int16_t get_sound_volume_attenuation(int32_t volume);
int32_t calculate_platform_sound_pan(int32_t left, int32_t right);
