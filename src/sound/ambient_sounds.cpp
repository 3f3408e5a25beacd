/*
 * Decides which ambient sounds are heard and puts them on sound channels, in one pass for the
 * stereo background channel and one for the group of ambient channels. Each pass collects
 * candidates into a local list, scales them by their main sound's volume, drops the silent ones,
 * lets channels already playing a wanted sound go on, and only then frees and refills the others.
 * An entry whose `ambient_sound` is NONE is empty, and entries are emptied as they are placed. The
 * lists are rebuilt on each call, while the periodic timers live in the ambient sound definitions
 * and the map's sound is resolved once per map.
 */
#include "sound/ambient_sounds.h"

#include <algorithm>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/interface/console.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "sound/sound_manager.h"
#include "sound/sound_vorn.h"
#include "sound_utils/ambient_sound_definitions.h"
#include "sound_utils/sound_definitions.h"
#include "tag_files/tag_files.h"

namespace
{
constexpr int16_t GAME_IS_BEING_PLAYED_STATE = 2;

void clear_raw_sounds(raw_sound *entries, int16_t count)
{
	for (int16_t n = 0; n < count; ++n)
	{
		entries[n] = {};
		// Clearing alone would leave index 0, which reads as a real ambient sound, so the empty
		// mark is written afterwards.
		entries[n].ambient_sound = int16_t(NONE);
	}
}

int16_t main_sound_of(int16_t ambient_sound_index)
{
	return get_ambient_sound_definition(ambient_sound_index)->main_sound_index;
}

// A main sound that may play on several channels does not merge, so each of its candidates takes
// its own entry. An ambient sound with no main sound does not merge either.
bool main_sound_merges(int16_t ambient_sound_index)
{
	int16_t main = main_sound_of(ambient_sound_index);
	return main != NONE && !(get_sound_definition(main)->flags & _sound_can_play_on_several_channels_flag);
}

// The candidate's volumes for the ambient sound at the location, larger
// ones kept when the entry already held some.
void rate_new_candidate(raw_sound &entry, const world_location *location, int16_t ambient_sound_index, int16_t volume)
{
	int32_t e = MAXIMUM_SOUND_VOLUME, l = MAXIMUM_SOUND_VOLUME, r = MAXIMUM_SOUND_VOLUME;
	int16_t main = main_sound_of(ambient_sound_index);
	// Without a main sound the full volumes stand for now; `rate_raw_sound` empties such an entry
	// later.
	if (main != NONE)
	{
		sound_variables variables = {};
		calculate_ambient_sound_variables(&variables, main, location, MAXIMUM_SOUND_VOLUME, true);
		// Volumes are multiplied as fractions of 256: a candidate at 128 with an effective volume
		// of 200 gives 25600 >> 8 = 100.
		e = volume * variables.effective_volume >> 8;
		l = volume * variables.left_volume >> 8;
		r = volume * variables.right_volume >> 8;
	}
	// Merged candidates do not add up: 100 and 60 stay 100. Each volume takes its own maximum, so
	// left may come from one source and right from another, while the entry's location stays that
	// of its first candidate.
	entry.variables.effective_volume = int16_t(std::max<int32_t>(entry.variables.effective_volume, e));
	entry.variables.left_volume = int16_t(std::max<int32_t>(entry.variables.left_volume, l));
	entry.variables.right_volume = int16_t(std::max<int32_t>(entry.variables.right_volume, r));
}

void start_raw_sound(raw_sound &entry, const world_location *location, int16_t ambient_sound_index, int16_t volume)
{
	// The reset drops volumes left from an earlier sound, which would otherwise win the maximum in
	// `rate_new_candidate`. That function must follow to fill in the effective, left and right
	// volumes.
	entry = {};
	entry.ambient_sound = ambient_sound_index;
	entry.variables.volume = volume;
	entry.variables.pitch = entry.variables.effective_pitch = NORMAL_SOUND_PITCH;
	entry.variables.bHasSource = location != nullptr;
	if (location) entry.variables.location = *location;
}

// Step 3 of both passes: the entry takes its main sound's volume and
// behavior, or is emptied when it would not be heard.
void rate_raw_sound(raw_sound &entry)
{
	if (entry.ambient_sound == NONE) return;
	int16_t main = main_sound_of(entry.ambient_sound);
	if (main == NONE)
	{
		entry.ambient_sound = int16_t(NONE);
		return;
	}
	const sound_definition *definition = get_sound_definition(main);
	sound_variables &v = entry.variables;
	// The second scaling, by the sound's own volume: 100 with a definition volume of 128 becomes
	// 50. The shift drops fractions, so 1 x 200 >> 8 is 0 and the entry is emptied below.
	v.effective_volume = int16_t(v.effective_volume * definition->volume >> 8);
	v.left_volume = int16_t(v.left_volume * definition->volume >> 8);
	v.right_volume = int16_t(v.right_volume * definition->volume >> 8);
	if (v.effective_volume <= 0)
		entry.ambient_sound = int16_t(NONE);
	else
		v.behavior = definition->behavior;
}

// The periodic sound of the entry's ambient sound, when it falls due.
void update_periodic_sound(raw_sound &entry, int32_t elapsed_ticks)
{
	// The timer belongs to the definition and not to the entry, so it carries on although the
	// candidate list is built anew on each update.
	ambient_sound_definition *ambient = get_ambient_sound_definition(entry.ambient_sound);
	if (ambient->periodic_sound_index == NONE) return;
	// The sum is formed in 32 bits and capped, so a long wait cannot wrap the 16-bit timer to a
	// negative value.
	ambient->periodic_timer = int16_t(std::min<int32_t>(ambient->periodic_timer + elapsed_ticks, INT16_MAX));
	// The timer must pass the period, not just reach it: a period of 100 falls due at 101.
	if (ambient->periodic_timer <= ambient->next_period) return;
	// A period of 0 means none has been drawn yet. Nothing is played then, but a period is chosen
	// below, so a sound starting from 0 waits one period before it is first heard.
	if (ambient->next_period != 0)
	{
		// A periodic sound of an unlocated candidate (the map's or a
		// particle system's at the listener) plays at the listener.
		const world_location *listener = get_observer_focus_point();
		const world_location *where = entry.variables.bHasSource ? &entry.variables.location : listener;
		// The random value scales the radius as a fraction of 65536: a draw of 32768 with a radius
		// of 512 gives 256.
		int16_t radius =
			ambient->offset_radius > 0 ? int16_t(ambient->offset_radius * int32_t(local_random()) >> 16) : 0;
		if (where) play_sound_at_point(ambient->periodic_sound_index, &where->location, radius);
	}
	ambient->periodic_timer = 0;
	int32_t random =
		ambient->period_random_range > 0 ? ambient->period_random_range * int32_t(local_random()) >> 16 : 0;
	ambient->next_period = int16_t(std::min<int32_t>(ambient->period + random, INT16_MAX));
}

int16_t remaining_entries(const raw_sound *entries, int16_t count)
{
	return int16_t(std::count_if(entries, entries + count, [](const raw_sound &e) { return e.ambient_sound != NONE; }));
}

// Lower behavior loses first, whatever the volume: behavior 1 at volume 200 is picked before
// behavior 2 at volume 10. Within one behavior the quieter entry is picked, and on a tie the later
// one, so earlier candidates are favoured. NONE comes back only from an empty list.
int16_t lowest_priority_sound(const raw_sound *entries, int16_t count)
{
	int16_t lowest = int16_t(NONE);
	for (int16_t n = 0; n < count; ++n)
	{
		const raw_sound &e = entries[n];
		if (e.ambient_sound == NONE) continue;
		if (lowest == NONE) lowest = n;
		const sound_variables &l = entries[lowest].variables;
		if (e.variables.behavior < l.behavior ||
			(e.variables.behavior == l.behavior && e.variables.effective_volume <= l.effective_volume))
			lowest = n;
	}
	return lowest;
}

// Adapts the fire code's callback to `add_ambient_sound`; `context` must be the `raw_sound_list`
// being filled.
void add_fire_candidate(void *context, const world_point3d *point, int16_t definition_index, int16_t volume)
{
	world_location location = {};
	location.location = *point;
	add_ambient_sound(static_cast<raw_sound_list *>(context), &location, definition_index, volume);
}

bool game_is_being_played(void)
{
	const game_data *game = get_game_data();
	return game && game->front_end_state == GAME_IS_BEING_PLAYED_STATE;
}

// The map's own ambient sound, loaded the first time it is asked for (the
// map loads after the sound groups are readied); NONE when it has none or
// it does not load.
bool map_ambient_sound_resolved = false;

// Needs a loaded mesh, since the header is used unchecked; `add_map_ambient_sound` tests for one
// first.
int16_t get_map_ambient_sound(void)
{
	mesh_header *header = get_mesh_header();
	if (!map_ambient_sound_resolved)
	{
		// Set before the lookup, so a missing or failing sound is not tried again on every update.
		map_ambient_sound_resolved = true;
		tag ambient_tag = header->ambient_sound_tag;
		// Whatever index the header held is replaced, so a map without a usable tag answers NONE.
		header->ambient_sound_definition_index = int16_t(NONE);
		if (ambient_tag != 0 && ambient_tag != tag(NONE) &&
			tag_file_find(AMBIENT_SOUND_DEFINITION_GROUP_TAG, ambient_tag) != NONE)
			header->ambient_sound_definition_index = int16_t(load_ambient_sound_definition(ambient_tag));
	}
	return header->ambient_sound_definition_index;
}

bool ambient_preference_is_on(void)
{
	return get_sound_preferences()->flags & _sound_preferences_ambient_sounds;
}
}

void reset_ambient_sounds_for_new_map(void)
{
	// Must run when another map is loaded; otherwise the new header's index would be returned
	// without its sound being looked up.
	map_ambient_sound_resolved = false;
}

void add_ambient_sound(
	raw_sound_list *list, const world_location *location, int16_t ambient_sound_index, int16_t volume)
{
	raw_sound *taken = nullptr;
	// Entries fill from the front and are not emptied while candidates are being added, so a
	// mergeable match is met before the first empty entry. With the list full and no match, the
	// candidate is dropped silently.
	for (int16_t n = 0; n < list->capacity && !taken; ++n)
	{
		raw_sound &entry = list->entries[n];
		if (entry.ambient_sound == NONE)
		{
			start_raw_sound(entry, location, ambient_sound_index, volume);
			taken = &entry;
		}
		else if (entry.ambient_sound == ambient_sound_index && main_sound_merges(ambient_sound_index))
			taken = &entry;
	}
	if (taken) rate_new_candidate(*taken, location, ambient_sound_index, volume);
}

// Only entry 0 is used, so the first sound added holds it. A different one, or the same one when
// it cannot merge, is refused with a console message.
void add_stereo_background_sound(raw_sound_list *list, int16_t ambient_sound_index, int16_t volume)
{
	raw_sound &entry = list->entries[0];
	if (entry.ambient_sound == NONE)
		start_raw_sound(entry, nullptr, ambient_sound_index, volume);
	else if (entry.ambient_sound != ambient_sound_index || !main_sound_merges(ambient_sound_index))
	{
		console_printf(false, "### stereo background sound buffer full");
		return;
	}
	rate_new_candidate(entry, nullptr, ambient_sound_index, volume);
}

void calculate_ambient_sound_variables(
	sound_variables *variables, int16_t sound_index, const world_location *location, int16_t scale, bool keep_volume)
{
	const sound_definition *definition = get_sound_definition(sound_index);
	int32_t pitch_random =
		definition->pitch_random_range > 0 ? definition->pitch_random_range * int32_t(local_random()) >> 16 : 0;
	int32_t volume_random =
		definition->volume_random_range > 0 ? definition->volume_random_range * int32_t(local_random()) >> 16 : 0;
	// `scale` applies to the pitch and not to the volume: 256 leaves the pitch alone and 128
	// halves it.
	variables->pitch = int16_t(scale * (definition->pitch + pitch_random) >> 8);
	variables->volume = int16_t(definition->volume + volume_random);
	variables->behavior = definition->behavior;
	variables->volume_only = false;
	variables->effective_volume = variables->left_volume = variables->right_volume = variables->volume;
	if (location)
	{
		// With a location the remaining work is left to `calculate_sound_variables`. The lines
		// after this branch serve unlocated sounds, which are equally loud left and right.
		calculate_sound_variables(variables, sound_index, location, keep_volume);
		return;
	}
	variables->effective_pitch = variables->pitch;
	variables->bHasSource = false;
}

void add_map_ambient_sound(raw_sound_list *list, int16_t *count, ambient_sound_add_procedure add)
{
	if (!get_observer_focus_point() || !mesh_is_loaded()) return;
	int16_t ambient = get_map_ambient_sound();
	if (ambient == NONE) return;
	add(list, nullptr, ambient, MAXIMUM_SOUND_VOLUME);
	// `count` grows with each candidate offered, whether it took a new entry, merged or was
	// refused.
	++*count;
}

void add_local_ambient_sounds(raw_sound_list *list, int16_t *count, ambient_sound_add_procedure add)
{
	const world_location *listener = get_observer_focus_point();
	if (!listener) return;
	int16_t particle_sound = int16_t(NONE), particle_volume = 0;
	if (get_particle_system_ambient_sound(0, &particle_sound, &particle_volume) &&
		*count < MAXIMUM_AMBIENT_SOUND_CANDIDATES)
	{
		int32_t quiet = MAXIMUM_SOUND_VOLUME - particle_volume;
		// Squaring the distance from full volume lifts the middle range: with a maximum of 256, a
		// particle volume of 128 gives 256 - (128 x 128 >> 8) = 192.
		add(list, listener, particle_sound, int16_t(MAXIMUM_SOUND_VOLUME - (quiet * quiet >> 8)));
		++*count;
	}
	int32_t now = get_sound_local_time();
	for (int32_t index = 0; index < MAXIMUM_SOUND_SOURCES_PER_MAP; ++index)
	{
		sound_source_data *source = get_sound_source_if_used(index);
		if (!source) continue;
		int32_t volume = get_sound_source_volume_now(source, now);
		// The differences are taken in 64 bits because two 32-bit coordinates can lie further
		// apart than 32 bits hold. The axis limit then discards far sources before `distance2d` is
		// called.
		int64_t dx = int64_t(source->location.x) - listener->location.x;
		int64_t dy = int64_t(source->location.y) - listener->location.y;
		if (dx < -MAXIMUM_SOUND_SOURCE_AXIS_DISTANCE || dx > MAXIMUM_SOUND_SOURCE_AXIS_DISTANCE ||
			dy < -MAXIMUM_SOUND_SOURCE_AXIS_DISTANCE || dy > MAXIMUM_SOUND_SOURCE_AXIS_DISTANCE)
			continue;
		const ambient_sound_definition *ambient = get_ambient_sound_definition(source->ambient_sound_index);
		world_point2d from = {listener->location.x, listener->location.y};
		world_point2d to = {source->location.x, source->location.y};
		int32_t distance = distance2d(&from, &to);
		if (distance >= ambient->far_distance) continue;
		// Full volume up to the near distance, then a straight fall to nothing at the far one:
		// with near 1000, far 3000 and distance 2000, a volume of 200 becomes 200 x 1000 / 2000 =
		// 100.
		if (distance >= ambient->near_distance && ambient->far_distance > ambient->near_distance)
			volume = volume * (ambient->far_distance - distance) / (ambient->far_distance - ambient->near_distance);
		if (volume == 0 || *count >= MAXIMUM_AMBIENT_SOUND_CANDIDATES) continue;
		world_location location = {};
		location.location = source->location;
		add(list, &location, source->ambient_sound_index, int16_t(volume));
		++*count;
	}
}

void update_stereo_background_sounds(void)
{
	raw_sound entries[NUMBER_OF_STEREO_BACKGROUND_SOUND_CHANNELS];
	clear_raw_sounds(entries, NUMBER_OF_STEREO_BACKGROUND_SOUND_CHANNELS);
	raw_sound_list list = {entries, NUMBER_OF_STEREO_BACKGROUND_SOUND_CHANNELS};
	bool playing = game_is_being_played();
	// The ambient preference counts only during play; in other game states the background sounds
	// are gathered regardless.
	if (!playing || ambient_preference_is_on())
	{
		// Added before the map's own sound, so it keeps the single entry when the two differ.
		if (get_background_ambient_sound() != NONE)
			add_stereo_background_sound(&list, get_background_ambient_sound(), MAXIMUM_SOUND_VOLUME);
		int16_t count = 0;
		add_map_ambient_sound(&list, &count,
			[](raw_sound_list *into, const world_location *, int16_t ambient, int16_t volume)
			{ add_stereo_background_sound(into, ambient, volume); });
	}
	if (remaining_entries(entries, NUMBER_OF_STEREO_BACKGROUND_SOUND_CHANNELS) == 0)
	{
		// With nothing to play, the channel is freed during play but left as it was in other
		// states; neither case refills it.
		if (playing) free_sound_channel(STEREO_BACKGROUND_SOUND_CHANNEL);
		return;
	}
	raw_sound &entry = entries[0];
	rate_raw_sound(entry);
	sound_channel *channel = get_sound_channel(STEREO_BACKGROUND_SOUND_CHANNEL);
	bool kept = false;
	// If the channel already carries this sound, only its variables are updated, so it is not
	// freed and attached again. An entry emptied by `rate_raw_sound` fails this test and the
	// channel is freed below.
	if (entry.ambient_sound != NONE && channel->sound_index == main_sound_of(entry.ambient_sound))
	{
		set_sound_channel_variables(STEREO_BACKGROUND_SOUND_CHANNEL, &entry.variables, false);
		entry.ambient_sound = int16_t(NONE);
		kept = true;
	}
	if (!kept)
	{
		free_sound_channel(STEREO_BACKGROUND_SOUND_CHANNEL);
		if (entry.ambient_sound != NONE)
		{
			attach_sound_to_channel(STEREO_BACKGROUND_SOUND_CHANNEL, main_sound_of(entry.ambient_sound));
			set_sound_channel_variables(STEREO_BACKGROUND_SOUND_CHANNEL, &entry.variables, true);
			entry.ambient_sound = int16_t(NONE);
		}
	}
	refill_sound_channel(STEREO_BACKGROUND_SOUND_CHANNEL);
}

void update_ambient_sounds(int32_t elapsed_ticks)
{
	raw_sound entries[MAXIMUM_AMBIENT_SOUND_CANDIDATES];
	clear_raw_sounds(entries, MAXIMUM_AMBIENT_SOUND_CANDIDATES);
	raw_sound_list list = {entries, MAXIMUM_AMBIENT_SOUND_CANDIDATES};
	int16_t count = 0;
	// Fire sounds are gathered whatever the ambient preference says; it governs only the local
	// ones on the next line.
	add_fire_ambient_sounds(&list, &count, add_fire_candidate);
	if (ambient_preference_is_on()) add_local_ambient_sounds(&list, &count, add_ambient_sound);
	if (remaining_entries(entries, MAXIMUM_AMBIENT_SOUND_CANDIDATES) == 0)
	{
		for (int16_t n = 0; n < NUMBER_OF_AMBIENT_SOUND_CHANNELS; ++n)
			free_sound_channel(FIRST_AMBIENT_SOUND_CHANNEL + n);
		return;
	}
	for (raw_sound &entry : entries)
	{
		if (entry.ambient_sound == NONE) continue;
		// This must come before the rating, which can empty the entry: an ambient sound with no
		// main sound, or one too quiet to hear, still gets its periodic sound.
		update_periodic_sound(entry, elapsed_ticks);
		rate_raw_sound(entry);
	}
	// One entry goes per turn until the rest fit the channels, which also guarantees the placing
	// below has a channel for each.
	while (remaining_entries(entries, MAXIMUM_AMBIENT_SOUND_CANDIDATES) > NUMBER_OF_AMBIENT_SOUND_CHANNELS)
		entries[lowest_priority_sound(entries, MAXIMUM_AMBIENT_SOUND_CANDIDATES)].ambient_sound = int16_t(NONE);

	bool kept[NUMBER_OF_AMBIENT_SOUND_CHANNELS] = {};
	// This loop must finish before any channel is freed, or a sound that a later entry wants to
	// continue would be cut off and started again.
	for (raw_sound &entry : entries)
	{
		if (entry.ambient_sound == NONE) continue;
		for (int16_t n = 0; n < NUMBER_OF_AMBIENT_SOUND_CHANNELS; ++n)
		{
			int16_t channel = int16_t(FIRST_AMBIENT_SOUND_CHANNEL + n);
			// `kept` stops two entries with the same main sound from claiming one channel, and the
			// break below stops one entry from claiming two.
			if (kept[n] || get_sound_channel(channel)->sound_index != main_sound_of(entry.ambient_sound)) continue;
			set_sound_channel_variables(channel, &entry.variables, false);
			entry.ambient_sound = int16_t(NONE);
			kept[n] = true;
			break;
		}
	}
	// Each channel not kept is freed, then given the next unplaced entry if one is left. Emptying
	// that entry makes the next search move past it.
	for (int16_t n = 0; n < NUMBER_OF_AMBIENT_SOUND_CHANNELS; ++n)
	{
		int16_t channel = int16_t(FIRST_AMBIENT_SOUND_CHANNEL + n);
		if (kept[n]) continue;
		free_sound_channel(channel);
		auto remaining = std::find_if(
			std::begin(entries), std::end(entries), [](const raw_sound &e) { return e.ambient_sound != NONE; });
		if (remaining == std::end(entries)) continue;
		attach_sound_to_channel(channel, main_sound_of(remaining->ambient_sound));
		set_sound_channel_variables(channel, &remaining->variables, true);
		remaining->ambient_sound = int16_t(NONE);
		kept[n] = true;
	}
	// Refilling waits until the assignments are settled and covers kept, new and freed channels
	// alike.
	for (int16_t n = 0; n < NUMBER_OF_AMBIENT_SOUND_CHANNELS; ++n)
		refill_sound_channel(FIRST_AMBIENT_SOUND_CHANNEL + n);
}
