/*
 * Carries unit orders from map actions to the game's commands and supplies the lookups and
 * geometry those orders need. Unit lists are read and translated to indices first, then sent in
 * batches small enough for one command. Indices from stored records are checked for range before
 * they are looked up, and distances are worked out in 64 bits.
 */
#include "map_actions/procedures/map_action_unit_orders.h"

#include <algorithm>
#include <cstdlib>

#include "cseries/assertions.h"

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

int16_t map_action_command_issuer(int16_t action_index)
{
	int16_t identifier = get_map_action_identifier(action_index);
	return identifier == PLAYER_COMMAND_ISSUER ? SCRIPT_COMMAND_ISSUER : identifier;
}

void issue_general_command_in_batches(
	int16_t issuer, const general_command_data &data, const int16_t *units, int16_t count)
{
	for (int16_t first = 0; first < count; first += MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND)
	{
		// With the limit of 30, a list of 65 units goes out as 30, 30 and 5. An empty list issues
		// no command.
		int16_t batch = int16_t(std::min<int32_t>(MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, count - first));
		issue_general_command(issuer, &data, batch, units + first);
	}
}

void issue_movement_to_point_in_batches(int16_t issuer, const int16_t *units, int16_t count, world_point2d point)
{
	const movement_command_data data = {0, 0, 0, 0};
	for (int16_t first = 0; first < count; first += MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND)
	{
		int16_t batch = int16_t(std::min<int32_t>(MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, count - first));
		issue_movement_command(issuer, &data, batch, units + first, 1, &point);
	}
}

void order_monster_to_point(int16_t issuer, int16_t monster_index, world_point2d point, int32_t facing)
{
	movement_command_data data = {0, 0, 0, 0};
	// The facing is tested while still 32 bits wide; once narrowed to uint16_t, NONE could not be
	// told from a real angle.
	if (facing != NONE)
	{
		data.flags = _movement_has_final_facing_flag;
		data.facing = uint16_t(facing);
	}
	issue_movement_command(issuer, &data, 1, &monster_index, 1, &point);
}

bool get_listed_monsters(int16_t action_index, tag field_name, int16_t maximum, int16_t *units, int16_t *count)
{
	// The local array holds one entry per possible unit, so a larger maximum would let the read
	// run past it. The caller's array must have room for maximum entries.
	vassert(maximum >= 0 && maximum <= MAXIMUM_MONSTERS_PER_MAP, "maximum>=0 && maximum<=MAXIMUM_MONSTERS_PER_MAP");
	int16_t identifiers[MAXIMUM_MONSTERS_PER_MAP];
	int16_t identifier_count = int16_t(
		get_map_action_parameter_array(action_index, field_name, _parameter_monster_identifier, identifiers, maximum));
	return translate_listed_monsters(action_index, field_name, identifiers, identifier_count, units, count);
}

monster_data *get_recorded_monster(int16_t monster_index)
{
	const data_array *monsters = get_monster_data_array();
	if (monster_index < 0 || !monsters || monster_index >= monsters->maximum_count) return nullptr;
	return get_monster_data_if_used(monster_index);
}

map_action *get_recorded_map_action(int16_t action_index)
{
	if (action_index < 0 || action_index >= get_map_action_count()) return nullptr;
	return get_map_action_if_used(action_index);
}

bool teams_are_enemies(int16_t team, int16_t other_team)
{
	// Equality is tested before validity, so two units with the same out-of-range team are not
	// enemies, while team -1 against team 2 is. The range test must in turn come before the
	// alliance lookup.
	if (team == other_team) return false;
	auto valid = [](int16_t t) { return t >= 0 && t < MAXIMUM_TEAMS_PER_MAP; };
	if (!valid(team) || !valid(other_team)) return true;
	return !teams_are_allied(team, other_team);
}

bool get_listed_monster_position(int16_t monster_index, world_point2d *position)
{
	world_point3d location;
	if (!get_monster_location(monster_index, &location)) return false;
	*position = {location.x, location.y};
	return true;
}

world_point2d clamp_point_to_mesh(world_point2d point)
{
	// The last coordinate inside the mesh is one less than its full width. A width of 0 would give
	// -1, which the max below raises to 0 because std::clamp needs its upper bound no lower than
	// its lower one.
	const int64_t right = (int64_t(get_mesh_width()) << MESH_CELL_SHIFT) - 1;
	const int64_t bottom = (int64_t(get_mesh_height()) << MESH_CELL_SHIFT) - 1;
	return {int32_t(std::clamp<int64_t>(point.x, 0, std::max<int64_t>(right, 0))),
		int32_t(std::clamp<int64_t>(point.y, 0, std::max<int64_t>(bottom, 0)))};
}

int64_t octagonal_distance(world_point2d a, world_point2d b)
{
	// The coordinates are widened before the subtraction, so the difference cannot overflow. For
	// axis differences of 300 and 400 the result is 400 + 150 = 550, where exact_distance gives
	// 500.
	int64_t dx = std::llabs(int64_t(a.x) - b.x), dy = std::llabs(int64_t(a.y) - b.y);
	return std::max(dx, dy) + std::min(dx, dy) / 2;
}

int64_t exact_distance(world_point2d a, world_point2d b)
{
	int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
	return integer_square_root64(uint64_t(dx * dx) + uint64_t(dy * dy));
}

world_point2d point_at_angle(world_point2d centre, angle theta, int64_t distance)
{
	// Multiplying before dividing keeps the fraction: a cosine of 0x2000 at distance 1000 gives
	// 500, whereas dividing first would give 0.
	return {pin_world_coordinate(centre.x + int64_t(cosine(theta)) * distance / TRIG_MAGNITUDE),
		pin_world_coordinate(centre.y + int64_t(sine(theta)) * distance / TRIG_MAGNITUDE)};
}
