/*
 * Passes units from one action to another a few at a time. The first execution gives each unit a
 * release time and stores the times in the action's own parameter, which is the only state kept
 * between executions. Later executions hand on the units whose time has passed, mark them as
 * released and activate the receiver. Success is reported by the first execution that finds every
 * unit already marked, which is one after the last release.
 */
#include "map_actions/procedures/staggered_release_action_proc.h"

#include <algorithm>
#include <cstdint>

#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
enum
{
	MAXIMUM_RELEASED_UNITS = 400,
	TICKS_PER_SECOND = 30,
	// A release time of a unit already handed on.
	RELEASED = -1
};

constexpr tag UNITS_FIELD = four_cc("subj");
constexpr tag PERIOD_FIELD = four_cc("time");
constexpr tag EVENLY_FIELD = four_cc("dist");
constexpr tag RECEIVER_FIELD = four_cc("resu");
constexpr tag RECEIVER_LIST_FIELD = four_cc("type");
// Written by the action itself. Its presence tells a later execution from the first.
constexpr tag RELEASE_TIMES_FIELD = four_cc("#del");

const map_action_parameter_expectation staggered_release_rules[] = {
	{UNITS_FIELD, _parameter_monster_identifier, int16_t(NONE)}, {PERIOD_FIELD, _parameter_fixed, int16_t(NONE)},
	{EVENLY_FIELD, _parameter_flag, int16_t(NONE)}, {RECEIVER_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{RECEIVER_LIST_FIELD, _parameter_field_name, int16_t(NONE)},
	{RELEASE_TIMES_FIELD, _parameter_integer, int16_t(NONE)}};

// Holds identifiers, not indices, because that is what the receiver's list takes.
struct release_units
{
	int16_t identifiers[MAXIMUM_RELEASED_UNITS];
	int16_t count;
};

// The listed units still in the world and active, in list order.
release_units read_release_units(int16_t index)
{
	int16_t identifiers[MAXIMUM_RELEASED_UNITS];
	int16_t indices[MAXIMUM_RELEASED_UNITS];
	int16_t listed = int16_t(get_map_action_parameter_array(
		index, UNITS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_RELEASED_UNITS));
	// Activity can only be tested on indices, so the identifiers are translated there and back.
	// Either step may shorten the list, and the count returned is what remains.
	int16_t found = translate_monster_identifiers_to_indices(identifiers, indices, listed);
	found = remove_inactive_monsters_from_list(indices, found);
	release_units units = {};
	translate_monster_indices_to_identifiers(indices, units.identifiers, found);
	units.count = found;
	return units;
}

// The action's own release times parameter, empty or not.
bool find_release_times(int16_t index, map_action_parameter *parameter)
{
	return find_map_action_parameter(parameter, index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, RELEASE_TIMES_FIELD,
		_parameter_integer);
}

// The first execution: a release time for each unit, spread evenly over the
// period or at random within it.
bool store_first_release_times(int16_t index, const release_units &units, int64_t period, int32_t now, bool evenly)
{
	int32_t times[MAXIMUM_RELEASED_UNITS];
	for (int16_t i = 0; i < units.count; ++i)
	{
		int64_t offset;
		// Evenly, three units over 300 ticks are due after 100, 200 and 300, the last at the very
		// end of the period. At random, the low 16 bits serve as a fraction below 1: 0x8000 of 300
		// ticks is 150, and the full period is never reached.
		if (evenly)
			offset = (int64_t(i) + 1) * period / units.count;
		else
			offset = period < 1 ? 0 : int64_t(global_random() & 0xFFFF) * period / 65536;
		// The sum is formed in 64 bits and kept from going below 0, so a stored time can never
		// equal the RELEASED mark of -1.
		times[i] = int32_t(std::clamp<int64_t>(now + offset, 0, INT32_MAX));
	}
	return set_map_action_parameter(index, RELEASE_TIMES_FIELD, _parameter_integer, units.count, times);
}

// Hands the released units to the receiving action under its list's field
// name, replacing what it held there, and activates it.
bool hand_over_released_units(int16_t index, int16_t receiver, const int16_t *released, int16_t count)
{
	// The receiver's 'subj' list is used when the action names no other field.
	int32_t list_field = int32_t(UNITS_FIELD);
	if (!get_map_action_long_parameter(index, RECEIVER_LIST_FIELD, _parameter_field_name, &list_field, 0))
		map_action_debug_message(index, "using default type 'subj'");
	if (!set_map_action_parameter(receiver, tag(list_field), _parameter_monster_identifier, count, released))
	{
		report_map_action_parameter_error(
			index, "no room for %d monsters in %s", int(count), get_map_action_name(receiver));
		return false;
	}
	// Activated only once its list is in place, so the receiver does not start with the units of
	// an earlier hand-over.
	activate_map_action(receiver);
	map_action_debug_message(index, "%d monsters added to %s", int(count), tag_to_string(tag(list_field)));
	return true;
}

// The receiver is found before any time is touched, so without one no unit is marked and the times
// stay as they were.
int32_t release_due_units(int16_t index, const release_units &units, int32_t now)
{
	int16_t receiver_identifier;
	if (!get_map_action_short_parameter(index, RECEIVER_FIELD, _parameter_action_identifier, &receiver_identifier, 0))
	{
		map_action_message(index, "no action to add the results to!");
		return 0;
	}
	int16_t receiver = find_map_action_by_identifier(receiver_identifier);
	if (receiver == NONE)
	{
		map_action_message(index, "action to add results to is NONE!");
		map_action_had_error(index);
		return 0;
	}

	// Times are kept by position. Units beyond the stored times (the list
	// grew since) are due at once.
	int32_t times[MAXIMUM_RELEASED_UNITS];
	map_action_parameter parameter;
	int16_t stored = 0;
	if (find_release_times(index, &parameter))
	{
		// The smaller of the two counts: more times may be stored than units remain, and the
		// surplus is ignored.
		stored = std::min<int16_t>(parameter.count, units.count);
		std::copy_n(static_cast<const int32_t *>(get_map_action_parameter_data(&parameter)), stored, times);
	}
	// Long due, and never mistaken for a release already made (at game time
	// 0, "a tick ago" would read as one).
	std::fill(times + stored, times + units.count, std::min(now - 1, int32_t(RELEASED - 1)));

	// Cleared by any unit not marked before this execution, even one released now. If the last
	// unit goes out at tick 301, success comes with the next execution.
	bool all_released_before = true;
	int16_t released[MAXIMUM_RELEASED_UNITS];
	int16_t released_count = 0;
	for (int16_t i = 0; i < units.count; ++i)
	{
		if (times[i] == RELEASED) continue;
		all_released_before = false;
		// A unit goes only once its time is past: one due at tick 100 is released by the first
		// execution at tick 101 or later.
		if (times[i] >= now) continue;
		released[released_count++] = units.identifiers[i];
		times[i] = RELEASED;
	}
	// The marks are stored before the hand-over. If there is no room for them nothing has been
	// passed on yet, so no unit can be handed over twice.
	if (!set_map_action_parameter(index, RELEASE_TIMES_FIELD, _parameter_integer, units.count, times))
	{
		report_map_action_parameter_error(index, "no room for %d release times", int(units.count));
		return 0;
	}
	if (released_count > 0 && !hand_over_released_units(index, receiver, released, released_count)) return 0;
	return all_released_before ? _map_action_execution_succeeded_flag : 0;
}
}

int32_t staggered_release_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, staggered_release_rules, int32_t(number_of_elements(staggered_release_rules))))
		return 0;
	int16_t first_unit;
	// An action without a unit in its list ends quietly; the value read here is not used further.
	if (!get_map_action_short_parameter(index, UNITS_FIELD, _parameter_monster_identifier, &first_unit, 0)) return 0;
	release_units units = read_release_units(index);
	// Ends before any times are stored, so the first unit to appear later still meets a first
	// execution.
	if (units.count == 0)
	{
		map_action_debug_message(index, "nothing to test against!");
		return 0;
	}
	map_action_debug_message(index, "found %d monsters", int(units.count));
	// In 16.16 fixed point: 1.5 seconds is 98304, and 98304 * 30 / 65536 makes 45 ticks.
	int32_t seconds;
	if (!get_map_action_long_parameter(index, PERIOD_FIELD, _parameter_fixed, &seconds, 0))
	{
		map_action_message(index, "no delay time!");
		return 0;
	}
	// Seconds in 16.16 fixed point to ticks; the product passes 32 bits.
	const int64_t period = int64_t(seconds) * TICKS_PER_SECOND / 0x10000;
	const int32_t now = get_game_data()->game_time;

	map_action_parameter times;
	// The first execution only sets the times. Even with a period of 0 the units wait for a later
	// execution.
	if (!find_release_times(index, &times))
	{
		if (!store_first_release_times(index, units, period, now, map_action_has_flag(index, EVENLY_FIELD)))
			report_map_action_parameter_error(index, "no room for %d release times", int(units.count));
		return 0;
	}
	return release_due_units(index, units, now);
}
