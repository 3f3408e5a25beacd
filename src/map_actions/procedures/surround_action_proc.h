// The surround procedure spreads a group of units around the nearest enemy
// group, each unit taking the side away from its comrades, and turns the group
// to an all-out attack (through the attack AI) once it has lost enough units
// or a count of executions has run out. The enemy proximity procedure is its
// test: it succeeds as soon as an enemy group comes within a group's extent.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag SURROUND_ACTION_TYPE = four_cc("surr");
inline constexpr tag ENEMY_PROXIMITY_ACTION_TYPE = four_cc("enpr");

enum
{
	MAXIMUM_SURROUND_SUBJECTS = 30,
	MAXIMUM_ENEMY_PROXIMITY_SUBJECTS = 400,
	// The most a unit turns away from its comrades in one execution: a sixth
	// of a turn either way.
	MAXIMUM_SURROUND_TURN = 0x2AAA
};

enum : int16_t
{
	_surround_state_surrounding,
	_surround_state_attacking
};

// Kept in the action's '#cst'.
struct surround_state
{
	int16_t state;
	int16_t starting_count; // NONE until the first execution
	int32_t loss_limit; // NONE: none
	int32_t countdown; // NONE: none
};
static_assert(sizeof(surround_state) == 12);

int32_t surround_action_proc(int16_t index);
int32_t enemy_proximity_action_proc(int16_t index);
