// The world drawing: what the simulation and the interface keep, drawn into
// the renderer's views. The renderer calls these parts while it draws a view
// through the hooks it owns; they are put there once, at the engine's
// start-up.
#pragma once

// The renderer's hooks and post effects: the world's effects, the particles,
// the selection boxes, and the console, interface and debug overlay over the
// finished frame. The start-up row of the lifecycle that follows the
// simulation's hooks calls it.
void install_world_drawing_hooks(void);
// The drawing side's wiring into the lifecycle below it: the renderer and the
// world drawing in the lifecycle's hooks. A program that draws (the editor,
// the frame host, the tests) calls it once before the engine starts; the
// headless host never does and links neither.
void install_engine_drawing(void);
