// The scene: who adds surfaces to a frame and in which order, and the mesh,
// the last and largest contributor, which turns the visible part of the
// terrain into landscape triangles.
#pragma once

#include <cstdint>

struct mesh_region;
struct surface_list;
struct view_data;

// Start-up of the scene module: the volatile maps and the game-flag ranges
// post effect.
void initialize_render_scene(void);
// Builds the frame's surface list: pre effects first, then the depth buckets
// nearest first.
void render_scene(view_data *view, surface_list *list);

// The local projectile groups' per-frame callback: advances them by the
// view's elapsed ticks and adds their particles to the depth buckets. Drawn
// after the connectors; the simulation installs it at start-up, null: none.
typedef void (*local_projectile_drawing_procedure)(view_data *view, mesh_region *region);
void set_local_projectile_drawing_procedure(local_projectile_drawing_procedure procedure);
// The world effects' callbacks, drawn before the connectors in this order:
// mesh effects, then lightning. The simulation installs them; null: none.
typedef void (*world_effect_drawing_procedure)(view_data *view, mesh_region *region);
void set_mesh_effect_drawing_procedure(world_effect_drawing_procedure procedure);
void set_lightning_drawing_procedure(world_effect_drawing_procedure procedure);

// The mirror groups' callback, drawn after the local projectile groups on
// maps that burn (map flag 0x1000000), and the fog of war's, drawn last of
// the effects. Installed by the simulation at start-up; null: none.
void set_mirror_group_drawing_procedure(world_effect_drawing_procedure procedure);
void set_fog_of_war_drawing_procedure(world_effect_drawing_procedure procedure);

// Adds the region's landscape triangles to the view's depth buckets.
void draw_mesh(view_data *view, mesh_region *region);
