// The screen page of the preferences dialog: the device and mode the game
// draws with, its rendering options and the brightness, kept in the screen
// preferences record.
#pragma once

#include <cstdint>

struct dialog_data;

enum
{
	SCREEN_PANEL_HIGH_RESOLUTION_ITEM = 7, // flag 0x1
	SCREEN_PANEL_VIEW_OPTION_ITEM = 8, // flag 0x2
	SCREEN_PANEL_DEVICE_ITEM = 10,
	SCREEN_PANEL_BRIGHTNESS_LABEL_ITEM = 11,
	SCREEN_PANEL_BRIGHTNESS_ITEM = 12,
	SCREEN_PANEL_MODE_ITEM = 19,
	SCREEN_PANEL_FOG_ITEM = 21 // flag 0x4
};

void fill_screen_device_menu(dialog_data *dialog, int16_t item);
void fill_screen_mode_menu(dialog_data *dialog, int16_t item, int16_t device_index);
// A page procedure of the preferences dialog (verbs 0..4).
bool handle_screen_preferences_dialog(dialog_data *dialog, int16_t verb, int16_t item);
