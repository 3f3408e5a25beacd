// The relocate procedure puts units somewhere else at once, in one of three
// ways: the placement markers of units still to be placed go next to a team's
// largest force ('team'); living units are shifted so that their centre lands
// on a point ('dest'); or each unit takes the place, state and name of a unit
// of another list ('targ'), which hands over its rank and experience.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag RELOCATE_ACTION_TYPE = four_cc("relo");

enum
{
	MAXIMUM_RELOCATE_SUBJECTS = 400,
	// Rings of cells searched around the force's centre for a free cell.
	RELOCATE_SEARCH_RINGS = 20
};

int32_t relocate_action_proc(int16_t index);
// True unless a visible solid object stands in the cell (which must lie on the map).
bool is_cell_free(int32_t cell_x, int32_t cell_y);
