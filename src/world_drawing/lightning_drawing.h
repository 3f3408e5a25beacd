// Drawing lightning: each system's bolts drawn afresh every frame as jagged
// segments with random side branches (the local generator), reflected over
// reflecting cells. What is drawn is not game state.
#pragma once

struct mesh_region;
struct view_data;

// The renderer's draw callback.
void draw_lightning(view_data *view, mesh_region *region);
