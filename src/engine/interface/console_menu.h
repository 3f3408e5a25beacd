// The console menu: a numbered list at the right edge of the screen from which
// the player picks, by number key, a player of the own team to give units to
// or a team to ally with. Drawn with the console.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"

enum : int16_t
{
	_console_menu_none = -1,
	_console_menu_team_players = 0,
	_console_menu_teams = 1
};

void initialize_console_menu(void);
void initialize_console_menu_for_new_map(void);
void dispose_console_menu_for_map(void);
void set_console_menu(int16_t kind);
int16_t get_console_menu(void);
void draw_console_menu(bitmap_definition *destination);
// The texts of the rows the menu shows now (at most `maximum`); the row count.
int16_t get_console_menu_rows(char texts[][80], int16_t maximum);
