// The unit placement dialog: before the battle, the local team's captain
// trades the team's tradable unit kinds for others of the same point cost.
// It runs along the top of the screen in the status bar's place; OK sends the
// chosen counts as a unit-adjustment command, which every machine executes
// alike.
#pragma once

#include <cstdint>

struct dialog_data;
struct rectangle2d;

enum
{
	// Item 12 + 4 × row: the kind's name, its cost, its range and its count.
	FIRST_MONSTER_PLACEMENT_ROW_ITEM = 12,
	MONSTER_PLACEMENT_ITEMS_PER_ROW = 4,
	_monster_placement_name_item = 0,
	_monster_placement_cost_item,
	_monster_placement_range_item,
	_monster_placement_count_item,
	// The remaining points.
	_monster_placement_points_item = 44
};

// Opens the dialog for the local captain while the game is in its placement
// time with trading on and the team has kinds to trade; otherwise nothing.
void open_monster_placement_dialog(void);
void close_monster_placement_dialog(void);
// A new game: its captain has not been asked yet.
void reset_monster_placement_dialog(void);
// Each frame of play: asks the captain once, as soon as the placement time
// offers a trade, and closes the dialog when the placement time is over.
void update_monster_placement_dialog(void);
// True while the dialog is open; its screen rectangle when asked.
bool get_monster_placement_dialog_bounds(rectangle2d *bounds);
dialog_data *get_monster_placement_dialog(void);
void monster_placement_dialog_proc(dialog_data *dialog, int16_t item);
// The item of a row's control.
int16_t monster_placement_row_item(int16_t row, int16_t control);
