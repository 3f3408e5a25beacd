// What the engine asks of the system about the user and the machine: the login
// name, the physical memory, and the screen saver.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the login name of the user running the program into the buffer,
// terminated and cut to fit. False (with errno set) when the system cannot
// tell or the buffer is empty.
bool platform_get_user_name(char *buffer, size_t buffer_size);

// The system's name and release ("Linux", "6.1.0-18-amd64"), terminated and cut
// to fit; false when the system cannot tell.
bool platform_get_system_release(char *name, size_t name_size, char *release, size_t release_size);

// Total physical memory in bytes; 0 when the system cannot tell.
uint64_t platform_physical_memory_size(void);

// The screen saver. The desktop's window shell installs a real one; the
// headless default has none, so it always reads as inactive and never changes.
struct platform_screen_saver_hooks
{
	// True when the query worked; active receives the screen saver's state.
	bool (*query_active)(bool *active);
	// Switches it on or off for this session only; true when that worked.
	bool (*set_active)(bool active);
};

bool platform_screen_saver_query_active(bool *active);
bool platform_screen_saver_set_active(bool active);
// Null restores the headless default.
void set_platform_screen_saver_hooks(const platform_screen_saver_hooks *hooks);
