// The meander procedure: units wander between search points. Each walks to a
// random point near a random waypoint, waits about as long as the walk took,
// and walks on; with 'thre' a unit that sees a hostile unit near it runs
// straight away from it. Units lost run the action's 'casu' list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag MEANDER_ACTION_TYPE = four_cc("mean");

enum
{
	MAXIMUM_MEANDER_UNITS = 64,
	MAXIMUM_MEANDER_WAYPOINTS = 32,
	MEANDER_SCATTER = 2560,
	DEFAULT_MEANDER_THREAT_CELLS = 3,
	// How far a unit runs from a threat.
	MEANDER_FLIGHT_DISTANCE = 4096,
	// A new unit starts wandering within this many executions.
	MEANDER_FIRST_COUNTDOWN = 12
};

struct meander_unit_entry
{
	int16_t monster_index;
	int16_t monster_identifier;
	int16_t countdown; // executions
};
static_assert(sizeof(meander_unit_entry) == 6);

// Kept in the action's '#glo'.
struct meander_globals
{
	int16_t action_index;
	int16_t unit_count;
	meander_unit_entry units[MAXIMUM_MEANDER_UNITS];
	int16_t waypoint_count;
	world_point2d waypoints[MAXIMUM_MEANDER_WAYPOINTS];
	int32_t scatter;
	int32_t threat_radius; // mesh cells
};
static_assert(sizeof(meander_globals) == 656);
static_assert(offsetof(meander_globals, waypoint_count) == 388 && offsetof(meander_globals, waypoints) == 392);
static_assert(offsetof(meander_globals, scatter) == 648 && offsetof(meander_globals, threat_radius) == 652);

// Whether a stored record can be worked from: counts within the record, a
// waypoint to wander to, a scatter and radius the arithmetic can take.
bool meander_globals_are_sound(const meander_globals &globals, int16_t action_index);

// Executions to wait after a walk of that length at that speed: l / 2 plus a
// random part below l / 2, where l = distance / (speed × 32) + 2; the random
// draw is `random`. A unit that cannot move (speed 0) waits the longest.
int16_t meander_countdown(int64_t distance, int16_t speed, uint32_t random);

// The nearest unit body in the cells within `cells` of the point's cell (kept
// inside the map) of a team other than `team`, neither hidden nor invisible;
// NONE for none.
int16_t find_meander_threat(world_point2d point, int16_t team, int32_t cells);

int32_t meander_action_proc(int16_t index);
