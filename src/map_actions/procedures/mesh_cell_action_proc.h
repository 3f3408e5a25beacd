// Mesh cells under script: the listed cells become impassable or passable
// again, or take a terrain cost, and the units around each one look again
// at the ground they walk on.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag MESH_CELL_ACTION_TYPE = four_cc("mece");

enum
{
	MAXIMUM_MESH_CELL_ACTION_POINTS = 64,
	// A terrain cost fills both 4-bit halves of a cell's low flag byte.
	MAXIMUM_MESH_CELL_TERRAIN_COST = 15
};

int32_t mesh_cell_action_proc(int16_t index);
