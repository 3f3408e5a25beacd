// A platoon ('plat') moves several squads ('squa') as one body. Its current
// state ('#cst') is a platoon movement action, which the platoon triggers on
// every one of its executions; the squads join the platoon ('#squ') each time
// the platoon's state changes or its squads have arrived, and the platoon
// moves them in formation around its own centre and facing. A platoon without
// a state finishes.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag PLATOON_ACTION_TYPE = four_cc("plat");
inline constexpr tag NULL_PLATOON_ACTION_TYPE = four_cc("nupl");

enum
{
	// The most squads a platoon lists, and joins.
	MAXIMUM_PLATOON_SQUADS = 30
};

int32_t platoon_action_proc(int16_t index);
// Does nothing; a state that leaves the platoon's units where they are.
int32_t null_platoon_action_proc(int16_t index);

// Makes the action (an index, NONE for none) the platoon's state, starting it
// afresh, and lets the squads join again.
void set_platoon_state(int16_t platoon, int16_t state_action);
// Rebuilds '#squ' by triggering every squad the platoon lists in 'init'.
void initialize_platoon_squads(int16_t platoon);
// Moves every joined squad so that the platoon's layout stands at the point
// with that facing.
void move_platoon(int16_t platoon, world_point2d point, angle facing);
