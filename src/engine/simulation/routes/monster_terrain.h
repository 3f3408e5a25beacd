// Where a unit may stand: each unit keeps a mask of which triangles of its own
// cell and of the four cells beside it carry terrain it may not enter, and
// its steps are checked against that mask. A step into a new cell is refused
// when the triangles it would cross are shut; a point that strays into a shut
// triangle of its own cell is moved back onto the cell's dividing diagonal.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

// Bits of the blocked-neighbour mask (bits 2 and 3 are never set).
enum : uint8_t
{
	_blocked_own_first_triangle = 0x01, // the cell's terrain in the high nibble
	_blocked_own_second_triangle = 0x02, // the low nibble
	_blocked_cell_below = 0x10, // y - 1
	_blocked_cell_left = 0x20, // x - 1
	_blocked_cell_above = 0x40, // y + 1
	_blocked_cell_right = 0x80 // x + 1
};

uint8_t compute_blocked_neighbour_mask(uint16_t impassable_terrain_mask, const world_point2d *point);

// Whether entering the cell of a point whose mask is `mask` is refused; the
// parity is that of the cell as the step first proposed it.
bool blocked_neighbour_mask_refuses_entry(uint8_t mask, int32_t parity);

// The terrain part of a unit's step from `from` to `to`: coordinates that
// would cross into a shut neighbour are held, a point in a shut triangle of
// the same cell is put on the cell's diagonal. Answers the collision result
// bit 0x10 when anything was held or moved, and whether the step is refused
// outright (the unit does not move this tick).
struct monster_terrain_step
{
	bool corrected;
	bool refused;
};
monster_terrain_step check_monster_terrain_step(
	uint16_t impassable_terrain_mask, uint8_t cached_mask, const world_point2d *from, world_point2d *to);

// Recomputes the mask of every unit standing in the 3 x 3 cells around the
// cell and makes it plan its leg again; for changes to those cells' terrain.
void refresh_monsters_around_mesh_cell(int32_t x, int32_t y);

// Object flags 0x40 (in media) and 0x80 (its top under the surface too) of an
// object standing at the point: in media when the cell has media, the point
// lies in the media's coverage and below the cell's media height.
uint32_t get_monster_point_media_flags(const world_point3d *point, int16_t top);

// Sets the height of a point a unit stands at: the ground's. Where the point
// lies in its cell's media coverage, `in_media` says so and, for a unit that
// floats (`on_media`), the media's surface is the height. A unit that follows
// the ground (a flyer) keeps `height_offset` above the surface instead,
// unless the surface there is blocked.
void place_point_on_ground(
	world_point3d *point, bool on_media, bool follows_ground, int32_t height_offset, bool *in_media);
