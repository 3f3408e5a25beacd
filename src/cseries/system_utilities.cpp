#include "cseries/system_utilities.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/core_hooks.h"
#include "platform/platform_input.h"
#include "platform/platform_system.h"
#include "platform/platform_time.h"

namespace
{
const char DEFAULT_USER_NAME[] = "Quillbin";

// String list 128. Text is Windows-1252: 0xD2 and 0xD3 are the curly quotes
// around a name in the questions.
const char *const main_strings[] = {
	"Scarwick",
	// The game disc's volume name; the tag store looks for the disc by it.
	"vorn2",
	"tags",
	"local",
	"plugins",
	"preferences",
	"recordings",
	"saved games",
	// The five input sets.
	"Right Handed",
	"Left Handed",
	"User 1",
	"User 2",
	"User 3",
	// Questions of the tag dialogs; %s is the tag's name.
	"Are you sure you want to replace \xD2%s\xD3?",
	"Are you sure you want to delete \xD2%s\xD3?",
	"Are you sure you want to replace the recording \xD2%s\xD3?",
	"Are you sure you want to delete the recording \xD2%s\xD3?",
	// Start-up and run-time failures.
	"There is not enough memory to run the program.",
	"Another copy of the program is already running.",
	"The \"tags\" folder could not be found. Please reinstall the program.",
	"The tag files are damaged or missing. Please reinstall the program.",
	"The screen could not be set up.",
	// What the start-up check finds missing of the display.
	"The display support this program needs is missing: the window surface it draws into could not be set up.",
	"The display support this program needs is missing: no window shows the program's 16-bit surface.",
	"The display support this program needs is missing: this older system cannot show the 16-bit surface.",
	"The preferences could not be saved.",
	"The saved game could not be loaded.",
	"The saved game could not be written.",
	"The recording could not be loaded.",
	"The recording could not be written.",
	"The map could not be loaded.",
	"The plug-in \"%s\" could not be loaded.",
	"The network could not be started.",
	"The connection to the host was lost.",
	"The game disc could not be found. Please insert it and try again.",
	"An unknown error occurred.",
	"This program needs a steady millisecond clock, and the system gives none.",
	"This program needs a working folder it can write to (for its log and its local tags).",
};
static_assert(number_of_elements(main_strings) == NUMBER_OF_MAIN_STRINGS);
static_assert(NUMBER_OF_MAIN_STRINGS == 38 && _string_display_library_missing == 22 &&
	_string_display_version_too_old_nt == 24 && _string_replace_saved_game_question == 13 &&
	_string_steady_clock_missing == 36);

// String list 132: the game's files and folders, by `find_game_file`'s
// number (cutscenes, the player's recordings, CD music). Each is one name
// within the application folder.
const int16_t GAME_FILE_STRING_LIST = 132;
const char *const game_file_strings[] = {
	"cutscenes",
	"recordings",
	"cd",
};

struct system_utilities_globals_record
{
	bool restore_screen_saver_registered;
};

system_utilities_globals_record system_utilities_globals;

// The string-table entry behind (list, index), or null when there is none.
// An index outside its list's room never reaches a neighbouring list.
const char *find_resource_string(int16_t list, int16_t index)
{
	if (list < FIRST_RESOURCE_STRING_LIST || index < 0 || index >= STRINGS_PER_RESOURCE_LIST) return nullptr;
	if (list == GAME_FILE_STRING_LIST)
		return index < int16_t(number_of_elements(game_file_strings)) ? game_file_strings[index] : nullptr;
	int32_t identifier = (int32_t(list) - FIRST_RESOURCE_STRING_LIST) * STRINGS_PER_RESOURCE_LIST + index;
	if (identifier >= int32_t(number_of_elements(main_strings))) return nullptr;
	return main_strings[identifier];
}
}

uint32_t machine_tick_count(void)
{
	return platform_tick_count();
}

void get_name_from_system(char *buffer, int16_t buffer_size)
{
	assertion(buffer && buffer_size > 0);
	if (platform_get_user_name(buffer, size_t(buffer_size))) return;

	print_debug_message("get_name_from_system() made GetLastError() returned %d", errno);
	errno = 0;
	size_t length = std::min(sizeof(DEFAULT_USER_NAME) - 1, size_t(buffer_size) - 1);
	std::memcpy(buffer, DEFAULT_USER_NAME, length);
	buffer[length] = 0;
}

unsigned char *get_resource_pascal_string(unsigned char *buffer, int16_t list, int16_t index)
{
	const char *text = find_resource_string(list, index);
	if (!text)
	{
		char message[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(message, "Trying for string: %d %d, got nothing", list, index));
	}
	size_t length = std::min(std::strlen(text), size_t(MAXIMUM_RESOURCE_STRING_LENGTH));
	buffer[0] = uint8_t(length);
	std::memcpy(buffer + 1, text, length);
	buffer[length + 1] = 0;
	return buffer;
}

char *get_resource_string(char *buffer, int16_t list, int16_t index)
{
	unsigned char *pascal = reinterpret_cast<unsigned char *>(buffer);
	get_resource_pascal_string(pascal, list, index);
	size_t length = pascal[0];
	std::memmove(buffer, buffer + 1, length);
	buffer[length] = 0;
	return buffer;
}

int16_t countstr(int16_t list)
{
	int16_t count = 0;
	while (count < STRINGS_PER_RESOURCE_LIST && find_resource_string(list, count)) ++count;
	return count;
}

int32_t wait_for_click_or_keypress(int32_t timeout)
{
	uint32_t start = machine_tick_count();
	platform_take_input_event_procedure take_event = get_platform_input_hook();

	for (;;)
	{
		run_idle_system_tasks();
		// Headless: no input can ever arrive, so waiting longer is pointless.
		if (!take_event) return -1;

		int32_t key_code = 0;
		if (take_event(_input_event_left_button_down, &key_code) ||
			take_event(_input_event_right_button_down, &key_code))
			return -1;
		if (take_event(_input_event_key_down, &key_code)) return key_code;
		if (take_event(_input_event_system_key_down, &key_code))
			return (key_code == KEY_CODE_LEFT_WINDOWS || key_code == KEY_CODE_RIGHT_WINDOWS) ? -1 : key_code;

		// Unsigned difference: right across the tick count's wrap.
		if (timeout != -1 && machine_tick_count() - start >= uint32_t(timeout)) return -1;
	}
}

void hide_cursor(void)
{
	while (platform_change_cursor_display_count(false) >= 0)
	{
	}
}

void show_cursor(void)
{
	while (platform_change_cursor_display_count(true) < 0)
	{
	}
	if (!platform_set_arrow_cursor()) print_debug_message("show_cursor() made GetLastError() return %d", errno);
}

void set_cursor_position(int16_t x, int16_t y)
{
	if (!platform_set_cursor_position(x, y))
	{
		char message[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(message, "SetCursorPos() failed with error %d", errno));
	}
}

uint32_t clamp_memory_size_to_32_bits(uint64_t size)
{
	return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

uint64_t get_physical_memory_size_64(void)
{
	return platform_physical_memory_size();
}

uint32_t get_physical_memory_size(void)
{
	return clamp_memory_size_to_32_bits(get_physical_memory_size_64());
}

uint32_t get_usable_memory_size(void)
{
	return get_physical_memory_size();
}

bool memory_is_physical(void)
{
	return true;
}

void kill_screen_saver(void)
{
	bool active = false;
	if (!platform_screen_saver_query_active(&active))
	{
		print_debug_message("kill_screen_saver() made GetLastError() return %d", errno);
		return;
	}
	if (!active) return;

	if (!platform_screen_saver_set_active(false))
	{
		// The saver is still on, so there is nothing to turn back on at exit.
		print_debug_message("kill_screen_saver() made GetLastError() return %d", errno);
		return;
	}
	// Once is enough however often the saver is killed: the exit table is small.
	if (!system_utilities_globals.restore_screen_saver_registered)
	{
		system_utilities_globals.restore_screen_saver_registered = true;
		register_exit_procedure_here(restore_screen_saver);
	}
}

void restore_screen_saver(void)
{
	if (!platform_screen_saver_set_active(true))
		print_debug_message("restore_screen_saver() made GetLastError() return %d", errno);
}

void initialize_windows_utilities(void)
{
}
