/*
 * Decides each execution whether a group's units hold their guard point or attack, as a two-state
 * machine whose state lives in the action's sub-state field. The units come from the owning
 * group's list, not from the guard, so the group must have written its identifier here first. The
 * threat test is given the old state and its answer picks the new one; entering a state gives
 * orders, and the state is stored last. With no threat, losses divert control to the reset action
 * when there is one.
 */
#include "map_actions/procedures/guard_action_proc.h"

#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/group_action_proc.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/scripted_army_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag SUB_STATE_FIELD = four_cc("subs");
constexpr tag OWNING_GROUP_FIELD = four_cc("owgr");
constexpr tag POINT_FIELD = four_cc("poin");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag STATE_ACTIONS_FIELD = four_cc("acti");
constexpr tag INHIBITORS_FIELD = four_cc("inhi");
constexpr tag RESET_FIELD = four_cc("rese");

const map_action_parameter_expectation guard_parameters[] = {
	{OWNING_GROUP_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{POINT_FIELD, _parameter_world_point2d, int16_t(NONE)}, {RADIUS_FIELD, _parameter_world_distance, int16_t(NONE)},
	{STATE_ACTIONS_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{INHIBITORS_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{RESET_FIELD, _parameter_action_identifier, int16_t(NONE)}};

// A missing field reads as unset, which equals neither idle nor attacking, so the first execution
// counts as a change of state and gives orders.
int32_t read_sub_state(int16_t index)
{
	int32_t state;
	return get_map_action_long_parameter(index, SUB_STATE_FIELD, _parameter_integer, &state, 0) ? state
																								: _group_state_unset;
}

bool any_inhibitor_succeeded(int16_t index)
{
	int16_t identifiers[MAXIMUM_MAP_ACTION_LIST_COUNT];
	int32_t count = get_map_action_parameter_array(
		index, INHIBITORS_FIELD, _parameter_action_identifier, identifiers, MAXIMUM_MAP_ACTION_LIST_COUNT);
	return map_action_list_succeeded(identifiers, count, false);
}

// Hands the units to the state action the new state names; when it cannot,
// it says why and the caller still stores the new state.
void enter_state(int16_t index, int32_t new_state, const int16_t *identifiers, int16_t identifier_count,
	const int16_t *units, int16_t count, world_point2d guard_point)
{
	// Room for three, though two are wanted: a list that is too long then gives a count other than
	// 2 and is refused as well.
	int16_t actions[3];
	if (get_map_action_parameter_array(index, STATE_ACTIONS_FIELD, _parameter_action_identifier, actions, 3) != 2)
	{
		map_action_debug_message(index, "missing state actions parameter");
		return;
	}
	// Only this copy turns idle; the caller stores attacking. As a lasting threat brings each
	// execution back here, the inhibitors are asked again each time.
	if (new_state == _group_state_attacking && any_inhibitor_succeeded(index)) new_state = _group_state_idle;
	// The state's value is the index: entry 0 is the idle action, entry 1 the attacking one.
	int16_t target = find_map_action_by_identifier(actions[new_state]);
	if (target == NONE)
	{
		map_action_debug_message(index, "state action deleted!");
		return;
	}
	// The attack action is not triggered: it only supplies the parameters, and the guard point
	// replaces its centre.
	if (new_state == _group_state_attacking)
	{
		attack_ai_parameters parameters;
		read_attack_ai_parameters(&parameters, target);
		parameters.x = guard_point.x;
		parameters.y = guard_point.y;
		add_attack_ai_request(units, count, &parameters);
	}
	else
	{
		set_map_action_parameter(target, SUBJECTS_FIELD, _parameter_monster_identifier, identifier_count, identifiers);
		trigger_map_action(target);
	}
}
}

bool guard_threat_test(
	const int16_t *units, int16_t count, world_point2d guard_point, int16_t action_index, bool attacking)
{
	if (count == 0) return false;
	const int16_t team = get_monster_data(units[0])->team_index;
	int32_t radii[3];
	if (get_map_action_parameter_array(action_index, RADIUS_FIELD, _parameter_world_distance, radii, 3) != 2)
	{
		map_action_debug_message(action_index, "no guard radius");
		return false;
	}
	const int64_t inner = radii[0], outer = radii[1];
	bool found = false;
	int64_t nearest = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (!teams_are_enemies(team, group->team)) continue;
		int64_t d = distance_to_group_edge(guard_point, *group);
		if (!found || d < nearest) nearest = d;
		found = true;
	}
	if (!found || nearest >= outer) return false;
	if (nearest < inner) return true;
	// With radii of 1000 and 3000 and an enemy at 2000, diff is 1000 and the last line compares
	// the random number with 16384 - 8192 = 8192, half the limit at the inner radius.
	const int64_t diff = nearest - inner;
	// The cut-off holds for a guard already attacking too. With an inner radius of 1000 and an
	// outer one of 20000, a group at 9500 is 8500 past the inner one and is no threat.
	if (diff > MAXIMUM_GUARD_THREAT_MARGIN) return false;
	if (attacking) return true;
	// inner <= nearest < outer here, so outer - inner is above 0.
	return int64_t(global_random()) < 0x4000 - diff * 0x4000 / (outer - inner);
}

int32_t guard_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, guard_parameters, int32_t(number_of_elements(guard_parameters)))) return 0;
	int16_t group_identifier;
	int16_t group =
		get_map_action_short_parameter(index, OWNING_GROUP_FIELD, _parameter_action_identifier, &group_identifier, 0)
		? find_map_action_by_identifier(group_identifier)
		: int16_t(NONE);
	if (group == NONE)
	{
		map_action_debug_message(index, "no subject list");
		return 0;
	}
	world_point2d guard_point;
	if (!get_map_action_point2d_parameter(index, POINT_FIELD, &guard_point, 0))
	{
		map_action_debug_message(index, "missing guard point");
		return 0;
	}
	int16_t identifiers[MAXIMUM_GROUP_UNITS], units[MAXIMUM_GROUP_UNITS], count;
	int16_t identifier_count = int16_t(get_map_action_parameter_array(
		group, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_GROUP_UNITS));
	if (!translate_listed_monsters(group, SUBJECTS_FIELD, identifiers, identifier_count, units, &count)) return 0;
	const int32_t old_state = read_sub_state(index);
	const bool threat = guard_threat_test(units, count, guard_point, index, old_state == _group_state_attacking);
	const int32_t new_state = threat ? _group_state_attacking : _group_state_idle;
	// Only a repeated idle state ends here. A lasting threat goes on, so the attack request is
	// made again each execution with the present units.
	if (new_state == old_state && !threat) return 0;
	if (!threat && count < identifier_count)
	{
		int16_t reset_identifier;
		int16_t reset =
			get_map_action_short_parameter(index, RESET_FIELD, _parameter_action_identifier, &reset_identifier, 0)
			? find_map_action_by_identifier(reset_identifier)
			: int16_t(NONE);
		if (reset != NONE)
		{
			map_action_debug_message(index, "threat gone with losses: resetting");
			trigger_map_action(reset);
			return 0;
		}
	}
	// With no units left the threat test says no, so idle is stored without any orders.
	if (count > 0) enter_state(index, new_state, identifiers, identifier_count, units, count, guard_point);
	set_map_action_parameter(index, SUB_STATE_FIELD, _parameter_integer, 1, &new_state);
	return 0;
}
