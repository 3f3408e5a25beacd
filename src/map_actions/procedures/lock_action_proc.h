// A lock of up to eight keys: each execution triggers every key action and
// counts those whose trigger succeeded. A key that turned on or off runs its
// own on or off action; a changed count runs the transition action named for
// the new count, unless that count's inhibition action succeeds.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
	MAXIMUM_LOCK_KEYS = 8,
	SIZEOF_STRUCT_LOCK_DATA = 74
};

// `lock_data` flags.
enum : int16_t
{
	_lock_requires_flag = 0x1 // 'reqs' was given
};

// Kept between executions in the action's '#sta' string parameter.
struct lock_data
{
	int16_t key_count;
	int16_t keys[MAXIMUM_LOCK_KEYS]; // action identifiers
	int16_t on_action_count; // 0 or key_count
	int16_t on_actions[MAXIMUM_LOCK_KEYS];
	int16_t off_action_count; // 0 or key_count
	int16_t off_actions[MAXIMUM_LOCK_KEYS];
	int16_t key_states[MAXIMUM_LOCK_KEYS]; // 1 on, 0 off
	int16_t last_count; // keys on at the last change; -1 before the first
	int16_t flags;
};
static_assert(sizeof(lock_data) == SIZEOF_STRUCT_LOCK_DATA);
static_assert(offsetof(lock_data, on_action_count) == 18 && offsetof(lock_data, off_action_count) == 36);
static_assert(offsetof(lock_data, key_states) == 54 && offsetof(lock_data, last_count) == 70);

// Fills the record from the action's parameters; false after a configuration
// error (logged).
bool build_lock(int16_t action_index, lock_data *lock);
int32_t lock_action_proc(int16_t index);
