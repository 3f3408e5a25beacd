// A part of a 5-5-5 game screen written as an RGB PNG file, for looking at
// what the dialogs and the game drew.
#pragma once

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/bitmap_drawing.h"

// False when the file cannot be written.
bool write_screen_png(const char *path, const bitmap_definition *screen, const rectangle2d &area);
