/*
 * Copies two lists of action identifiers, with their chances, out of one action's parameters, then
 * activates from the first list and deactivates from the second. The identifiers read are checked
 * before anything is changed, so a bad list leaves both steps undone. Activation takes one of
 * three forms: a single action, a separate roll for each entry, or all entries at once;
 * deactivation has only the last two. Success is reported when at least one step counts as a
 * change.
 */
#include "map_actions/procedures/activate_others_action_proc.h"

#include <cstdint>

#include "engine/data/world.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
enum
{
	// Only this many list elements are read; the "all" forms then apply at
	// most MAXIMUM_MAP_ACTION_LIST_APPLICATION of them.
	MAXIMUM_LISTED_ACTIONS = 32
};

constexpr tag ACTIVATE_FIELD = four_cc("acti");
constexpr tag ONLY_ONE_FIELD = four_cc("only");
constexpr tag RANDOM_START_FIELD = four_cc("rand");
constexpr tag ACTIVATION_CHANCE_FIELD = four_cc("acch");
constexpr tag DEACTIVATE_FIELD = four_cc("deac");
constexpr tag DEACTIVATION_CHANCE_FIELD = four_cc("dech");

// The types here must stay in step with the ones read_listed_actions asks for: action identifiers
// for the two lists and fixed values for the two chance fields.
const map_action_parameter_expectation activate_others_rules[] = {
	{ACTIVATE_FIELD, _parameter_action_identifier, int16_t(NONE)}, {ONLY_ONE_FIELD, _parameter_flag, int16_t(NONE)},
	{RANDOM_START_FIELD, _parameter_flag, int16_t(NONE)}, {ACTIVATION_CHANCE_FIELD, _parameter_fixed, int16_t(NONE)},
	{DEACTIVATE_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{DEACTIVATION_CHANCE_FIELD, _parameter_fixed, int16_t(NONE)}};

// Position n of `chances` belongs to position n of `identifiers`. The pairing may be used only
// while `chances_fit` is true; otherwise the chances read are ignored.
struct listed_actions
{
	int16_t identifiers[MAXIMUM_LISTED_ACTIONS];
	int32_t count;
	int32_t chances[MAXIMUM_LISTED_ACTIONS]; // fixed point, 0x10000 = always
	bool chances_fit; // one chance per listed action
};

// The list and its chances; chances whose count differs from the list's are
// not used.
listed_actions read_listed_actions(int16_t action_index, tag list_field, tag chance_field)
{
	listed_actions list = {};
	list.count = get_map_action_parameter_array(
		action_index, list_field, _parameter_action_identifier, list.identifiers, MAXIMUM_LISTED_ACTIONS);
	int32_t chance_count = get_map_action_parameter_array(
		action_index, chance_field, _parameter_fixed, list.chances, MAXIMUM_LISTED_ACTIONS);
	// An empty list never has fitting chances, even though zero equals zero. Three actions with
	// two chances do not fit either, and are then handled as if no chance had been given.
	list.chances_fit = list.count > 0 && chance_count == list.count;
	return list;
}

// The high byte of a game-wide random number, against the chance in 1/256ths.
bool roll_passes(int32_t chance, int32_t *roll, int32_t *scaled_chance)
{
	*roll = int32_t((global_random() & 0xFFFF) >> 8);
	*scaled_chance = chance / 256;
	// The roll lies in 0..255. A chance of 0x8000 scales to 128 and passes for rolls 0 to 127,
	// half of them; 0x10000 scales to 256 and passes for every roll. Anything below 256 scales to
	// zero or less and never passes.
	return *roll < *scaled_chance;
}

// Refuses an unused slot, and an action that carries both the only-once and the has-activated
// flag. Either flag alone does not refuse it, hence the comparison with the whole mask.
bool action_can_be_activated(int16_t index)
{
	const map_action *action = get_map_action_if_used(index);
	if (!action) return false;
	const uint32_t spent = _map_action_activates_only_once_flag | _map_action_has_activated_flag;
	return (action->flags & spent) != spent;
}

// Visits the list cyclically from `start` until one action is activated.
bool activate_single_action(int16_t action_index, const listed_actions &list, int32_t start)
{
	// Needs a non-empty list and a start inside it, since the wrap below divides by the count.
	// With four entries and start 2 the order is 2, 3, 0, 1, and the loop ends on coming back to
	// 2.
	int32_t position = start;
	do
	{
		int16_t index = find_map_action_by_identifier(list.identifiers[position]);
		if (action_can_be_activated(index))
		{
			if (!list.chances_fit)
			{
				map_action_debug_message(action_index, "Activating single action");
				activate_map_action(index);
				return true;
			}
			// Only an action that can be activated costs a roll. A failed roll moves on to the
			// next entry, so a full round can end with nothing activated and a false result.
			int32_t roll, chance;
			if (roll_passes(list.chances[position], &roll, &chance))
			{
				map_action_debug_message(action_index, "%d<%d, Activating single action", int(roll), int(chance));
				activate_map_action(index);
				return true;
			}
		}
		position = (position + 1) % list.count;
	} while (position != start);
	return false;
}

// Each listed action with its own chance; a roll is drawn for every position.
bool apply_by_chance(int16_t action_index, const listed_actions &list, bool activate)
{
	bool changed = false;
	for (int32_t position = 0; position < list.count; ++position)
	{
		int32_t roll, chance;
		// The roll comes before the lookup and is not tied to the action's state, so an identifier
		// listed twice gets two independent rolls. One pass is enough to make the result true.
		if (!roll_passes(list.chances[position], &roll, &chance)) continue;
		int16_t index = find_map_action_by_identifier(list.identifiers[position]);
		if (activate)
		{
			activate_map_action(index);
			map_action_debug_message(action_index, "%d<%d, Activating action", int(roll), int(chance));
		}
		else
		{
			map_action_debug_message(action_index, "%d<%d, Deactivating action", int(roll), int(chance));
			deactivate_map_action(index);
		}
		changed = true;
	}
	return changed;
}

// Either flag selects the single form; the random start only changes where the search begins.
// Without it the search starts at entry 0, so the earliest suitable entry is tried first. The
// caller must pass a non-empty list because the random start is a remainder by its count.
bool activate_listed_actions(int16_t action_index, const listed_actions &list, bool only_one, bool random_start)
{
	if (only_one || random_start)
	{
		int32_t start = random_start ? int32_t((global_random() & 0xFFFF) % uint32_t(list.count)) : 0;
		return activate_single_action(action_index, list, start);
	}
	if (list.chances_fit) return apply_by_chance(action_index, list, true);
	map_action_debug_message(action_index, "Activating all actions");
	apply_to_map_action_list(activate_map_action, list.identifiers, list.count);
	return true;
}

// Has no single form: the entries are rolled for one by one when the chances fit, and otherwise go
// together to the shared list helper.
bool deactivate_listed_actions(int16_t action_index, const listed_actions &list)
{
	if (list.chances_fit) return apply_by_chance(action_index, list, false);
	map_action_debug_message(action_index, "Deactivating all actions");
	apply_to_map_action_list(deactivate_map_action, list.identifiers, list.count);
	return true;
}
}

// Activations run before deactivations, so an action named in both lists is handled by the
// deactivating step last. Both lists are read and checked first, which keeps a bad second list
// from leaving the first one already applied.
int32_t activate_others_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, activate_others_rules, int32_t(number_of_elements(activate_others_rules))))
		return 0;
	listed_actions activations = read_listed_actions(index, ACTIVATE_FIELD, ACTIVATION_CHANCE_FIELD);
	listed_actions deactivations = read_listed_actions(index, DEACTIVATE_FIELD, DEACTIVATION_CHANCE_FIELD);
	// A list naming an action the map lacks is a broken script: nothing is changed.
	if (!check_listed_map_actions_exist(index, ACTIVATE_FIELD, activations.identifiers, activations.count) ||
		!check_listed_map_actions_exist(index, DEACTIVATE_FIELD, deactivations.identifiers, deactivations.count))
		return 0;

	bool changed = false;
	if (activations.count > 0)
		changed |= activate_listed_actions(index, activations, map_action_has_flag(index, ONLY_ONE_FIELD),
			map_action_has_flag(index, RANDOM_START_FIELD));
	if (deactivations.count > 0) changed |= deactivate_listed_actions(index, deactivations);
	return changed ? _map_action_execution_succeeded_flag : 0;
}
