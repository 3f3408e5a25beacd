// The procedure table of a program that plays maps: every action type with
// its procedure, or with the subsystem its procedure waits for. The editor
// never calls this, so its table stays empty and no action runs in it.
#pragma once

#include "cseries/cseries.h"

// The type tags of the procedures (maps and the editor's templates name them).
inline constexpr tag CHICKEN_ACTION_TYPE = four_cc("chic");
inline constexpr tag DEER_ACTION_TYPE = four_cc("deer");
inline constexpr tag PEASANT_ACTION_TYPE = four_cc("peas");
inline constexpr tag SOARING_ACTION_TYPE = four_cc("soar");

// Fills the table (after the engine's start-up, which empties it). Safe to
// call again.
void register_game_map_action_procedures(void);
