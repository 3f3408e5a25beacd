/*
 * Owns the table of sound channels and carries a sound from request to output. play_sound_at_point
 * works out volumes, picks a permutation, finds or takes over an effect channel, attaches the
 * sound and queues its samples; update_sound_manager then frees finished effect channels and runs
 * the background, ambient and announcer passes. A channel's record and its definition's
 * playing_count must change together, which attach_sound_to_channel and free_sound_channel see to.
 * initialize_sound_manager comes first, and then each map's initialization must be paired with a
 * dispose; outside that pair, playing and updating do nothing.
 */
#include "sound/sound_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/data/preferences.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/interface/console.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/services/shell_services.h"
#include "sound/ambient_sounds.h"
#include "sound/game_sounds.h"
#include "sound/sound_hooks.h"
#include "sound/sound_vorn.h"
#include "sound_utils/ambient_sound_definitions.h"
#include "sound_utils/sound_definitions.h"
#include "sound_utils/sound_list_definitions.h"

namespace
{
struct sound_manager_globals_data
{
	bool present; // the output could be opened
	bool initialized; // between a good new map and its dispose
	bool muted;
	bool subtitles;
	int16_t background_ambient_sound;
	// Local time of the last completed update; another update at the same time is skipped.
	int32_t last_update_time;
	sound_channel channels[TOTAL_NUMBER_OF_SOUND_CHANNELS];
	// While set, left and right volumes are not calculated here: the output is given the listener
	// instead, and effect channels are recalculated on each update.
	bool three_d_enabled;
};

sound_manager_globals_data sound_manager_globals = {};

constexpr sound_behavior_definition sound_behavior_definitions[NUMBER_OF_SOUND_BEHAVIORS] = {
	{{0, 0, 0, 0}, {256, 4096, 0, 12288}},
	{{128, 0, 0, 7168}, {256, 6144, 0, 18432}},
	{{192, 0, 0, 10240}, {256, 8192, 28, 24576}},
	{{128, 0, 0, 7168}, {256, 6144, 0, 18432}},
};

void default_sound_preferences(void *block)
{
	auto *preferences = static_cast<sound_preferences *>(block);
	preferences->flags = _sound_preferences_ambient_sounds;
	preferences->reserved = 5;
	preferences->volume = MAXIMUM_SOUND_VOLUME;
	preferences->pitch_scale = NORMAL_SOUND_PITCH;
}

// Out-of-range values are pulled into range rather than refused, so the result is always true. The
// lower bound of 1 keeps the pitch scale from reaching zero.
bool validate_sound_preferences(void *block)
{
	auto *preferences = static_cast<sound_preferences *>(block);
	preferences->reserved = std::clamp<int16_t>(preferences->reserved, 1, 5);
	preferences->volume = std::clamp<int16_t>(preferences->volume, 0, MAXIMUM_SOUND_VOLUME);
	preferences->pitch_scale = std::clamp<int16_t>(preferences->pitch_scale, 1, 25600);
	return true;
}

preferences_definition sound_preferences_definition = {"sound", SIZEOF_STRUCT_SOUND_PREFERENCES,
	SOUND_PREFERENCES_VERSION, default_sound_preferences, validate_sound_preferences, sound_preferences_bs_data,
	PREFERENCES_VERSION_CODE};

// Served by get_sound_preferences while no preferences are loaded. Its values repeat those of
// default_sound_preferences, so a change to one belongs in the other too.
sound_preferences default_preferences_block = {
	_sound_preferences_ambient_sounds, 5, MAXIMUM_SOUND_VOLUME, NORMAL_SOUND_PITCH};

// A channel whose output has gone idle counts as free even though its record still names a sound.
// It must still pass through free_sound_channel before reuse, or the old definition's
// playing_count stays too high.
bool sound_channel_is_free(int16_t channel)
{
	const sound_channel &record = sound_manager_globals.channels[channel];
	return record.sound_index == NONE || platform_sound_channel_state(channel) == _sound_channel_idle;
}

// Scales a random number to the range: with range 10, a random value of 0x8000 gives 5. A zero or
// negative range gives 0 without drawing a number.
int32_t random_part(int16_t range)
{
	return range > 0 ? int32_t(range) * int32_t(local_random()) >> 16 : 0;
}

void show_sound_subtitle(int16_t sound_index, int16_t permutation)
{
	const sound_definition *definition = get_sound_definition(sound_index);
	// A volume preference of 0 brings subtitles up even when they are not enabled.
	if (!(sound_manager_globals.subtitles || get_sound_preferences()->volume == 0)) return;
	if (definition->subtitle_string_list_index == NONE) return;
	// Permutations normally have consecutive strings: with a first string of 40, permutation 2
	// shows string 42. Without a permutation, or with the shared flag, string 40 is used.
	int32_t n = permutation == NONE || (definition->flags & _sound_shares_one_subtitle_flag) ? 0 : permutation;
	int32_t list = definition->subtitle_string_list_index;
	int32_t string = definition->subtitle_string_index + n;
	if (string < 0 || string >= get_string_list_count(list)) return;
	console_printf(false, "%s", get_string_from_list(list, string));
}

// The first channel of the effect channels the new sound may take (it is
// freed first), or NONE.
int16_t choose_sound_channel(int16_t sound_index, const sound_variables *variables)
{
	const sound_definition *definition = get_sound_definition(sound_index);
	bool free[NUMBER_OF_EFFECT_SOUND_CHANNELS], same[NUMBER_OF_EFFECT_SOUND_CHANNELS],
		weaker[NUMBER_OF_EFFECT_SOUND_CHANNELS];
	bool playing_here = false;
	for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
	{
		const sound_channel &channel = sound_manager_globals.channels[n];
		free[n] = sound_channel_is_free(n);
		same[n] = !free[n] && channel.sound_index == sound_index;
		// A higher behavior wins whatever the volumes are. Between equal behaviors the new sound
		// must be louder by more than the margin, so sounds of similar volume do not keep
		// displacing each other.
		weaker[n] = !free[n] &&
			(variables->behavior > channel.variables.behavior ||
				(variables->behavior == channel.variables.behavior &&
					variables->effective_volume > channel.variables.effective_volume + SOUND_CHANNEL_STEAL_MARGIN));
		playing_here = playing_here || same[n];
	}
	bool never_restarted = definition->flags & _sound_cannot_be_restarted_flag;
	int16_t chosen = int16_t(NONE);
	auto first = [&](auto predicate)
	{
		for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
			if (predicate(n)) return n;
		return int16_t(NONE);
	};
	if (definition->flags & _sound_can_play_on_several_channels_flag)
	{
		// Free channels are tried before a playing sound is cut off. When one must be, a sound
		// that cannot be restarted may still displace others but not its own copies.
		chosen = first([&](int16_t n) { return free[n]; });
		if (chosen == NONE) chosen = first([&](int16_t n) { return weaker[n] && !(never_restarted && same[n]); });
	}
	else if (playing_here)
	{
		// A sound limited to one channel never gets a second one: it either replaces its own
		// weaker copy or is not played, even if other channels are free.
		if (!never_restarted) chosen = first([&](int16_t n) { return same[n] && weaker[n]; });
	}
	else
	{
		chosen = first([&](int16_t n) { return free[n]; });
		if (chosen == NONE) chosen = first([&](int16_t n) { return weaker[n]; });
	}
	// The old sound is stopped here, before the caller has loaded anything, so a later failure in
	// the caller leaves the channel empty.
	if (chosen != NONE) free_sound_channel(chosen);
	return chosen;
}

// The permutation's samples queued on the channel; false when none could be.
bool queue_sound_permutation(int16_t channel, int16_t sound_index, int16_t permutation)
{
	if (!load_sound_samples(sound_index, permutation) || !sound_samples_are_resident(sound_index)) return false;
	const sampled_sound_header *header = get_sampled_sound_header(sound_index, permutation);
	if (!(header->flags & _sound_is_ima_compressed_flag) || header->sample_count == 0) return false;
	// A sound the output cannot play (rate, width, loop, channel kind) is
	// refused here rather than halting in the output.
	bool stereo_channel = channel == STEREO_BACKGROUND_SOUND_CHANNEL;
	// The last test ties stereo samples to the stereo background channel and mono samples to the
	// others; a mismatch either way is refused.
	if (header->sample_rate != _sample_rate_22k || header->bits_per_sample != 16 || header->loop_start != 0 ||
		header->loop_end != 0 || (header->channels == 2) != stereo_channel)
		return false;
	queue_platform_sound(channel, header, get_sampled_sound_samples(sound_index, header),
		get_definition_subgroup_tag(get_sound_definition_group(), sound_index));
	return true;
}

int16_t start_sound_on_channel(int16_t sound_index, const sound_variables *variables)
{
	// The permutation is chosen and its subtitle shown before the volume is tested, so a sound too
	// far away to hear still shows its text and uses up a permutation.
	int16_t permutation = choose_sound_permutation(sound_index);
	show_sound_subtitle(sound_index, permutation);
	if (variables->effective_volume <= 0 || permutation == NONE) return int16_t(NONE);
	int16_t channel = choose_sound_channel(sound_index, variables);
	if (channel == NONE || platform_sound_channel_state(channel) == _sound_channel_busy_and_full) return int16_t(NONE);
	if (!load_sound_samples(sound_index, permutation)) return int16_t(NONE);
	const sampled_sound_header *header = get_sampled_sound_header(sound_index, permutation);
	if (!(header->flags & _sound_is_ima_compressed_flag) || header->sample_count == 0)
	{
		free_sound_channel(channel);
		return int16_t(NONE);
	}
	// Attaching raises playing_count, so a failure to queue below has to go through
	// free_sound_channel to lower it again.
	attach_sound_to_channel(channel, sound_index);
	set_sound_channel_variables(channel, variables, true);
	if (!queue_sound_permutation(channel, sound_index, permutation))
	{
		free_sound_channel(channel);
		return int16_t(NONE);
	}
	return channel;
}

void calculate_point_sound_variables(
	sound_variables *variables, int16_t sound_index, const world_point3d *point, int16_t radius)
{
	const sound_definition *definition = get_sound_definition(sound_index);
	// The sound is placed at a random direction on a circle of the given radius; radius 0 leaves
	// it at the point itself.
	angle theta = angle(local_random());
	*variables = {};
	variables->pitch = int16_t(definition->pitch + random_part(definition->pitch_random_range));
	variables->effective_pitch = variables->pitch;
	variables->volume = int16_t(definition->volume + random_part(definition->volume_random_range));
	variables->behavior = definition->behavior;
	// The 64-bit arithmetic keeps the offset from overflowing near the ends of the coordinate
	// range before the clamp is applied.
	int64_t x = point->x + int64_t(radius) * cosine(theta) / TRIG_MAGNITUDE;
	int64_t y = point->y + int64_t(radius) * sine(theta) / TRIG_MAGNITUDE;
	// Mesh cells are 512 units wide, so a mesh 64 cells wide allows x from 0 to 32767. Without a
	// mesh the limit is INT32_MAX.
	int64_t width = mesh_is_loaded() ? int64_t(get_mesh_width()) * 512 - 1 : INT32_MAX;
	int64_t height = mesh_is_loaded() ? int64_t(get_mesh_height()) * 512 - 1 : INT32_MAX;
	variables->location.location = {int32_t(std::clamp<int64_t>(x, 0, std::max<int64_t>(width, 0))),
		int32_t(std::clamp<int64_t>(y, 0, std::max<int64_t>(height, 0))), point->z};
	variables->bHasSource = true;
	// These are set first because calculate_sound_variables returns early when there is no
	// listener; the sound then plays at its own volume on both sides. In 3D mode the left and
	// right values also stay as set here.
	variables->effective_volume = variables->left_volume = variables->right_volume = variables->volume;
	calculate_sound_variables(variables, sound_index, &variables->location, false);
}

bool location_is_obstructed(const world_location *location)
{
	if (!mesh_is_loaded()) return false;
	const world_point3d &p = location->location;
	// Obstructed means lying below the media surface. Coverage is looked up in steps of 64 units,
	// and the surface height is asked for only where there is coverage.
	if (!point_in_media_coverage(p.x / 64, p.y / 64)) return false;
	world_point2d point = {p.x, p.y};
	return p.z < get_mesh_point_height(&point, _mesh_height_media);
}

void refresh_moving_effect_channels(void)
{
	for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
	{
		sound_channel &channel = sound_manager_globals.channels[n];
		if (channel.sound_index == NONE) continue;
		if (channel.followed_location)
		{
			// The followed location is read through a pointer held by the channel, so its owner
			// must call orphan_sound or stop the sound before that memory goes away.
			channel.location = *channel.followed_location;
			channel.variables.location = channel.location;
		}
		// The base volume in variables.volume is left alone and the effective volume is worked out
		// from it anew, so repeated refreshes do not add up. A channel without a location passes
		// null and keeps its volumes.
		sound_variables variables = channel.variables;
		calculate_sound_variables(&variables, channel.sound_index,
			channel.flags & _sound_channel_without_location_flag ? nullptr : &channel.location, false);
		// A sound that has moved out of hearing gives up its channel and does not resume when it
		// comes back into range.
		if (variables.effective_volume <= 0)
			free_sound_channel(n);
		else
			set_sound_channel_variables(n, &variables, false);
	}
}

// The stored variables are those from before preference scaling, so passing them on again applies
// the current volume exactly once. With free_when_silent, occupied channels are freed instead.
void reapply_channels(bool free_when_silent)
{
	for (int16_t n = 0; n < TOTAL_NUMBER_OF_SOUND_CHANNELS; ++n)
	{
		sound_channel &channel = sound_manager_globals.channels[n];
		if (channel.sound_index == NONE) continue;
		if (free_when_silent)
			free_sound_channel(n);
		else
			set_sound_channel_variables(n, &channel.variables, false);
	}
}

bool any_channel_playing(void)
{
	for (int16_t n = 0; n < TOTAL_NUMBER_OF_SOUND_CHANNELS; ++n)
		if (sound_manager_globals.channels[n].sound_index != NONE &&
			platform_sound_channel_state(n) != _sound_channel_idle)
			return true;
	return false;
}

void clear_channels(void)
{
	for (sound_channel &channel : sound_manager_globals.channels)
	{
		// Zeroing is not enough, because 0 is a valid sound index. This neither stops the output
		// nor lowers playing_count, so it suits only moments when nothing is playing.
		channel = {};
		channel.sound_index = int16_t(NONE);
		channel.source_identifier = int16_t(NONE);
	}
}

bool manager_running(void)
{
	return sound_manager_globals.present && sound_manager_globals.initialized;
}
}

// Lifecycle -------------------------------------------------------------------

void initialize_sound_manager(void)
{
	initialize_sound_definitions();
	initialize_ambient_sound_definitions();
	initialize_sound_list_definitions();
	initialize_sound_sources();
	initialize_game_sounds();
	install_sound_hooks();
	sound_manager_globals = {};
	clear_channels();
	sound_manager_globals.background_ambient_sound = int16_t(NONE);
	sound_manager_globals.present = initialize_platform_sound();
	set_sound_manager_active(sound_manager_globals.present);
}

void initialize_sound_manager_for_new_map(void)
{
	initialize_sound_definitions_for_new_map();
	initialize_ambient_sound_definitions_for_new_map();
	initialize_sound_list_definitions_for_new_map();
	initialize_sound_sources_for_new_map();
	initialize_game_sounds_for_new_map();
	reset_ambient_sounds_for_new_map();
	// The definitions above are set up even without an output, so the rest of the game can look
	// them up on a silent machine.
	if (!sound_manager_globals.present) return;
	// Two maps in a row without a dispose between them halt here.
	vassert(!sound_manager_globals.initialized, "!sound_manager_globals->initialized");
	load_preferences(&sound_preferences_definition);
	sound_manager_globals.three_d_enabled = get_sound_preferences()->flags & _sound_preferences_3d_sound;
	// On failure initialized stays false, and the map runs without sound while its preferences
	// remain loaded.
	if (!initialize_platform_sound_for_new_map(sound_manager_globals.three_d_enabled)) return;
	clear_channels();
	sound_manager_globals.last_update_time = 0;
	sound_manager_globals.initialized = true;
	sound_manager_globals.muted = false;
	sound_manager_globals.background_ambient_sound = int16_t(NONE);
	// This must follow the setting of initialized, since set_map_sound_environment does nothing
	// while the manager is not running.
	set_map_sound_environment();
}

void dispose_sound_manager_for_map(void)
{
	if (sound_manager_globals.present && sound_manager_globals.initialized)
	{
		// The output is closed and the channels are emptied before the definitions below are
		// disposed, because channel records refer to those definitions by index.
		dispose_platform_sound_for_map();
		clear_channels();
		sound_manager_globals.initialized = false;
	}
	// This does not depend on initialized: preferences are loaded before the output is opened for
	// the map, so they need saving even if that opening failed.
	if (sound_manager_globals.present && sound_preferences_definition.loaded_data)
	{
		save_preferences(&sound_preferences_definition);
		dispose_preferences(&sound_preferences_definition);
	}
	dispose_sound_definitions_for_map();
	dispose_ambient_sound_definitions_for_map();
	dispose_sound_list_definitions_for_map();
	dispose_sound_sources_for_map();
	dispose_game_sounds_for_map();
}

int32_t get_sound_local_time(void)
{
	const game_data *game = get_game_data();
	return game ? game->local_time.load() : 0;
}

void update_sound_manager(int32_t elapsed_ticks)
{
	if (!manager_running()) return;
	int32_t now = get_sound_local_time();
	// While local time stands still, for example when frozen during a slow read, the whole update
	// is skipped, announcer included.
	if (now == sound_manager_globals.last_update_time) return;
	// Finished effect sounds are released first, so the refresh below works only on sounds still
	// playing and playing_count is current.
	for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
		if (sound_manager_globals.channels[n].sound_index != NONE &&
			platform_sound_channel_state(n) == _sound_channel_idle)
			free_sound_channel(n);
	if (sound_manager_globals.three_d_enabled) refresh_moving_effect_channels();
	update_stereo_background_sounds();
	update_ambient_sounds(elapsed_ticks);
	update_game_sounds(elapsed_ticks);
	if (sound_manager_globals.three_d_enabled) set_platform_sound_listener(get_observer_focus_point());
	sound_manager_globals.last_update_time = now;
}

// Playing ---------------------------------------------------------------------

void play_sound_at_point(int16_t sound_index, const world_point3d *point, int16_t offset_radius)
{
	if (sound_index == NONE || !manager_running()) return;
	// The silent path still draws a permutation, so the subtitle matches a real variant and the
	// rotation of permutations moves on.
	if (sound_manager_globals.muted || get_sound_preferences()->volume <= 0)
	{
		show_sound_subtitle(sound_index, choose_sound_permutation(sound_index));
		return;
	}
	sound_variables variables;
	calculate_point_sound_variables(&variables, sound_index, point, offset_radius);
	int16_t channel = start_sound_on_channel(sound_index, &variables);
	if (channel == NONE) return;
	sound_channel &record = sound_manager_globals.channels[channel];
	// This is the point after the random offset and the clamp to the map, and later refreshes
	// measure distance from it. A sound started here follows nothing and has no source, so only a
	// stop_sound with source NONE reaches it.
	record.location = variables.location;
	record.followed_location = nullptr;
	record.source_identifier = int16_t(NONE);
}

void stop_sound(int16_t source_identifier, int16_t sound_index)
{
	if (!manager_running()) return;
	for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
	{
		const sound_channel &channel = sound_manager_globals.channels[n];
		if (channel.sound_index == NONE) continue;
		// NONE matches anything, so passing it for both arguments clears all effect channels.
		// Background and ambient channels are outside the loop and play on.
		if ((source_identifier == NONE || channel.source_identifier == source_identifier) &&
			(sound_index == NONE || channel.sound_index == sound_index))
			free_sound_channel(n);
	}
}

void orphan_sound(int16_t source_identifier)
{
	vassert(source_identifier >= 0, "source_identifier>=0");
	if (!manager_running()) return;
	for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
	{
		sound_channel &channel = sound_manager_globals.channels[n];
		if (channel.sound_index == NONE || channel.source_identifier != source_identifier) continue;
		if (get_sound_definition(channel.sound_index)->flags & _sound_stops_when_orphaned_flag)
			free_sound_channel(n);
		else
		{
			// The sound plays on from the last location copied into the channel; dropping the
			// pointer keeps later refreshes from reading the departed source.
			channel.followed_location = nullptr;
			channel.source_identifier = int16_t(NONE);
		}
	}
}

bool sound_is_playing(int16_t sound_index)
{
	if (!manager_running()) return false;
	for (int16_t n = 0; n < TOTAL_NUMBER_OF_SOUND_CHANNELS; ++n)
	{
		const sound_channel &channel = sound_manager_globals.channels[n];
		// A record that still names a sound does not count once its output is idle. The announcer
		// relies on this to notice the end of a cue between updates. NONE asks about any sound.
		if (channel.sound_index != NONE && (sound_index == NONE || channel.sound_index == sound_index) &&
			platform_sound_channel_state(n) != _sound_channel_idle)
			return true;
	}
	return false;
}

bool sound_is_muted(void)
{
	// A manager that is not running reports itself muted, which makes queue_game_sound drop its
	// cues.
	return manager_running() ? sound_manager_globals.muted : true;
}

void set_sound_muted(bool muted)
{
	if (manager_running()) sound_manager_globals.muted = muted;
}

void set_sound_manager_muted(bool muted)
{
	set_sound_muted(muted);
}

void set_background_ambient_sound(int16_t ambient_sound_index)
{
	// The choice is reset to NONE when a new map is initialized, so it has to be made after that
	// to last.
	if (sound_manager_globals.present) sound_manager_globals.background_ambient_sound = ambient_sound_index;
}

int16_t get_background_ambient_sound(void)
{
	return sound_manager_globals.background_ambient_sound;
}

void update_sound_volumes(void)
{
	if (manager_running()) reapply_channels(false);
}

// Blocks the calling thread until the fade is over. It lowers the shared volume preference step by
// step, reapplies it to the channels, and restores it at the end.
void fade_out_sounds(int16_t ticks)
{
	if (!manager_running() || !any_channel_playing()) return;
	sound_preferences *preferences = get_sound_preferences();
	int16_t remembered = preferences->volume;
	if (remembered > 0)
	{
		// Timed by the clock rather than by the input task's local time, so
		// the fade ends even while keyboard queueing is off.
		auto start = std::chrono::steady_clock::now();
		const int64_t duration = std::max<int64_t>(ticks, 1);
		int64_t f = 0;
		while (f < MAXIMUM_SOUND_VOLUME)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(2 * 1000 / 30));
			// Elapsed time is measured in thirtieths of a second, so 500 ms is 15 ticks; with a
			// fade of 30 ticks, f is then half of MAXIMUM_SOUND_VOLUME.
			int64_t elapsed_ticks =
				std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
					.count() *
				30 / 1000;
			f = std::min<int64_t>(MAXIMUM_SOUND_VOLUME, elapsed_ticks * MAXIMUM_SOUND_VOLUME / duration);
			preferences->volume = int16_t(remembered * (MAXIMUM_SOUND_VOLUME - f) >> 8);
			// Once the volume reaches 0 the channels are freed; otherwise the restored preference
			// would bring the faded sounds back at the next reapply.
			reapply_channels(preferences->volume == 0);
		}
	}
	preferences->volume = remembered;
}

void adjust_sound_volume(int16_t mode)
{
	if (!manager_running()) return;
	// Modes 0 and 1 step up and down by 32, modes 2 and 3 step down and up by 256. From volume 20,
	// mode 1 gives -12, which is clamped to 0 and also sets muted.
	static constexpr int16_t steps[] = {32, -32, -256, 256};
	if (mode < 0 || mode > 3)
	{
		log_message(nullptr, 0, "bad mode #%d to adjust_sound_volume()", mode);
		return;
	}
	sound_preferences *preferences = get_sound_preferences();
	int16_t volume = int16_t(std::clamp(preferences->volume + steps[mode], 0, int32_t(MAXIMUM_SOUND_VOLUME)));
	preferences->volume = volume;
	sound_manager_globals.muted = volume == 0;
	update_sound_volumes();
}

bool sound_manager_available(void)
{
	return sound_manager_globals.present;
}

bool sound_manager_initialized(void)
{
	return manager_running();
}

void set_3d_sound_enabled(bool enabled)
{
	sound_manager_globals.three_d_enabled = enabled;
}

bool get_3d_sound_enabled(void)
{
	return sound_manager_globals.three_d_enabled;
}

void set_map_sound_environment(void)
{
	if (manager_running()) set_platform_sound_environment();
}

sound_channel *get_sound_channel(int16_t sound_channel_index)
{
	vassert(sound_channel_index >= 0 && sound_channel_index < TOTAL_NUMBER_OF_SOUND_CHANNELS,
		"sound_channel_index>=0 && sound_channel_index<TOTAL_NUMBER_OF_SOUND_CHANNELS");
	return &sound_manager_globals.channels[sound_channel_index];
}

void set_sound_subtitles_enabled(bool enabled)
{
	sound_manager_globals.subtitles = enabled;
}

sound_preferences *get_sound_preferences(void)
{
	// The result is never null and is writable: before preferences are loaded, changes go to the
	// default block.
	if (sound_preferences_definition.loaded_data)
		return static_cast<sound_preferences *>(sound_preferences_definition.loaded_data);
	return &default_preferences_block;
}

const sound_behavior_definition *get_sound_behavior_definition(int16_t behavior)
{
	if (behavior < 0 || behavior >= NUMBER_OF_SOUND_BEHAVIORS)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			text, "sound behavior #%d is out of range [0,#%d)", behavior, int32_t(NUMBER_OF_SOUND_BEHAVIORS));
		vhalt(text);
	}
	return &sound_behavior_definitions[behavior];
}

// Channels --------------------------------------------------------------------

void set_sound_channel_variables(int16_t channel, const sound_variables *variables, bool force)
{
	const sound_preferences *preferences = get_sound_preferences();
	// The output gets a copy scaled by the preferences: effective volume 200 with a preference of
	// 128 becomes 100. The pitch is kept between 1 and the largest 16-bit value.
	sound_variables scaled = *variables;
	scaled.effective_volume = int16_t(scaled.effective_volume * preferences->volume >> 8);
	scaled.left_volume = int16_t(scaled.left_volume * preferences->volume >> 8);
	scaled.right_volume = int16_t(scaled.right_volume * preferences->volume >> 8);
	scaled.effective_pitch = int16_t(std::clamp(scaled.effective_pitch * preferences->pitch_scale >> 8, 1, 0x7FFF));
	set_platform_sound_channel_variables(channel, &scaled, force);
	// The unscaled values are stored. Storing the scaled ones would apply the volume preference
	// again each time the channels are reapplied.
	get_sound_channel(channel)->variables = *variables;
}

void free_sound_channel(int16_t channel)
{
	sound_channel *record = get_sound_channel(channel);
	// An empty channel is left alone, so freeing twice is harmless and playing_count drops once
	// per attached sound.
	if (record->sound_index == NONE) return;
	stop_platform_sound_channel(channel);
	sound_definition *definition = get_sound_definition(record->sound_index);
	definition->playing_count = int16_t(std::max(0, definition->playing_count - 1));
	// Only the sound index is cleared; the other fields keep old values, so code must check
	// sound_index before trusting them.
	record->sound_index = int16_t(NONE);
}

void attach_sound_to_channel(int16_t channel, int16_t sound_index)
{
	sound_channel *record = get_sound_channel(channel);
	// An empty channel takes the sound and counts it once. Attaching the same sound again changes
	// nothing, and attaching a different one without freeing the channel first halts.
	if (record->sound_index == NONE)
	{
		record->flags = 0;
		record->start_time = get_sound_local_time();
		record->sound_index = sound_index;
		++get_sound_definition(sound_index)->playing_count;
		return;
	}
	vassert(record->sound_index == sound_index, "sound_channel->sound_index==sound_index");
}

int16_t choose_sound_permutation(int16_t sound_index)
{
	sound_definition *definition = get_sound_definition(sound_index);
	int16_t result = int16_t(NONE);
	int32_t count = definition->permutation_count;
	// If the definition's chance fails, or it has no permutations, the result is NONE, though
	// last_played_time is still updated.
	if (definition->chance >= local_random() && count > 0)
	{
		uint16_t mask = definition->played_mask;
		uint16_t all = uint16_t((1u << count) - 1);
		// Bit n marks permutation n as used in this round, and a full mask starts a new round.
		// With three permutations, full is binary 111.
		if (mask == all) mask = 0;
		// The search starts at a random permutation and steps downward, wrapping around. With
		// three permutations, mask 101 and start 2, it passes over 2 and considers 1.
		int32_t n = int32_t(local_random() % uint32_t(count));
		for (int32_t visited = 0; visited < count; ++visited)
		{
			result = int16_t(n);
			if (!(mask & (1u << n)))
			{
				// The permutation is marked before its skip chance is tried, so one that is
				// skipped counts as used for this round. If that fills the mask, the loop ends and
				// the skipped one is returned after all.
				mask = uint16_t(mask | (1u << n));
				if (get_sound_permutation(sound_index, n)->skip_chance <= local_random()) break;
			}
			if (mask == all) break;
			n = n == 0 ? count - 1 : n - 1;
		}
		definition->played_mask = mask;
	}
	definition->last_played_time = get_sound_local_time();
	return result;
}

bool load_sound_samples(int16_t sound_index, int16_t)
{
	// While muted or at volume 0 this fails even for resident samples, which also keeps
	// refill_sound_channel from queueing more.
	if (!manager_running() || sound_manager_globals.muted || get_sound_preferences()->volume <= 0) return false;
	if (sound_samples_are_resident(sound_index)) return true;
	// A slow read must not count as game time; a freeze set by someone else
	// is left as it was.
	game_data *game = get_game_data();
	uint32_t before = game ? game->flags.fetch_or(_game_local_time_frozen_flag) : 0;
	bool read = read_sound_samples(sound_index);
	if (game && !(before & _game_local_time_frozen_flag))
		game->flags.fetch_and(~uint32_t(_game_local_time_frozen_flag));
	return read;
}

int32_t get_sound_behavior_volume(int16_t sound_index, int32_t distance, bool obstructed)
{
	const sound_definition *definition = get_sound_definition(sound_index);
	const sound_behavior_definition *behavior = get_sound_behavior_definition(definition->behavior);
	const sound_distance_curve &curve =
		obstructed && !(definition->flags & _sound_ignores_obstruction_flag) ? behavior->obstructed : behavior->normal;
	if (distance <= curve.near_distance) return curve.maximum_volume;
	if (distance > curve.far_distance) return curve.minimum_volume;
	// The volume falls linearly between the two distances. With near 4096, far 12288, maximum 256
	// and minimum 0, a distance of 8192 gives 128. The tests above ensure that far exceeds near
	// here, so the divisor is not zero.
	return curve.minimum_volume +
		(curve.maximum_volume - curve.minimum_volume) * (curve.far_distance - distance) /
		(curve.far_distance - curve.near_distance);
}

void calculate_sound_variables(
	sound_variables *variables, int16_t sound_index, const world_location *location, bool keep_volume)
{
	variables->bHasSource = location != nullptr;
	const world_location *listener = get_observer_focus_point();
	// Without a location or a listener the volumes stay as the caller set them, so the caller must
	// fill them in beforehand.
	if (!location || !listener) return;
	const sound_definition *definition = get_sound_definition(sound_index);
	variables->behavior = definition->behavior;
	variables->location = *location;
	variables->effective_pitch = variables->pitch;
	// With keep_volume, distance and obstruction are ignored and the location matters only for
	// direction.
	if (keep_volume)
		variables->effective_volume = variables->volume;
	else
	{
		// Distance is measured in the ground plane; height plays no part in it.
		world_point2d from = {listener->location.x, listener->location.y};
		world_point2d to = {location->location.x, location->location.y};
		int32_t distance = distance2d(&from, &to);
		int32_t volume = get_sound_behavior_volume(sound_index, distance, location_is_obstructed(location));
		variables->effective_volume = int16_t(variables->volume * volume >> 8);
	}
	if (sound_manager_globals.three_d_enabled)
	{
		set_platform_sound_listener(listener);
		return;
	}
	int64_t dx = int64_t(listener->location.x) - location->location.x;
	int64_t dy = int64_t(listener->location.y) - location->location.y;
	// A source exactly at the listener has no direction, so both sides get the full effective
	// volume.
	if (dx == 0 && dy == 0)
	{
		variables->left_volume = variables->right_volume = variables->effective_volume;
		return;
	}
	// Only the direction matters: halve both until they fit the arctangent.
	while (dx > INT32_MAX / 2 || dx < INT32_MIN / 2 || dy > INT32_MAX / 2 || dy < INT32_MIN / 2)
	{
		dx /= 2;
		dy /= 2;
	}
	// The vector runs from the source to the listener, not the other way around.
	// calculate_stereo_volumes expects that sense; reversing it would swap left and right.
	angle relative = angle(arctangent(int32_t(dx), int32_t(dy)) - listener->facing);
	calculate_stereo_volumes(relative, variables->effective_volume, &variables->left_volume, &variables->right_volume);
}

void calculate_stereo_volumes(angle relative_angle, int16_t volume, int16_t *left, int16_t *right)
{
	int32_t v = volume;
	// The far side loses up to three quarters of the volume. For 256, angle 0x4000 gives left 64
	// and right 256, 0xC000 gives the reverse, and 0 or 0x8000 gives 256 on both.
	int32_t r = v - (v >> 2);
	int32_t a = uint16_t(relative_angle + 0xC000);
	// Folding the circle makes mirrored directions sound alike: 0x2000 and 0x6000 both become
	// 0x2000, which for volume 256 gives left 160 and right 256.
	if (a > 0x8000) a = 0x10000 - a;
	if (a > 0x4000)
	{
		*left = int16_t(v);
		*right = int16_t(v - (a - 0x4000) * r / 0x4000);
	}
	else
	{
		*left = int16_t(v - (0x4000 - a) * r / 0x4000);
		*right = int16_t(v);
	}
}

void refill_sound_channel(int16_t channel)
{
	const sound_channel *record = get_sound_channel(channel);
	if (record->sound_index == NONE) return;
	// Permutations are added until the output reports the channel full. The channel must already
	// have a sound attached. If the chance test fails or the samples are refused, the loop stops,
	// and the space stays open until the next call.
	while (platform_sound_channel_state(channel) != _sound_channel_busy_and_full)
	{
		int16_t permutation = choose_sound_permutation(record->sound_index);
		if (permutation == NONE || !queue_sound_permutation(channel, record->sound_index, permutation)) return;
	}
}
