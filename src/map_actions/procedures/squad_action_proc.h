// A squad ('squa') lists the units of one squad of a platoon with its place
// and facing in the platoon's layout and its formation. When its platoon
// triggers it, it joins the platoon's '#squ'; the platoon then moves it. Its
// units report the squad succeeded when they arrive.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag SQUAD_ACTION_TYPE = four_cc("squa");

enum
{
	MAXIMUM_SQUAD_UNITS = 30
};

int32_t squad_action_proc(int16_t index);

// One movement command for the squad's living units: its place in the layout
// turned by (new facing - platoon facing) about the platoon's centre and moved
// with it to the destination, in its formation, facing the new facing plus its own.
void move_squad(
	int16_t squad, world_point2d platoon_centre, world_point2d destination, angle platoon_facing, angle new_facing);
// A squad with no living unit counts as arrived.
void complete_empty_squad(int16_t squad);
