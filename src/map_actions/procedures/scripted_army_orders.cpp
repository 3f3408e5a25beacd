/*
 * Small helpers that keep no state of their own: they issue orders to lists of units, do
 * overflow-proof arithmetic on strengths and positions, and read or delete parameters an action
 * holds itself. Sums and products are formed in 64 bits and narrowed or pinned only at the end.
 */
#include "map_actions/procedures/scripted_army_orders.h"

#include <algorithm>

#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_unit_orders.h"

bool issue_movement_in_batches(int16_t issuer, const movement_command_data &data, const int16_t *units, int16_t count,
	const world_point2d *waypoints, int16_t waypoint_count)
{
	bool issued = true;
	// 70 units go out as commands of 30, 30 and 10. An empty list issues nothing and counts as
	// issued.
	for (int16_t first = 0; first < count; first += MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND)
	{
		int16_t batch = int16_t(std::min<int32_t>(MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, count - first));
		// The call stands before the && so that a refused batch does not keep the later ones from
		// being ordered.
		issued = issue_movement_command(issuer, &data, batch, units + first, waypoint_count, waypoints) && issued;
	}
	return issued;
}

// Indices not in use and units without a definition add nothing, so a list with dead entries still
// gives a usable sum.
int64_t sum_monster_strength(const int16_t *units, int16_t count)
{
	int64_t strength = 0;
	for (int16_t n = 0; n < count; ++n)
		if (const monster_data *monster = get_monster_data_if_used(units[n]))
			if (const monster_definition *definition = get_monster_definition(monster->monster_definition_index))
				strength += definition->strength;
	return strength;
}

int64_t strength_ratio(int64_t own, int64_t theirs, int64_t when_zero)
{
	// Strengths 3 against 2 give 3 * 65536 / 2 = 98304, which is 1.5 in 16.16 fixed point.
	return theirs > 0 ? own * FIXED_ONE / theirs : when_zero;
}

uint32_t get_monster_type_flags(int16_t definition_index)
{
	const monster_definition *definition = definition_index >= 0 ? get_monster_definition(definition_index) : nullptr;
	return definition ? definition->flags : 0;
}

angle direction_between(world_point2d from, world_point2d to)
{
	int64_t x = int64_t(to.x) - from.x, y = int64_t(to.y) - from.y;
	// Halving both axes together keeps the direction. An offset of (4000000000, 1000) is halved
	// twice to (1000000000, 250) before it fits.
	while (x > INT32_MAX / 2 || x < -(INT32_MAX / 2) || y > INT32_MAX / 2 || y < -(INT32_MAX / 2))
	{
		x /= 2;
		y /= 2;
	}
	return arctangent(int32_t(x), int32_t(y));
}

void turn_offset(int64_t dx, int64_t dy, angle theta, int64_t *x, int64_t *y)
{
	// Sine and cosine count 16384 as 1.0, so a quarter turn takes (100, 0) to (0, 100). The shift
	// rounds down, not towards zero.
	const int64_t c = cosine(theta), s = sine(theta);
	*x = (dx * c - dy * s) >> 14;
	*y = (dx * s + dy * c) >> 14;
}

world_point2d offset_point(world_point2d centre, int64_t dx, int64_t dy)
{
	return {pin_world_coordinate(int64_t(centre.x) + dx), pin_world_coordinate(int64_t(centre.y) + dy)};
}

void request_attack_around(const int16_t *units, int16_t count, world_point2d centre, int32_t radius)
{
	attack_ai_parameters parameters;
	initialize_attack_ai_parameters(&parameters);
	if (radius != NONE)
	{
		// The initialized parameters carry the no-limit flag, so it has to be cleared for the
		// radius to count.
		parameters.flags &= ~_attack_ai_no_area_limit_flag;
		parameters.radius = radius;
	}
	parameters.x = centre.x;
	parameters.y = centre.y;
	add_attack_ai_request(units, count, &parameters);
}

void delete_own_map_action_parameters(int16_t index, tag field_name)
{
	map_action_parameter parameter;
	// Each pass searches from the start, so no iterator is held across a deletion. Without the
	// include-empty flag, empty parameters would be left behind.
	while (find_map_action_parameter(&parameter, index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, field_name, int16_t(NONE)))
		delete_map_action_parameter(&parameter);
}

bool has_own_map_action_parameter(int16_t index, tag field_name, int16_t type)
{
	map_action_parameter parameter;
	return find_map_action_parameter(&parameter, index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, field_name, type);
}

int32_t get_own_action_identifiers(int16_t index, tag field_name, int16_t *identifiers, int32_t maximum)
{
	int32_t count = 0;
	map_action_parameter_iterator iterator;
	new_map_action_parameter_iterator(
		&iterator, index, _map_action_iterator_no_links_flag, field_name, _parameter_action_identifier);
	map_action_parameter parameter;
	while (count < maximum && map_action_parameter_iterator_next(&iterator, &parameter))
	{
		const int16_t *elements = static_cast<const int16_t *>(get_map_action_parameter_data(&parameter));
		// The limit is tested again here because it can be reached in the middle of a parameter;
		// identifiers beyond it are dropped silently.
		for (int16_t n = 0; n < parameter.count && count < maximum; ++n) identifiers[count++] = elements[n];
	}
	return count;
}

int64_t distance_to_group_edge(world_point2d point, const spatial_group &group)
{
	// Negative when the point lies inside the group's radius.
	return exact_distance(point, {group.x, group.y}) - group.radius;
}
