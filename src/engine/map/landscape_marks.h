// Marks the game leaves on the landscape's colour and shadow tiles (decals,
// scorches) are game events, not edits: the editor runs the game's tick on
// the open map, and must not save them into the landscape. Each texel a mark
// changes keeps its first value and the value the marks left; putting the
// marks back restores only the texels that still hold what the marks left,
// so a picture imported or a shadow recomputed since is kept.
#pragma once

#include <cstdint>

struct landscape_marks_tile;

// The tile's journal (`which`: 0 colour, 1 shadow), made at its first mark;
// NULL when it cannot be kept (the mark is then drawn unrecorded).
landscape_marks_tile *begin_landscape_marks(int32_t tile_index, int32_t which);
// Texel `texel` of the tile (row by row) goes from `before` to `after`.
void note_landscape_mark(landscape_marks_tile *tile, int32_t texel, uint8_t before, uint8_t after);

// Puts back every texel that still holds what the marks left, then forgets
// them all. False when nothing was put back.
bool restore_landscape_marks(void);
void forget_landscape_marks(void);
