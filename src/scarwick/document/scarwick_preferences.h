// The editor's own settings: the display flags of five placing tools, the
// height and terrain painters' settings and the displacement bounds, kept in
// one 80-byte record stored big-endian as the 'pref' tag "scarwick". The
// record is loaded when a map opens and written back and freed when it
// closes; while a map is open the editor reads and changes it in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "engine/data/preferences.h"

#define SCARWICK_PREFERENCES_NAME "scarwick"

enum
{
	SCARWICK_PREFERENCES_VERSION = 1,
	SCARWICK_PREFERENCES_SIZE = 80
};

// Tool flags.
enum : uint16_t
{
	_tool_show_all_flag = 0x1,
	_tool_show_inner_radii_flag = 0x2,
	_tool_show_outer_radii_flag = 0x4,
	_tool_constrain_to_grid_flag = 0x2
};

struct height_painter_preferences
{
	int32_t join_strokes;
	int16_t brush_type;
	int16_t tool;
	int16_t filter;
	int16_t unused;
	float radius;
	float feather;
	float raise_rate;
	float elevation;
	float filter_effect_rate;
	float elevation_adjustment;
	float absolute_elevation;
	float smoothing_radius;
	float noise;
};
static_assert(sizeof(height_painter_preferences) == 48);

struct terrain_painter_preferences
{
	int32_t join_strokes;
	int16_t brush_type;
	int16_t unused;
	float radius;
};
static_assert(sizeof(terrain_painter_preferences) == 12);

struct scarwick_preferences
{
	uint16_t sound_source_tool_flags;
	uint16_t unit_tool_flags;
	uint16_t scenery_tool_flags;
	uint16_t model_tool_flags;
	uint16_t model_animation_tool_flags;
	uint16_t unused;
	height_painter_preferences height_painter;
	terrain_painter_preferences terrain_painter;
	int32_t displacement_lower_bound;
	int32_t displacement_upper_bound;
};
static_assert(sizeof(scarwick_preferences) == SCARWICK_PREFERENCES_SIZE);
static_assert(offsetof(scarwick_preferences, unused) == 10);
static_assert(offsetof(scarwick_preferences, height_painter) == 12);
static_assert(offsetof(scarwick_preferences, height_painter) + offsetof(height_painter_preferences, raise_rate) == 32);
static_assert(offsetof(scarwick_preferences, height_painter) + offsetof(height_painter_preferences, noise) == 56);
static_assert(offsetof(scarwick_preferences, terrain_painter) == 60);
static_assert(offsetof(scarwick_preferences, terrain_painter) + offsetof(terrain_painter_preferences, radius) == 68);
static_assert(offsetof(scarwick_preferences, displacement_lower_bound) == 72);
static_assert(offsetof(scarwick_preferences, displacement_upper_bound) == 76);

// The record's byte-swap descriptor.
extern const bs_data scarwick_preferences_bs_data[];
// The store's definition of the block; its loaded record while a map is open.
preferences_definition *get_scarwick_preferences_definition(void);

// Loads the stored record, or the defaults when there is none of version 1
// and 80 bytes. Called when a map opens; false when it could not be had.
bool load_scarwick_preferences(void);
// Writes the record to its tag (a failure is reported and the editor goes
// on) and frees it. Called when a map closes.
void save_scarwick_preferences(void);
void default_scarwick_preferences(void *record);
// Every stored record of the right version and size is taken as it is.
bool verify_scarwick_preferences(void *record);
// The loaded record; null while no map is open.
scarwick_preferences *get_scarwick_preferences(void);

// Hands the painters their blocks; each painter takes its own while it is
// the active tool.
struct painter_preferences_procedures
{
	void (*set_height_painter_preferences)(const height_painter_preferences *preferences);
	void (*set_terrain_painter_preferences)(const terrain_painter_preferences *preferences);
};
void install_painter_preferences_procedures(const painter_preferences_procedures *procedures);
// Called after every change of the painters' settings.
void apply_scarwick_preferences(void);
