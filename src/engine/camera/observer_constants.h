// The observer's physics: for each axis the observer moves along, how fast it
// may go and how quickly it speeds up and slows down. One 'obpc' tag, read
// for each map, big-endian on disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

inline constexpr tag OBSERVER_PHYSICS_CONSTANTS_GROUP_TAG = four_cc("obpc");
// The one tag the engine opens each map with.
inline constexpr tag OBSERVER_PHYSICS_CONSTANTS_TAG = four_cc("obpc");

enum
{
	OBSERVER_PHYSICS_CONSTANTS_VERSION = 1,
	MAXIMUM_OBSERVER_PHYSICS_CONSTANTS = 1,
	SIZEOF_STRUCT_OBSERVER_PHYSICS_CONSTANTS = 256,
	// No speed, acceleration or deceleration of a read axis may exceed this
	// (a whole zoom range per update); larger values are damage.
	MAXIMUM_OBSERVER_PHYSICS_VALUE = 0x10000
};

enum
{
	_observer_axis_forward,
	_observer_axis_sideways,
	_observer_axis_turn,
	_observer_axis_orbit,
	_observer_axis_unused_4,
	_observer_axis_unused_5,
	_observer_axis_zoom,
	NUMBER_OF_OBSERVER_AXES
};

struct observer_axis_constants
{
	int32_t maximum_negative_speed;
	int32_t negative_acceleration;
	int32_t negative_deceleration; // of a negative velocity, back towards 0
	int32_t maximum_positive_speed;
	int32_t positive_acceleration;
	int32_t positive_deceleration; // of a positive velocity, back towards 0
};
static_assert(sizeof(observer_axis_constants) == 24);

struct observer_physics_constants
{
	observer_axis_constants axes[NUMBER_OF_OBSERVER_AXES];
	uint8_t reserved[88];
};
static_assert(sizeof(observer_physics_constants) == SIZEOF_STRUCT_OBSERVER_PHYSICS_CONSTANTS);
static_assert(offsetof(observer_physics_constants, axes[_observer_axis_sideways]) == 24);
static_assert(offsetof(observer_physics_constants, axes[_observer_axis_zoom]) == 144);
static_assert(offsetof(observer_physics_constants, reserved) == 168);

inline constexpr bs_data observer_physics_constants_bs_data[] = {
	_bs_array_start, 1, _bs_array_start, NUMBER_OF_OBSERVER_AXES * 6, _4byte, _bs_array_end, 88, _bs_array_end};

// Start-up (registers the group once), and the group's map steps.
void initialize_observer_constants(void);
void initialize_observer_constants_for_new_map(void);
void dispose_observer_constants_for_map(void);

definition_group *get_observer_physics_constants_group(void);

// Loads the constants of that tag id for the map. Null when they are missing
// (error 11, "observer physics constants missing.") or damaged (error 10).
const observer_physics_constants *load_observer_physics_constants(tag constants_tag);

// True when every value of every axis the observer reads lies in
// 0..MAXIMUM_OBSERVER_PHYSICS_VALUE; otherwise writes why into `reason`
// (TEMPORARY_TEXT_SIZE bytes).
bool check_observer_physics_constants(const observer_physics_constants *constants, char *reason);

// The group's default record.
const observer_physics_constants *get_default_observer_physics_constants(void);
