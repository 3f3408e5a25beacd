// The prologue ('prol'): a long text rolling up through the control, its
// lines fading in at the bottom and out at the top, the whole optionally
// faded toward the background. The text is laid out once into an 8-bit
// coverage bitmap and blended into the screen on every draw, in each of the
// screen's pixel formats. The game shell's prologue and epilogue screens
// step it and stop on a click, a key or its end.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t PROLOGUE_CONTROL_COOKIE = 0xC0DEFACE;
inline constexpr tag PROLOGUE_CONTROL_TYPE = four_cc("prol");

enum
{
	PROLOGUE_TEXT_ROWS = 1536,
	PROLOGUE_FADE_ROWS = 20,
	// Rows past the text's end before the roll is finished.
	PROLOGUE_END_MARGIN = 60,
	PROLOGUE_EMPTY_COVERAGE = 255
};

// Memory only.
struct prologue_data
{
	uint32_t cookie;
	const char *text; // the caller's, not copied
	int16_t font;
	rgb_color color;
	int32_t unused;
	int16_t value;
	int16_t position;
	int16_t end;
	int16_t fade; // the text's opacity in 256ths
	int32_t clicked;
	int32_t finished;
	bitmap_definition *text_bitmap; // owned
};

intptr_t prologue_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
void set_prologue_text(
	dialog_data *dialog, int16_t item, int16_t value, const rgb_color *color, int16_t font, const char *text);
void scroll_prologue(dialog_data *dialog, int16_t item);
void set_prologue_fade(dialog_data *dialog, int16_t item, uint16_t level);
bool prologue_is_finished(const dialog_data *dialog, int16_t item);
bool prologue_was_clicked(const dialog_data *dialog, int16_t item);

// The opacity (in 256ths) of control row i of h for a fade.
int32_t get_prologue_row_opacity(int32_t row, int32_t height, int32_t fade);
// The text colour in a destination's pixel format (0 5-5-5, 1 5-6-5, 2 32-bit).
uint32_t get_prologue_pixel(const rgb_color *color, int16_t pixel_format);
// Blends the coverage bitmap into `destination` at `bounds`, from text row
// `position`, as a draw does.
void blend_prologue_text(bitmap_definition *destination, const rectangle2d *bounds, const bitmap_definition *text,
	int32_t position, int32_t fade, const rgb_color *color);
