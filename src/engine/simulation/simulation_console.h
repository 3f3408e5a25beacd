// The console lines the simulation writes (alliances made and broken, the
// attack AI's warnings, commands' texts in a recorded game). The console is
// the game shell's and lies above the simulation: the shell installs it here
// when it starts, and until it does the lines go nowhere, as they do while
// the console is not running.
#pragma once

#include <cstdint>

struct simulation_console_hooks
{
	bool (*console_is_initialized)(void);
	void (*add_console_line)(bool replace, int16_t player_index, const char *text);
	// A finished line of the simulation's own (the console adds its return).
	void (*print_console_line)(bool replace, const char *text);
};
void install_simulation_console_hooks(const simulation_console_hooks *hooks);

bool simulation_console_is_initialized(void);
void simulation_console_add_line(bool replace, int16_t player_index, const char *text);
// Formats as printf does, cut at the console's line length.
void simulation_console_printf(bool replace, const char *format, ...) __attribute__((format(printf, 2, 3)));
