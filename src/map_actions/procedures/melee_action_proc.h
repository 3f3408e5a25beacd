// Melee: sends a body of units against the nearest hostile force. It marches
// them in formation towards the nearest hostile spatial supergroup and, once
// that supergroup is within their own spread, hands them to the attack AI.
// Objectives ('obje') restrict the choice to supergroups that hold one of the
// listed units; a hysteresis distance lets a stronger supergroup a little
// farther away be preferred without the choice flapping.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag MELEE_ACTION_TYPE = four_cc("mele");

enum
{
	MAXIMUM_MELEE_UNITS = 400,
	DEFAULT_MELEE_HYSTERESIS = 1536,
	// The least spread a body of units is taken to have.
	MINIMUM_MELEE_SPREAD = 512
};

enum : int16_t
{
	_melee_no_decision = -1,
	_melee_marching = 0,
	_melee_attacking = 1
};

// Kept in the action's '#glo'; read back only when every value is in range.
struct melee_state
{
	uint32_t flags; // bit 0: executed
	int16_t action_index;
	int16_t last_decision;
	int32_t formation_index;
	int32_t hysteresis;
};
static_assert(sizeof(melee_state) == 16);

int32_t melee_action_proc(int16_t index);
