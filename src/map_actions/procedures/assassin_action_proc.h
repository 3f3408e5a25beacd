// The assassin procedure: up to 10 units, brought onto the map from their
// markers after a random delay, hunt as loners. Each attacks the nearest enemy
// that stands alone and circles away from larger enemy groups that come near.
// It finishes when none of them is left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag ASSASSIN_ACTION_TYPE = four_cc("assa");

enum
{
	MAXIMUM_ASSASSIN_UNITS = 10,
	DEFAULT_ASSASSIN_RADIUS = 12800,
	DEFAULT_ASSASSIN_COUNTER = 20,
	// A crowd nearer than this is evaded, at this much beyond its edge.
	ASSASSIN_EVADE_DISTANCE = 3072
};

enum : uint32_t
{
	_assassin_after_first_pass_flag = 0x1
};

struct assassin_unit_entry
{
	int16_t monster_index; // NONE until the unit is on the map
	int16_t monster_identifier;
	int16_t counter;
	int16_t entry_delay;
};
static_assert(sizeof(assassin_unit_entry) == 8);

// Kept in the action's '#glo'.
struct assassin_globals
{
	uint32_t flags;
	int32_t action_index;
	int32_t radius; // stored; no decision reads it
	int32_t counter_start;
	uint8_t unused[16];
	int16_t unit_count;
	assassin_unit_entry units[MAXIMUM_ASSASSIN_UNITS];
};
static_assert(sizeof(assassin_globals) == 116);
static_assert(offsetof(assassin_globals, unit_count) == 32 && offsetof(assassin_globals, units) == 34);

// Whether a stored record can be worked from.
bool assassin_globals_are_sound(const assassin_globals &globals, int16_t action_index);

int32_t assassin_action_proc(int16_t index);
