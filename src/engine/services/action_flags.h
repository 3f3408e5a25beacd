// What the input module hands the engine: one entry of the action queue, the
// snapshot of the player's input for one poll, and the test of one of its
// action flags. The input task and its queue live in the interface layer
// (keyboard, action_queue); this is the whole of their interface the layers
// below it read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

enum
{
	NUMBER_OF_ACTION_FLAGS = 53,
	NUMBER_OF_ACTION_FLAG_LONGWORDS = (NUMBER_OF_ACTION_FLAGS + LONG_BITS - 1) / LONG_BITS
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

// Memory only, but copied whole between the input thread and the main thread.
struct action_queue_entry
{
	int32_t time; // local time when queued
	// Bit n of word n / 32 is action flag n.
	uint32_t action_flags[NUMBER_OF_ACTION_FLAG_LONGWORDS];
	int16_t mouse_x;
	int16_t mouse_y;
	int16_t character; // typed in this poll, or -1
	int16_t key_code; // typed in this poll, or -1
};
static_assert(sizeof(action_queue_entry) == 20);
static_assert(offsetof(action_queue_entry, mouse_x) == 12 && offsetof(action_queue_entry, key_code) == 18);

// A flag number outside 0..NUMBER_OF_ACTION_FLAGS-1 is a fatal assertion.
bool test_action_flag(const action_queue_entry *entry, int16_t flag);
void set_action_flag(action_queue_entry *entry, int16_t flag, bool set);
