// What the simulation shows through the interface above it: lines on the
// message console and the interface's colours (the renderer's selection
// boxes). The interface puts its procedures here when it starts
// (`initialize_interface`); until then no line is shown and no colour is
// known, which is how the simulation runs without a game shell.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"

struct simulation_interface_hooks
{
	// True while the console takes lines for the map in play.
	bool (*console_is_initialized)(void);
	// A line as printed text: cut to the console's width, a return added.
	void (*print_console_line)(bool replace, const char *text);
	// A line said by a player (NONE: by the game), shown as it stands.
	void (*add_console_line)(bool replace, int16_t player_index, const char *text);
	// False while no interface is loaded.
	bool (*get_interface_color)(int16_t index, rgb_color *color);
};
// Null takes them out again.
void install_simulation_interface_hooks(const simulation_interface_hooks *hooks);

bool simulation_console_is_initialized(void);
void print_simulation_console_line(bool replace, const char *text);
void add_simulation_console_line(bool replace, int16_t player_index, const char *text);
bool get_simulation_interface_color(int16_t index, rgb_color *color);
