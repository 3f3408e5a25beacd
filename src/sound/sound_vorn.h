// Sound sources: the map's Sound Source markers made into slots of the "sound
// source" data array, each playing its ambient sound where the marker stands.
// Map actions fade a source's volume and ask where it is, by the marker's
// identifier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/world.h"
#include "engine/map/markers.h"

enum
{
	MAXIMUM_SOUND_SOURCES_PER_MAP = 64,
	SIZEOF_STRUCT_SOUND_SOURCE_DATA = 32,
	// A marker flag: the source starts silent.
	_sound_source_starts_silent_flag = 0x1
};

struct sound_source_data
{
	int16_t identifier; // the marker's
	int16_t ambient_sound_index;
	int16_t volume; // reached by the last completed fade
	int16_t target_volume;
	int32_t fade_start; // local time; NONE while no fade runs
	int16_t fade_duration; // ticks
	int16_t marker_identifier;
	// Where the marker stands: markers do not move while a map is played, so
	// the slot keeps the place rather than a pointer to the marker.
	world_point3d location;
	int32_t unused;
};
static_assert(sizeof(sound_source_data) == SIZEOF_STRUCT_SOUND_SOURCE_DATA);
static_assert(offsetof(sound_source_data, fade_start) == 8 && offsetof(sound_source_data, location) == 16);

void initialize_sound_sources(void);
void initialize_sound_sources_for_new_map(void);
void dispose_sound_sources_for_map(void);
bool sound_sources_are_ready(void);

// The Sound Source row's palette procedure: the entry's 'amso' definition.
void add_sound_source_palette_entry(marker_palette_entry *entry);
int16_t new_sound_source_from_marker(marker_data *marker);
// The slot at that index, or null when it is not in use.
sound_source_data *get_sound_source_if_used(int32_t index);
// Its volume now, a running fade counted in (and ended when it is done).
int16_t get_sound_source_volume_now(sound_source_data *source, int32_t now);
void set_sound_source_volume(int16_t identifier, int16_t volume, int16_t ticks);
// (0, 0, 0) when no source has that identifier.
void get_sound_source_location(int16_t identifier, world_point3d *location);
