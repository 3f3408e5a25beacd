// The world drawing: what the simulation keeps, drawn into the renderer's
// views. The renderer calls these parts while it draws a view through the
// hooks it owns; they are put there once, at the engine's start-up.
#pragma once

void install_world_drawing_hooks(void);
