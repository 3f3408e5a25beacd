// The geometry filter: sorts a set of candidates (units, unit markers,
// projectiles of one type, or objects by identifier) into inside and outside
// by a polygon, a circle, the whole map, the routed units, a team or a count,
// and writes the identifiers and positions of each side as lists of an action
// (its own or another), where other actions read them.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag GEOMETRY_FILTER_ACTION_TYPE = four_cc("geof");

enum
{
	MAXIMUM_GEOMETRY_FILTER_CANDIDATES = 400,
	// More than one action's block can hold (127); the rest come through links.
	MAXIMUM_GEOMETRY_FILTER_POLYGON_POINTS = 256
};

int32_t geometry_filter_action_proc(int16_t index);
