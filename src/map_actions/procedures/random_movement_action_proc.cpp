/*
 * Orders each listed unit to a separately drawn point around a common centre. The action proc
 * gathers the units, the centre and the radius in that order and gives up with 0 at the first one
 * it cannot use, so no unit is ordered until all inputs are known to be good. Success means that
 * the orders were given, not that the units have arrived.
 */
#include "map_actions/procedures/random_movement_action_proc.h"

#include "engine/data/world.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag CENTRE_FIELD = four_cc("cent");
constexpr tag RADIUS_FIELD = four_cc("radi");

const map_action_parameter_expectation random_movement_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{CENTRE_FIELD, _parameter_world_point2d, int16_t(NONE)}, {RADIUS_FIELD, _parameter_world_distance, int16_t(NONE)}};

// The radius must be above zero, which the caller ensures. The remainder stays below the radius: a
// draw of 700 with radius 512 gives a distance of 188. Length is drawn, not area, so points lie
// denser near the centre.
world_point2d random_point_in_circle(world_point2d centre, int32_t radius)
{
	angle theta = angle(global_random());
	int64_t distance = int64_t(global_random()) % radius;
	return point_at_angle(centre, theta, distance);
}
}

int32_t random_movement_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, random_movement_parameters, int32_t(number_of_elements(random_movement_parameters))))
		return 0;
	int16_t units[MAXIMUM_RANDOM_MOVEMENT_SUBJECTS];
	int16_t unit_count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_RANDOM_MOVEMENT_SUBJECTS, units, &unit_count)) return 0;
	if (unit_count == 0) return 0;
	world_point2d centre;
	if (!get_map_action_point2d_parameter(index, CENTRE_FIELD, &centre, 0))
	{
		map_action_debug_message(index, "missing centerpoint");
		return 0;
	}
	int32_t radius;
	if (!get_map_action_long_parameter(index, RADIUS_FIELD, _parameter_world_distance, &radius, 0))
	{
		map_action_debug_message(index, "no random radius");
		return 0;
	}
	// The distance is taken modulo the radius: a circle without room is the
	// script's mistake, never a division by zero.
	if (radius <= 0)
	{
		report_map_action_parameter_error(index, "'radi' #%d is no circle's radius", int(radius));
		return 0;
	}
	// The issuer is the same for the whole list, so it is fetched once before the loop.
	const int16_t issuer = map_action_command_issuer(index);
	for (int16_t n = 0; n < unit_count; ++n)
		order_monster_to_point(issuer, units[n], random_point_in_circle(centre, radius), NONE);
	return _map_action_execution_succeeded_flag;
}
