// The world knot procedure: a teleport gate of up to five models on the map.
// A knot brings waves of units in, one at a time once its circle is empty,
// centring each wave on itself while the gate's models play their effect. A
// knot with a 'next' knot swaps the units standing in the two circles: each
// group leaves and arrives at the other knot as a wave. A knot that has
// brought in all its waves and has no 'next' knot succeeds and finishes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag WORLD_KNOT_ACTION_TYPE = four_cc("wokn");

enum
{
	MAXIMUM_MODELS_PER_KNOT = 5,
	MAXIMUM_WAVES_PER_KNOT = 16,
	// The units one circle hands over at most.
	MAXIMUM_KNOT_EXCHANGE_UNITS = 32,
	MAXIMUM_WAVE_UNITS = 400,
	// The gate's models during a teleport: this many permutations on.
	WORLD_KNOT_TELEPORT_FRAME_OFFSET = 4,
	// Arrival and departure effects of the units that pass.
	WORLD_KNOT_UNIT_EFFECT = 1
};

enum world_knot_state : int16_t
{
	_world_knot_idle,
	_world_knot_bringing_in,
	_world_knot_sending_out,
	NUMBER_OF_WORLD_KNOT_STATES
};

struct wave_container
{
	int16_t wave_action_index;
	int16_t arrival_action_index; // NONE: none
	int16_t destination_knot_index; // NONE until an exchange fills it
};
static_assert(sizeof(wave_container) == 6);

// Kept in the action's '#glo'.
struct world_knot_globals
{
	int16_t action_index;
	int16_t unused;
	world_point2d centre;
	int32_t radius;
	int16_t state;
	int16_t unused_2;
	int32_t busy;
	int32_t state_time;
	int32_t duration; // ticks
	int32_t model_count;
	int16_t model_indices[MAXIMUM_MODELS_PER_KNOT];
	int16_t base_permutations[MAXIMUM_MODELS_PER_KNOT];
	int16_t start_action_index; // NONE: none
	wave_container waves[MAXIMUM_WAVES_PER_KNOT];
	int16_t wave_container_count;
	wave_container free_waves[MAXIMUM_WAVES_PER_KNOT];
	int16_t free_wave_container_count;
	int16_t next_knot_index; // NONE: none
	int32_t knot_centre_from_box;
	int32_t wave_centre_from_box;
};
static_assert(sizeof(world_knot_globals) == 264);
static_assert(offsetof(world_knot_globals, waves) == 58 && offsetof(world_knot_globals, free_waves) == 156);
static_assert(offsetof(world_knot_globals, next_knot_index) == 254);

// Whether a stored record can be worked from: counts, state and every action
// and model index it holds.
bool world_knot_globals_are_sound(const world_knot_globals &globals, int16_t action_index);

// The centre of the points and the radius that holds them: of their bounding
// box (`from_box`) or their average.
void compute_points_center_and_radius(
	const world_point2d *points, int32_t count, bool from_box, world_point2d *centre, int32_t *radius);

// Used units with a visible body strictly inside the circle, at most
// `maximum`; their count.
int16_t find_monsters_in_circle(world_point2d centre, int32_t radius, int16_t *units, int16_t maximum);

int32_t world_knot_action_proc(int16_t index);
