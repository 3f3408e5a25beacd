// Drawing the fog of war: map cells the local side does not see are covered
// with sprites of the fog definition, four to a cell, half transparent over
// cells seen before and opaque over cells never seen; reflective cells show
// the fog's mirrored image too.
#pragma once

#include <cstdint>

struct mesh_region;
struct view_data;

// The scene draw callback: fog sprites over the covered visible cells.
void draw_fog_of_war(view_data *view, mesh_region *region);
void draw_fog_of_war_sprite(view_data *view, bool mirrored, int32_t x, int32_t y, uint16_t transparency);
