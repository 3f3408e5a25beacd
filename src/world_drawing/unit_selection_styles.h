// How the renderer boxes a unit it draws selected, highlighted or targeted:
// the colour and marking the world gives by the unit's relation to the local
// player.
#pragma once

#include <cstdint>

#include "render/render_submission.h"

// How the renderer boxes the unit: green-ish for one the local player
// controls (not routed, confused or out of control), the allied colour for
// other allied units, the hostile one for the rest; net game types 10 and 11
// frame the local player's objective units, and type 12 shows units of the
// second palette flag as hostile.
unit_selection_style get_monster_selection_style(int16_t monster_index);
