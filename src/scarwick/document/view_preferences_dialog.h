// What the View Preferences dialog (149) edits: the 3D view's wireframe mode
// and its media, object and model switches, and the overhead window's two
// colours; and what the colour picker (176) makes of the numbers typed into
// it, for a window-system colour (plain) or an `rgb_color` (record). The
// dialogs themselves are in WinScarwick/Dialogs/view_preferences_dialogs.
#pragma once

#include <cstdint>

struct rgb_color;

enum
{
	VIEW_PREFERENCES_DIALOG_ID = 149,
	WIREFRAME_MODE_ITEM = 1039,
	SHOW_MEDIA_ITEM = 1040,
	SHOW_OBJECTS_ITEM = 1041,
	SHOW_MODELS_ITEM = 1042,
	OVERHEAD_OBSERVER_COLOR_ITEM = 1043,
	OVERHEAD_POINT_COLOR_ITEM = 1044,
	NUMBER_OF_WIREFRAME_MODE_ITEMS = 5,

	COLOR_PICKER_DIALOG_ID = 176,
	COLOR_RED_ITEM = 706,
	COLOR_GREEN_ITEM = 707,
	COLOR_BLUE_ITEM = 708,
	COLOR_FLAGS_GROUP_ITEM = 1252,
	COLOR_IS_REVERSED_ITEM = 1154,
	COLOR_USES_GLOBAL_TINT_ITEM = 1155,
	COLOR_IS_UNUSED_ITEM = 1156,
	COLOR_BUTTON_SWATCH_WIDTH = 30
};

// The flags of an `rgb_color` the picker edits.
enum : uint16_t
{
	_color_is_reversed_flag = 0x1,
	_color_uses_global_tint_flag = 0x2,
	_color_is_unused_flag = 0x4
};

// The dialog's items: "None" is wireframe mode -1, the first item.
const char *get_wireframe_mode_item_text(int16_t item);

struct view_preferences_choice
{
	// NONE: no item selected (a mode the list does not show, such as 7).
	int16_t wireframe_item;
	bool show_media, show_objects, show_models;
	uint32_t observer_color, point_color;
};
// The choice the dialog opens with: the view preferences and the overhead's colours.
view_preferences_choice get_view_preferences_choice(void);
// OK: stores the choice. Without a wireframe item the current mode stays,
// so a mode the list cannot show is never turned into one that draws nothing.
void apply_view_preferences_choice(const view_preferences_choice *choice);

// The dialog, installed by the window shell; false (nothing changed) on
// Cancel or without one.
typedef bool (*view_preferences_dialog_procedure)(void);
void install_view_preferences_dialog(view_preferences_dialog_procedure procedure);
bool run_view_preferences_dialog(void);
void view_preferences_command(void);

// The picker: each number typed keeps its low byte (plain: 0x00BBGGRR) or
// becomes the high byte of a 16-bit channel (record, flags replaced whole).
uint32_t plain_color_from_typed(int32_t red, int32_t green, int32_t blue);
void record_color_from_typed(
	int32_t red, int32_t green, int32_t blue, bool reversed, bool global_tint, bool unused, rgb_color *color);
// The colour the picker starts from for a record: each channel's high byte.
uint32_t plain_color_from_record(const rgb_color *color);
