// The icon popup ('ipop'): pick one picture out of the frames of a
// collection sequence, such as a player's emblem. Closed it shows the chosen
// picture with a drop-down marker; a press opens a grid of the offered
// pictures, recoloured with the owner's colours, that the user drags over and
// releases on. The owner can hide pictures, filter which may be picked and
// draw the pictures itself.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t ICON_POPUP_COOKIE = 0x23405511;
inline constexpr tag ICON_POPUP_CONTROL_TYPE = four_cc("ipop");

enum
{
	MAXIMUM_ICON_POPUP_COLORS = 8,
	MAXIMUM_ICON_POPUP_COLUMNS = 8,
	ICON_POPUP_SPACING = 2,
	ICON_POPUP_BACKGROUND_SEQUENCE = 6,
	ICON_POPUP_MARKER_SEQUENCE = 7
};

typedef void (*icon_popup_draw_proc)(bitmap_definition *destination, int16_t collection, int16_t sequence,
	int16_t picture, const rectangle2d *cell, const rectangle2d *clip, const rgb_color *colors, uint16_t transfer_mode,
	bool open, bool hot);
// Whether the picture may be picked.
typedef bool (*icon_popup_filter_proc)(int16_t picture);

// The control's extra data. Memory only.
struct icon_popup_data
{
	int32_t ready; // a valid shape with a measurable first frame is set
	uint32_t cookie;
	int32_t open;
	int16_t collection;
	int16_t sequence;
	int16_t highlight_sequence; // NONE: a white box
	int16_t background_collection, background_sequence;
	int16_t marker_collection, marker_sequence;
	int16_t icon_count;
	int16_t columns;
	int16_t icon_width, icon_height;
	int16_t spacing;
	int16_t rows;
	int32_t narrow;
	int16_t hot_slot; // NONE none
	int16_t selected_entry; // into the visible list
	dialog_data *owner_dialog;
	int16_t owner_item;
	rectangle2d closed_bounds, open_bounds;
	icon_popup_draw_proc draw_proc;
	icon_popup_filter_proc filter_proc;
	rgb_color colors[MAXIMUM_ICON_POPUP_COLORS];
	int16_t visible_count;
	int16_t *visible_icon_indexes; // ascending
};

intptr_t icon_popup_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
icon_popup_data *get_icon_popup_data(const dialog_data *dialog, int16_t item);

void set_icon_popup_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence,
	int16_t highlight_sequence, int16_t selected);
// At most eight hue colours, one per icon colour.
void set_icon_popup_icons(dialog_data *dialog, int16_t item, const rgb_color *colors, int16_t count);
void set_icon_popup_columns(dialog_data *dialog, int16_t item, int16_t columns);
void set_icon_popup_rows(dialog_data *dialog, int16_t item, int16_t rows);
void set_icon_popup_narrow(dialog_data *dialog, int16_t item, bool narrow);
int16_t get_icon_popup_icon_count(const dialog_data *dialog, int16_t item);
// The chosen picture; NONE when no picture is offered.
int16_t get_icon_popup_selection(const dialog_data *dialog, int16_t item);
void set_icon_popup_selection(dialog_data *dialog, int16_t item, int16_t picture);
void set_icon_popup_icon_visible(dialog_data *dialog, int16_t item, int16_t picture, bool visible);
void set_icon_popup_draw_proc(dialog_data *dialog, int16_t item, icon_popup_draw_proc proc);
void set_icon_popup_filter_proc(dialog_data *dialog, int16_t item, icon_popup_filter_proc proc);

// The grid slot's cell in the current bounds, and which visible entry it shows.
rectangle2d get_icon_popup_cell(const icon_popup_data *popup, int16_t slot);
int16_t get_icon_popup_slot_entry(const icon_popup_data *popup, int16_t slot);
void draw_icon_popup_icon(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t picture,
	const rectangle2d *cell, const rectangle2d *clip, const rgb_color *colors, uint16_t transfer_mode, bool open,
	bool hot);
