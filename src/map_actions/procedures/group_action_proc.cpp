/*
 * Runs a group by handing control to its state actions: each execution marks the group idle,
 * writes the group's identifier into each listed state action it can find, and triggers it. The
 * group itself orders no units. Setting a new state list resets the sub-states, so that a guard
 * among them reads as not yet run and gives its units orders afresh.
 */
#include "map_actions/procedures/group_action_proc.h"

#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/scripted_army_orders.h"

namespace
{
constexpr tag STATES_FIELD = four_cc("stat");
constexpr tag SUB_STATE_FIELD = four_cc("subs");
constexpr tag OWNING_GROUP_FIELD = four_cc("owgr");

const map_action_parameter_expectation group_parameters[] = {
	{four_cc("subj"), _parameter_monster_identifier, int16_t(NONE)},
	{STATES_FIELD, _parameter_action_identifier, int16_t(NONE)}};

void set_sub_state(int16_t index, int32_t state)
{
	set_map_action_parameter(index, SUB_STATE_FIELD, _parameter_integer, 1, &state);
}
}

int32_t group_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, group_parameters, int32_t(number_of_elements(group_parameters)))) return 0;
	set_sub_state(index, _group_state_idle);
	int16_t states[MAXIMUM_GROUP_STATES];
	int32_t count =
		get_map_action_parameter_array(index, STATES_FIELD, _parameter_action_identifier, states, MAXIMUM_GROUP_STATES);
	const int16_t group = get_map_action_identifier(index);
	for (int32_t n = 0; n < count; ++n)
	{
		// A state may delete actions; each is looked up again.
		int16_t state = find_map_action_by_identifier(states[n]);
		// An identifier whose action has been deleted is passed over, and the rest of the list
		// still runs.
		if (state == NONE) continue;
		set_map_action_parameter(state, OWNING_GROUP_FIELD, _parameter_action_identifier, 1, &group);
		trigger_map_action(state);
	}
	return 0;
}

void set_group_state_actions(int16_t group_index, const int16_t *state_identifiers, int16_t count)
{
	if (get_map_action_type(group_index) != GROUP_ACTION_TYPE)
	{
		map_action_debug_message(group_index, "isn't a group action!");
		return;
	}
	for (int16_t n = 0; n < count; ++n)
	{
		int16_t state = find_map_action_by_identifier(state_identifiers[n]);
		if (state != NONE) set_sub_state(state, _group_state_unset);
	}
	// The identifiers are stored as given, so one that found no action above stays in the list and
	// is passed over when the group runs.
	set_map_action_parameter(group_index, STATES_FIELD, _parameter_action_identifier, count, state_identifiers);
	set_sub_state(group_index, _group_state_unset);
}
