// Effect definitions: the tags that drive the purely visual world effects.
// Lightning systems ('ligh'), local physics models ('phys', how particles of a
// local projectile group move) and local projectile groups ('lpgr', what a
// cloud of particles looks like, how many it keeps and how they live and die).
// Each record is big-endian in its tag and converted on load; run-time fields
// are filled by the postprocess. A definition whose values could not be run
// (an unknown physics model, a frequency that leaves no period, a sequence its
// collection does not have) is refused at load with error 10, so the running
// effects never meet it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

inline constexpr tag LIGHTNING_DEFINITION_GROUP_TAG = four_cc("ligh");
inline constexpr tag LOCAL_PHYSICS_DEFINITION_GROUP_TAG = four_cc("phys");
inline constexpr tag LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG = four_cc("lpgr");

enum
{
	LIGHTNING_DEFINITION_VERSION = 1,
	MAXIMUM_LIGHTNING_DEFINITIONS = 4,
	SIZEOF_STRUCT_LIGHTNING_DEFINITION = 64,
	LOCAL_PHYSICS_DEFINITION_VERSION = 1,
	MAXIMUM_LOCAL_PHYSICS_DEFINITIONS = 128,
	SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION = 64,
	LOCAL_PROJECTILE_GROUP_DEFINITION_VERSION = 1,
	MAXIMUM_LOCAL_PROJECTILE_GROUP_DEFINITIONS = 64,
	SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DEFINITION = 128,
	// In 16-bit words: every model's parameter record is 60 bytes.
	SIZEOF_PHYSICS_PARAM_BLOCK = 30,
	NUMBER_OF_LIGHTNING_SEQUENCES = 3,
	// The highest frequency of the oscillating models: once a tick.
	MAXIMUM_LOCAL_PHYSICS_FREQUENCY = 65536
};

// Lightning ----------------------------------------------------------------------

enum
{
	_lightning_has_finite_length_flag = 0x1,
	_lightning_stamps_scorch_decals_flag = 0x2,
	_lightning_applies_area_damage_flag = 0x4,
	_lightning_travels_as_projectile_flag = 0x8
};

struct lightning_definition
{
	uint32_t flags;
	tag collection_reference_tag;
	int32_t hold_ticks; // at full strength once the head reaches the destination
	int32_t fade_ticks;
	int32_t length; // world units from head to tail
	int16_t sequences[NUMBER_OF_LIGHTNING_SEQUENCES]; // branch segment, main segment, scorch decal
	int16_t velocity; // world units per tick
	int16_t unused_28;
	int16_t minimum_branch_segments;
	int16_t random_branch_segments;
	int16_t branch_overlap;
	int16_t bolt_overlap;
	int16_t branch_angle_spread;
	int16_t damage[8]; // the damage applied along the struck path
	int16_t bolt_count;
	// Run time.
	int16_t collection_reference_index;
	int16_t collection_index;
	int16_t color_table_index;
};
static_assert(sizeof(lightning_definition) == SIZEOF_STRUCT_LIGHTNING_DEFINITION);
static_assert(offsetof(lightning_definition, sequences) == 20 && offsetof(lightning_definition, velocity) == 26);
static_assert(offsetof(lightning_definition, damage) == 40 && offsetof(lightning_definition, bolt_count) == 56);
static_assert(offsetof(lightning_definition, collection_reference_index) == 58);

// Five 32-bit fields, three then sixteen 16-bit ones, six run-time bytes.
inline constexpr bs_data lightning_definition_bs_data[] = {_bs_array_start, 1, _bs_array_start, 5, _4byte,
	_bs_array_end, _bs_array_start, 19, _2byte, _bs_array_end, 6, _bs_array_end};

// Local physics -------------------------------------------------------------------

enum
{
	_local_physics_linear,
	_local_physics_cylindrical,
	_local_physics_spherical_spring,
	_local_physics_point_attractor,
	_local_physics_converging,
	NUMBER_OF_LOCAL_PHYSICS_MODELS
};

enum
{
	_linear_physics_starts_on_source_object_flag = 0x1,
	_linear_physics_turns_with_group_facing_flag = 0x2,
	NUMBER_OF_LINEAR_PHYSICS_DEFINITION_FLAGS = 2
};

enum
{
	_spherical_spring_physics_random_phase_flag = 0x1,
	_point_attractor_physics_keeps_height_flag = 0x1,
	_converging_physics_outward_flag = 0x1
};

struct linear_physics
{
	uint32_t flags;
	int32_t acceleration[3]; // 16.16 per tick squared
	int32_t initial_velocity[3]; // 16.16 per tick
	int32_t initial_velocity_range[3];
	int32_t acceleration_jitter[3];
	uint8_t unused_52[8];
};

struct cylindrical_physics
{
	uint32_t unused_0;
	int16_t angular_acceleration;
	int16_t initial_angular_velocity;
	uint16_t angular_velocity_range;
	int16_t vertical_amplitude;
	int32_t vertical_frequency; // once every 65536 / P ticks
	int32_t radial_velocity; // 16.16
	int32_t vertical_acceleration; // 16.16; not 0 replaces the oscillation
	uint8_t unused_24[36];
};

struct spherical_spring_physics
{
	uint32_t flags;
	int16_t azimuth_angular_velocity;
	uint16_t azimuth_angular_velocity_range;
	int32_t spring_frequency;
	uint8_t unused_12[48];
};

struct point_attractor_physics
{
	uint32_t flags;
	int32_t maximum_speed; // 16.16, per horizontal axis
	int32_t unused_8;
	int32_t attraction; // 16.16 per world unit of distance
	int16_t height_above_ground;
	uint8_t unused_18[42];
};

struct converging_physics
{
	uint32_t flags;
	int16_t azimuth_angular_velocity;
	uint16_t azimuth_angular_velocity_range;
	int16_t elevation;
	uint16_t elevation_range;
	uint8_t unused_12[48];
};

static_assert(sizeof(linear_physics) == 2 * SIZEOF_PHYSICS_PARAM_BLOCK);
static_assert(sizeof(cylindrical_physics) == 2 * SIZEOF_PHYSICS_PARAM_BLOCK);
static_assert(sizeof(spherical_spring_physics) == 2 * SIZEOF_PHYSICS_PARAM_BLOCK);
static_assert(sizeof(point_attractor_physics) == 2 * SIZEOF_PHYSICS_PARAM_BLOCK);
static_assert(sizeof(converging_physics) == 2 * SIZEOF_PHYSICS_PARAM_BLOCK);
static_assert(offsetof(cylindrical_physics, vertical_frequency) == 12);
static_assert(offsetof(point_attractor_physics, height_above_ground) == 16);

struct local_physics_definition
{
	int16_t model;
	int16_t unused_2;
	union
	{
		linear_physics linear;
		cylindrical_physics cylindrical;
		spherical_spring_physics spherical_spring;
		point_attractor_physics point_attractor;
		converging_physics converging;
		int16_t words[SIZEOF_PHYSICS_PARAM_BLOCK];
	};
};
static_assert(sizeof(local_physics_definition) == SIZEOF_STRUCT_LOCAL_PHYSICS_DEFINITION);
static_assert(offsetof(local_physics_definition, linear) == 4);

// The group converts the model word; the postprocess the parameter block.
inline constexpr bs_data local_physics_definition_bs_data[] = {_bs_array_start, 1, _2byte, 62, _bs_array_end};
inline constexpr bs_data linear_physics_bs_data[] = {
	_bs_array_start, 1, _bs_array_start, 13, _4byte, _bs_array_end, 8, _bs_array_end};
inline constexpr bs_data cylindrical_physics_bs_data[] = {
	_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, _4byte, 36, _bs_array_end};
inline constexpr bs_data spherical_spring_physics_bs_data[] = {
	_bs_array_start, 1, _4byte, _2byte, _2byte, _4byte, 48, _bs_array_end};
inline constexpr bs_data point_attractor_physics_bs_data[] = {
	_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, _2byte, 42, _bs_array_end};
inline constexpr bs_data converging_physics_bs_data[] = {
	_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, _2byte, 48, _bs_array_end};

// Local projectile groups -------------------------------------------------------------

enum
{
	_local_projectile_group_dies_down_flag = 0x1,
	_local_projectile_group_drifts_with_wind_flag = 0x2,
	_local_projectile_group_dies_below_ground_flag = 0x4,
	_local_projectile_group_has_lifetime_flag = 0x8,
	_local_projectile_group_dies_after_animation_flag = 0x10,
	_local_projectile_group_not_animated_flag = 0x20,
	_local_projectile_group_has_startup_flag = 0x40,
	_local_projectile_group_has_group_lifetime_flag = 0x80,
	_local_projectile_group_has_ending_flag = 0x100,
	_local_projectile_group_fades_in_flag = 0x200,
	_local_projectile_group_grows_in_flag = 0x400,
	_local_projectile_group_fast_forwards_flag = 0x800,
	_local_projectile_group_carries_projectiles_flag = 0x1000,
	_local_projectile_group_fades_out_flag = 0x2000,
	_local_projectile_group_thins_out_flag = 0x4000,
	_local_projectile_group_stops_creating_when_ending_flag = 0x8000,
	_local_projectile_group_ends_when_empty_flag = 0x10000,
	_local_projectile_group_startup_width_flag = 0x20000,
	_local_projectile_group_startup_height_flag = 0x40000,
	_local_projectile_group_ending_width_flag = 0x80000,
	_local_projectile_group_ending_height_flag = 0x100000,
	_local_projectile_group_evenly_spaced_flag = 0x200000,
	_local_projectile_group_drawn_below_ground_flag = 0x400000,
	_local_projectile_group_starts_at_first_frame_flag = 0x800000,
	_local_projectile_group_reflected_flag = 0x1000000,
	_local_projectile_group_on_media_surface_flag = 0x2000000,
	_local_projectile_group_advanced_per_tick_flag = 0x4000000,
	_local_projectile_group_color_table_override_flag = 0x8000000,
	NUMBER_OF_LOCAL_PROJECTILE_GROUP_DEFINITION_FLAGS = 28
};

enum
{
	_local_projectile_fade_none,
	_local_projectile_fade_in_over_lifetime,
	_local_projectile_fade_in_over_animation,
	_local_projectile_fade_out_over_lifetime,
	_local_projectile_fade_out_over_animation
};

struct local_projectile_group_definition
{
	uint32_t flags;
	tag collection_reference_tag;
	tag physics_tag;
	int16_t sequence;
	int16_t decal_sequence;
	int16_t scale, scale_range; // 256 = natural size
	int16_t animation_scale, animation_scale_range; // 256 = the sequence's own speed
	int16_t count, count_range;
	int32_t radius, radius_range;
	int32_t lifetime, lifetime_range;
	int16_t fade_mode;
	int16_t height;
	int16_t startup_transition_time, startup_transition_range;
	int16_t ending_transition_time, ending_transition_range;
	int32_t group_lifetime, group_lifetime_range;
	int16_t startup_width_scale[2], startup_height_scale[2];
	int16_t ending_width_scale[2], ending_height_scale[2];
	uint8_t unused_80[40];
	// Run time.
	int16_t collection_reference_index;
	int16_t collection_index;
	int16_t unused_124;
	int16_t physics_index;
};
static_assert(sizeof(local_projectile_group_definition) == SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DEFINITION);
static_assert(offsetof(local_projectile_group_definition, sequence) == 12);
static_assert(offsetof(local_projectile_group_definition, radius) == 28);
static_assert(offsetof(local_projectile_group_definition, fade_mode) == 44);
static_assert(offsetof(local_projectile_group_definition, group_lifetime) == 56);
static_assert(offsetof(local_projectile_group_definition, startup_width_scale) == 64);
static_assert(offsetof(local_projectile_group_definition, ending_height_scale) == 76);
static_assert(offsetof(local_projectile_group_definition, collection_reference_index) == 120);
static_assert(offsetof(local_projectile_group_definition, physics_index) == 126);

inline constexpr bs_data local_projectile_group_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte,
	_2byte, _2byte, _bs_array_start, 6, _2byte, _bs_array_end, _bs_array_start, 4, _4byte, _bs_array_end,
	_bs_array_start, 6, _2byte, _bs_array_end, _4byte, _4byte, _bs_array_start, 8, _2byte, _bs_array_end, 40, 8,
	_bs_array_end};

// Lifecycle -------------------------------------------------------------------------

// Start-up registration, new-map readiness and end of map of each group.
void initialize_lightning_definitions(void);
void initialize_lightning_definitions_for_new_map(void);
void dispose_lightning_definitions_for_map(void);
void initialize_local_projectile_definitions(void); // 'phys' then 'lpgr'
void initialize_local_projectile_definitions_for_new_map(void);
void dispose_local_projectile_definitions_for_map(void);

definition_group *get_lightning_definition_group(void);
definition_group *get_local_physics_definition_group(void);
definition_group *get_local_projectile_group_definition_group(void);

// The definition index, or NONE when the tag is missing or was refused.
int32_t load_lightning_definition(tag subgroup_tag);
int32_t load_local_physics_definition(tag subgroup_tag);
int32_t load_local_projectile_group_definition(tag subgroup_tag);

lightning_definition *get_lightning_definition(int32_t definition_index);
local_physics_definition *get_local_physics_definition(int32_t definition_index);
local_projectile_group_definition *get_local_projectile_group_definition(int32_t definition_index);

// References and postprocesses (the definition group callbacks).
void lightning_definition_references(void *, void *, void *definition, definition_reference_visitor visitor);
void local_projectile_group_definition_references(
	void *, void *, void *definition, definition_reference_visitor visitor);
bool postprocess_lightning_definition(definition_group *group, int32_t definition_index, tag_index index, void *record);
bool postprocess_local_physics_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *record);
bool postprocess_local_projectile_group_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *record);

// The byte-swap layout of a model's parameter block; null for an unknown one.
const bs_data *get_local_physics_parameter_bs_data(int16_t model);

// The groups' default records, and their companion queries answering NONE.
const lightning_definition *get_default_lightning_definition(void);
const local_physics_definition *get_default_local_physics_definition(void);
const local_projectile_group_definition *get_default_local_projectile_group_definition(void);
int16_t get_effect_definition_default_index(int32_t anything);
