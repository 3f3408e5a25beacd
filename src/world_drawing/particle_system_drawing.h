// Drawing the weather's particles: each particle of the tiled particle field
// over the visible cells becomes a sprite (or a streak along its motion),
// faded with the eye's distance; the splashes on visible media come with the
// frame. Only drawn: every random number is the local generator's.
#pragma once

struct mesh_region;
struct surface_list;
struct view_data;

// The renderer's pre effect.
void draw_particles(view_data *view, mesh_region *region, surface_list *list);
