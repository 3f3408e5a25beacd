/*
 * Holds two procedures that set a group of units against nearby enemy groups. The first spreads
 * its units round the nearest enemy and switches to an attack once its losses or its countdown
 * reach their limit; its state is kept in '#cst' between executions. The second gives no orders
 * and keeps no state: it succeeds when an enemy group comes within the extent of its units. Both
 * measure an enemy from the edge of its reach, not from its centre.
 */
#include "map_actions/procedures/surround_action_proc.h"

#include <algorithm>
#include <climits>

#include "engine/data/world.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag LOSS_FIELD = four_cc("loss");
constexpr tag TIME_FIELD = four_cc("time");
constexpr tag ON_ATTACK_FIELD = four_cc("acat");
constexpr tag STATE_FIELD = four_cc("#cst");

const map_action_parameter_expectation surround_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)}, {LOSS_FIELD, _parameter_integer, int16_t(NONE)},
	{TIME_FIELD, _parameter_integer, int16_t(NONE)}, {ON_ATTACK_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{STATE_FIELD, _parameter_string, int16_t(NONE)}};
const map_action_parameter_expectation proximity_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)}};

// NONE stands for a field that is not given, and choose_surround_state takes it as no limit.
int32_t read_integer_or_none(int16_t index, tag field_name)
{
	int32_t value;
	return get_map_action_long_parameter(index, field_name, _parameter_integer, &value, 0) ? value : int32_t(NONE);
}

// A stored state is the map's data: a state or a count out of range starts
// afresh from the parameters.
bool surround_state_is_sound(const surround_state &state)
{
	// A starting count of NONE is accepted, since the procedure then takes the present count as
	// the start.
	return (state.state == _surround_state_surrounding || state.state == _surround_state_attacking) &&
		state.starting_count >= NONE && state.starting_count <= MAXIMUM_SURROUND_SUBJECTS;
}

// The loss limit and the countdown are read from the parameters only when the state is built;
// after that the stored values are used, with the countdown as far as it has run.
surround_state load_surround_state(int16_t index)
{
	surround_state state;
	bool rebuilt = get_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(state)), &state);
	if (!rebuilt && surround_state_is_sound(state)) return state;
	if (!rebuilt) map_action_debug_message(index, "surround state damaged, rebuilt");
	state.state = _surround_state_surrounding;
	state.starting_count = int16_t(NONE);
	state.loss_limit = read_integer_or_none(index, LOSS_FIELD);
	state.countdown = read_integer_or_none(index, TIME_FIELD);
	return state;
}

// The group's distance from a point: from its edge and its reach.
int64_t spatial_group_distance(const spatial_group &group, world_point2d point)
{
	return exact_distance(point, {group.x, group.y}) - group.radius - group.reach;
}

// Returns null when there is no enemy group; of two equally near, the first in the list is kept.
const spatial_group *nearest_enemy_group(int16_t team, world_point2d point)
{
	const spatial_group *nearest = nullptr;
	int64_t nearest_distance = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (!teams_are_enemies(team, group->team)) continue;
		int64_t distance = spatial_group_distance(*group, point);
		if (!nearest || distance < nearest_distance)
		{
			nearest = group;
			nearest_distance = distance;
		}
	}
	return nearest;
}

// The sum of unit vectors (of length 0x4000) from each comrade to the unit;
// false when no comrade stands apart from it.
bool away_from_comrades(const world_point2d *positions, int16_t count, int16_t unit, int64_t *x, int64_t *y)
{
	*x = *y = 0;
	bool any = false;
	for (int16_t other = 0; other < count; ++other)
	{
		if (other == unit) continue;
		// Dividing by the distance gives each comrade the same weight, near or far. For a unit at
		// (300, 400) and a comrade at (0, 0) the distance is 500 and the vector added is (9830,
		// 13107).
		int64_t s = exact_distance(positions[unit], positions[other]);
		// A comrade on the same spot gives no direction and would cause a division by zero.
		if (s == 0) continue;
		*x += ((int64_t(positions[unit].x) - positions[other].x) * TRIG_MAGNITUDE) / s;
		*y += ((int64_t(positions[unit].y) - positions[other].y) * TRIG_MAGNITUDE) / s;
		any = true;
	}
	return any;
}

// A direction of a vector that may exceed 32 bits: scaled down alike on both
// axes, which keeps the direction.
angle direction_of(int64_t x, int64_t y)
{
	// For x 3000000000 and y 1000000000 two halvings are needed, giving 750000000 and 250000000,
	// which fit the 32-bit arguments.
	while (x > INT32_MAX / 2 || x < -(INT32_MAX / 2) || y > INT32_MAX / 2 || y < -(INT32_MAX / 2))
	{
		x /= 2;
		y /= 2;
	}
	return arctangent(int32_t(x), int32_t(y));
}

// Sends each unit to a point on the circle at the edge of the nearest enemy's reach, moved round
// it away from its comrades, so that the group spreads out. `count` must not exceed
// MAXIMUM_SURROUND_SUBJECTS, the size of the local array.
void surround_enemy(int16_t index, const int16_t *units, int16_t count)
{
	world_point2d positions[MAXIMUM_SURROUND_SUBJECTS];
	for (int16_t n = 0; n < count; ++n)
		if (!get_listed_monster_position(units[n], &positions[n])) positions[n] = {0, 0};
	for (int16_t n = 0; n < count; ++n)
	{
		const monster_data *monster = get_monster_data(units[n]);
		const spatial_group *enemy = nearest_enemy_group(monster->team_index, positions[n]);
		if (!enemy) continue;
		int64_t away_x, away_y;
		// A lone unit, or one whose comrades all stand on its own spot, has no direction to spread
		// in and gets no order.
		if (!away_from_comrades(positions, count, n, &away_x, &away_y)) continue;
		const world_point2d centre = {enemy->x, enemy->y};
		const int64_t reach = int64_t(enemy->radius) + enemy->reach;
		// `a` is the unit's bearing from the enemy and `b` the direction away from its comrades.
		// The turn between them is capped, so the target stays near the unit's own side of the
		// circle.
		angle a = direction_of(int64_t(positions[n].x) - centre.x, int64_t(positions[n].y) - centre.y);
		angle b = direction_of(away_x, away_y);
		int32_t turn = std::clamp<int32_t>(
			signed_angle_difference(a, b), -int32_t(MAXIMUM_SURROUND_TURN), int32_t(MAXIMUM_SURROUND_TURN));
		world_point2d target = point_at_angle(centre, angle(a + turn), reach);
		// The action's index, not its identifier: the units report to no
		// action when they arrive.
		movement_command_data data = {0, 0, 0, 0};
		issue_movement_command(index, &data, 1, &units[n], 1, &target);
	}
}

void attack_with_group(int16_t index, const int16_t *units, int16_t count, world_point2d centre)
{
	attack_ai_parameters parameters;
	read_attack_ai_parameters(&parameters, index);
	// Set after the read, so the group's present centre stands whatever the read left in these
	// fields.
	parameters.x = centre.x;
	parameters.y = centre.y;
	add_attack_ai_request(units, count, &parameters);
}

// The state the group turns to this execution, or NONE; counts the countdown
// down (a countdown of NONE never reaches 0).
int16_t choose_surround_state(surround_state *state, int16_t count)
{
	int16_t chosen = int16_t(NONE);
	// Losses are counted from the starting count: with 10 units at the start and a limit of 3, the
	// attack begins when 7 are left. A limit of 0 is met at once.
	if (state->loss_limit != NONE && int32_t(state->loss_limit) <= int32_t(state->starting_count) - count)
		chosen = _surround_state_attacking;
	// Tested before it is lowered: a time of 30 is seen as 0 on the 31st execution.
	if (state->countdown == 0) chosen = _surround_state_attacking;
	// The countdown goes on below 0, and the test keeps it from overflowing at the lowest value.
	if (state->countdown > INT32_MIN) state->countdown -= 1;
	return chosen;
}
}

// Runs one step: load the state, list the units, choose the state, give the orders, store the
// state. Surrounding can turn into attacking but not back, since choose_surround_state picks
// nothing else.
int32_t surround_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, surround_parameters, int32_t(number_of_elements(surround_parameters))))
		return 0;
	surround_state state = load_surround_state(index);
	int16_t units[MAXIMUM_SURROUND_SUBJECTS];
	int16_t count;
	// Leaving here stores nothing, so the countdown does not advance on such an execution.
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_SURROUND_SUBJECTS, units, &count)) return 0;
	world_point2d centre;
	compute_monster_group_center(count, units, &centre);
	if (state.starting_count == NONE) state.starting_count = count;

	int16_t chosen = choose_surround_state(&state, count);
	// The 'acat' actions are activated only on the change itself, not on each execution spent
	// attacking.
	if (chosen != NONE && chosen != state.state)
	{
		if (chosen == _surround_state_attacking)
			apply_to_listed_map_actions(activate_map_action, index, ON_ATTACK_FIELD);
		state.state = chosen;
		map_action_debug_message(index, "switching to state %d", int(chosen));
	}

	int32_t result = 0;
	// Tested after the switch, so a group wiped out at one blow still activates its 'acat' actions
	// if that meets the loss limit.
	if (count == 0)
		result = _map_action_finished_flag;
	else if (state.state == _surround_state_surrounding)
		surround_enemy(index, units, count);
	else
		attack_with_group(index, units, count, centre);
	set_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(state)), &state);
	return result;
}

// With no units left it succeeds at once. The team of the first unit stands for the whole group.
int32_t enemy_proximity_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, proximity_parameters, int32_t(number_of_elements(proximity_parameters))))
		return 0;
	int16_t units[MAXIMUM_ENEMY_PROXIMITY_SUBJECTS];
	int16_t count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_ENEMY_PROXIMITY_SUBJECTS, units, &count)) return 0;
	if (count == 0) return _map_action_execution_succeeded_flag;
	world_point2d centre;
	int32_t extent = compute_monster_group_center(count, units, &centre);
	const int16_t team = get_monster_data(units[0])->team_index;
	// With an extent of 2000, an enemy group centred 3500 away with radius 800 and reach 900 is at
	// distance 1800 and counts as near.
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
		if (teams_are_enemies(team, group->team) && spatial_group_distance(*group, centre) < extent)
		{
			map_action_debug_message(index, "enemy group within #%d", int(extent));
			return _map_action_execution_succeeded_flag;
		}
	map_action_debug_message(index, "no enemy group within #%d", int(extent));
	return 0;
}
