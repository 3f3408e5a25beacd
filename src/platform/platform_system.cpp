/*
 * Answers questions about the user and the machine through POSIX calls, and passes screen saver
 * requests to a replaceable pair of hooks. Those hooks start as headless stand-alone functions, so
 * the screen saver calls work before a user interface installs its own. The hook table also
 * registers a describer that tells which entries have been replaced.
 */
#include "platform/platform_system.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace
{
bool headless_query_active(bool *active)
{
	*active = false;
	return true;
}

// Reports success although nothing changes, so callers need no special case when running headless.
bool headless_set_active(bool)
{
	return true;
}

const platform_screen_saver_hooks headless_screen_saver_hooks = {headless_query_active, headless_set_active};

struct platform_system_globals_record
{
	platform_screen_saver_hooks screen_saver;
};

platform_system_globals_record platform_system_globals = {headless_screen_saver_hooks};

// Needs a size of at least 1. With a size of 5, "alexander" becomes "alex" and a terminator.
bool copy_name(char *buffer, size_t buffer_size, const char *name)
{
	if (!name || !*name)
	{
		// Keeps the reason a system call left, and supplies one only when there is none; callers
		// clear errno first for this.
		if (errno == 0) errno = ENOENT;
		return false;
	}
	size_t length = std::min(std::strlen(name), buffer_size - 1);
	std::memcpy(buffer, name, length);
	buffer[length] = 0;
	return true;
}
}

bool platform_get_user_name(char *buffer, size_t buffer_size)
{
	if (!buffer || buffer_size == 0)
	{
		errno = EINVAL;
		return false;
	}

	// The account of the effective user first: it does not depend on a
	// controlling terminal, which services and test runners lack.
	long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
	// sysconf gives -1 when it has no suggestion, hence the fixed size.
	std::vector<char> scratch(suggested > 0 ? size_t(suggested) : 16384);
	passwd entry;
	passwd *found = nullptr;
	errno = 0;
	int result = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found);
	// The name points into `scratch`, so it must be copied before returning. A result of 0 with a
	// null `found` means that the user has no account entry.
	if (result == 0 && found && copy_name(buffer, buffer_size, found->pw_name)) return true;

	// Cleared so that a failure reports getlogin's reason and not one left from the account
	// lookup.
	errno = 0;
	return copy_name(buffer, buffer_size, getlogin());
}

uint64_t platform_physical_memory_size(void)
{
	long pages = sysconf(_SC_PHYS_PAGES);
	long page_size = sysconf(_SC_PAGE_SIZE);
	if (pages <= 0 || page_size <= 0) return 0;
	// Widened before multiplying: 2097152 pages of 4096 bytes are 8 GiB, too much for a 32-bit
	// long.
	return uint64_t(pages) * uint64_t(page_size);
}

bool platform_screen_saver_query_active(bool *active)
{
	return platform_system_globals.screen_saver.query_active(active);
}

bool platform_screen_saver_set_active(bool active)
{
	return platform_system_globals.screen_saver.set_active(active);
}

void set_platform_screen_saver_hooks(const platform_screen_saver_hooks *hooks)
{
	// The hooks are copied, so the caller's structure need not outlive the call.
	platform_system_globals.screen_saver = hooks ? *hooks : headless_screen_saver_hooks;
}

bool platform_get_system_release(char *name, size_t name_size, char *release, size_t release_size)
{
	utsname system;
	if (uname(&system) != 0 || name_size == 0 || release_size == 0) return false;
	std::snprintf(name, name_size, "%s", system.sysname);
	std::snprintf(release, release_size, "%s", system.release);
	return true;
}

bool platform_display_available(char *reason, size_t reason_size)
{
	// A non-empty name is enough here; no connection is tried. `reason` is written only when the
	// answer is false.
	const char *wayland = std::getenv("WAYLAND_DISPLAY");
	if (wayland && *wayland) return true;
	const char *display = std::getenv("DISPLAY");
	if (!display || !*display)
	{
		std::snprintf(reason, reason_size, "DISPLAY is not set");
		return false;
	}
	// ":N" or ":N.S" is a local server listening on /tmp/.X11-unix/XN.
	if (display[0] != ':') return true;
	char socket_path[64];
	// atoi stops at the dot, so ":1.0" gives 1 and the path /tmp/.X11-unix/X1. Only the existence
	// of that path is tested.
	int number = std::atoi(display + 1);
	std::snprintf(socket_path, sizeof(socket_path), "/tmp/.X11-unix/X%d", number);
	if (access(socket_path, F_OK) == 0) return true;
	std::snprintf(reason, reason_size, "no X server answers on display %s", display);
	return false;
}

namespace
{
void describe_platform_screen_saver_hooks(hook_entry_visitor visitor, void *context)
{
	// Read at the time of the visit, so it reflects the hooks installed then; true marks an entry
	// that is not the headless one.
	const platform_screen_saver_hooks &hooks = platform_system_globals.screen_saver;
	visitor("platform_screen_saver_hooks", "query_active", hooks.query_active != headless_query_active, context);
	visitor("platform_screen_saver_hooks", "set_active", hooks.set_active != headless_set_active, context);
}

// Exists for its initializer, which registers the describer during static initialization.
[[maybe_unused]] const bool screen_saver_hooks_described = register_hook_table(describe_platform_screen_saver_hooks);
}
