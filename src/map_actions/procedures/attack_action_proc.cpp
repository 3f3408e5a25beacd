/*
 * Turns one action into attack orders for its listed units and keeps no state between calls. After
 * the parameter check it gathers the subjects, removes those under a player's command, and picks
 * one of three modes in fixed order: everything nearby, a point on the ground, or a list of
 * defenders. The two latter modes build one command and send it in batches, because a command
 * takes a limited number of units. An empty subject list finishes the action, while a mode that
 * finds no target returns 0.
 */
#include "map_actions/procedures/attack_action_proc.h"

#include <algorithm>

#include "engine/data/world.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag ALL_FIELD = four_cc("_all");
constexpr tag WAYPOINTS_FIELD = four_cc("wayp");
// The "special" flag, stored in maps under the letters s, p, e, c (written out
// as its value: the code is what stored maps carry and must not change).
constexpr tag SPECIAL_FIELD = 0x73706563;
constexpr tag DEFENDERS_FIELD = four_cc("obje");
constexpr tag POLYGON_FIELD = four_cc("poly");
constexpr tag CLOSED_POLYGON_FIELD = four_cc("clpo");
constexpr tag OUTSIDE_POLYGON_FIELD = four_cc("repo");
constexpr tag SPARE_BUSY_FIELD = four_cc("dore");
constexpr tag NEAREST_FIELD = four_cc("near");

constexpr int16_t ANY = int16_t(NONE);
// The flag fields are not in this table; the code below reads them with map_action_has_flag.
const map_action_parameter_expectation attack_parameters[] = {{SUBJECTS_FIELD, _parameter_monster_identifier, ANY},
	{WAYPOINTS_FIELD, _parameter_world_point2d, ANY}, {DEFENDERS_FIELD, _parameter_monster_identifier, ANY},
	{POLYGON_FIELD, _parameter_world_point2d, ANY}};

// The ground at the point, or the water's surface where the cell has water
// above it.
int32_t attack_height(world_point2d point)
{
	// The clamp must come before the shifts below, which turn the coordinates into cell indexes; a
	// point off the mesh would give an index outside it.
	point = clamp_point_to_mesh(point);
	int32_t height = get_mesh_point_height(&point, _mesh_height_ground);
	const mesh_cell *cell = get_mesh_cell(point.x >> MESH_CELL_SHIFT, point.y >> MESH_CELL_SHIFT);
	// The higher of the two wins: ground at 300 under water at 500 gives 500, while ground at 600
	// stays 600. The media height counts only in cells that carry a media flag.
	if ((cell->flags & _mesh_cell_media_flags) && height < cell->media_height) height = cell->media_height;
	return height;
}

// Sends all units at one point drawn at random from the waypoints. The draw is made once, before
// the batches, so every batch gets the same target.
int32_t attack_ground(int16_t index, const int16_t *units, int16_t count)
{
	world_point2d points[MAXIMUM_ATTACK_POINTS];
	const int32_t point_count =
		get_map_action_parameter_array(index, WAYPOINTS_FIELD, _parameter_world_point2d, points, MAXIMUM_ATTACK_POINTS);
	// Reached with an empty 'wayp' parameter as well. Returning here also keeps the remainder
	// below from dividing by zero.
	if (point_count <= 0)
	{
		map_action_message(index, "no points to attack!");
		return 0;
	}
	const world_point2d point = points[global_random() % uint32_t(point_count)];
	// attack_height clamps its own copy of the point, so the order carries x and y as the script
	// lists them.
	attack_location_command_data data = {0, 0, point.x, point.y, attack_height(point)};
	if (map_action_has_flag(index, SPECIAL_FIELD)) data.flags = _attack_location_sets_0x800000_flag;
	map_action_debug_message(index, "attacking (%d, %d)", int(point.x), int(point.y));
	const int16_t issuer = map_action_command_issuer(index);
	// If a command took 16 units, 40 units would go out as 16, 16 and 8; the minimum trims the
	// last batch.
	for (int16_t first = 0; first < count; first += MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND)
		issue_attack_location_command(issuer, &data,
			int16_t(std::min<int32_t>(MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, count - first)), units + first);
	return _map_action_execution_succeeded_flag;
}

// Keeps the visible defenders inside the polygon (outside it with 'repo').
int16_t filter_defenders_by_polygon(int16_t index, int16_t *defenders, int16_t count)
{
	world_point2d polygon[MAXIMUM_ATTACK_POINTS];
	const int32_t corners =
		get_map_action_parameter_array(index, POLYGON_FIELD, _parameter_world_point2d, polygon, MAXIMUM_ATTACK_POINTS);
	// Without a polygon the list comes back untouched, so hidden defenders are dropped only when a
	// polygon is given.
	if (corners <= 0) return count;
	const bool closed = map_action_has_flag(index, CLOSED_POLYGON_FIELD);
	const bool outside = map_action_has_flag(index, OUTSIDE_POLYGON_FIELD);
	int16_t kept = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		const monster_data *monster = get_monster_data(defenders[n]);
		world_point2d position;
		if ((monster->extra_flags & _monster_is_hidden_flag) || !get_listed_monster_position(defenders[n], &position))
			continue;
		// Comparing with `outside` flips the test: without 'repo' a position inside is kept, and
		// with it a position inside is dropped. Kept entries are packed to the front of the same
		// array, never ahead of the one being read.
		if (point_in_polygon2d(&position, polygon, int16_t(corners), closed) != outside)
			defenders[kept++] = defenders[n];
	}
	map_action_debug_message(index, "%d defenders inside geometry", int(kept));
	return kept;
}

// Aims the units at the listed defenders that pass the polygon filter. Each batch of attackers
// gets the full defender list, so the split limits only the attacking side.
int32_t attack_defenders(int16_t index, const int16_t *units, int16_t count)
{
	int16_t defenders[MAXIMUM_ATTACK_DEFENDERS];
	int16_t defender_count;
	if (!get_listed_monsters(index, DEFENDERS_FIELD, MAXIMUM_ATTACK_DEFENDERS, defenders, &defender_count)) return 0;
	defender_count = filter_defenders_by_polygon(index, defenders, defender_count);
	// The filter can empty a list that was read without trouble; no command is sent then, and the
	// action does not count as successful.
	if (defender_count == 0)
	{
		map_action_debug_message(index, "attacker count: %d defender count: %d", int(count), int(defender_count));
		return 0;
	}
	target_command_data data = {0};
	if (map_action_has_flag(index, SPARE_BUSY_FIELD)) data.flags |= _target_spares_busy_flag;
	// 'near' is tested before the special flag, so with both set only the nearest form applies.
	// 'dore' was added to the flags above and combines with either form or with neither.
	if (map_action_has_flag(index, NEAREST_FIELD))
	{
		data.flags |= _target_nearest_flag;
		map_action_debug_message(index, "attack closest: attackers: %d defenders: %d", int(count), int(defender_count));
	}
	else if (map_action_has_flag(index, SPECIAL_FIELD))
	{
		data.flags |= _target_sets_0x800000_flag;
		map_action_debug_message(index, "special attack: attackers: %d defenders: %d", int(count), int(defender_count));
	}
	else
		map_action_debug_message(index, "normal attack: attackers: %d defenders: %d", int(count), int(defender_count));
	// The action's index, not its identifier: the attackers report to no action.
	for (int16_t first = 0; first < count; first += MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND)
		issue_target_command(index, &data,
			int16_t(std::min<int32_t>(MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, count - first)), units + first,
			defender_count, defenders);
	return _map_action_execution_succeeded_flag;
}
}

int32_t attack_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, attack_parameters, int32_t(number_of_elements(attack_parameters))))
		return 0;
	int16_t units[MAXIMUM_ATTACK_SUBJECTS];
	int16_t count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_ATTACK_SUBJECTS, units, &count)) return 0;
	count = remove_player_commanded_monsters_from_list(units, count);
	// Only a list that was read and then has no unit left finishes the action; a list that cannot
	// be read returns 0 instead.
	if (count == 0) return _map_action_finished_flag;

	// Tested first, so with '_all' set the waypoints and defenders of the action are not looked
	// at.
	if (map_action_has_flag(index, ALL_FIELD))
	{
		map_action_debug_message(index, "attacking all nearby units");
		attack_ai_parameters parameters;
		initialize_attack_ai_parameters(&parameters);
		add_attack_ai_request(units, count, &parameters);
		return _map_action_execution_succeeded_flag;
	}
	// Only the presence of the parameter matters, hence the null result pointer. Including empty
	// ones makes a 'wayp' without points choose the ground attack, which reports the missing
	// points, rather than fall through to the defenders.
	if (find_map_action_parameter(
			nullptr, index, _map_action_iterator_include_empty_flag, WAYPOINTS_FIELD, _parameter_world_point2d))
		return attack_ground(index, units, count);
	return attack_defenders(index, units, count);
}
