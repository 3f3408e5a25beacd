/*
 * Each execution restores the state from '#glo', measures the centre and spread of the listed
 * units, chooses an enemy supergroup and then marches on it, attacks around the centre, or gives
 * no order when none qualifies. The decision is stored and steers the next choice, so
 * choose_supergroup must see the old state before last_decision is overwritten.
 */
#include "map_actions/procedures/melee_action_proc.h"

#include <algorithm>
#include <cstdlib>

#include "engine/simulation/groups/formations.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/scripted_army_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag OBJECTIVES_FIELD = four_cc("obje");
constexpr tag FORMATION_FIELD = four_cc("form");
constexpr tag HYSTERESIS_FIELD = four_cc("dith");
constexpr tag STATE_FIELD = four_cc("#glo");
constexpr uint32_t EXECUTED_FLAG = 0x1;

const map_action_parameter_expectation melee_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{OBJECTIVES_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{FORMATION_FIELD, _parameter_integer, int16_t(NONE)}, {HYSTERESIS_FIELD, _parameter_world_distance, int16_t(NONE)},
	{STATE_FIELD, _parameter_string, int16_t(NONE)}};

bool melee_state_is_sound(const melee_state &state, int16_t index)
{
	return state.action_index == index && state.last_decision >= _melee_no_decision &&
		state.last_decision <= _melee_attacking && state.formation_index >= 0 &&
		state.formation_index < MAXIMUM_NUMBER_OF_FORMATIONS && state.hysteresis >= 0 &&
		(state.flags & ~EXECUTED_FLAG) == 0;
}

melee_state build_melee_state(int16_t index)
{
	// Zeroing leaves formation 0 and clear flags when 'form' is absent. Starting as marching lets
	// the first choice use the hysteresis.
	melee_state state = {};
	state.action_index = index;
	state.last_decision = _melee_marching;
	int32_t value;
	if (get_map_action_long_parameter(index, FORMATION_FIELD, _parameter_integer, &value, 0))
		state.formation_index = std::clamp<int32_t>(value, 0, MAXIMUM_NUMBER_OF_FORMATIONS - 1);
	state.hysteresis = DEFAULT_MELEE_HYSTERESIS;
	if (get_map_action_long_parameter(index, HYSTERESIS_FIELD, _parameter_world_distance, &value, 0))
		state.hysteresis = std::max<int32_t>(value, 0);
	return state;
}

melee_state load_melee_state(int16_t index)
{
	melee_state state;
	// True means nothing was read; state is then uninitialised and must not be inspected. Only a
	// record that was read but fails the check is reported as damaged.
	bool rebuilt = get_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(state)), &state);
	if (!rebuilt && melee_state_is_sound(state, index)) return state;
	if (!rebuilt) map_action_debug_message(index, "melee state damaged, rebuilt");
	return build_melee_state(index);
}

bool any_unit_alive(const int16_t *units, int16_t count)
{
	for (int16_t n = 0; n < count; ++n)
		if (get_recorded_monster(units[n])) return true;
	return false;
}

bool supergroup_holds_any(const spatial_supergroup *supergroup, const int16_t *units, int16_t count)
{
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (group->supergroup != supergroup) continue;
		for (int16_t m = 0; m < group->member_count; ++m)
			if (std::find(units, units + count, group->members[m]) != units + count) return true;
	}
	return false;
}

const spatial_supergroup *choose_supergroup(const melee_state &state, int16_t team, world_point2d centre,
	const int16_t *objectives, int16_t objective_count, int64_t *chosen_edge)
{
	// The objectives stop restricting the choice once none of them is alive, so the body then
	// turns to any enemy supergroup.
	const bool restricted = any_unit_alive(objectives, objective_count);
	const spatial_supergroup *chosen = nullptr;
	for (const spatial_supergroup *supergroup = get_first_spatial_supergroup(); supergroup;
		 supergroup = supergroup->next)
	{
		// Distance to the supergroup's rim, which is negative when the centre lies well inside its
		// radius.
		const int64_t edge = octagonal_distance(centre, {supergroup->x, supergroup->y}) - supergroup->radius;
		if (!teams_are_enemies(team, supergroup->team)) continue;
		// A nearer rim passes this test outright. A farther one passes only while not attacking,
		// and only if stronger and within the hysteresis: with the chosen edge at 2000 and a
		// hysteresis of 1536, a stronger supergroup at 3000 passes (1464 < 2000), one at 3600 does
		// not (2064).
		if (chosen && edge >= *chosen_edge)
		{
			if (state.last_decision == _melee_attacking) continue;
			if (!(supergroup->strength > chosen->strength && edge - state.hysteresis < *chosen_edge)) continue;
		}
		// Tested before anything is recorded, so a supergroup without a listed objective never
		// becomes the mark that others are compared with.
		if (restricted && !supergroup_holds_any(supergroup, objectives, objective_count)) continue;
		chosen = supergroup;
		*chosen_edge = edge;
	}
	return chosen;
}
}

int32_t melee_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, melee_parameters, int32_t(number_of_elements(melee_parameters)))) return 0;
	melee_state state = load_melee_state(index);
	int16_t units[MAXIMUM_MELEE_UNITS], count, objectives[MAXIMUM_MELEE_UNITS], objective_count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_MELEE_UNITS, units, &count) ||
		!get_listed_monsters(index, OBJECTIVES_FIELD, MAXIMUM_MELEE_UNITS, objectives, &objective_count))
		return 0;
	// Must come before units[0] is read for the team.
	if (count == 0) return _map_action_finished_flag;
	world_point2d centre;
	// The floor of 512 keeps a tightly packed body from having to stand almost on the enemy's rim
	// before it attacks.
	const int32_t spread = std::max<int32_t>(compute_monster_group_center(count, units, &centre), MINIMUM_MELEE_SPREAD);
	const int16_t team = get_monster_data(units[0])->team_index;
	int64_t edge = 0;
	const spatial_supergroup *chosen = choose_supergroup(state, team, centre, objectives, objective_count, &edge);
	// The null test comes first because edge stays 0 without a choice and would read as attacking.
	// With a spread of 800, an edge of 799 attacks and one of 800 marches.
	int16_t decision = !chosen ? _melee_no_decision : edge < spread ? _melee_attacking : _melee_marching;
	if (decision == _melee_marching)
	{
		movement_command_data data = {};
		data.flags = _movement_in_formation_flag;
		data.formation_index = int16_t(state.formation_index);
		const world_point2d target = clamp_point_to_mesh({chosen->x, chosen->y});
		issue_movement_in_batches(SCRIPT_COMMAND_ISSUER, data, units, count, &target, 1);
	}
	else if (decision == _melee_attacking)
		request_attack_around(units, count, centre, int32_t(NONE));
	map_action_debug_message(index, "decision %d", int(decision));
	state.last_decision = decision;
	state.flags |= EXECUTED_FLAG;
	set_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(state)), &state);
	return 0;
}
