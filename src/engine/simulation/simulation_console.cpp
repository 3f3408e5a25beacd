/*
 * Forwards the simulation's console calls through one shared table of function pointers, testing
 * the pointer a call needs first, so a partly filled table works.
 */
#include "engine/simulation/simulation_console.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// Longer than any console line: the console cuts what it keeps.
constexpr int SIMULATION_CONSOLE_TEXT_SIZE = 1024;

struct simulation_console_globals_data
{
	simulation_console_hooks hooks = {};
};
simulation_console_globals_data simulation_console_globals;
} // namespace

void install_simulation_console_hooks(const simulation_console_hooks *hooks)
{
	// The table is copied, so the caller's struct need not outlive this call; null clears every
	// hook.
	simulation_console_globals.hooks = hooks ? *hooks : simulation_console_hooks{};
}

bool simulation_console_is_initialized(void)
{
	const simulation_console_hooks &hooks = simulation_console_globals.hooks;
	return hooks.console_is_initialized && hooks.console_is_initialized();
}

void simulation_console_add_line(bool replace, int16_t player_index, const char *text)
{
	const simulation_console_hooks &hooks = simulation_console_globals.hooks;
	if (hooks.add_console_line) hooks.add_console_line(replace, player_index, text);
}

void simulation_console_printf(bool replace, const char *format, ...)
{
	const simulation_console_hooks &hooks = simulation_console_globals.hooks;
	// Without a printer, the formatting cost is skipped.
	if (!hooks.print_console_line) return;
	char text[SIMULATION_CONSOLE_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	// Longer text is cut to 1023 characters plus the terminator; a formatting error yields an
	// empty line, which is still printed.
	if (std::vsnprintf(text, sizeof(text), format, arguments) < 0) text[0] = 0;
	va_end(arguments);
	hooks.print_console_line(replace, text);
}
