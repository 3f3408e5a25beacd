// The control bar: a row of command buttons (chat, stop, stand ground, the
// two scatters, the special ability, the ten formations, alliances) 32
// pixels high along the bottom of the screen during play. Its layout follows
// the screen's resolution; each button runs a selection command.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct dialog_data;
struct rectangle2d;

enum
{
	CONTROL_BAR_HEIGHT = 32,
	NUMBER_OF_CONTROL_BAR_LAYOUTS = 3,
	MAXIMUM_CONTROL_BAR_ROWS = 20
};

// What a button does.
enum control_bar_button_kind : int16_t
{
	_control_bar_chat,
	_control_bar_stop,
	_control_bar_stand_ground,
	_control_bar_scatter,
	_control_bar_second_scatter,
	_control_bar_special_ability,
	_control_bar_first_formation, // .. +9
	_control_bar_alliance = 16,
	_control_bar_placeholder = 17
};

struct control_bar_row
{
	int16_t kind;
	int16_t sequence; // of the button's picture in the bar's collection
};

inline constexpr tag CONTROL_BAR_TEXTS = four_cc("incb");

// The dialog and collection id for a resolution code (0, 1 or 2), and its rows.
tag get_control_bar_id(int16_t resolution_code);
const control_bar_row *get_control_bar_rows(int16_t resolution_code, int16_t *count);

void new_control_bar(bool shown);
void dispose_control_bar(void);
void update_control_bar(void);
void show_control_bar(bool shown);
// The bar's size at the origin; false (and the rectangle untouched) when it is not shown.
bool get_control_bar_rectangle(rectangle2d *rectangle);
// How far up from the screen's bottom the control bar covers the view: its
// height while shown, else 0.
int16_t get_control_bar_covered_height(void);
dialog_data *get_control_bar_dialog(void);
void control_bar_dialog_proc(dialog_data *dialog, int16_t item);

// The alliance button's test: a network game without option 0x80, a local
// team that may ally, and at least two other teams with players.
bool control_bar_alliances_available(void);
