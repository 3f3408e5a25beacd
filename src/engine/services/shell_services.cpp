#include "engine/services/shell_services.h"

#include "cseries/core_hooks.h"

#include <cstdio>
#include <cstring>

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
