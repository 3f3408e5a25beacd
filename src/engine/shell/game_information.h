// The game information dialog 'gati', opened from the status bar's
// information button during play: the level's description (or, in a network
// game, what its scoring asks), the map's hints page by page, and the tips of
// the day, one at a time, the last one shown remembered in the game
// preferences.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct dialog_data;

inline constexpr tag GAME_INFORMATION_DIALOG = four_cc("gati");
inline constexpr tag GAME_INFORMATION_BACKGROUND = four_cc("ingh");
// Entries 0 and 1 label the two tabs; the tips follow.
inline constexpr tag GAME_TIPS_STRING_LIST = four_cc("ingt");

enum
{
	_game_information_done_item = 1,
	_game_information_show_item = 2,
	_game_information_text_item = 3,
	_game_information_description_item = 4,
	_game_information_next_item = 5,
	_game_information_tabs_item = 6,
	_game_information_page_item = 7
};

enum
{
	_game_information_tips_tab = 0,
	_game_information_hints_tab,
	NUMBER_OF_GAME_INFORMATION_TABS
};

// Opens the dialog unless the quit dialog or this one is open, the map asks
// for no interruptions, or the console takes typed text; pauses the game when
// asked to.
void show_game_information(bool pause);
void close_game_information(void);
bool game_information_is_open(void);
void game_information_dialog_proc(dialog_data *dialog, int16_t item);

// What the dialog shows now (for its callers and tests): the tip shown, the
// hint page, the number of each.
int16_t get_game_information_tip_index(void);
int16_t get_game_information_tip_count(void);
int16_t get_game_information_hint_page(void);
int16_t get_game_information_hint_count(void);
dialog_data *get_game_information_dialog(void);
