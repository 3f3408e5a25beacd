/*
 * Reads a team number and a line of points from the action's parameters and hands them to the flag
 * code as that team's area. Parameters of the wrong type, a team outside the slots or fewer than
 * two points end the call before anything is set. It returns 0 on success as well, so the action
 * never counts as succeeded.
 */
#include "map_actions/procedures/team_flag_area_action_proc.h"

#include "engine/simulation/players/game_flags.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag TEAM_FIELD = four_cc("team");
inline constexpr tag POLYGON_FIELD = four_cc("poly");

enum
{
	// The parameter block holds no more points than this.
	MAXIMUM_TEAM_FLAG_AREA_POINTS = 128
};

const map_action_parameter_expectation team_flag_area_parameters[] = {
	{TEAM_FIELD, _parameter_integer, 1}, {POLYGON_FIELD, _parameter_world_point2d, int16_t(NONE)}};
}

int32_t team_flag_area_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, team_flag_area_parameters, int32_t(number_of_elements(team_flag_area_parameters))))
		return 0;
	int32_t team;
	world_point2d points[MAXIMUM_TEAM_FLAG_AREA_POINTS];
	int32_t count = get_map_action_parameter_array(
		index, POLYGON_FIELD, _parameter_world_point2d, points, MAXIMUM_TEAM_FLAG_AREA_POINTS);
	// A missing team or an empty line ends quietly here.
	if (!get_map_action_long_parameter(index, TEAM_FIELD, _parameter_integer, &team, 0) || count == 0) return 0;
	// The flags keep an area for each of their team slots, as a line.
	if (team < 0 || team >= MAXIMUM_FLAG_TEAM_AREAS || count < 2)
	{
		report_map_action_parameter_error(index,
			"team #%d with %d points is no flag area (teams 0..%d, 2 points or more)", team, count,
			int(MAXIMUM_FLAG_TEAM_AREAS - 1));
		return 0;
	}
	// Both casts are lossless, since count lies in 2..128 here.
	set_team_flag_area(int16_t(team), int16_t(count), points);
	map_action_debug_message(index, "team %d flag area of %d points", team, count);
	return 0;
}
