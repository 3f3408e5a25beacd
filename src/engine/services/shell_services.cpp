#include "engine/services/shell_services.h"

#include <cstdio>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/core_hooks.h"
#include "cseries/files.h"
#include "cseries/system_utilities.h"
#include "platform/platform_files.h"

namespace
{
// Description, pattern and the closing empty text.
const char TEXT_FILE_FILTER[] = "Text Files (*.TXT)\0*.TXT\0";
static_assert(sizeof(TEXT_FILE_FILTER) == 26);
}

void get_file_type_filter(tag file_type, char *filter, char *extension)
{
	if (file_type == four_cc("TEXT"))
	{
		std::memcpy(filter, TEXT_FILE_FILTER, sizeof(TEXT_FILE_FILTER));
		std::strcpy(extension, "TXT");
		return;
	}
	char reason[TEMPORARY_TEXT_SIZE];
	std::snprintf(reason, sizeof(reason), "What is type: %c%c%c%c", char(file_type >> 24), char(file_type >> 16),
		char(file_type >> 8), char(file_type));
	vhalt(reason);
}

namespace
{
// The string list that names the game's files, one entry for each number.
const int16_t GAME_FILE_STRING_LIST = 132;

// Joins a spoken path ("\" separators) and a name into `path`; false when it
// does not fit.
bool join_path(char *path, const char *folder, const char *name)
{
	size_t length = std::strlen(folder);
	const char *separator = length && folder[length - 1] != '\\' ? "\\" : "";
	int written = std::snprintf(path, MAXIMUM_FILE_PATH_SIZE, "%s%s%s", folder, separator, name);
	return written > 0 && written < MAXIMUM_FILE_PATH_SIZE;
}

// The folder the program was installed in: the one that holds it.
bool get_install_folder(char *folder)
{
	if (!get_application_path(folder)) return false;
	char *last = std::strrchr(folder, '\\');
	if (!last) return false;
	*last = 0;
	return true;
}

// The game file's name within a folder: the application folder's, or the
// install folder's when `installed`.
bool game_file_path(char *path, int16_t which, const char *name, bool installed)
{
	char resource[RESOURCE_STRING_BUFFER_SIZE];
	get_resource_string(resource, GAME_FILE_STRING_LIST, which);
	char folder[MAXIMUM_FILE_PATH_SIZE], relative[MAXIMUM_FILE_PATH_SIZE];
	if (installed ? !get_install_folder(folder) : !platform_get_current_directory(folder, sizeof(folder))) return false;
	if (!name) return join_path(path, folder, resource);
	return join_path(relative, resource, name) && join_path(path, folder, relative);
}

int16_t look_for_game_file(char *path, int16_t which, const char *name)
{
	assertion(which >= 0 && which < NUMBER_OF_GAME_FILES);
	path[0] = 0;
	if (game_file_path(path, which, name, false) && file_exists(path)) return _game_file_found;
	// The player's own recordings are never looked for among the installed files.
	if (which != _game_file_recordings && game_file_path(path, which, name, true) && file_exists(path))
		return _game_file_found;
	return _game_file_not_found;
}
} // namespace

tag get_file_type(int16_t type)
{
	static const tag types[NUMBER_OF_FILE_TYPES] = {four_cc("TEXT"), four_cc("pref")};
	assertion(type >= 0 && type < NUMBER_OF_FILE_TYPES);
	return types[type];
}

bool game_file_name_is_plain(const char *name)
{
	if (!name || !*name || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
	// Both separators the file layer knows, and the drive separator.
	return !std::strpbrk(name, "\\/:");
}

int16_t find_game_file(char *path, int16_t which)
{
	return look_for_game_file(path, which, nullptr);
}

int16_t find_game_file_named(char *path, int16_t which, const char *name)
{
	if (!game_file_name_is_plain(name))
	{
		path[0] = 0;
		return _game_file_not_found;
	}
	return look_for_game_file(path, which, name);
}

void idle_system_tasks(void)
{
}

void prepare_for_screen_mode_change(void)
{
}

namespace
{
bool sound_manager_active = false;
}

bool sound_manager_is_active(void)
{
	return sound_manager_active;
}

void set_sound_manager_active(bool active)
{
	sound_manager_active = active;
}

void install_shell_services(void)
{
	core_library_hooks hooks = {};
	hooks.idle_system_tasks = idle_system_tasks;
	hooks.get_file_type_filter = get_file_type_filter;
	install_core_library_hooks(&hooks);
}
