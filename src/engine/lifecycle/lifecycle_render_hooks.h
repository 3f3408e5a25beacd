// The renderer, as the lifecycle reaches it.
//
// The lifecycle starts the renderer, readies it for each map, leaves it with
// the map and has it draw the clock's frames; yet a program that never draws
// (the headless host, a server) links no renderer at all. So the lifecycle
// calls it through this table, which the drawing side above it installs
// before the engine starts (`install_engine_drawing` in
// world_drawing/world_drawing.h). Without it the rows that would start or
// draw do nothing: a map opens and plays the same, only no frame is drawn.
#pragma once

struct view_data;

struct lifecycle_render_hooks
{
	// Start-up: the renderer's tables and pool, then the world drawing in
	// the renderer's hooks (after the simulation's own are in place).
	void (*initialize_render)(void);
	void (*install_world_drawing_hooks)(void);
	// New map and leaving it. False when the renderer cannot take the map.
	bool (*initialize_render_for_new_map)(void);
	void (*dispose_render_for_map)(void);
	// One frame's scene into the view's screen.
	void (*render_view)(view_data *view);
};

// NULL removes them (a program that stops drawing, and tests).
void install_lifecycle_render_hooks(const lifecycle_render_hooks *hooks);
// Whether a renderer is installed, so frames are drawn.
bool lifecycle_draws_frames(void);

// The rows' calls: each does nothing (and a new map succeeds) without a renderer.
void initialize_render_when_drawn(void);
void install_world_drawing_when_drawn(void);
bool initialize_render_for_new_map_when_drawn(void);
void dispose_render_for_map_when_drawn(void);
void render_view_when_drawn(view_data *view);
