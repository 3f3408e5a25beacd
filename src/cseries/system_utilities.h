// The engine's small window onto the operating system: the millisecond clock,
// the user's name, the program's string table, waiting for a click or a key,
// the mouse cursor, the machine's memory and the screen saver.
#pragma once

#include <cstdint>

enum
{
	// Lists of the string table are numbered from 128; each has room for
	// STRINGS_PER_RESOURCE_LIST strings.
	FIRST_RESOURCE_STRING_LIST = 128,
	STRINGS_PER_RESOURCE_LIST = 140,
	// Buffers that receive a resource string: a length byte (or terminator)
	// and at most 254 characters.
	RESOURCE_STRING_BUFFER_SIZE = 256,
	MAXIMUM_RESOURCE_STRING_LENGTH = 254,
	// The key codes of the two Windows keys, which a wait ignores.
	KEY_CODE_LEFT_WINDOWS = 0x5B,
	KEY_CODE_RIGHT_WINDOWS = 0x5C
};

// The entries of string list 128, by index.
enum : int16_t
{
	_string_application_name = 0,
	_string_game_disc_volume_name,
	_string_tags_folder_name,
	_string_local_folder_name,
	_string_plugins_folder_name,
	_string_preferences_folder_name,
	_string_recordings_folder_name,
	_string_saved_games_folder_name,
	_string_first_input_set_name, // five names, in set order
	_string_replace_saved_game_question = _string_first_input_set_name + 5,
	_string_delete_saved_game_question,
	_string_replace_recording_question,
	_string_delete_recording_question,
	_string_not_enough_memory,
	_string_already_running,
	_string_tags_folder_missing,
	_string_tag_files_damaged,
	_string_screen_setup_failed,
	// What the start-up check finds missing of the display: the window
	// surface, a window system that shows it, the 16-bit surface on an older
	// system.
	_string_display_library_missing, // 22
	_string_display_version_too_old, // 23
	_string_display_version_too_old_nt, // 24
	_string_preferences_not_saved,
	_string_saved_game_not_loaded,
	_string_saved_game_not_written,
	_string_recording_not_loaded,
	_string_recording_not_written,
	_string_map_not_loaded,
	_string_plugin_not_loaded,
	_string_network_not_started,
	_string_connection_lost,
	_string_game_disc_missing,
	_string_unknown_error,
	// What the start-up check finds missing besides the display.
	_string_steady_clock_missing,
	_string_working_folder_not_writable,
	NUMBER_OF_MAIN_STRINGS // 38
};

// Milliseconds since the system started, as an unsigned 32-bit count that wraps
// after about 49.7 days: the engine's wall clock. Safe from any thread.
uint32_t machine_tick_count(void);

// The user's login name, or "Quillbin" when the system cannot give one.
void get_name_from_system(char *buffer, int16_t buffer_size);

// String (list, index) of the program's string table. The buffer holds
// RESOURCE_STRING_BUFFER_SIZE bytes. A missing string is a fatal assertion.
unsigned char *get_resource_pascal_string(unsigned char *buffer, int16_t list, int16_t index);
char *get_resource_string(char *buffer, int16_t list, int16_t index);
// Number of strings in the list (0 for a list with none).
int16_t countstr(int16_t list);

// Waits for a left or right button press or a key press, or until the time-out
// (milliseconds, -1 for none) has passed. Returns the key's virtual-key code, or
// -1 for a button, a Windows key or a time-out. Without a window system (headless)
// no input can come, so it returns -1 at once.
int32_t wait_for_click_or_keypress(int32_t timeout);

void hide_cursor(void);
void show_cursor(void);
void set_cursor_position(int16_t x, int16_t y);

// The machine's physical memory in bytes. The 32-bit forms are clamped to
// 0xFFFFFFFF, so a machine with more than 4 GiB never reads as a small one.
uint64_t get_physical_memory_size_64(void);
uint32_t get_physical_memory_size(void);
uint32_t get_usable_memory_size(void);
bool memory_is_physical(void);
uint32_t clamp_memory_size_to_32_bits(uint64_t size);

// Switches an active screen saver off for the program's run (not saved to the
// user's settings) and restores it at exit; an inactive one is left alone.
void kill_screen_saver(void);
void restore_screen_saver(void);

void initialize_windows_utilities(void);
