// The bitmap item ('bitm'): fills its rectangle with a frame of a shape
// sequence, a plain colour or a private bitmap, optionally with a text along
// its bottom edge. Changing the frame with the cross-fade flag fades the new
// frame in over the old one across 30 ticks of local time.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t BITMAP_ITEM_COOKIE = 0xDEADFEED;

enum
{
	BITMAP_ITEM_FADE_TICKS = 30,
	COLOR_CHANGES_SIZE = 16
};

enum : uint32_t
{
	_bitmap_item_cross_fade_flag = 0x80
};

// Memory only.
struct bitmap_item_data
{
	uint32_t cookie;
	int32_t transparency;
	bitmap_definition *bitmap;
	void *drawing_table;
	int16_t collection, sequence, frame;
	int32_t shape_flags;
	int32_t has_color;
	rgb_color color;
	int32_t has_color_changes;
	uint8_t color_changes[COLOR_CHANGES_SIZE];
	const void *accepts_focus;
	int16_t text_font;
	rgb_color text_color;
	uint32_t text_flags;
	const char *text; // not copied
	uint32_t fade_start;
};

intptr_t bitmap_item_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
void set_bitmap_item_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence, int16_t frame);
// A null colour clears it.
void set_bitmap_item_color(dialog_data *dialog, int16_t item, const rgb_color *color);
void set_bitmap_item_color_changes(dialog_data *dialog, int16_t item, const void *color_changes);
void set_bitmap_item_flags(dialog_data *dialog, int16_t item, int32_t flags);
void set_bitmap_item_transparency(dialog_data *dialog, int16_t item, int32_t transparency);
void set_bitmap_item_focusable(dialog_data *dialog, int16_t item, const void *accepts_focus);
void set_bitmap_item_text(
	dialog_data *dialog, int16_t item, int16_t font, const rgb_color *color, const char *text, uint32_t text_flags);
void set_bitmap_item_bitmap(dialog_data *dialog, int16_t item);
bitmap_definition *get_bitmap_item_bitmap(const dialog_data *dialog, int16_t item);
// The transparency the new frame is drawn at, `elapsed` ticks into a fade.
uint32_t get_bitmap_item_fade_transparency(uint32_t elapsed);
