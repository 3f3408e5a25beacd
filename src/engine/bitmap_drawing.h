// 2D drawing: the screen-space point and rectangle records shared by the
// drawing routines, the shape lookups and the interface.
#pragma once

#include <cstdint>

struct point2d
{
	int16_t x;
	int16_t y;
};
static_assert(sizeof(point2d) == 4);

// Right and bottom are exclusive.
struct rectangle2d
{
	int16_t top;
	int16_t left;
	int16_t bottom;
	int16_t right;
};
static_assert(sizeof(rectangle2d) == 8);
