// The status bar: along the top of the screen during play, the selected
// units (their picture, names and a unit status display) or, with nothing
// selected, the game's type, and the buttons of the overhead map, its sketch
// tools, the game information and the quit dialog.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct dialog_data;
struct rectangle2d;

enum
{
	STATUS_BAR_DEFAULT_HEIGHT = 64,
	NUMBER_OF_STATUS_BAR_LAYOUTS = 3,
	STATUS_BAR_COLOR_SEQUENCE = 9
};

enum
{
	_status_bar_quit_item = 1,
	_status_bar_unit_status_item,
	_status_bar_names_item,
	_status_bar_picture_item,
	_status_bar_map_item,
	_status_bar_clear_sketch_item,
	_status_bar_sketch_item,
	_status_bar_game_type_item,
	_status_bar_network_item,
	_status_bar_information_item
};

// set_overhead_map_button's modes.
enum
{
	_overhead_map_button_toggle,
	_overhead_map_button_on,
	_overhead_map_button_off
};

tag get_status_bar_id(int16_t resolution_code);

void new_status_bar(void);
void dispose_status_bar(void);
void update_status_bar(void);
void show_status_bar(bool shown);
// -1 for the default height.
void set_status_bar_height(int16_t height);
// The bar's size at the origin; false when it is not shown.
bool get_status_bar_rectangle(rectangle2d *rectangle);
// How far down from the screen's top the view is covered: by the unit
// placement dialog while it stands in the bar's place, else by the bar while
// it is shown; 0 when neither is. What is drawn over the view's top goes
// below it.
int16_t get_status_bar_covered_height(void);
dialog_data *get_status_bar_dialog(void);

void set_overhead_map_button(int16_t mode);
void click_status_bar_quit_button(void);
void click_status_bar_info_button(void);
bool status_bar_item_filter(dialog_data *dialog, int16_t item);
void status_bar_dialog_proc(dialog_data *dialog, int16_t item);
