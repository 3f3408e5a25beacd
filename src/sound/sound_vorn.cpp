/*
 * Turns placed markers into slots of a data array and answers volume and place queries on them by
 * identifier. The marker procedure relies on the definition index that the palette procedure
 * stored in the marker's palette entry. A fade is kept as a target, a start time and a length, and
 * its progress is worked out when the volume is asked for. Lookups find nothing while the array is
 * not ready for a map.
 */
#include "sound/sound_vorn.h"

#include "engine/data/data.h"
#include "engine/data/game_data.h"
#include "sound/sound_manager.h"
#include "sound_utils/ambient_sound_definitions.h"

namespace
{
data_array sound_source_array = {"sound source", 0, MAXIMUM_SOUND_SOURCES_PER_MAP, SIZEOF_STRUCT_SOUND_SOURCE_DATA, 0};

// Walks the slots by index, since an identifier alone does not tell the slot; the first used slot
// that matches wins.
sound_source_data *find_sound_source(int16_t identifier)
{
	if (!sound_sources_are_ready()) return nullptr;
	for (int32_t index = 0; index < sound_source_array.count; ++index)
	{
		auto *source = static_cast<sound_source_data *>(get_datum_if_used(&sound_source_array, index));
		if (source && source->identifier == identifier) return source;
	}
	return nullptr;
}
}

void initialize_sound_sources(void)
{
	// The memory is allocated once and kept from map to map; dispose_sound_sources_for_map only
	// invalidates the array.
	if (!sound_source_array.data) allocate_data_array(&sound_source_array);
	install_marker_type_procedures(
		_marker_sound_source, add_sound_source_palette_entry, new_sound_source_from_marker, nullptr);
}

void initialize_sound_sources_for_new_map(void)
{
	if (sound_source_array.count != NONE) invalidate_data_array(&sound_source_array);
	initialize_data_array(&sound_source_array);
}

void dispose_sound_sources_for_map(void)
{
	if (sound_source_array.data && sound_source_array.count != NONE) invalidate_data_array(&sound_source_array);
}

bool sound_sources_are_ready(void)
{
	return sound_source_array.data && sound_source_array.count != NONE;
}

void add_sound_source_palette_entry(marker_palette_entry *entry)
{
	// A program that places markers without the sound groups readied (a
	// tool reading a map) has no ambient sounds to give.
	const definition_group *ambient = get_ambient_sound_definition_group();
	// Set before the early return, so that new_sound_source_from_marker finds NONE and makes no
	// source for this entry.
	entry->definition_index = int16_t(NONE);
	if (!ambient->definitions || ambient->count == NONE) return;
	entry->definition_index = int16_t(load_ambient_sound_definition(entry->definition_tag));
}

int16_t new_sound_source_from_marker(marker_data *marker)
{
	// Cleared first, so that each failing return below leaves the marker without a source.
	marker->object_index = int16_t(NONE);
	marker_palette_entry *entry = get_marker_palette_entry(_marker_sound_source, marker->palette_index);
	if (!entry || entry->definition_index == NONE || !sound_sources_are_ready()) return int16_t(NONE);
	int32_t index = new_datum(&sound_source_array);
	if (index == NONE) return int16_t(NONE);
	auto *source = static_cast<sound_source_data *>(get_datum(&sound_source_array, index));
	source->ambient_sound_index = entry->definition_index;
	source->volume = marker->flags & _sound_source_starts_silent_flag ? 0 : MAXIMUM_SOUND_VOLUME;
	source->target_volume = 0;
	source->fade_start = NONE;
	source->fade_duration = 0;
	source->marker_identifier = marker->identifier;
	source->location = marker->location;
	// Map actions find the source by the marker's identifier; the marker
	// keeps the identifier the slot ends with, so a lookup by both holds.
	set_datum_identifier(&sound_source_array, index, marker->identifier);
	make_datum_identifier_unique(&sound_source_array, index);
	marker->object_index = int16_t(index);
	// Read back from the slot, because the call that makes it unique may have changed it from the
	// marker's own identifier.
	marker->object_identifier = source->identifier;
	return int16_t(index);
}

sound_source_data *get_sound_source_if_used(int32_t index)
{
	if (!sound_sources_are_ready()) return nullptr;
	return static_cast<sound_source_data *>(get_datum_if_used(&sound_source_array, index));
}

// Interpolates from volume towards target_volume: 10 ticks into a fade from 0 to 256 over 30
// ticks, 256 * 10 / 30 gives 85. A duration of 0 fails the range test, so the division is not
// reached with it.
int16_t get_sound_source_volume_now(sound_source_data *source, int32_t now)
{
	if (source->fade_start == NONE) return source->volume;
	int64_t elapsed = int64_t(now) - source->fade_start;
	if (elapsed > 0 && elapsed < source->fade_duration)
		return int16_t(source->volume + (source->target_volume - source->volume) * elapsed / source->fade_duration);
	source->fade_start = NONE;
	source->volume = source->target_volume;
	return source->volume;
}

void set_sound_source_volume(int16_t identifier, int16_t volume, int16_t ticks)
{
	sound_source_data *source = find_sound_source(identifier);
	if (!source) return;
	// Asking again for the volume already held, or already being faded to, leaves the slot as it
	// is, so a repeated request does not restart the fade.
	bool resting_there = source->fade_start == NONE && source->volume == volume;
	bool fading_there = source->fade_start != NONE && source->target_volume == volume;
	if (resting_there || fading_there) return;
	source->target_volume = volume;
	source->fade_start = get_sound_local_time();
	source->fade_duration = ticks;
}

void get_sound_source_location(int16_t identifier, world_point3d *location)
{
	const sound_source_data *source = find_sound_source(identifier);
	*location = source ? source->location : world_point3d{0, 0, 0};
}
