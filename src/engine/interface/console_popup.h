// The popup: a box at a third of the screen's height showing a title and a
// text for a number of ticks, then fading out over seven more. Drawn with
// the console, after it.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"

enum
{
	POPUP_TEXT_SIZE = 129,
	POPUP_FADE_TICKS = 7,
	DEFAULT_POPUP_DURATION = 15
};

void initialize_popup(void);
void initialize_popup_for_new_map(void);
void dispose_popup_for_map(void);
// Either text may be null. Replaces a popup still shown.
void show_popup_message(const char *title, const char *text, int16_t duration);
bool popup_is_shown(void);
bool popup_is_initialized(void);
// The box's width as measured when shown.
int32_t get_popup_width(void);
void draw_popup(bitmap_definition *destination);
