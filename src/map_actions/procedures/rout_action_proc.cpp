/*
 * Sends each listed unit to whichever escape point lies nearest to it. On each run the action proc
 * reads the list afresh, drops dying units and those the player has commanded, and orders the
 * rest. It returns 0 after giving orders, and reports success together with the finished flag only
 * when a run finds no unit left to order.
 */
#include "map_actions/procedures/rout_action_proc.h"

#include "engine/data/world.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag DESTINATIONS_FIELD = four_cc("dest");

const map_action_parameter_expectation rout_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{DESTINATIONS_FIELD, _parameter_world_point2d, int16_t(NONE)}};

// The escape point nearest the unit; the first listed wins a tie.
world_point2d nearest_escape_point(world_point2d position, const world_point2d *points, int32_t count)
{
	int32_t best = 0;
	int64_t best_distance = exact_distance(position, points[0]);
	for (int32_t n = 1; n < count; ++n)
		if (const int64_t distance = exact_distance(position, points[n]); distance < best_distance)
		{
			best = n;
			best_distance = distance;
		}
	return points[best];
}
}

int32_t rout_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, rout_parameters, int32_t(number_of_elements(rout_parameters)))) return 0;
	int16_t units[MAXIMUM_ROUT_SUBJECTS];
	int16_t count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_ROUT_SUBJECTS, units, &count)) return 0;
	// Each filter returns the new count, which the next step must use in place of the old one.
	count = remove_dying_monsters_from_list(units, count);
	// A unit the player has ordered since is his, and never ordered back.
	count = remove_player_commanded_monsters_from_list(units, count);
	// This comes before the destinations are read, so an action with no units left finishes even
	// if its destinations are unusable.
	if (count == 0) return _map_action_execution_succeeded_flag | _map_action_finished_flag;

	world_point2d points[MAXIMUM_ROUT_ESCAPE_POINTS];
	const int32_t point_count = get_map_action_parameter_array(
		index, DESTINATIONS_FIELD, _parameter_world_point2d, points, MAXIMUM_ROUT_ESCAPE_POINTS);
	if (point_count <= 0)
	{
		map_action_debug_message(index, "missing or invalid destination field");
		return 0;
	}
	const int16_t issuer = map_action_command_issuer(index);
	for (int16_t n = 0; n < count; ++n)
	{
		world_point2d position;
		// A unit whose position cannot be had is passed over, and the others still get their
		// orders.
		if (!get_listed_monster_position(units[n], &position)) continue;
		order_monster_to_point(issuer, units[n], nearest_escape_point(position, points, point_count), NONE);
	}
	return 0;
}
