// Group splitting: divides the living units of a group action among new
// group actions made from templates. The number of living units picks a band
// between the thresholds ('thre'), the band a setup ('setu' names the
// parameter that lists its templates), and each template takes the free
// units nearest its decision point, as many as it asks for; the owning group
// then gets the new groups as its states. Running again replaces them.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag SPLIT_GROUP_ACTION_TYPE = four_cc("spli");

enum
{
	MAXIMUM_SPLIT_UNITS = 30,
	MAXIMUM_SPLIT_THRESHOLDS = 30,
	MAXIMUM_SPLIT_TEMPLATES = 30
};

int32_t split_group_action_proc(int16_t index);

// A new group action from the template and the free units (those whose
// distance is not 0x7FFFFFFF); the units it takes are marked taken. Its
// index, or NONE.
int16_t make_group_from_template(int16_t template_index, const int16_t *units, int32_t *distances, int16_t count);
// One distance per unit from the point (0x7FFFFFFF for a taken unit).
void get_distances_to_point(int32_t *distances, world_point2d point, const int16_t *units, int16_t count);
// The free unit with the smallest distance (the first of equals), marked
// taken; NONE when none is free.
int16_t take_nearest_unit(int32_t *distances, const int16_t *units, int16_t count);
