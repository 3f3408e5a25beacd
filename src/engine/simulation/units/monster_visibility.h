// What the local side can see: per mesh cell, 2 bits (0 unseen, 1 at the edge
// of sight, 3 in full sight) in three bitmaps. Units stamp sight discs into
// the back bitmap during a 64-tick cycle; the swap at the end of the cycle
// folds the back bitmap into the permanent bitmap of explored cells (bit 0)
// and makes it the front bitmap that readers use.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	NUMBER_OF_VISIBILITY_STAMPS = 3,
	MAXIMUM_VISIBILITY_BITMAP_BUFFER_SIZE = 4096,
	VISIBILITY_CELLS_PER_WORD = 16
};

// Cell values.
enum
{
	_cell_unseen = 0,
	_cell_at_edge_of_sight = 1,
	_cell_in_full_sight = 3
};

struct visibility_globals
{
	bool initialized;
	int16_t centre_x, centre_y;
	int32_t sum_x, sum_y;
	int16_t stamp_count;
	int32_t previous_sum_x, previous_sum_y;
	int16_t previous_count;
	int32_t bitmap_size; // bytes per bitmap
	int32_t width, height; // cells
	int32_t words_per_row; // the last word of a row may hold fewer than 16 cells
	uint32_t *back, *front, *permanent;
};

// A stamp's disc: (inner radius, outer radius) in cells.
struct visibility_stamp_radii
{
	int16_t inner, outer;
};
extern const visibility_stamp_radii visibility_stamp_sizes[NUMBER_OF_VISIBILITY_STAMPS];

void initialize_monster_visibility(void);
// For the open map's mesh; false (error 8 reported) when a bitmap could not be
// allocated.
bool initialize_monster_visibility_for_new_map(void);
// For a mesh of the given size in cells (the new-map step's work; tests use
// small meshes).
bool initialize_monster_visibility_for_mesh(int32_t width, int32_t height);
void dispose_monster_visibility_for_map(void);

// The fourth value (whether the unit's marker gives permanent sight) is not read.
void stamp_visibility(int16_t stamp_index, int32_t cell_x, int32_t cell_y, bool permanent);
void swap_visibility_buffers(void);

// The cell's value in one of the published bitmaps (front or permanent).
int16_t get_visibility_cell_value(const uint32_t *bitmap, int32_t x, int32_t y);
visibility_globals *get_monster_visibility_buffers(int16_t *centre_x, int16_t *centre_y);
bool visibility_has_centre(void);
// Null while no map is open.
const uint32_t *get_front_visibility_bitmap(void);
const uint32_t *get_permanent_visibility_bitmap(void);
