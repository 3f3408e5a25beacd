/*
 * Plays music tracks from WAV files on a single platform voice, driven by update_cd_audio. A
 * request is only recorded; a later update takes it, reads and parses the whole file, makes a
 * voice for it and starts queueing blocks. Each update then tops up the queue and moves the state
 * on: ending or looping a track, or stepping a fade. Everything shares cd_audio_globals, which
 * keeps the current track apart from the pending request. initialize_cd_audio must succeed before
 * updates do anything, and closing returns the state to idle.
 */
#include "cd_audio/cd_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/files.h"
#include "engine/errors/error_manager.h"
#include "engine/services/shell_services.h"
#include "platform/platform_audio.h"

namespace
{
// Half a second of music a block; two blocks are kept queued.
constexpr int32_t CD_AUDIO_BLOCK_MILLISECONDS = 500;
constexpr int32_t CD_AUDIO_QUEUED_BLOCKS = 2;
// Track files larger than this are refused (an hour of CD-quality stereo).
constexpr int64_t MAXIMUM_CD_AUDIO_TRACK_SIZE = int64_t(44100) * 4 * 3600;

// The requested fields wait here while another track plays and are copied to the current ones only
// when the request is taken.
struct cd_audio_globals_data
{
	int32_t voice; // NONE before opening
	bool available;
	bool exit_procedure_registered;
	int16_t state;
	int16_t track;
	int16_t flags;
	int16_t requested_state;
	int16_t requested_track;
	int16_t requested_flags;
	// Fade times count in the ticks passed to update_cd_audio.
	int32_t fade_elapsed;
	int32_t fade_duration;
	int32_t requested_fade_duration;
	int32_t volume;
	bool paused;
	cd_audio_track samples;
	size_t position; // samples queued so far
};

cd_audio_globals_data cd_audio_globals = {-1, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, {}, 0};

// Reading byte by byte works at any alignment and on any byte order: 44 AC 00 00 (hex) gives
// 44100.
uint32_t read_little_32(const uint8_t *p)
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t read_little_16(const uint8_t *p)
{
	return uint16_t(p[0] | p[1] << 8);
}

// A null or empty buffer is skipped; a text too long for the buffer is cut and still terminated.
void say(char *error, int32_t error_size, const char *text)
{
	if (error && error_size > 0) std::snprintf(error, size_t(error_size), "%s", text);
}

// The track's file in the game's music folder; false when there is none.
bool find_track_file(int16_t track, char *path)
{
	char name[32];
	std::snprintf(name, sizeof(name), "track%02d.wav", int(track));
	return find_game_file_named(path, _game_file_cd_audio, name) == _game_file_found;
}

bool read_track_file(int16_t track, cd_audio_track *samples)
{
	char path[MAXIMUM_FILE_PATH_SIZE], error[128] = "";
	file_refnum file;
	if (!find_track_file(track, path) || open_file_for_reading(path, &file) != 0)
	{
		log_message(nullptr, 0, "Failed to play track, %s", "no such track file");
		return false;
	}
	uint32_t length = get_file_length(file);
	std::vector<uint8_t> data;
	bool read = false;
	// The size is tested before any memory is taken; the limit comes to 635,040,000 bytes. A
	// larger file leaves read false and is logged as unreadable.
	if (length <= MAXIMUM_CD_AUDIO_TRACK_SIZE)
	{
		data.resize(length);
		uint32_t bytes_read = 0;
		read = read_file(file, length, data.data(), &bytes_read) == 0 && bytes_read == length;
	}
	close_file(file);
	if (!read)
	{
		log_message(nullptr, 0, "Failed to play track, %s", "the track file can't be read");
		return false;
	}
	if (!parse_cd_audio_track(data.data(), int64_t(data.size()), samples, error, int32_t(sizeof(error))))
	{
		log_message(nullptr, 0, "Failed to play track, %s", error);
		return false;
	}
	return true;
}

// The clamped volume is kept as well as sent to the voice, because a voice made later has to be
// given it again. The gain is volume / 255, so 255 gives 1.0.
void set_cd_audio_volume(int32_t volume)
{
	cd_audio_globals.volume = std::clamp(volume, 0, int32_t(MAXIMUM_CD_AUDIO_VOLUME));
	set_platform_audio_voice_gain(
		cd_audio_globals.voice, float(cd_audio_globals.volume) / float(MAXIMUM_CD_AUDIO_VOLUME));
}

// With the samples emptied and the position at 0, feed_cd_audio has nothing to queue, and
// cd_audio_stopped depends on the voice's queue alone.
void stop_cd_audio(void)
{
	stop_platform_audio_voice(cd_audio_globals.voice);
	cd_audio_globals.samples = {};
	cd_audio_globals.position = 0;
}

// Keeps two blocks of the track queued on the voice.
void feed_cd_audio(void)
{
	cd_audio_track &samples = cd_audio_globals.samples;
	if (samples.samples.empty()) return;
	// Played blocks are released before the queue is counted, so that their places can be filled
	// again.
	release_played_platform_audio_blocks(cd_audio_globals.voice);
	// Counted in samples, not frames: stereo at 44100 gives 44100 * 2 * 500 / 1000 = 44100
	// samples, which is 22050 frames.
	size_t block = size_t(samples.sample_rate) * size_t(samples.channels) * CD_AUDIO_BLOCK_MILLISECONDS / 1000;
	while (cd_audio_globals.position < samples.samples.size() &&
		platform_audio_voice_queued_blocks(cd_audio_globals.voice) < CD_AUDIO_QUEUED_BLOCKS)
	{
		size_t count = std::min(block, samples.samples.size() - cd_audio_globals.position);
		// The voice takes a frame count, hence the division by channels. If queueing fails the
		// position stays put, and the next feed tries the same block again.
		if (!queue_platform_audio_voice_block(cd_audio_globals.voice,
				samples.samples.data() + cd_audio_globals.position, int32_t(count / size_t(samples.channels)),
				samples.sample_rate))
			break;
		cd_audio_globals.position += count;
	}
	// This starts a new track and also restarts a voice that ran dry between updates. While
	// paused, blocks may be queued but the voice is not started.
	if (!cd_audio_globals.paused && !platform_audio_voice_is_playing(cd_audio_globals.voice) &&
		platform_audio_voice_queued_blocks(cd_audio_globals.voice) > 0)
		play_platform_audio_voice(cd_audio_globals.voice);
}

// The old track is stopped before the new file is read, so a failure leaves silence. The state is
// left to the callers.
bool play_cd_audio_track(int16_t track)
{
	stop_cd_audio();
	// A stereo track needs a stereo voice: the voice is made for the track.
	cd_audio_track samples;
	if (!read_track_file(track, &samples)) return false;
	delete_platform_audio_voice(cd_audio_globals.voice);
	cd_audio_globals.voice = new_platform_audio_voice(samples.channels == 2);
	if (cd_audio_globals.voice == NONE)
	{
		log_message(nullptr, 0, "Failed to play track, %s", "no voice left");
		return false;
	}
	cd_audio_globals.samples = std::move(samples);
	cd_audio_globals.position = 0;
	// The new voice needs the kept volume before its first block plays; for a fade-in that volume
	// is 0.
	set_cd_audio_volume(cd_audio_globals.volume);
	feed_cd_audio();
	return true;
}

// Both tests are needed: once the last samples are queued, up to two blocks may still be waiting
// to play.
bool cd_audio_stopped(void)
{
	return cd_audio_globals.position >= cd_audio_globals.samples.samples.size() &&
		platform_audio_voice_queued_blocks(cd_audio_globals.voice) == 0;
}

void reset_cd_audio_state(void)
{
	cd_audio_globals.state = _cd_audio_idle;
	cd_audio_globals.track = 0;
}

bool open_cd_audio_device(void)
{
	if (!platform_audio_device_is_open())
	{
		log_message(nullptr, 0, "Failed to open CD, %s", "no audio output");
		return false;
	}
	// Music is there when the "cd" folder holds at least its first track.
	char path[MAXIMUM_FILE_PATH_SIZE];
	// Any track numbered 1 to 99 is enough; the search ends at the first one found.
	bool any = false;
	for (int16_t track = 1; track <= 99 && !any; ++track) any = find_track_file(track, path);
	if (!any)
	{
		log_message(nullptr, 0, "No disc in the drive!");
		return false;
	}
	// This voice only holds a place: play_cd_audio_track replaces it with a mono or stereo one to
	// suit each track.
	cd_audio_globals.voice = new_platform_audio_voice(true);
	if (cd_audio_globals.voice == NONE)
	{
		log_message(nullptr, 0, "Failed to open CD, %s", "no voice left");
		return false;
	}
	return true;
}

// Takes a pending request: its track plays at once (full volume or from
// silence), and the request's state and flags become the track's.
void take_cd_audio_request(void)
{
	// A request equal to the current state stays pending. As request_cd_audio_track asks only for
	// playing or fading in, its request waits until the state is idle, and a newer one made
	// meanwhile replaces it.
	int16_t requested = cd_audio_globals.requested_state;
	if (requested == 0 || requested == cd_audio_globals.state) return;
	bool may_take = cd_audio_globals.state == _cd_audio_idle ||
		(cd_audio_globals.state == _cd_audio_playing && requested != _cd_audio_fading_in);
	if (!may_take) return;
	// Cleared before playing, so a track that can't be played is tried once and not on every
	// update.
	cd_audio_globals.requested_state = 0;
	bool fading_in = requested == _cd_audio_fading_in;
	// Set before the track starts, since play_cd_audio_track hands the kept volume to the new
	// voice. Setting it later would let a fade-in begin at the previous volume.
	set_cd_audio_volume(fading_in ? 0 : MAXIMUM_CD_AUDIO_VOLUME);
	if (!play_cd_audio_track(cd_audio_globals.requested_track))
	{
		reset_cd_audio_state();
		return;
	}
	cd_audio_globals.track = cd_audio_globals.requested_track;
	cd_audio_globals.flags = cd_audio_globals.requested_flags;
	cd_audio_globals.state = requested;
	if (fading_in)
	{
		cd_audio_globals.fade_elapsed = 0;
		cd_audio_globals.fade_duration = cd_audio_globals.requested_fade_duration;
	}
}

// The elapsed share is scaled to 256 steps: 15 of 60 ticks gives 64 rising or 192 falling. A
// falling fade at 0 gives 256, which the clamp brings to 255. A duration below 1 counts as 1,
// which avoids dividing by zero.
int32_t fade_volume(int32_t elapsed, int32_t duration, bool rising)
{
	int64_t part = int64_t(uint16_t(elapsed)) * 256 / std::max(duration, 1);
	return int32_t(std::clamp<int64_t>(rising ? part : 256 - part, 0, MAXIMUM_CD_AUDIO_VOLUME));
}
}

// Walks the chunks after the 12-byte header, skipping unknown ones, and returns at the first data
// chunk without looking at what follows. The format chunk must come earlier, since it gives the
// frame size. On failure the track's format fields may already have been changed.
bool parse_cd_audio_track(const uint8_t *data, int64_t size, cd_audio_track *track, char *error, int32_t error_size)
{
	if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
	{
		say(error, error_size, "not a RIFF WAVE file");
		return false;
	}
	bool have_format = false;
	int64_t at = 12;
	while (at + 8 <= size)
	{
		const uint8_t *chunk = data + at;
		// Held in 64 bits so that the sum below can't wrap, even for a size near 4 GB.
		int64_t chunk_size = read_little_32(chunk + 4);
		if (at + 8 + chunk_size > size)
		{
			say(error, error_size, "a chunk runs past the end of the file");
			return false;
		}
		if (std::memcmp(chunk, "fmt ", 4) == 0)
		{
			if (chunk_size < 16)
			{
				say(error, error_size, "the format chunk is too short");
				return false;
			}
			// Offsets include the 8-byte chunk header: format at 8, channels at 10, rate at 12 and
			// bits per sample at 22.
			uint16_t format = read_little_16(chunk + 8), channels = read_little_16(chunk + 10);
			uint32_t rate = read_little_32(chunk + 12);
			uint16_t bits = read_little_16(chunk + 22);
			if (format != 1 || bits != 16 || (channels != 1 && channels != 2) || rate < 1000 || rate > 192000)
			{
				say(error, error_size, "only 16-bit PCM, mono or stereo, is played");
				return false;
			}
			track->channels = int16_t(channels);
			track->sample_rate = int32_t(rate);
			have_format = true;
		}
		else if (std::memcmp(chunk, "data", 4) == 0)
		{
			if (!have_format)
			{
				say(error, error_size, "the samples come before their format");
				return false;
			}
			int64_t frame_bytes = 2 * int64_t(track->channels);
			// Dividing first keeps whole frames only: 10 bytes of stereo make 2 frames, so 4
			// samples, and the last 2 bytes are dropped.
			int64_t count = chunk_size / frame_bytes * track->channels;
			track->samples.resize(size_t(count));
			for (int64_t n = 0; n < count; ++n) track->samples[size_t(n)] = int16_t(read_little_16(chunk + 8 + 2 * n));
			return true;
		}
		// Chunks are padded to an even length.
		at += 8 + chunk_size + (chunk_size & 1);
	}
	say(error, error_size, have_format ? "no samples" : "no format chunk");
	return false;
}

void initialize_cd_audio(void)
{
	// Cleared first, so that a failed opening leaves updates, fades and pauses doing nothing.
	cd_audio_globals.available = false;
	if (!open_cd_audio_device()) return;
	// A request made before this call is dropped here.
	cd_audio_globals.requested_state = 0;
	cd_audio_globals.volume = MAXIMUM_CD_AUDIO_VOLUME;
	reset_cd_audio_state();
	cd_audio_globals.available = true;
	// Registered once, even when the audio is closed and initialized again.
	if (!cd_audio_globals.exit_procedure_registered) register_exit_procedure_here(close_cd_audio_device);
	cd_audio_globals.exit_procedure_registered = true;
}

void close_cd_audio_device(void)
{
	// The exit procedure may run after an earlier close; with no voice it returns at once.
	if (cd_audio_globals.voice == NONE) return;
	stop_cd_audio();
	delete_platform_audio_voice(cd_audio_globals.voice);
	cd_audio_globals.voice = NONE;
	cd_audio_globals.available = false;
	reset_cd_audio_state();
}

void update_cd_audio(int32_t ticks)
{
	if (!cd_audio_globals.available || !platform_audio_device_is_open()) return;
	take_cd_audio_request();
	// The queue is topped up before the states below ask whether the track has stopped. A request
	// taken just above already plays and takes part in this same update.
	feed_cd_audio();
	switch (cd_audio_globals.state)
	{
	case _cd_audio_playing:
		if (!cd_audio_stopped()) break;
		// Looping reads the file again and starts from its first sample; the state stays playing
		// and the volume is kept.
		if (cd_audio_globals.flags & _cd_audio_loop_flag)
			play_cd_audio_track(cd_audio_globals.track);
		else
			reset_cd_audio_state();
		break;
	case _cd_audio_fading_out:
		if (cd_audio_stopped())
		{
			reset_cd_audio_state();
			break;
		}
		// With a duration of 60 and one tick per update, the 30th update sets volume 128 and the
		// 60th stops the track.
		cd_audio_globals.fade_elapsed += ticks;
		if (cd_audio_globals.fade_elapsed < cd_audio_globals.fade_duration)
			set_cd_audio_volume(fade_volume(cd_audio_globals.fade_elapsed, cd_audio_globals.fade_duration, false));
		else
		{
			stop_cd_audio();
			reset_cd_audio_state();
		}
		break;
	case _cd_audio_fading_in:
		// The end of the track is not tested during a fade-in; that waits until the state is
		// playing.
		cd_audio_globals.fade_elapsed += ticks;
		if (cd_audio_globals.fade_elapsed < cd_audio_globals.fade_duration)
			set_cd_audio_volume(fade_volume(cd_audio_globals.fade_elapsed, cd_audio_globals.fade_duration, true));
		else
			cd_audio_globals.state = _cd_audio_playing;
		break;
	default: break;
	}
}

// Only records the request, replacing one still pending; no file is touched until an update takes
// it.
void request_cd_audio_track(int16_t track, bool loop, bool fade_in, int32_t fade_duration)
{
	cd_audio_globals.requested_flags = loop ? _cd_audio_loop_flag : 0;
	cd_audio_globals.requested_state = fade_in ? _cd_audio_fading_in : _cd_audio_playing;
	cd_audio_globals.requested_fade_duration = fade_in ? fade_duration : 0;
	cd_audio_globals.requested_track = track;
}

// A pending request is kept and can start once the fade has ended. With 0 ticks the next update
// stops the track.
void fade_out_cd_audio(int32_t ticks, int32_t)
{
	if (!cd_audio_globals.available || cd_audio_globals.state == _cd_audio_idle) return;
	cd_audio_globals.state = _cd_audio_fading_out;
	cd_audio_globals.fade_elapsed = 0;
	cd_audio_globals.fade_duration = ticks;
}

void eject_cd_audio_disc(void)
{
	// Track files have no door to open.
}

void pause_cd_audio(bool pause)
{
	if (!cd_audio_globals.available) return;
	cd_audio_globals.paused = pause;
	if (pause)
	{
		// Stopping drops the queued blocks: step back over them so that
		// resuming plays on from where the music was cut.
		size_t queued = size_t(platform_audio_voice_queued_blocks(cd_audio_globals.voice));
		size_t block = size_t(std::max(cd_audio_globals.samples.sample_rate, 1)) *
			size_t(std::max<int16_t>(cd_audio_globals.samples.channels, 1)) * CD_AUDIO_BLOCK_MILLISECONDS / 1000;
		// The queue has to be counted before this stop, which empties it.
		stop_platform_audio_voice(cd_audio_globals.voice);
		// With two blocks of 44100 queued and the position at 132300, playing resumes from 44100.
		// The min keeps the unsigned position from going below 0.
		cd_audio_globals.position -= std::min(cd_audio_globals.position, queued * block);
	}
	else
		feed_cd_audio();
}

bool cd_audio_available(void)
{
	return cd_audio_globals.available;
}

int16_t get_cd_audio_state(void)
{
	return cd_audio_globals.state;
}

int16_t get_cd_audio_track(void)
{
	return cd_audio_globals.track;
}

int32_t get_cd_audio_volume(void)
{
	return cd_audio_globals.volume;
}

cd_audio_request get_cd_audio_request(void)
{
	return {cd_audio_globals.requested_state, cd_audio_globals.requested_track, cd_audio_globals.requested_flags,
		cd_audio_globals.requested_fade_duration};
}
