// A group action ('grou') owns a body of units (its 'subj' list, at most 30)
// and a list of state actions ('stat'). Each execution it tells every state
// action which group owns it ('owgr') and triggers it; the state actions (the
// guard, or any other procedure) decide what the group's units do.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag GROUP_ACTION_TYPE = four_cc("grou");

enum
{
	MAXIMUM_GROUP_UNITS = 30,
	MAXIMUM_GROUP_STATES = 30
};

// The group's 'subs' sub-state: not yet run, idle, attacking.
enum : int32_t
{
	_group_state_unset = -1,
	_group_state_idle = 0,
	_group_state_attacking = 1
};

int32_t group_action_proc(int16_t index);

// Makes the listed actions the group's states, each (and the group) starting
// afresh with a 'subs' of -1. Only logs for an action that is not a group.
void set_group_state_actions(int16_t group_index, const int16_t *state_identifiers, int16_t count);
