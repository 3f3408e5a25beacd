// The guard, a state action of a group ('grou'): it keeps the group's units at
// a guard point. When a hostile spatial group comes inside the inner radius
// (or, by chance, between the inner and the outer one) it hands the units to
// the attack AI through its attack state; once the threat is gone it gives the
// units back to its idle state, or, when the group has lost units, triggers
// its reset action instead.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag GUARD_ACTION_TYPE = four_cc("guar");

enum
{
	// Past this much beyond the inner radius a guard never takes a group for a threat.
	MAXIMUM_GUARD_THREAT_MARGIN = 8191
};

int32_t guard_action_proc(int16_t index);

// Whether a hostile spatial group threatens the guard point: nearer than the
// inner radius, or inside the outer one and either already attacked or by a
// chance that falls from 1 in 4 at the inner radius to 0 at the outer one.
bool guard_threat_test(
	const int16_t *units, int16_t count, world_point2d guard_point, int16_t action_index, bool attacking);
