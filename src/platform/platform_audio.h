// Sound output: one audio device (the system's default, or a loopback device
// that renders into memory for tests) with voices that play queued blocks of
// 16-bit samples. The engine's sound back end drives it; no engine module sees
// the audio library behind it. Voices are made and driven from one thread at a
// time per voice; the device's own mixing runs on the library's threads.
#pragma once

#include <cstdint>

enum
{
	// Voices the device offers at most: the sound channels and the CD music.
	MAXIMUM_PLATFORM_AUDIO_VOICES = 16,
	// Buffers one voice may hold queued at once.
	MAXIMUM_PLATFORM_AUDIO_VOICE_BUFFERS = 4
};

// Opens the default output device; false (with the reason in `error`, which
// may be null) when there is none. Opening twice keeps the first.
bool open_platform_audio_device(char *error, int32_t error_size);
// A loopback device that mixes only when asked, at the given rate, 16-bit
// stereo; false when the library lacks loopback rendering.
bool open_platform_audio_loopback_device(int32_t sample_rate);
// Mixes `frames` stereo frames (left, right interleaved) of a loopback device.
void render_platform_audio_loopback(int16_t *samples, int32_t frames);
bool platform_audio_device_is_open(void);
void close_platform_audio_device(void);

// A voice: NONE when the device is closed or every voice is taken.
int32_t new_platform_audio_voice(bool stereo);
void delete_platform_audio_voice(int32_t voice);

// Appends a block (mono samples, or interleaved stereo frames) to the voice's
// queue; false when the queue is full. The block is copied.
bool queue_platform_audio_voice_block(int32_t voice, const int16_t *samples, int32_t frames, int32_t sample_rate);
// Blocks that have finished playing are taken off the queue; the count taken.
int32_t release_played_platform_audio_blocks(int32_t voice);
// Blocks queued and not yet played.
int32_t platform_audio_voice_queued_blocks(int32_t voice);
void play_platform_audio_voice(int32_t voice);
// Stops the voice and empties its queue.
void stop_platform_audio_voice(int32_t voice);
bool platform_audio_voice_is_playing(int32_t voice);

// Gain 0..1 (linear); pitch 1 unchanged.
void set_platform_audio_voice_gain(int32_t voice, float gain);
void set_platform_audio_voice_pitch(int32_t voice, float pitch);
// Pan -1 (left) .. 1 (right) at the listener's own place.
void set_platform_audio_voice_pan(int32_t voice, float pan);
// A place in the listener's space (units: mesh cells).
void set_platform_audio_voice_position(int32_t voice, float x, float y, float z);
void set_platform_audio_listener(float x, float y, float z, float front_x, float front_y, float front_z);

// Reverb of the place: false when the device offers none. Decay in seconds,
// gain and damping 0..1; `on` false turns it off.
bool set_platform_audio_reverb(bool on, float gain, float decay_time, float damping);
