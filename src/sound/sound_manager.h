// The sound manager: eight logical channels (0 to 4 effects, 5 and 6 ambient,
// 7 the stereo background) and what plays on them. A sound started at a point
// gets a permutation, a volume from its behavior's distance curve, a balance
// or a 3D place from the camera, and a channel, taken from a weaker sound when
// all are busy. The per-tick update refreshes moving sounds and runs the
// ambient passes. Without an audio device the manager is absent: everything
// does nothing and the game runs silent.
#pragma once

#include <cstdint>

#include "cseries/byte_swapping.h"
#include "engine/data/world.h"
#include "sound/sound_windows.h"

enum
{
	SIZEOF_STRUCT_SOUND_PREFERENCES = 8,
	SOUND_PREFERENCES_VERSION = 1,
	// Louder by more than this takes a channel from an equal behavior.
	SOUND_CHANNEL_STEAL_MARGIN = 42
};

enum
{
	_sound_preferences_3d_sound = 1,
	_sound_preferences_ambient_sounds = 2
};

enum
{
	_sound_channel_without_location_flag = 0x1
};

struct sound_preferences
{
	uint16_t flags;
	int16_t reserved;
	int16_t volume; // 0..256
	int16_t pitch_scale; // 1..25600, 256 unchanged
};
static_assert(sizeof(sound_preferences) == SIZEOF_STRUCT_SOUND_PREFERENCES);

inline constexpr bs_data sound_preferences_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _bs_array_end};

struct sound_channel
{
	uint16_t flags;
	int16_t sound_index; // NONE: free
	int16_t source_identifier;
	const world_location *followed_location;
	world_location location;
	sound_variables variables; // as given, before the preferences
	int32_t start_time;
};

struct sound_distance_curve
{
	int16_t maximum_volume;
	int32_t near_distance;
	int16_t minimum_volume;
	int32_t far_distance;
};

struct sound_behavior_definition
{
	sound_distance_curve obstructed;
	sound_distance_curve normal;
};

void initialize_sound_manager(void);
void initialize_sound_manager_for_new_map(void);
void dispose_sound_manager_for_map(void);
void update_sound_manager(int32_t elapsed_ticks);

void play_sound_at_point(int16_t sound_index, const world_point3d *point, int16_t offset_radius);
void stop_sound(int16_t source_identifier, int16_t sound_index);
void orphan_sound(int16_t source_identifier);
bool sound_is_playing(int16_t sound_index);
bool sound_is_muted(void);
void set_sound_muted(bool muted);
void set_sound_manager_muted(bool muted);
void set_background_ambient_sound(int16_t ambient_sound_index);
int16_t get_background_ambient_sound(void);
void update_sound_volumes(void);
// Blocks while every playing channel fades to silence over the ticks.
void fade_out_sounds(int16_t ticks);
void adjust_sound_volume(int16_t mode);
bool sound_manager_available(void);
bool sound_manager_initialized(void);
void set_3d_sound_enabled(bool enabled);
bool get_3d_sound_enabled(void);
void set_map_sound_environment(void);
sound_channel *get_sound_channel(int16_t sound_channel_index);
// Subtitles are shown while the game's preferences ask for them (and always
// while the volume is 0).
void set_sound_subtitles_enabled(bool enabled);

// The "sound" preferences while a map is loaded (their defaults otherwise).
sound_preferences *get_sound_preferences(void);
const sound_behavior_definition *get_sound_behavior_definition(int16_t behavior);

// Shared with the ambient passes.
void set_sound_channel_variables(int16_t channel, const sound_variables *variables, bool force);
void free_sound_channel(int16_t channel);
void attach_sound_to_channel(int16_t channel, int16_t sound_index);
int16_t choose_sound_permutation(int16_t sound_index);
bool load_sound_samples(int16_t sound_index, int16_t permutation);
void calculate_sound_variables(
	sound_variables *variables, int16_t sound_index, const world_location *location, bool keep_volume);
int32_t get_sound_behavior_volume(int16_t sound_index, int32_t distance, bool obstructed);
void calculate_stereo_volumes(angle relative_angle, int16_t volume, int16_t *left, int16_t *right);
// Queues freshly chosen permutations until the channel holds two; false when
// it cannot (nothing chosen, no samples).
void refill_sound_channel(int16_t channel);
int32_t get_sound_local_time(void);
