// The button ('butt'), the checkbox ('chek') and the radio button ('radi'):
// a picture from a sequence of the interface collection, one view per state,
// with a label and optionally an overlay picture. A one-view picture is a
// push button that flashes when hit; several views make a button whose state
// steps on every click. The checkbox and the radio button are the button
// with another picture and layout.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t BUTTON_COOKIE = 0x11223344;

enum
{
	MAXIMUM_BUTTON_LABEL_LENGTH = 127,
	CHECKBOX_SEQUENCE = 1,
	RADIO_BUTTON_SEQUENCE = 2,
	WIDE_BUTTON_SEQUENCE = 3,
	NARROW_BUTTON_SEQUENCE = 8,
	WIDEST_BUTTON_SEQUENCE = 11,
	BUTTON_LABEL_INSET = 45,
	BUTTON_PICTURE_MARGIN = 4,
	BUTTON_LABEL_GAP = 8
};

// Layout flags.
enum : uint32_t
{
	_button_picture_at_left_flag = 0x1,
	_button_keeps_state_once_set_flag = 0x2,
	_button_label_inset_flag = 0x4
};

// Memory only.
struct button_data
{
	uint32_t cookie;
	rectangle2d bounds; // the control's rectangle at initialization
	rectangle2d label_bounds;
	int16_t overlay_collection, overlay_sequence;
	int16_t collection, sequence;
	int16_t shading_table, shading_permutation;
	int16_t state;
	int16_t state_count;
	uint32_t fade; // 0 drawn .. 0xFFFF not drawn
	const void *color_changes;
	uint32_t layout;
	char label[MAXIMUM_BUTTON_LABEL_LENGTH + 1];
	rgb_color label_color;
};

intptr_t button_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
intptr_t checkbox_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
intptr_t radio_button_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// The picture a button of this width gets.
int16_t get_button_sequence_for_width(int32_t width);
// The transparency a button is drawn at.
uint16_t get_button_transparency(uint32_t fade, bool enabled);

void set_button_text(dialog_data *dialog, int16_t item, const char *text);
void get_button_text(const dialog_data *dialog, int16_t item, char label[MAXIMUM_BUTTON_LABEL_LENGTH + 1]);
void set_button_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence);
void set_button_overlay_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence);
void set_button_shading(dialog_data *dialog, int16_t item, int16_t table, int16_t permutation);
void set_button_color_changes(dialog_data *dialog, int16_t item, const void *color_changes);
void set_button_state(dialog_data *dialog, int16_t item, int16_t state);
int16_t get_button_state(const dialog_data *dialog, int16_t item);
void set_button_flags(dialog_data *dialog, int16_t item, uint32_t layout);
void set_button_intensity(dialog_data *dialog, int16_t item, uint32_t fade);
void set_button_label_color(dialog_data *dialog, int16_t item, const rgb_color *color);
bool get_checkbox_value(const dialog_data *dialog, int16_t item);
void set_checkbox_value(dialog_data *dialog, int16_t item, bool value);
bool get_radio_button_value(const dialog_data *dialog, int16_t item);
void set_radio_button_value(dialog_data *dialog, int16_t item, bool value);
void set_radio_button_group(dialog_data *dialog, int16_t first_item, int16_t chosen_item, int16_t last_item);
