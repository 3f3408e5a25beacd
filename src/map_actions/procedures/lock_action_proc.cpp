/*
 * Runs a lock whose state lives in its action's own parameters. An execution loads the stored
 * record, or builds one from the parameters, keeps a copy of the old key states, and triggers the
 * keys to get new states and a count. The old and new states decide which on or off actions run;
 * the count against the last count decides whether a transition is tried. The record is written
 * back at the end, and that is what lets the next execution see changes.
 */
#include "map_actions/procedures/lock_action_proc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cseries/formatting.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
constexpr tag KEYS_FIELD = four_cc("keys");
constexpr tag ON_ACTIONS_FIELD = four_cc("acti");
constexpr tag OFF_ACTIONS_FIELD = four_cc("deac");
constexpr tag REQUIRES_FIELD = four_cc("reqs");
constexpr tag STATE_FIELD = four_cc("#sta");

const map_action_parameter_expectation lock_rules[] = {{KEYS_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{ON_ACTIONS_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{OFF_ACTIONS_FIELD, _parameter_action_identifier, int16_t(NONE)}, {REQUIRES_FIELD, _parameter_flag, int16_t(NONE)},
	{STATE_FIELD, _parameter_string, int16_t(NONE)}};

// A stored record is the map's data: its counts and states are checked
// before they index anything.
bool lock_data_is_sound(const lock_data &lock)
{
	// The key count must be tested first: the tests below compare against it, and the last one
	// walks that many states, which would leave the array if the count were above eight.
	if (lock.key_count < 1 || lock.key_count > MAXIMUM_LOCK_KEYS) return false;
	if (lock.on_action_count != 0 && lock.on_action_count != lock.key_count) return false;
	if (lock.off_action_count != 0 && lock.off_action_count != lock.key_count) return false;
	if (lock.last_count < -1 || lock.last_count > lock.key_count) return false;
	return std::all_of(
		lock.key_states, lock.key_states + lock.key_count, [](int16_t state) { return state == 0 || state == 1; });
}

// The stored record, when there is one and it is sound; a damaged one is
// rebuilt from the parameters like a missing one.
bool load_lock(int16_t index, lock_data *lock)
{
	// A true result is treated as a missing record, so the contents are tested only after a false
	// one.
	bool rebuilt = get_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(*lock)), lock);
	if (rebuilt || lock_data_is_sound(*lock)) return !rebuilt;
	map_action_debug_message(index, "lock state damaged (#%d keys), rebuilt", int(lock->key_count));
	return false;
}

// The transition for a count: its parameter's field name is the count's
// decimal text as a four-character code.
struct transition_name
{
	char text[8]; // as the designer types it
	tag field_name;
};

transition_name transition_field_name(int16_t count)
{
	transition_name name;
	std::snprintf(name.text, sizeof(name.text), "%d", int(count));
	name.field_name = string_to_tag(name.text);
	return name;
}

// Triggers every key; the number whose trigger succeeded.
int16_t trigger_keys(int16_t index, lock_data *lock)
{
	int16_t on = 0;
	for (int16_t key = 0; key < lock->key_count; ++key)
	{
		// The state is cleared first and set only on success, so a key whose action is missing or
		// whose trigger fails ends up off.
		lock->key_states[key] = 0;
		int16_t key_index = find_map_action_by_identifier(lock->keys[key]);
		if (key_index == NONE)
		{
			report_map_action_parameter_error(index, "action identifier missing!");
			continue;
		}
		if (trigger_map_action(key_index) & _map_action_execution_succeeded_flag)
		{
			lock->key_states[key] = 1;
			on += 1;
		}
	}
	return on;
}

// Compares the states trigger_keys has just written with the copy taken before it ran. It runs
// after all keys have been triggered, so no on or off action comes between two keys. A changed key
// without a list for its direction, or whose listed action cannot be found, is passed over without
// an error.
void run_changed_key_actions(int16_t index, const lock_data &lock, const int16_t *previous_states)
{
	for (int16_t key = 0; key < lock.key_count; ++key)
	{
		if (lock.key_states[key] == previous_states[key]) continue;
		const bool turned_on = lock.key_states[key] == 1;
		int16_t identifier = int16_t(NONE);
		if (turned_on && lock.on_action_count > 0) identifier = lock.on_actions[key];
		if (!turned_on && lock.off_action_count > 0) identifier = lock.off_actions[key];
		int16_t action = identifier == NONE ? int16_t(NONE) : find_map_action_by_identifier(identifier);
		if (action == NONE) continue;
		trigger_map_action(action);
		map_action_debug_message(index, "changing state of lock %d to %d", int(key), int(lock.key_states[key]));
	}
}

// Runs the transition for the new count unless its inhibition succeeds; the
// last count moves only when a transition ran.
void run_transition(int16_t index, lock_data *lock, int16_t count)
{
	const transition_name name = transition_field_name(count);
	const tag field_name = name.field_name;
	map_action_parameter parameter;
	if (!find_map_action_parameter(&parameter, index, 0, field_name, _parameter_action_identifier))
	{
		map_action_debug_message(index, "no state transition action specified");
		return;
	}
	int16_t inhibition_identifier;
	int16_t inhibition = NONE;
	// Element 1 of the parameter is the optional inhibition and element 0 is the transition. If
	// the parameter named 2 holds 10 and 11, a count of 2 triggers action 11 first, and action 10
	// runs only when 11 does not succeed. An inhibition identifier that names no action counts as
	// no inhibition.
	if (get_map_action_short_parameter(index, field_name, _parameter_action_identifier, &inhibition_identifier, 1))
		inhibition = find_map_action_by_identifier(inhibition_identifier);
	if (inhibition != NONE)
	{
		int32_t result = trigger_map_action(inhibition);
		map_action_debug_message(index, "trigger of inhibition %d returned 0x%x", int(inhibition), unsigned(result));
		if (result & _map_action_execution_succeeded_flag)
		{
			map_action_debug_message(index, "inhibition not met");
			return;
		}
	}
	int16_t transition_identifier;
	if (!get_map_action_short_parameter(index, field_name, _parameter_action_identifier, &transition_identifier, 0))
		return;
	int16_t transition = find_map_action_by_identifier(transition_identifier);
	if (transition == NONE)
	{
		report_map_action_parameter_error(index, "no state transition action found?");
		return;
	}
	trigger_map_action(transition);
	map_action_debug_message(
		index, "key count changed from %d to %d, triggered '%s'", int(lock->last_count), int(count), name.text);
	// The early returns above skip this line, so a count that was inhibited or had no transition
	// still differs from the last count and is tried again at the next execution. The transition's
	// own result is not consulted.
	lock->last_count = count;
}
}

bool build_lock(int16_t action_index, lock_data *lock)
{
	// Zeroed key states mean that a key found on at the first execution counts as turned on and
	// runs its on action.
	std::memset(lock, 0, sizeof(*lock));
	lock->key_count = int16_t(get_map_action_parameter_array(
		action_index, KEYS_FIELD, _parameter_action_identifier, lock->keys, MAXIMUM_LOCK_KEYS));
	if (lock->key_count == 0)
	{
		report_map_action_parameter_error(action_index, "no keys found");
		return false;
	}
	lock->on_action_count = int16_t(get_map_action_parameter_array(
		action_index, ON_ACTIONS_FIELD, _parameter_action_identifier, lock->on_actions, MAXIMUM_LOCK_KEYS));
	lock->off_action_count = int16_t(get_map_action_parameter_array(
		action_index, OFF_ACTIONS_FIELD, _parameter_action_identifier, lock->off_actions, MAXIMUM_LOCK_KEYS));
	// The lists are indexed by key number, so they must match the keys one for one. With three
	// keys, lengths 0 and 0 or 3 and 3 pass, while 3 and 0 is refused.
	if (!((lock->on_action_count == 0 && lock->off_action_count == 0) ||
			(lock->on_action_count == lock->key_count && lock->off_action_count == lock->key_count)))
	{
		report_map_action_parameter_error(
			action_index, "activation count != deactivation count, or they don't equal 0 or number of keys");
		return false;
	}
	if (!check_listed_map_actions_exist(action_index, KEYS_FIELD, lock->keys, lock->key_count) ||
		!check_listed_map_actions_exist(action_index, ON_ACTIONS_FIELD, lock->on_actions, lock->on_action_count) ||
		!check_listed_map_actions_exist(action_index, OFF_ACTIONS_FIELD, lock->off_actions, lock->off_action_count))
		return false;
	// No count can equal -1, so the first execution tries a transition even when no key is on.
	lock->last_count = -1;
	lock->flags = map_action_has_flag(action_index, REQUIRES_FIELD) ? _lock_requires_flag : 0;
	return true;
}

int32_t lock_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, lock_rules, int32_t(number_of_elements(lock_rules)))) return 0;
	lock_data lock;
	if (!load_lock(index, &lock) && !build_lock(index, &lock))
	{
		map_action_debug_message(index, "no keys found for lock!");
		return 0;
	}
	int16_t previous_states[MAXIMUM_LOCK_KEYS];
	// The copy must be taken before trigger_keys, which overwrites the states in place.
	std::copy(lock.key_states, lock.key_states + MAXIMUM_LOCK_KEYS, previous_states);
	int16_t count = trigger_keys(index, &lock);
	run_changed_key_actions(index, lock, previous_states);
	if (count != lock.last_count) run_transition(index, &lock, count);
	// The record is saved even when the count has not moved, because the states may have: one key
	// going off while another goes on leaves the count at 1.
	set_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(lock)), &lock);
	return 0;
}
