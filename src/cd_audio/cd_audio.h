// CD music: tracks are audio files in the game's "cd" folder, in the
// application folder or else beside the installed program ("cd\track02.wav"
// is track 2: RIFF WAVE, 16-bit PCM, mono or stereo),
// played on a voice of the sound output of their own. A track is requested by
// number, at full volume or fading in, once or looping; the per-tick update
// takes the request, ramps the volume and loops or ends the track. Every
// failure is logged and otherwise ignored: the game runs without music.
#pragma once

#include <cstdint>
#include <vector>

enum
{
	_cd_audio_idle,
	_cd_audio_playing,
	_cd_audio_fading_out,
	_cd_audio_fading_in
};

enum
{
	_cd_audio_loop_flag = 0x1,
	MAXIMUM_CD_AUDIO_VOLUME = 255
};

// A track file's samples, as read and checked.
struct cd_audio_track
{
	int32_t sample_rate;
	int16_t channels;
	std::vector<int16_t> samples; // interleaved when stereo
};

// Reads a RIFF WAVE file of 16-bit PCM; false (with the reason in `error`)
// for anything else or anything damaged.
bool parse_cd_audio_track(const uint8_t *data, int64_t size, cd_audio_track *track, char *error, int32_t error_size);

void initialize_cd_audio(void);
void update_cd_audio(int32_t ticks);
void request_cd_audio_track(int16_t track, bool loop, bool fade_in, int32_t fade_duration);
// Fades the playing track out over the ticks, then stops it.
void fade_out_cd_audio(int32_t ticks, int32_t value);
void eject_cd_audio_disc(void);
void pause_cd_audio(bool pause);

bool cd_audio_available(void);
int16_t get_cd_audio_state(void);
int16_t get_cd_audio_track(void);
// The request waiting for the next update (state 0 when none).
struct cd_audio_request
{
	int16_t state, track, flags;
	int32_t fade_duration;
};
cd_audio_request get_cd_audio_request(void);
// The volume last set, 0..255.
int32_t get_cd_audio_volume(void);
// Stops the music and closes the tracks (the exit procedure).
void close_cd_audio_device(void);
