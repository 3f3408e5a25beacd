// What the tests of the unit procedures share beyond the procedure fixture: a
// procedure called as the engine calls it (its first execution marked), an
// action's state record read back, and a unit's body set down elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "map_actions/map_actions.h"
#include "map_actions/procedures/procedure_fixture.h"

// The procedure's result, with the action's `first_execution` set for the call
// when `first` is (the engine clears it after every execution).
inline int32_t execute_unit_procedure(int32_t (*procedure)(int16_t), int16_t action, bool first)
{
	if (first) get_map_action(action)->flags |= _map_action_first_execution_flag;
	int32_t result = procedure(action);
	get_map_action(action)->flags &= ~_map_action_first_execution_flag;
	return result;
}

// The action's state record as stored (zero when it has none of that size).
template <typename record> record read_state_record(int16_t action, tag field_name)
{
	char bytes[sizeof(record)];
	record state = {};
	EXPECT_TRUE(get_map_action_string_parameter(action, field_name, int32_t(sizeof(bytes)), bytes));
	std::memcpy(&state, bytes, sizeof(state));
	return state;
}

// The unit's body taken out of its cell's list, moved and put back.
inline void move_unit_body(int16_t unit, int32_t x, int32_t y)
{
	int16_t object = get_monster_data(unit)->object_index;
	remove_object_from_mesh(object);
	get_object(object)->location.location.x = x;
	get_object(object)->location.location.y = y;
	add_object_to_mesh(object);
}
