// The game's and the lobby's own control types, registered with the dialog
// toolkit after its built-in ones, in a fixed order, before the first
// front-end screen opens a dialog.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	NUMBER_OF_GAME_CONTROL_TYPES = 23
};

// Registers the built-in types, then the game's in order. A type whose
// control is not built yet is left out (and named by
// get_waiting_game_control_type). The result of the last registration made.
bool register_game_control_types(void);
// The code of row `index` (0..22) of the game's list.
tag get_game_control_type(int16_t index);
// The game's types whose controls are not built yet, one by one (NONE past the end).
tag get_waiting_game_control_type(int16_t index);
