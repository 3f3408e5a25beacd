/*
 * Handles a squad's side of a platoon's movement. Executing the action only adds the squad's
 * identifier to its owner's squads list; moving it and completing it when empty are separate
 * functions that take the squad's action index. Positions and facings are stored relative to the
 * layout and are turned only when a move is ordered.
 */
#include "map_actions/procedures/squad_action_proc.h"

#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/scripted_army_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag CENTRE_FIELD = four_cc("cent");
constexpr tag FACING_FIELD = four_cc("faci");
constexpr tag FORMATION_FIELD = four_cc("form");
constexpr tag OWNER_FIELD = four_cc("#owp");
constexpr tag SQUADS_FIELD = four_cc("#squ");

const map_action_parameter_expectation squad_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{CENTRE_FIELD, _parameter_world_point2d, int16_t(NONE)}, {FACING_FIELD, _parameter_angle, int16_t(NONE)},
	{FORMATION_FIELD, _parameter_integer, int16_t(NONE)}, {OWNER_FIELD, _parameter_action_identifier, int16_t(NONE)}};
}

int32_t squad_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, squad_parameters, int32_t(number_of_elements(squad_parameters)))) return 0;
	int16_t owner_identifier;
	int16_t owner =
		get_map_action_short_parameter(index, OWNER_FIELD, _parameter_action_identifier, &owner_identifier, 0)
		? find_map_action_by_identifier(owner_identifier)
		: int16_t(NONE);
	if (owner == NONE)
	{
		map_action_debug_message(index, "no owner");
		return 0;
	}
	map_action_parameter squads;
	// The include-empty flag matters for the first squad to join, which finds a list with nothing
	// in it.
	if (!find_map_action_parameter(&squads, owner,
			_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, SQUADS_FIELD,
			_parameter_action_identifier))
	{
		map_action_debug_message(index, "owner platoon has no squads parameter");
		return 0;
	}
	const int16_t squad = get_map_action_identifier(index);
	if (!append_map_action_parameter_elements(&squads, 1, &squad))
		map_action_message(index, "couldn't join the platoon (its parameters are full)");
	// Joining is not arriving, so no succeeded flag is returned even when the squad was added.
	return 0;
}

void move_squad(
	int16_t squad, world_point2d platoon_centre, world_point2d destination, angle platoon_facing, angle new_facing)
{
	if (get_map_action_type(squad) != SQUAD_ACTION_TYPE)
	{
		map_action_debug_message(squad, "isn't a squad action!");
		return;
	}
	int16_t units[MAXIMUM_SQUAD_UNITS], count;
	// An empty squad gets no order here; complete_empty_squad deals with it.
	if (!get_listed_monsters(squad, SUBJECTS_FIELD, MAXIMUM_SQUAD_UNITS, units, &count) || count == 0) return;
	// Stays 0 when the squad gives no facing of its own, so it ends up facing the platoon's new
	// way.
	int16_t own_facing = 0;
	get_map_action_short_parameter(squad, FACING_FIELD, _parameter_angle, &own_facing, 0);
	world_point2d centre;
	if (!get_map_action_point2d_parameter(squad, CENTRE_FIELD, &centre, 0))
	{
		map_action_debug_message(squad, "missing facing or centerpoint");
		return;
	}
	int32_t formation;
	if (!get_map_action_long_parameter(squad, FORMATION_FIELD, _parameter_integer, &formation, 0))
	{
		map_action_debug_message(squad, "no formation index");
		return;
	}
	int64_t x, y;
	// With the platoon's centre at (100, 100), the squad's at (110, 100) and a quarter turn, the
	// offset (10, 0) becomes (0, 10). For a destination of (500, 500) the squad goes to (500,
	// 510).
	turn_offset(int64_t(centre.x) - platoon_centre.x, int64_t(centre.y) - platoon_centre.y,
		angle(new_facing - platoon_facing), &x, &y);
	// Pinned to the world's range first, then clamped to the mesh, so a squad at the platoon's
	// edge is not sent off the map.
	world_point2d point = clamp_point_to_mesh(offset_point(destination, x, y));
	movement_command_data data = {};
	data.flags = _movement_in_formation_flag | _movement_has_final_facing_flag;
	data.formation_index = int16_t(formation);
	data.facing = angle(new_facing + angle(own_facing));
	// The unit array holds no more than one command's worth, so this issues a single command.
	issue_movement_in_batches(map_action_command_issuer(squad), data, units, count, &point, 1);
}

void complete_empty_squad(int16_t squad)
{
	int16_t units[MAXIMUM_SQUAD_UNITS], count;
	// Both conditions are needed: a list that could not be read also yields no units, but must not
	// pass for an arrival.
	if (get_listed_monsters(squad, SUBJECTS_FIELD, MAXIMUM_SQUAD_UNITS, units, &count) && count == 0)
		map_action_succeeded(squad);
}
