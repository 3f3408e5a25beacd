// The main menu: its eight buttons over the demo or a static background, the
// idle fade of the buttons, the weighted menu sounds, and the records of the
// demo game and of a new single-player game with the choice of its level.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/lifecycle/new_game.h"
#include "engine/shell/game_preferences.h"
#include "tag_files/tag_files.h"

struct dialog_data;

enum
{
	NUMBER_OF_MAIN_MENU_ROWS = 8,
	NUMBER_OF_MENU_SOUNDS = 4,
	// Untouched this many idle ticks, the buttons fade out over the next 150.
	MAIN_MENU_FADE_START_TICKS = 300,
	MAIN_MENU_FADE_TICKS = 150,
	MAIN_MENU_VERSION_ITEM = 1000,
	MAIN_MENU_BACKGROUND_ITEM = 1,
	MAIN_MENU_QUIT_ITEM = 9
};

inline constexpr tag DEMO_MAP = four_cc("85gi");
inline constexpr tag TUTORIAL_MAP = four_cc("vt00");
inline constexpr tag LEVEL_CHOOSER_DIALOG = four_cc("nega");
// The level chooser's list (a string list) filled with the levels' titles,
// each row's value its level's place.
void fill_level_chooser(dialog_data *dialog, const tag_file_entry_point_info *levels, int32_t count);
inline constexpr tag NETWORK_NOTICE_DIALOG = four_cc("nelf");

enum : uint32_t
{
	// Entry points a single player may start on carry this bit in their user value.
	SINGLE_PLAYER_ENTRY_POINT_FLAG = 0x10000
};

// Entering state 1. False when the menu's map could not be entered (the
// program then stops).
// At the front end's start-up, before the first state.
void initialize_main_menu(void);
bool show_main_menu(void);
void close_main_menu(void);
void main_menu_dialog_proc(dialog_data *dialog, int16_t item);

bool build_main_menu_demo_game(new_game_data *record);
bool build_single_player_game(new_game_data *record, tag entry_point);
bool choose_single_player_level(new_game_data *record, tag entry_point);
bool check_network_play_available(bool show_notice);

// Network play lives above the front end (the game protocol and the lobby);
// the game program installs it. Without it network play is never offered.
struct network_setup_hooks
{
	// Runs the set-up from the front end's network state: 0 back to the
	// menu, 1 a game is set up in the record (play it), 2 leave network play.
	int16_t (*run_network_setup)(new_game_data *new_game);
	// True when this machine can play over the network; else the reason.
	bool (*networking_available)(char *reason, int32_t size);
	// The start: true when every machine passed it together.
	bool (*start_network_play)(void);
	// Every pass of the main loop while a network game is played.
	void (*idle_network_play)(void);
	// The game is decided, its world still there (the end below comes after
	// the map is gone).
	void (*network_game_decided)(const new_game_data *new_game);
	// The game is over (or left): true when the same players play again,
	// the record then holding the next game.
	bool (*end_network_game)(new_game_data *new_game, int16_t endgame_state, bool quitting);
};
void install_network_setup_hooks(const network_setup_hooks *hooks);
// The set-up's result, or 0 (the menu) without the hooks.
int16_t run_installed_network_setup(new_game_data *new_game);
bool start_installed_network_play(void);
void idle_installed_network_play(void);
void installed_network_game_decided(const new_game_data *new_game);
bool end_installed_network_game(new_game_data *new_game, int16_t endgame_state, bool quitting);
// Runs the replay picker again (when the flag is set, on entering the menu).
void run_replay_picker(void);
bool replay_picker_reopens(void);

// The menu's button intensity after `idle_ticks` untouched idle ticks:
// 0 fully shown, 0xFFFF hidden.
uint32_t get_main_menu_button_intensity(int32_t idle_ticks);
// The next menu sound after `last` (NONE at first) for a 16-bit random draw.
int16_t pick_main_menu_sound(int16_t last, uint16_t random);
tag get_main_menu_sound_tag(int16_t index);
// The dialog and collection id for a resolution code (0, 1 or 2).
tag get_main_menu_dialog_id(int16_t resolution_code);
// Item, shortcut letter and whether the row is enabled now.
struct main_menu_row_state
{
	int16_t item;
	int16_t sequence;
	char key;
	bool enabled;
};
void get_main_menu_rows(main_menu_row_state rows[NUMBER_OF_MAIN_MENU_ROWS]);
