/*
 * Turns a script action into a single movement command for a group of units. It resolves the
 * subjects to unit indices, drops those under player command, reads and clamps the route, and then
 * gathers flags, formation and facing into one command record. A bad list or an order with nothing
 * to do ends the procedure before the command is issued. The result is 0 on each path, also after
 * the command went out.
 */
#include "map_actions/procedures/move_action_proc.h"

#include "engine/simulation/units/monster_commands.h"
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
constexpr tag WAYPOINTS_FIELD = four_cc("wayp");
constexpr tag CYCLE_FIELD = four_cc("cycl");
constexpr tag BACK_AND_FORTH_FIELD = four_cc("back");
constexpr tag KEEP_ATTACKING_FIELD = four_cc("prta");
constexpr tag FORMATION_FIELD = four_cc("form");
constexpr tag FINAL_FACING_FIELD = four_cc("fifa");
constexpr tag FACE_UNITS_FIELD = four_cc("obfa");

const map_action_parameter_expectation move_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, MAXIMUM_MOVE_SUBJECTS},
	{WAYPOINTS_FIELD, _parameter_world_point2d, int16_t(NONE)}, {FORMATION_FIELD, _parameter_integer, int16_t(NONE)},
	{FINAL_FACING_FIELD, _parameter_angle, int16_t(NONE)},
	{FACE_UNITS_FIELD, _parameter_monster_identifier, MAXIMUM_MOVE_SUBJECTS}};
}

int32_t move_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, move_parameters, int32_t(number_of_elements(move_parameters)))) return 0;
	int16_t identifiers[MAXIMUM_MOVE_SUBJECTS];
	int16_t identifier_count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_MOVE_SUBJECTS));
	if (identifier_count == 0)
	{
		map_action_message(index, "missing or invalid subject field");
		return 0;
	}
	int16_t units[MAXIMUM_MOVE_SUBJECTS], count;
	if (!translate_listed_monsters(index, SUBJECTS_FIELD, identifiers, identifier_count, units, &count)) return 0;
	// This can empty the list, so the uses of the group below test count first.
	count = remove_player_commanded_monsters_from_list(units, count);

	// The one spare slot is how an overlong route is noticed: five points read means more than the
	// four allowed, and the action is refused rather than cut short.
	world_point2d waypoints[MAXIMUM_MOVE_WAYPOINTS + 1];
	int16_t waypoint_count = int16_t(get_map_action_parameter_array(
		index, WAYPOINTS_FIELD, _parameter_world_point2d, waypoints, MAXIMUM_MOVE_WAYPOINTS + 1));
	if (waypoint_count > MAXIMUM_MOVE_WAYPOINTS)
	{
		map_action_message(index, "missing or invalid waypoint field");
		return 0;
	}
	// The units walk on the map's cells.
	for (int16_t n = 0; n < waypoint_count; ++n) waypoints[n] = clamp_point_to_mesh(waypoints[n]);

	movement_command_data data = {};
	// 'cycl' is tested first and wins when both are present. 'back' sets the same facing flag and
	// adds its own.
	if (map_action_has_flag(index, CYCLE_FIELD))
		data.flags |= _movement_facings_follow_incoming_leg_flag;
	else if (map_action_has_flag(index, BACK_AND_FORTH_FIELD))
		data.flags |= _movement_facings_follow_incoming_leg_flag | _movement_goes_back_and_forth_flag;
	if (map_action_has_flag(index, KEEP_ATTACKING_FIELD)) data.flags |= _movement_keeps_attack_state_flag;
	int32_t formation;
	// The presence of the parameter asks for a formation, not its value, so index 0 is a usable
	// formation.
	if (get_map_action_long_parameter(index, FORMATION_FIELD, _parameter_integer, &formation, 0))
	{
		data.flags |= _movement_in_formation_flag;
		data.formation_index = int16_t(formation);
	}
	int16_t facing;
	if (get_map_action_short_parameter(index, FINAL_FACING_FIELD, _parameter_angle, &facing, 0))
	{
		data.flags |= _movement_has_final_facing_flag;
		data.facing = uint16_t(facing);
	}
	int16_t faced[MAXIMUM_MOVE_SUBJECTS], faced_count;
	if (!get_listed_monsters(index, FACE_UNITS_FIELD, MAXIMUM_MOVE_SUBJECTS, faced, &faced_count)) return 0;
	// Facing units replaces an angle given by 'fifa', because it is written later. The direction
	// runs from the centre of the group as it stands now, not from the end of its route, to the
	// centre of the faced units. Both groups must be non-empty to have a centre.
	if (faced_count > 0 && count > 0)
	{
		world_point2d from, to;
		compute_monster_group_center(count, units, &from);
		compute_monster_group_center(faced_count, faced, &to);
		data.flags |= _movement_has_final_facing_flag;
		data.facing = uint16_t(direction_between(from, to));
	}
	// Without a route the units can only turn where they stand: a formation
	// needs a place to form at, and with no facing either there is no order.
	if (waypoint_count == 0)
	{
		// The formation is dropped before the facing test, so a formation alone does not count as
		// an order.
		data.flags &= int16_t(~_movement_in_formation_flag);
		if (!(data.flags & _movement_has_final_facing_flag))
		{
			map_action_debug_message(index, "neither a route nor a facing");
			return 0;
		}
	}
	// When no subject is left after the filtering, the action ends quietly without a command.
	if (count > 0)
	{
		issue_movement_command(map_action_command_issuer(index), &data, count, units, waypoint_count, waypoints);
		map_action_debug_message(index, "#%d monsters moved", int(count));
	}
	return 0;
}
