// What the engine asks of the game shell: the file dialog's filter for a file
// type, the idle hook of wait loops, and whether sound runs. The core library
// reaches the first two through its hooks, which `install_shell_services`
// fills at start-up.
#pragma once

#include "cseries/cseries.h"

// Writes the dialog filter (pairs of description and pattern, each ending in a
// zero byte, closed by an empty text) and the default extension for the type.
// Only 'TEXT' is known; any other type is a fatal assertion.
void get_file_type_filter(tag file_type, char *filter, char *extension);
void install_shell_services(void);
// The front end's idle work; there is none.
void idle_system_tasks(void);
// Called before a screen mode change builds its drawing buffers; the game
// shell has nothing to ready.
void prepare_for_screen_mode_change(void);
// True while the sound manager's state exists (it started with an audio
// device); the sound manager says so at its start.
bool sound_manager_is_active(void);
void set_sound_manager_active(bool active);
