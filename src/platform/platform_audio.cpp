/*
 * Plays blocks of 16-bit samples through OpenAL sources, either on the default output device or on
 * a loopback device that mixes into memory on request. Opening either device makes the one context
 * and tries to set up reverb; voices are then slots in a fixed table, known outside by their
 * index. A block goes from a spare buffer into its source's queue, and the buffer comes back once
 * it has played and the caller releases it, so a streaming caller alternates release, queue and
 * play. Public functions call each other with the lock held, which is why the mutex is recursive.
 * Closing deletes the voices before the reverb slot and the context.
 */
#include "platform/platform_audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// While a voice is in use, spare_count + queued_count stays at
// MAXIMUM_PLATFORM_AUDIO_VOICE_BUFFERS: queueing moves one from the first to the second, releasing
// moves them back.
struct platform_audio_voice
{
	bool used;
	bool stereo;
	ALuint source;
	// Buffers made for this voice that are not queued, ready for reuse.
	ALuint spare_buffers[MAXIMUM_PLATFORM_AUDIO_VOICE_BUFFERS];
	// Only the first spare_count entries of spare_buffers are free to use; entries beyond that are
	// leftovers.
	int32_t spare_count;
	int32_t queued_count;
};

// The extension's functions are looked up at run time. Nothing outside start_efx may call through
// these pointers unless `ready` is set.
struct platform_audio_efx
{
	LPALGENEFFECTS gen_effects;
	LPALDELETEEFFECTS delete_effects;
	LPALEFFECTI effect_i;
	LPALEFFECTF effect_f;
	LPALGENAUXILIARYEFFECTSLOTS gen_slots;
	LPALDELETEAUXILIARYEFFECTSLOTS delete_slots;
	LPALAUXILIARYEFFECTSLOTI slot_i;
	ALuint effect;
	ALuint slot;
	bool ready;
};

struct platform_audio_globals
{
	ALCdevice *device;
	// Non-null exactly while a device is open; the other functions test this rather than the
	// device.
	ALCcontext *context;
	bool loopback;
	// Set only for a loopback device.
	LPALCRENDERSAMPLESSOFT render_samples;
	platform_audio_efx efx;
	platform_audio_voice voices[MAXIMUM_PLATFORM_AUDIO_VOICES];
};

// The device is shared by the main thread and the sound streaming thread:
// every entry takes this lock, so the table and the library calls never race.
std::recursive_mutex platform_audio_lock;
platform_audio_globals audio_globals = {};

// The caller must hold the lock. A closed device, an index out of range and a free slot all give
// null, which the callers turn into a no-op, 0 or false.
platform_audio_voice *get_voice(int32_t voice)
{
	if (!audio_globals.context || voice < 0 || voice >= MAXIMUM_PLATFORM_AUDIO_VOICES) return nullptr;
	platform_audio_voice *record = &audio_globals.voices[voice];
	return record->used ? record : nullptr;
}

template <typename procedure> procedure efx_procedure(const char *name)
{
	return reinterpret_cast<procedure>(alGetProcAddress(name));
}

// Reverb through the effects extension, when the device has it.
void start_efx(void)
{
	platform_audio_efx &efx = audio_globals.efx;
	efx = {};
	// Needs the new context to be current already, since the lookups and object creation below
	// work on it.
	if (!alcIsExtensionPresent(audio_globals.device, "ALC_EXT_EFX")) return;
	efx.gen_effects = efx_procedure<LPALGENEFFECTS>("alGenEffects");
	efx.delete_effects = efx_procedure<LPALDELETEEFFECTS>("alDeleteEffects");
	efx.effect_i = efx_procedure<LPALEFFECTI>("alEffecti");
	efx.effect_f = efx_procedure<LPALEFFECTF>("alEffectf");
	efx.gen_slots = efx_procedure<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
	efx.delete_slots = efx_procedure<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots");
	efx.slot_i = efx_procedure<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
	if (!efx.gen_effects || !efx.delete_effects || !efx.effect_i || !efx.effect_f || !efx.gen_slots ||
		!efx.delete_slots || !efx.slot_i)
		return;
	// Clears any older error, so the check after the two creations speaks for them alone.
	alGetError();
	efx.gen_effects(1, &efx.effect);
	efx.gen_slots(1, &efx.slot);
	if (alGetError() != AL_NO_ERROR) return;
	efx.effect_i(efx.effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
	// Set last, so a failure at any earlier step leaves reverb off while plain sound still works.
	efx.ready = alGetError() == AL_NO_ERROR;
}

void stop_efx(void)
{
	platform_audio_efx &efx = audio_globals.efx;
	if (efx.ready)
	{
		efx.slot_i(efx.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
		efx.delete_slots(1, &efx.slot);
		efx.delete_effects(1, &efx.effect);
	}
	efx = {};
}

// Takes over the device: on failure it is closed here, so callers must not close it again; on
// success it stays in the globals until close_platform_audio_device.
bool start_context(ALCdevice *device, const ALCint *attributes, bool loopback)
{
	ALCcontext *context = alcCreateContext(device, attributes);
	if (!context || !alcMakeContextCurrent(context))
	{
		if (context) alcDestroyContext(context);
		alcCloseDevice(device);
		return false;
	}
	audio_globals.device = device;
	audio_globals.context = context;
	audio_globals.loopback = loopback;
	// The sound manager attenuates by distance itself.
	alDistanceModel(AL_NONE);
	start_efx();
	return true;
}

// The libraries behind the default device (ALSA among them) write their
// probing to the standard error stream, many lines on a machine without a
// sound card; the answer is what matters, and a failure is said once in our
// log. Start-up opens the device before other threads write there.
ALCdevice *open_default_device_quietly(void)
{
	// Writes out text buffered before the switch, which would otherwise end up in /dev/null.
	std::fflush(stderr);
	int saved = dup(STDERR_FILENO);
	int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
	// Redirects only when both descriptors are there; without `saved` the error stream could not
	// be put back.
	if (saved >= 0 && quiet >= 0) dup2(quiet, STDERR_FILENO);
	ALCdevice *device = alcOpenDevice(nullptr);
	// Flushes what the libraries buffered while the stream still points at /dev/null.
	std::fflush(stderr);
	if (saved >= 0 && quiet >= 0) dup2(saved, STDERR_FILENO);
	if (quiet >= 0) close(quiet);
	if (saved >= 0) close(saved);
	return device;
}

void copy_text(char *destination, int32_t size, const char *text)
{
	if (destination && size > 0) std::snprintf(destination, size_t(size), "%s", text);
}
}

bool open_platform_audio_device(char *error, int32_t error_size)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	// An open device of either kind counts as success, so a loopback device is kept too.
	if (audio_globals.context) return true;
	ALCdevice *device = open_default_device_quietly();
	if (!device)
	{
		copy_text(error, error_size, "no audio output device");
		return false;
	}
	if (!start_context(device, nullptr, false))
	{
		copy_text(error, error_size, "the audio device refused a context");
		return false;
	}
	return true;
}

bool open_platform_audio_loopback_device(int32_t sample_rate)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	// An open loopback device keeps the sample rate it was opened with, whatever is asked now; an
	// ordinary device makes this call fail.
	if (audio_globals.context) return audio_globals.loopback;
	if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
	auto open_loopback =
		reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
	auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
	if (!open_loopback || !render) return false;
	ALCdevice *device = open_loopback(nullptr);
	if (!device) return false;
	// Pairs of name and value, ended by 0. Turning HRTF off keeps headphone filtering out of the
	// rendered samples.
	const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
		ALC_FREQUENCY, sample_rate, ALC_HRTF_SOFT, ALC_FALSE, 0};
	if (!start_context(device, attributes, true)) return false;
	audio_globals.render_samples = render;
	return true;
}

void render_platform_audio_loopback(int16_t *samples, int32_t frames)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	// On an ordinary device `samples` is left untouched. Otherwise it must hold two values a
	// frame: 100 frames need 200 int16_t.
	if (!audio_globals.loopback || !audio_globals.render_samples || frames <= 0) return;
	audio_globals.render_samples(audio_globals.device, samples, frames);
}

bool platform_audio_device_is_open(void)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	return audio_globals.context != nullptr;
}

void close_platform_audio_device(void)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	if (!audio_globals.context) return;
	// Voices go first because OpenAL will not delete an effect slot that a source still sends to.
	// The context must still be current for this and for stop_efx.
	for (int32_t voice = 0; voice < MAXIMUM_PLATFORM_AUDIO_VOICES; ++voice) delete_platform_audio_voice(voice);
	stop_efx();
	alcMakeContextCurrent(nullptr);
	alcDestroyContext(audio_globals.context);
	alcCloseDevice(audio_globals.device);
	// Clears the context pointer with the rest, so a device can be opened again.
	audio_globals = {};
}

// Takes the lowest free slot; the index stays valid until the voice is deleted, after which a new
// voice may get the same one.
int32_t new_platform_audio_voice(bool stereo)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	if (!audio_globals.context) return -1;
	for (int32_t voice = 0; voice < MAXIMUM_PLATFORM_AUDIO_VOICES; ++voice)
	{
		platform_audio_voice &record = audio_globals.voices[voice];
		if (record.used) continue;
		alGetError();
		record = {};
		alGenSources(1, &record.source);
		alGenBuffers(MAXIMUM_PLATFORM_AUDIO_VOICE_BUFFERS, record.spare_buffers);
		if (alGetError() != AL_NO_ERROR) return -1;
		record.used = true;
		record.stereo = stereo;
		record.spare_count = MAXIMUM_PLATFORM_AUDIO_VOICE_BUFFERS;
		// Relative to the listener and at its centre, so a voice that is never panned or placed
		// ignores listener movement.
		alSourcei(record.source, AL_SOURCE_RELATIVE, AL_TRUE);
		alSource3f(record.source, AL_POSITION, 0, 0, 0);
		// Connected even while reverb is off: a slot without an effect adds nothing, and
		// set_platform_audio_reverb then has only the slot to change, not each voice.
		if (audio_globals.efx.ready)
			alSource3i(record.source, AL_AUXILIARY_SEND_FILTER, ALint(audio_globals.efx.slot), 0, AL_FILTER_NULL);
		return voice;
	}
	return -1;
}

void delete_platform_audio_voice(int32_t voice)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	if (!record) return;
	// Stopping first brings played blocks back to the spare list, which is what the buffer
	// deletion below works from.
	stop_platform_audio_voice(voice);
	alDeleteSources(1, &record->source);
	alDeleteBuffers(record->spare_count, record->spare_buffers);
	*record = {};
}

// Queueing does not start playback. A source that ran out of blocks has stopped and needs
// play_platform_audio_voice again after new ones are queued.
bool queue_platform_audio_voice_block(int32_t voice, const int16_t *samples, int32_t frames, int32_t sample_rate)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	// With no spare buffer left the block is refused; release_played_platform_audio_blocks has to
	// free one first.
	if (!record || frames <= 0 || record->spare_count == 0) return false;
	ALuint buffer = record->spare_buffers[--record->spare_count];
	int32_t channels = record->stereo ? 2 : 1;
	// The size is in bytes, two a sample: 1000 stereo frames make 1000 * 2 * 2 = 4000.
	alBufferData(buffer, record->stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples,
		ALsizei(int64_t(frames) * channels * 2), sample_rate);
	alSourceQueueBuffers(record->source, 1, &buffer);
	++record->queued_count;
	return true;
}

int32_t release_played_platform_audio_blocks(int32_t voice)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	if (!record) return 0;
	ALint processed = 0;
	alGetSourcei(record->source, AL_BUFFERS_PROCESSED, &processed);
	// Limits the count to the room left in spare_buffers: with 3 spares at most 1 more is taken,
	// so the unqueue cannot write past the array.
	processed = std::min<ALint>(processed, MAXIMUM_PLATFORM_AUDIO_VOICE_BUFFERS - record->spare_count);
	if (processed <= 0) return 0;
	// The names land right behind the present spares. With 1 spare, 3 queued and 2 played, entries
	// 1 and 2 are filled, leaving 3 spares and 1 queued.
	alSourceUnqueueBuffers(record->source, processed, record->spare_buffers + record->spare_count);
	record->spare_count += processed;
	record->queued_count -= processed;
	return processed;
}

int32_t platform_audio_voice_queued_blocks(int32_t voice)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	if (!record) return 0;
	ALint processed = 0;
	alGetSourcei(record->source, AL_BUFFERS_PROCESSED, &processed);
	// Played blocks not yet released still count in queued_count, so they are subtracted here
	// without being taken off: 3 queued with 2 played gives 1.
	return std::max<int32_t>(0, record->queued_count - processed);
}

void play_platform_audio_voice(int32_t voice)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	// OpenAL restarts a source that is already playing from the head of its queue, so check
	// platform_audio_voice_is_playing before calling this on a running stream.
	if (platform_audio_voice *record = get_voice(voice)) alSourcePlay(record->source);
}

void stop_platform_audio_voice(int32_t voice)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	if (!record) return;
	alSourceStop(record->source);
	// A stopped source has played every queued buffer.
	release_played_platform_audio_blocks(voice);
	alSourcei(record->source, AL_BUFFER, 0);
}

bool platform_audio_voice_is_playing(int32_t voice)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	if (!record) return false;
	// The starting value makes a failed query read as not playing.
	ALint state = AL_STOPPED;
	alGetSourcei(record->source, AL_SOURCE_STATE, &state);
	return state == AL_PLAYING;
}

void set_platform_audio_voice_gain(int32_t voice, float gain)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	if (platform_audio_voice *record = get_voice(voice))
		alSourcef(record->source, AL_GAIN, std::clamp(gain, 0.0f, 1.0f));
}

void set_platform_audio_voice_pitch(int32_t voice, float pitch)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	// The floor keeps the pitch above zero, as OpenAL requires.
	if (platform_audio_voice *record = get_voice(voice)) alSourcef(record->source, AL_PITCH, std::max(pitch, 0.01f));
}

// OpenAL places only mono sources in space, so pan and position have no effect on a stereo voice.
void set_platform_audio_voice_pan(int32_t voice, float pan)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	if (!record) return;
	// A point on the unit circle in front of the listener, as far to the side
	// as the pan asks.
	float x = std::clamp(pan, -1.0f, 1.0f);
	// Undoes the absolute placing of set_platform_audio_voice_position; whichever of the two was
	// called last decides where the voice is heard.
	alSourcei(record->source, AL_SOURCE_RELATIVE, AL_TRUE);
	// Negative z is ahead. Pan 0 gives (0, 0, -1), 0.6 gives (0.6, 0, -0.8) and 1 gives (1, 0, 0);
	// the clamp above keeps the square root real.
	alSource3f(record->source, AL_POSITION, x, 0.0f, -std::sqrt(1.0f - x * x));
}

// With the distance model off, only the direction from the listener matters; loudness by distance
// has to come through the gain.
void set_platform_audio_voice_position(int32_t voice, float x, float y, float z)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_voice *record = get_voice(voice);
	if (!record) return;
	alSourcei(record->source, AL_SOURCE_RELATIVE, AL_FALSE);
	alSource3f(record->source, AL_POSITION, x, y, z);
}

void set_platform_audio_listener(float x, float y, float z, float front_x, float front_y, float front_z)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	if (!audio_globals.context) return;
	alListener3f(AL_POSITION, x, y, z);
	// The facing direction, then the up direction, which is fixed at +y.
	const ALfloat orientation[] = {front_x, front_y, front_z, 0.0f, 1.0f, 0.0f};
	alListenerfv(AL_ORIENTATION, orientation);
}

// Settings are clamped to the ranges the effect accepts. Damping is turned round into a
// high-frequency decay ratio: 0.25 gives 0.75, and 1 gives the smallest ratio allowed.
bool set_platform_audio_reverb(bool on, float gain, float decay_time, float damping)
{
	std::lock_guard<std::recursive_mutex> hold(platform_audio_lock);
	platform_audio_efx &efx = audio_globals.efx;
	if (!efx.ready) return false;
	if (!on)
	{
		// Only the effect is taken off; the slot and the voices' sends stay, ready for reverb to
		// be turned on again.
		efx.slot_i(efx.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
		return true;
	}
	efx.effect_f(efx.effect, AL_REVERB_GAIN, std::clamp(gain, AL_REVERB_MIN_GAIN, AL_REVERB_MAX_GAIN));
	efx.effect_f(
		efx.effect, AL_REVERB_DECAY_TIME, std::clamp(decay_time, AL_REVERB_MIN_DECAY_TIME, AL_REVERB_MAX_DECAY_TIME));
	// Damping takes the high frequencies out of the tail.
	efx.effect_f(efx.effect, AL_REVERB_DECAY_HFRATIO,
		std::clamp(1.0f - damping, AL_REVERB_MIN_DECAY_HFRATIO, AL_REVERB_MAX_DECAY_HFRATIO));
	// Must come after the settings: a slot copies the effect when it is attached, so later changes
	// to the effect are not heard until it is attached again.
	efx.slot_i(efx.slot, AL_EFFECTSLOT_EFFECT, ALint(efx.effect));
	return alGetError() == AL_NO_ERROR;
}
