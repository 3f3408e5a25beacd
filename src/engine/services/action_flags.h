// What the input module hands the engine: one entry of the action queue, the
// snapshot of the player's input for one poll, and the test of one of its
// action flags. The input task and its queue belong to the game shell; until
// it is built this is the whole of its interface the engine reads.
#pragma once

#include <cstdint>

enum
{
	NUMBER_OF_ACTION_FLAGS = 53
};

// The flags that move the observer.
enum
{
	_action_orbit_negative,
	_action_orbit_positive,
	_action_move_forward,
	_action_move_backward,
	_action_turn_positive,
	_action_turn_negative,
	_action_sideways_positive,
	_action_sideways_negative,
	_action_zoom_positive,
	_action_zoom_negative,
	NUMBER_OF_OBSERVER_ACTION_FLAGS
};

struct action_queue_entry
{
	// Bit n of word n / 32 is action flag n.
	uint32_t action_flags[(NUMBER_OF_ACTION_FLAGS + 31) / 32];
};

// A flag number outside 0..NUMBER_OF_ACTION_FLAGS-1 is a fatal assertion.
bool test_action_flag(const action_queue_entry *entry, int16_t flag);
void set_action_flag(action_queue_entry *entry, int16_t flag, bool set);
