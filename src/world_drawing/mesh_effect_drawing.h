// Drawing the mesh effects: each visible effect is a ring of stretched
// texture quads around its centre, growing with its age.
#pragma once

struct mesh_region;
struct view_data;

// The renderer's draw callback: the visible effects' rings, fading as they
// grow toward the maximum radius.
void draw_mesh_effects(view_data *view, mesh_region *region);
