/*
 * Streams 16-bit samples to one platform voice per channel and turns volume, balance, pitch and
 * place into voice settings. The main thread puts sounds in a channel's short queue; a streaming
 * thread wakes at a fixed period, copies them block by block to the voice and stops the channel
 * when it has run out. Each channel's lock guards its queue and voice between the two threads,
 * while the queue count is atomic so that its state can be read without waiting. The device is
 * opened first, then voices and thread are made for each map and taken down before the next.
 */
#include "sound/sound_windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "platform/platform_audio.h"

namespace
{
struct buffered_sound
{
	// Counts both sides of a stereo sound, so it is compared with position and block room directly
	// and halved only when frames are needed.
	int32_t sample_count; // 16-bit samples (frames x channels)
	int32_t position; // samples already streamed
	const int16_t *samples; // owned by the sound definition
};

struct platform_sound_channel
{
	// The channel's state (0 idle, 1 busy, 2 busy and full); read by the main
	// thread without the lock.
	std::atomic<int16_t> buffered_sound_count;
	// What the voice was last given, so that unchanged values are not sent again. All four start
	// as NONE, which no clamped volume equals, so the first update gets through.
	int32_t last_frequency_key, last_volume, last_left, last_right;
	int32_t voice;
	bool stereo;
	bool playing;
	// Entry 0 is the sound being streamed and entry 1 the one waiting behind it.
	buffered_sound queue[MAXIMUM_BUFFERED_SOUNDS_PER_CHANNEL];
	// The streaming thread may stop the channel while holding its lock.
	std::recursive_mutex lock;
	// One block being filled (stereo frames at most).
	int16_t block[2 * SOUND_CHANNEL_HALF_FRAMES];
};

struct platform_sound_globals_data
{
	bool available;
	bool no_device_logged;
	std::atomic<bool> initialized;
	bool three_d;
	int16_t channel_count;
	platform_sound_channel channels[TOTAL_NUMBER_OF_SOUND_CHANNELS];
	std::thread streaming_thread;
	std::atomic<bool> thread_active;
	std::atomic<bool> thread_should_run;
	// Remembers that a map's reverb was turned on, so that disposing turns off only what was set
	// here.
	bool reverb_set;
	int16_t sound_volume_table[MAXIMUM_SOUND_VOLUME + 1];
};

platform_sound_globals_data platform_sound_globals;

platform_sound_channel &get_platform_sound_channel(int16_t channel)
{
	if (channel < 0 || channel >= TOTAL_NUMBER_OF_SOUND_CHANNELS)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(text, "channel index %d not in (0, %d]", channel, int32_t(TOTAL_NUMBER_OF_SOUND_CHANNELS));
		vhalt(text);
	}
	return platform_sound_globals.channels[channel];
}

// Fills the table with attenuations in hundredths of a decibel. Each halving of the volume costs
// 300, or 3 dB: 256 gives 300 * 8 - 2400 = 0, 128 gives -300 and 1 gives -2400. Entry 0 is set by
// hand because the logarithm of 0 has no finite value.
void build_sound_volume_table(void)
{
	int16_t *table = platform_sound_globals.sound_volume_table;
	table[0] = -10000;
	for (int32_t v = 1; v <= MAXIMUM_SOUND_VOLUME; ++v)
		table[v] = int16_t(std::trunc(300.0 * std::log2(double(v)) - 2400.0));
}

// The samples each stream block holds: frames x channels.
int32_t channel_block_samples(const platform_sound_channel &channel)
{
	return SOUND_CHANNEL_HALF_FRAMES * (channel.stereo ? 2 : 1);
}

// A second entry counts as samples left without a look at its length; this holds because
// queue_platform_sound turns away sounds with no samples.
bool channel_has_samples_left(const platform_sound_channel &channel)
{
	int16_t count = channel.buffered_sound_count.load();
	if (count == 0) return false;
	return count > 1 || channel.queue[0].position < channel.queue[0].sample_count;
}

// Fills the next block from the queue and hands it to the voice; false when
// nothing was left to stream. A sound exhausted with no other behind it
// stays queued until the channel stops.
bool fill_sound_channel_block(platform_sound_channel &channel)
{
	if (!channel_has_samples_left(channel)) return false;
	int32_t room = channel_block_samples(channel), written = 0;
	// One block may span two sounds: when the first ends partway, the loop goes on with the second
	// in the same block, so no gap is heard between them. With 300 samples of room and 100 left in
	// the first sound, the other 200 come from the second.
	while (written < room)
	{
		buffered_sound &sound = channel.queue[0];
		int32_t n = std::min(room - written, sound.sample_count - sound.position);
		if (n > 0)
		{
			std::copy_n(sound.samples + sound.position, n, channel.block + written);
			sound.position += n;
			written += n;
			continue;
		}
		if (channel.buffered_sound_count.load() < 2) break;
		// The waiting sound moves to the front before the count drops to 1. The drop is what tells
		// the main thread that there is room for another.
		channel.queue[0] = channel.queue[1];
		channel.queue[1] = {};
		channel.buffered_sound_count.store(1);
	}
	if (written == 0) return false;
	// The voice counts frames, and a stereo frame is two samples. A short last block is handed
	// over at its real length, without padding.
	int32_t frames = channel.stereo ? written / 2 : written;
	return queue_platform_audio_voice_block(channel.voice, channel.block, frames, SOUND_SAMPLE_RATE);
}

// Clears the playing flag and the count together, so that an idle channel is also one that the
// next queued sound will start. The caller must hold the channel's lock.
void stop_channel_holding_lock(platform_sound_channel &channel)
{
	stop_platform_audio_voice(channel.voice);
	channel.playing = false;
	channel.buffered_sound_count.store(0);
	channel.queue[0] = channel.queue[1] = {};
}

void service_sound_channel(platform_sound_channel &channel)
{
	std::lock_guard<std::recursive_mutex> hold(channel.lock);
	if (!channel.playing) return;
	// Played blocks are given back before counting, so that the count below covers what is still
	// to be heard and the loop can refill the freed places.
	release_played_platform_audio_blocks(channel.voice);
	// Two blocks ahead of the play position: a refill is always due well
	// before the voice runs dry.
	while (platform_audio_voice_queued_blocks(channel.voice) < MAXIMUM_BUFFERED_SOUNDS_PER_CHANNEL &&
		fill_sound_channel_block(channel))
	{
	}
	// An exhausted sound keeps its queue entry until this check finds the voice stopped with no
	// blocks left. The channel therefore stays busy until the last block has been heard, not
	// merely until it was copied.
	bool queued = platform_audio_voice_queued_blocks(channel.voice) > 0;
	if (!platform_audio_voice_is_playing(channel.voice))
	{
		// Ran dry with more to play (a late refill): go on; otherwise the
		// sound is over.
		if (queued)
			play_platform_audio_voice(channel.voice);
		else
			stop_channel_holding_lock(channel);
	}
}

void run_streaming_thread(void)
{
	platform_sound_globals.thread_active.store(true);
	while (platform_sound_globals.thread_should_run.load())
	{
		service_platform_sound_channels();
		std::this_thread::sleep_for(std::chrono::milliseconds(SOUND_STREAMING_PERIOD_MILLISECONDS));
	}
	platform_sound_globals.thread_active.store(false);
}

void start_streaming_thread(void)
{
	// Must be set before the thread exists: otherwise the thread could leave its loop at once and
	// clear thread_active, and the wait below might then never end.
	platform_sound_globals.thread_should_run.store(true);
	platform_sound_globals.streaming_thread = std::thread(run_streaming_thread);
	while (!platform_sound_globals.thread_active.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void stop_streaming_thread(void)
{
	// Does nothing when no thread was started. The join waits for a pass in progress, so the
	// caller must not hold a channel lock that this pass needs.
	if (!platform_sound_globals.streaming_thread.joinable()) return;
	platform_sound_globals.thread_should_run.store(false);
	platform_sound_globals.streaming_thread.join();
}

void require_initialized(void)
{
	vassert(platform_sound_globals.initialized.load(), "platform_sound_globals && platform_sound_globals->initialized");
}

// The platform's pan (-1 left .. 1 right) for a pan in hundredths of a
// decibel: the quieter side is that much below the louder under an
// equal-power law.
float platform_pan_from_attenuation(int32_t pan)
{
	// Turns hundredths of a decibel into an amplitude ratio, and the arctangent into an angle
	// between the sides. A pan of -300 gives a ratio of about 0.71, then 0.39 towards the centre
	// and an offset of 0.22, returned as -0.22, a little to the left. A pan of 0 gives ratio 1 and
	// offset 0.
	double ratio = std::pow(10.0, -std::abs(pan) / 2000.0);
	double towards_centre = std::atan(ratio) * 2.0 / std::numbers::pi; // 0 hard to a side, 0.5 centre
	float offset = float(1.0 - 2.0 * towards_centre);
	return pan < 0 ? -offset : offset;
}

void set_platform_sound_channel_pan(
	int16_t channel_index, platform_sound_channel &channel, const sound_variables *variables, bool force)
{
	if (!force && variables->left_volume == channel.last_left && variables->right_volume == channel.last_right) return;
	channel.last_left = variables->left_volume;
	channel.last_right = variables->right_volume;
	// With both sides silent there is no balance to work out, so the voice keeps its last pan.
	if (variables->left_volume == 0 && variables->right_volume == 0) return;
	set_platform_audio_voice_pan(channel.voice,
		platform_pan_from_attenuation(calculate_platform_sound_pan(channel.last_left, channel.last_right)));
	(void)channel_index;
}
}

int16_t get_sound_volume_attenuation(int32_t volume)
{
	// A built table has 0 in its last entry and -10000 in its first, so either test failing means
	// it has not been built yet. This lets the function be used before initialize_platform_sound
	// has run.
	if (platform_sound_globals.sound_volume_table[MAXIMUM_SOUND_VOLUME] != 0 ||
		platform_sound_globals.sound_volume_table[0] == 0)
		build_sound_volume_table();
	return platform_sound_globals.sound_volume_table[std::clamp(volume, 0, int32_t(MAXIMUM_SOUND_VOLUME))];
}

// Attenuates the quieter side relative to the louder, negative towards the left. Left 256 and
// right 128 give the attenuation of 128, -300; swapped they give 300. The equal case leaves first,
// so for volumes of 0 or more the divisor is the larger one and above 0.
int32_t calculate_platform_sound_pan(int32_t left, int32_t right)
{
	if (left == right) return 0;
	if (right < left) return get_sound_volume_attenuation(right * MAXIMUM_SOUND_VOLUME / left);
	return -get_sound_volume_attenuation(left * MAXIMUM_SOUND_VOLUME / right);
}

bool initialize_platform_sound(void)
{
	build_sound_volume_table();
	if (!platform_audio_device_is_open())
	{
		char reason[TEMPORARY_TEXT_SIZE] = "";
		if (!open_platform_audio_device(reason, TEMPORARY_TEXT_SIZE))
		{
			// Said once a run; everything else goes on without sound.
			if (!platform_sound_globals.no_device_logged)
				log_message(nullptr, 0, "No sound driver detected! (%s) The game runs without sound.", reason);
			platform_sound_globals.no_device_logged = true;
			platform_sound_globals.available = false;
			return false;
		}
	}
	platform_sound_globals.available = true;
	return true;
}

bool platform_sound_is_available(void)
{
	return platform_sound_globals.available && platform_audio_device_is_open();
}

// Gives each channel a voice, stereo for the background channel and mono for the others. It must
// be paired with dispose_platform_sound_for_map, since a second call without it fails the
// assertion.
bool initialize_platform_sound_for_new_map(bool three_d)
{
	if (!platform_sound_is_available()) return false;
	vassert(!platform_sound_globals.initialized.load(), "!platform_sound_globals.initialized.load()");
	platform_sound_globals.three_d = three_d;
	for (int16_t n = 0; n < TOTAL_NUMBER_OF_SOUND_CHANNELS; ++n)
	{
		platform_sound_channel &channel = platform_sound_globals.channels[n];
		channel.stereo = n == STEREO_BACKGROUND_SOUND_CHANNEL;
		channel.voice = new_platform_audio_voice(channel.stereo);
		channel.playing = false;
		channel.buffered_sound_count.store(0);
		channel.last_frequency_key = channel.last_volume = channel.last_left = channel.last_right = NONE;
		channel.queue[0] = channel.queue[1] = {};
		if (channel.voice == NONE)
		{
			log_message(nullptr, 0, "Initializing sound channel %d failed", n);
			// As initialized is still false, the dispose function would return early, so the
			// voices already made have to be deleted here.
			for (int16_t m = 0; m < n; ++m) delete_platform_audio_voice(platform_sound_globals.channels[m].voice);
			return false;
		}
	}
	platform_sound_globals.channel_count = TOTAL_NUMBER_OF_SOUND_CHANNELS;
	// Set before the thread starts, because service_platform_sound_channels returns at once while
	// it is false.
	platform_sound_globals.initialized.store(true);
	start_streaming_thread();
	return true;
}

void dispose_platform_sound_for_map(void)
{
	if (!platform_sound_globals.initialized.load()) return;
	// The thread is ended before any voice is deleted, so that it cannot service a voice that is
	// gone. No channel lock is held yet, which lets the thread finish its pass.
	stop_streaming_thread();
	if (platform_sound_globals.reverb_set) set_platform_audio_reverb(false, 0, 0, 0);
	platform_sound_globals.reverb_set = false;
	for (platform_sound_channel &channel : platform_sound_globals.channels)
	{
		std::lock_guard<std::recursive_mutex> hold(channel.lock);
		stop_channel_holding_lock(channel);
		delete_platform_audio_voice(channel.voice);
		channel.voice = NONE;
	}
	platform_sound_globals.channel_count = 0;
	platform_sound_globals.initialized.store(false);
}

void dispose_platform_sound(void)
{
	dispose_platform_sound_for_map();
	platform_sound_globals.available = false;
}

bool platform_sound_is_initialized(void)
{
	return platform_sound_globals.initialized.load();
}

bool platform_sound_streaming_thread_is_active(void)
{
	return platform_sound_globals.thread_active.load();
}

// Reads the count without the lock. The streaming thread can only lower it, so a channel seen with
// room still has room when the same thread goes on to queue a sound.
int16_t platform_sound_channel_state(int16_t channel_index)
{
	require_initialized();
	platform_sound_channel &channel = get_platform_sound_channel(channel_index);
	int16_t count = channel.buffered_sound_count.load();
	if (count < 0 || count > MAXIMUM_BUFFERED_SOUNDS_PER_CHANNEL)
	{
		log_message(nullptr, 0, "how could buffered_sound_count be #%d (channel #%d @%p)", count, channel_index,
			static_cast<void *>(&channel));
		return _sound_channel_idle;
	}
	return count;
}

// Appends a sound and, if the channel was idle, starts it. The sample pointer is stored as it is,
// so the samples must stay in memory until they have been streamed or the channel is stopped.
void queue_platform_sound(
	int16_t channel_index, const sampled_sound_header *sound, const int16_t *samples, tag sound_tag)
{
	require_initialized();
	// Besides having nothing to play, an empty sound in the second place would be taken for
	// samples left by channel_has_samples_left.
	if (sound->sample_count == 0) return;
	platform_sound_channel &channel = get_platform_sound_channel(channel_index);
	std::lock_guard<std::recursive_mutex> hold(channel.lock);
	vassert(sound->sample_rate == _sample_rate_22k, "sound->sample_rate==_sample_rate_22k");
	vassert(sound->bits_per_sample == 16, "sound->bits_per_sample==16");
	char text[TEMPORARY_TEXT_SIZE];
	if (channel.stereo && sound->channels == 1)
	{
		bounded_sprintf(text, "tried to play mono sound %c%c%c%c in stereo channel", char(sound_tag >> 24),
			char(sound_tag >> 16), char(sound_tag >> 8), char(sound_tag));
		vhalt(text);
	}
	if (!channel.stereo && sound->channels != 1)
	{
		bounded_sprintf(text, "tried to play stero sound %c%c%c%c in mono (3D) channel", char(sound_tag >> 24),
			char(sound_tag >> 16), char(sound_tag >> 8), char(sound_tag));
		vhalt(text);
	}
	vassert(sound->loop_start == 0 && sound->loop_end == 0, "sound->loop_start==0 && sound->loop_end==0");
	int16_t count = channel.buffered_sound_count.load();
	vassert(count != _sound_channel_busy_and_full,
		"platform_sound_channel_state(sound_channel_index)!= _sound_channel_busy_and_full");
	channel.queue[count] = {sound->sample_count, 0, samples};
	channel.buffered_sound_count.store(int16_t(count + 1));
	if (count + 1 == 1 && !channel.playing)
	{
		// Two blocks are filled before the voice starts, so that it has a reserve until the
		// streaming thread's next pass. A short sound may fit in the first, and the second call
		// then adds nothing. A sound queued behind a playing one is left for the thread to pick
		// up.
		fill_sound_channel_block(channel);
		fill_sound_channel_block(channel);
		channel.playing = true;
		play_platform_audio_voice(channel.voice);
	}
}

void stop_platform_sound_channel(int16_t channel_index)
{
	require_initialized();
	platform_sound_channel &channel = get_platform_sound_channel(channel_index);
	std::lock_guard<std::recursive_mutex> hold(channel.lock);
	stop_channel_holding_lock(channel);
}

void service_platform_sound_channels(void)
{
	if (!platform_sound_globals.initialized.load()) return;
	for (platform_sound_channel &channel : platform_sound_globals.channels) service_sound_channel(channel);
}

// Sends the voice only what has changed, unless forced. The volumes are clamped in the caller's
// own structure, so the caller sees the limited values afterwards.
void set_platform_sound_channel_variables(int16_t channel_index, sound_variables *variables, bool force)
{
	require_initialized();
	platform_sound_channel &channel = get_platform_sound_channel(channel_index);
	std::lock_guard<std::recursive_mutex> hold(channel.lock);
	variables->right_volume = int16_t(std::clamp<int32_t>(variables->right_volume, 0, MAXIMUM_SOUND_VOLUME));
	variables->left_volume = int16_t(std::clamp<int32_t>(variables->left_volume, 0, MAXIMUM_SOUND_VOLUME));
	variables->effective_volume = int16_t(std::clamp<int32_t>(variables->effective_volume, 0, MAXIMUM_SOUND_VOLUME));
	if (force || variables->effective_volume != channel.last_volume)
	{
		int32_t volume = variables->effective_volume;
		// Hundredths of a decibel become a linear gain: volume 128 has attenuation -300 and a gain
		// of about 0.71. Volume 0 is treated apart to give true silence, as its table entry would
		// still leave a gain of 0.00001.
		float gain = volume == 0 ? 0.0f : float(std::pow(10.0, get_sound_volume_attenuation(volume) / 2000.0));
		set_platform_audio_voice_gain(channel.voice, gain);
		channel.last_volume = volume;
	}
	int32_t key = variables->effective_pitch * NORMAL_SOUND_PITCH;
	if (force || key != channel.last_frequency_key)
	{
		channel.last_frequency_key = key;
		// The frequency is pitch x 22050 / 256 Hz; the voice takes the ratio.
		int32_t frequency = int32_t(int64_t(variables->effective_pitch) * SOUND_SAMPLE_RATE / NORMAL_SOUND_PITCH);
		// For example, pitch 384 gives 33075 Hz and a ratio of 1.5, while 256 gives 1.
		set_platform_audio_voice_pitch(channel.voice, float(frequency) / float(SOUND_SAMPLE_RATE));
	}
	if (variables->volume_only) return;
	// A placed sound gets its balance from the voice's position, so it skips the pan. The stereo
	// background channel and sounds without a source are panned even when 3D is on.
	if (platform_sound_globals.three_d && !channel.stereo && variables->bHasSource)
	{
		const world_point3d &p = variables->location.location;
		// One unit of the listener's space is one mesh cell (512 world units).
		set_platform_audio_voice_position(channel.voice, -p.x / 512.0f, p.z / 512.0f, -p.y / 512.0f);
		return;
	}
	set_platform_sound_channel_pan(channel_index, channel, variables, force);
}

void set_platform_sound_listener(const world_location *location)
{
	if (!platform_sound_globals.initialized.load() || !platform_sound_globals.three_d || !location) return;
	const world_point3d &p = location->location;
	// Positions are sent with x and y negated, so the facing is turned by half a circle to negate
	// its cosine and sine too. Without this the listener would look the opposite way in the
	// voices' space. The division by 16384 scales both to the range -1 to 1.
	angle facing = angle(location->facing + 0x8000);
	set_platform_audio_listener(
		-p.x / 512.0f, p.z / 512.0f, -p.y / 512.0f, cosine(facing) / 16384.0f, 0.0f, sine(facing) / 16384.0f);
}

void set_platform_sound_environment(void)
{
	if (!platform_sound_globals.initialized.load()) return;
	// Without a loaded mesh there is no header to read, which is handled like a map that names no
	// reverb environment.
	const mesh_header *header = mesh_is_loaded() ? get_mesh_header() : nullptr;
	if (header && header->reverb_environment != NONE)
		platform_sound_globals.reverb_set =
			set_platform_audio_reverb(true, header->reverb_volume, header->reverb_decay_time, header->reverb_damping);
	else if (platform_sound_globals.reverb_set)
		set_platform_audio_reverb(false, 0, 0, 0);
}
