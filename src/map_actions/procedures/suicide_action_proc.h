// The suicide procedure: up to 64 units, brought onto the map from their
// markers, run at the most attractive enemy group, circle around missile
// troops that face them, keep close to friendly groups while the enemy is far,
// and use their special ability when enough enemies are next to them or an
// enemy group comes at them. It finishes when none of them is left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag SUICIDE_ACTION_TYPE = four_cc("suic");

enum
{
	MAXIMUM_SUICIDE_UNITS = 64,
	DEFAULT_SUICIDE_RADIUS = 25600,
	DEFAULT_SUICIDE_EVADE_DURATION = 20,
	DEFAULT_SUICIDE_DETONATION_COUNT = 3,
	DEFAULT_SUICIDE_MINIMUM_STRENGTH = 0x10000,
	DEFAULT_SUICIDE_DISTANCE_THRESHOLD = 3072,
	DEFAULT_SUICIDE_DANGER_RADIUS = 4096,
	// Threat groups farther than this are none.
	SUICIDE_THREAT_DISTANCE = 0x4000,
	// The monster class of missile troops.
	SUICIDE_THREAT_CLASS = 1,
	// Cells counted each way around a unit for its neighbours.
	SUICIDE_NEIGHBOUR_CELLS = 2
};

enum : uint32_t
{
	_suicide_after_first_pass_flag = 0x1,
	_suicide_dumb_flag = 0x2
};

enum suicide_mode : int16_t
{
	_suicide_mode_evade,
	_suicide_mode_escort,
	_suicide_mode_run,
	_suicide_mode_special_ability
};

struct suicide_unit_entry
{
	int16_t monster_index; // NONE until the unit is on the map
	int16_t monster_identifier;
	int16_t evade_counter;
	int16_t entry_delay;
};
static_assert(sizeof(suicide_unit_entry) == 8);

// Kept in the action's '#glo'.
struct suicide_globals
{
	uint32_t flags;
	int16_t action_index;
	int16_t release_action_index; // NONE: no gate
	int32_t radius;
	int32_t evade_duration;
	int32_t detonation_count;
	int32_t minimum_strength; // 16.16
	int32_t distance_threshold;
	int32_t danger_radius;
	int16_t unit_count;
	suicide_unit_entry units[MAXIMUM_SUICIDE_UNITS];
};
static_assert(sizeof(suicide_globals) == 548);
static_assert(offsetof(suicide_globals, units) == 34);

// Whether a stored record can be worked from.
bool suicide_globals_are_sound(const suicide_globals &globals, int16_t action_index);

// Units of `team`'s enemies next to the point: bodies of units in the 5 × 5
// cells around its cell, the block kept inside the map.
int16_t count_enemies_near_point(world_point2d point, int16_t team);

int32_t suicide_action_proc(int16_t index);
