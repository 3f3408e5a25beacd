// What the engine asks of the game shell: the file dialog's filter for a file
// type, where the game's files are, the idle hook of wait loops, and whether
// sound runs. The core library
// reaches the first two through its hooks, which `install_shell_services`
// fills at start-up.
#pragma once

#include "cseries/cseries.h"

// Writes the dialog filter (pairs of description and pattern, each ending in a
// zero byte, closed by an empty text) and the default extension for the type.
// Only 'TEXT' is known; any other type is a fatal assertion.
void get_file_type_filter(tag file_type, char *filter, char *extension);
void install_shell_services(void);

// The file types the game's file dialogs know, by number: 'TEXT' and 'pref'.
// Any other number is a fatal assertion.
enum : int16_t
{
	_text_file_type,
	_preferences_file_type,
	NUMBER_OF_FILE_TYPES
};
tag get_file_type(int16_t type);

// The game's files and folders, each named by its entry of string list 132.
// The game looks for each in the application folder, then (but for the
// player's own recordings) in the folder the program is installed in.
enum : int16_t
{
	_game_file_cutscenes,
	_game_file_recordings,
	_game_file_cd_audio,
	NUMBER_OF_GAME_FILES
};
enum : int16_t
{
	_game_file_found = 0,
	_game_file_not_found = 2
};
// Writes the file's path (MAXIMUM_FILE_PATH_SIZE bytes) and answers
// _game_file_found when it exists there, _game_file_not_found otherwise.
int16_t find_game_file(char *path, int16_t which);
// The same for the file `name` within the game's folder `which`. A name from
// outside never leaves its folder: an empty name, one with a path separator
// or one that is "." or ".." is not found.
int16_t find_game_file_named(char *path, int16_t which, const char *name);
// True when `name` may stand for a file within a folder.
bool game_file_name_is_plain(const char *name);
// The front end's idle work; there is none.
void idle_system_tasks(void);
// Called before a screen mode change builds its drawing buffers; the game
// shell has nothing to ready.
void prepare_for_screen_mode_change(void);
// True while the sound manager's state exists (it started with an audio
// device); the sound manager says so at its start.
bool sound_manager_is_active(void);
void set_sound_manager_active(bool active);
