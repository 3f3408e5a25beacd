// The static text ('stat'): one text drawn in the control's rectangle with a
// chosen font, style, colour and text flags, changed at run time by the
// dialog's code. Clicks follow the default tracking.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	MAXIMUM_STATIC_TEXT_LENGTH = 255
};

// Memory only.
struct static_text_data
{
	char text[MAXIMUM_STATIC_TEXT_LENGTH + 1];
	rgb_color color;
	int16_t font;
	int16_t style;
	int16_t transparency;
	uint32_t text_flags;
};

intptr_t static_text_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
void set_static_text(dialog_data *dialog, int16_t item, const char *text);
void get_static_text(const dialog_data *dialog, int16_t item, char *buffer, int32_t length);
// Font NONE keeps the font, a null colour the colour, text flags -1 the flags;
// the style is always stored.
void set_static_text_style(
	dialog_data *dialog, int16_t item, int16_t font, int16_t style, const rgb_color *color, int32_t text_flags);
void set_static_text_transparency(dialog_data *dialog, int16_t item, int16_t transparency);
