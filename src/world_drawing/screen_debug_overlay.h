// The screen's debug overlay, drawn over every finished frame: the wireframe
// of the last frame's triangles when a wireframe mode is on, the stored
// waypoint path, and debug text (the frame rate, the renderer's statistics,
// the simulation's groups or the attack planner's requests) in interface
// font 2. It lives with the world drawing because it draws the renderer's
// wireframe and statistics, which a program without a renderer has not.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/view.h"

enum
{
	SCREEN_DEBUG_POST_EFFECT_PRIORITY = 100,
	SCREEN_DEBUG_TEXT_SIZE = 1024
};

// Registers the overlay with the renderer's post effects (the world drawing
// does, at start-up).
void initialize_screen_debug_overlay(void);
void draw_screen_debug_info(view_data *view);
// The overlay's text for the debug mode: empty for 0 and 2, the frame rate
// (1), the renderer's statistics (3), one line per spatial group (4) or
// supergroup (5) of the simulation, the attack planner's requests (6).
const char *build_screen_debug_text(int16_t mode, char text[SCREEN_DEBUG_TEXT_SIZE]);
