/*
 * Keeps a platoon's current state and its list of squads, and runs the platoon by triggering the
 * action that is its state. What the platoon remembers lies in map action parameters: '#cst' for
 * the state and '#squ' for the joined squads, while '#own' and '#owp' on the state and the squads
 * point back to the platoon. A change of state rebuilds the squad list, and the state action then
 * calls move_platoon to send those squads on. The back links are written before the trigger,
 * because the triggered action may look them up.
 */
#include "map_actions/procedures/platoon_action_proc.h"

#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/scripted_army_orders.h"
#include "map_actions/procedures/squad_action_proc.h"

namespace
{
constexpr tag FIRST_STATES_FIELD = four_cc("stat");
constexpr tag SQUAD_INITIALIZERS_FIELD = four_cc("init");
constexpr tag CENTRE_FIELD = four_cc("cent");
constexpr tag FACING_FIELD = four_cc("faci");
constexpr tag CURRENT_STATE_FIELD = four_cc("#cst");
constexpr tag SQUADS_FIELD = four_cc("#squ");
constexpr tag OWNER_FIELD = four_cc("#own");
constexpr tag SUB_STATE_FIELD = four_cc("#sub");
constexpr tag SQUAD_OWNER_FIELD = four_cc("#owp");

const map_action_parameter_expectation platoon_parameters[] = {
	{FIRST_STATES_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{SQUAD_INITIALIZERS_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{CENTRE_FIELD, _parameter_world_point2d, int16_t(NONE)}, {FACING_FIELD, _parameter_angle, int16_t(NONE)},
	{four_cc("alli"), _parameter_action_identifier, int16_t(NONE)},
	{CURRENT_STATE_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{SQUADS_FIELD, _parameter_action_identifier, int16_t(NONE)}};

bool is_platoon(int16_t platoon)
{
	if (get_map_action_type(platoon) == PLATOON_ACTION_TYPE) return true;
	map_action_debug_message(platoon, "isn't a platoon action!");
	return false;
}

// The first state: one of 'stat', picked by the game's random number; 'stat'
// is used once.
void take_first_state(int16_t index)
{
	int16_t candidates[MAXIMUM_MAP_ACTION_LIST_COUNT];
	int32_t count = get_map_action_parameter_array(
		index, FIRST_STATES_FIELD, _parameter_action_identifier, candidates, MAXIMUM_MAP_ACTION_LIST_COUNT);
	// Once 'stat' is used up, later executions leave here and keep the current state.
	if (count < 1) return;
	// The list holds identifiers, so the one picked may match no action. NONE then goes to
	// set_platoon_state, which clears the state, and the platoon finishes in the same execution.
	int16_t picked = find_map_action_by_identifier(candidates[global_random() % uint32_t(count)]);
	map_action_debug_message(
		index, "platoon state set to: %s", picked != NONE ? get_map_action_name(picked) : "<no action>");
	delete_own_map_action_parameters(index, FIRST_STATES_FIELD);
	set_platoon_state(index, picked);
}
}

int32_t platoon_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, platoon_parameters, int32_t(number_of_elements(platoon_parameters))))
		return 0;
	// This can write '#cst', so it has to come before the state is read.
	take_first_state(index);
	int16_t state_identifier;
	int16_t state =
		get_map_action_short_parameter(index, CURRENT_STATE_FIELD, _parameter_action_identifier, &state_identifier, 0)
		? find_map_action_by_identifier(state_identifier)
		: int16_t(NONE);
	if (state == NONE)
	{
		map_action_debug_message(index, "no state (deactivating)");
		return _map_action_finished_flag;
	}
	const int16_t platoon = get_map_action_identifier(index);
	// A movement action finds its platoon through this field and gives up without it.
	set_map_action_parameter(state, OWNER_FIELD, _parameter_action_identifier, 1, &platoon);
	trigger_map_action(state);
	return 0;
}

int32_t null_platoon_action_proc(int16_t)
{
	return 0;
}

void set_platoon_state(int16_t platoon, int16_t state_action)
{
	if (!is_platoon(platoon)) return;
	if (state_action == NONE)
	{
		// An empty '#cst' makes the next execution of the platoon find no state and finish. The
		// squad list is left as it is.
		set_map_action_parameter(platoon, CURRENT_STATE_FIELD, _parameter_action_identifier, 0, nullptr);
		return;
	}
	const int32_t entered = NONE;
	// The movement action keeps what it was last doing in '#sub'. Overwriting it stops a state
	// that is entered again from carrying on with its earlier decision.
	set_map_action_parameter(state_action, SUB_STATE_FIELD, _parameter_integer, 1, &entered);
	const int16_t state = get_map_action_identifier(state_action);
	set_map_action_parameter(platoon, CURRENT_STATE_FIELD, _parameter_action_identifier, 1, &state);
	initialize_platoon_squads(platoon);
}

void initialize_platoon_squads(int16_t platoon)
{
	if (!is_platoon(platoon)) return;
	delete_own_map_action_parameters(platoon, SQUADS_FIELD);
	// The empty '#squ' is put back on purpose: move_platoon and the movement action treat a
	// missing field as an error, but an empty one as a platoon nobody has joined yet.
	set_map_action_parameter(platoon, SQUADS_FIELD, _parameter_action_identifier, 0, nullptr);
	int16_t squads[MAXIMUM_PLATOON_SQUADS];
	map_action_parameter parameter;
	// Empty parameters are included, so an 'init' that lists nothing passes quietly and only a
	// missing one is reported.
	if (!find_map_action_parameter(&parameter, platoon, _map_action_iterator_include_empty_flag,
			SQUAD_INITIALIZERS_FIELD, _parameter_action_identifier))
	{
		map_action_debug_message(platoon, "no squad initializers!");
		return;
	}
	int32_t count = get_map_action_parameter_array(
		platoon, SQUAD_INITIALIZERS_FIELD, _parameter_action_identifier, squads, MAXIMUM_PLATOON_SQUADS);
	const int16_t owner = get_map_action_identifier(platoon);
	for (int32_t n = 0; n < count; ++n)
	{
		int16_t squad = find_map_action_by_identifier(squads[n]);
		// A squad that no longer exists is passed over, and the others still join.
		if (squad == NONE) continue;
		set_map_action_parameter(squad, SQUAD_OWNER_FIELD, _parameter_action_identifier, 1, &owner);
		trigger_map_action(squad);
	}
}

void move_platoon(int16_t platoon, world_point2d point, angle facing)
{
	if (!is_platoon(platoon)) return;
	world_point2d centre;
	int16_t reference_facing;
	// These describe the layout the squads were placed in, not where the platoon is now.
	if (!get_map_action_point2d_parameter(platoon, CENTRE_FIELD, &centre, 0) ||
		!get_map_action_short_parameter(platoon, FACING_FIELD, _parameter_angle, &reference_facing, 0))
	{
		map_action_debug_message(platoon, "no centerpoint or facing");
		return;
	}
	if (!has_own_map_action_parameter(platoon, SQUADS_FIELD, _parameter_action_identifier))
	{
		map_action_debug_message(platoon, "no squads");
		return;
	}
	int16_t squads[MAXIMUM_PLATOON_SQUADS];
	int32_t count = get_own_action_identifiers(platoon, SQUADS_FIELD, squads, MAXIMUM_PLATOON_SQUADS);
	for (int32_t n = 0; n < count; ++n)
		if (int16_t squad = find_map_action_by_identifier(squads[n]); squad != NONE)
			move_squad(squad, centre, point, angle(reference_facing), facing);
}
