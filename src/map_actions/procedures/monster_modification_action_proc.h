// The monster modification procedure: changes a group of units in one go. It
// raises their markers, brings them onto the map or takes them off, hands
// them objects, sets or clears unit flags, takes away what they carry, sets
// their vitality, ammunition, name, experience and rank, hides them or makes
// their bodies see-through, fades their bodies, removes them, or gives them to
// another player of their team; whatever the parameters ask, in a fixed order.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag MONSTER_MODIFICATION_ACTION_TYPE = four_cc("momo");

enum
{
	MAXIMUM_MONSTER_MODIFICATION_SUBJECTS = 400,
	// 'onii': the ticks of a body's fade in or out.
	MONSTER_MODIFICATION_TRANSITION_TICKS = 30,
	// 'remo' turns this pick-up action parameter into NONE.
	MONSTER_MODIFICATION_PICKING_UP_PARAMETER = -69
};

// The two transfer states a fade runs to: seen (the value not 0) or gone.
enum : int8_t
{
	_monster_modification_fade_in_state = 5,
	_monster_modification_fade_out_state = 6
};

// One body's fade toward a state; a running fade the other way is reversed
// from where it stands.
void start_object_transition(int16_t object_index, bool fade_in);

int32_t monster_modification_action_proc(int16_t index);
