// Unit orders: the verbs that move and aim units become orders in each unit's
// record. A movement keeps each unit's offset from its group or gives it a
// formation slot; a target order shares targets among aggressors; the three
// order setters write the unit state the unit simulation reads (and the unit
// simulation and fire use them too). The executors see only the units that
// survived a command's common steps.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monsters.h"

enum
{
	// A unit farther than this from the aggressors' centre along either axis
	// is not the nearest target.
	MAXIMUM_NEAREST_TARGET_DISTANCE = 30720
};

// An object slot in use, or null (also for an index outside the array).
inline object_data *get_object_if_present(int16_t object_index)
{
	uint8_t *slot = datum_slot_if_in_range(&object_array, object_index);
	return slot && datum_slot_is_used(slot) ? reinterpret_cast<object_data *>(slot) : nullptr;
}
object_data *get_monster_object(const monster_data *monster);
// The unit's place on the map (its body's x and y; the origin without a body).
world_point2d get_monster_position(const monster_data *monster);

// With the return flag the group's centre ends the route (in place of the
// fourth waypoint when there are four); the new waypoint count.
int16_t close_movement_route(int16_t flags, const world_point2d *centre, world_point2d *waypoints, int16_t count);
// Per-slot destinations at every waypoint of a route (already closed) and the
// slot facings; destinations lie inside the map. The route must have a
// waypoint unless the record gives the final facing and no formation.
void compute_movement_destinations(const movement_command_data *data, int16_t player_index, const int16_t *units,
	int16_t count, const world_point2d *waypoints, int16_t waypoint_count,
	world_point2d destinations[MAXIMUM_WAYPOINTS_PER_MONSTER][MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND],
	angle facings[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND]);
bool formation_is_unchanged(const int16_t *units, int16_t count, const angle *facings);

void set_monster_waypoints(
	int16_t monster_index, int16_t waypoint_count, const world_point2d *waypoints, int16_t flags, angle final_facing);
void set_monster_target(int16_t monster_index, int16_t target_flags, int16_t target_index);
void set_monster_attack_location(int16_t monster_index, const world_point3d *point, int16_t flags);

void attack_nearest_target(
	int16_t flags, int16_t aggressor_count, int16_t target_count, const int16_t *aggressors, const int16_t *targets);
void assign_targets_to_aggressors(
	int16_t flags, int16_t aggressor_count, int16_t target_count, const int16_t *aggressors, const int16_t *targets);

// The orders of the decoded, filtered verbs.
void order_monsters_to_move(const movement_command_data *data, int16_t player_index, const int16_t *units,
	int16_t count, const world_point2d *waypoints, int16_t waypoint_count);
void order_monsters_to_rotate(const rotation_command_data *data, const int16_t *units, int16_t count);
void order_monsters_to_target(const target_command_data *data, const int16_t *aggressors, int16_t aggressor_count,
	const int16_t *targets, int16_t target_count);
void order_monsters_to_attack_location(const attack_location_command_data *data, const int16_t *units, int16_t count);
void order_monsters_to_pick_up(const pick_up_command_data *data, const int16_t *units, int16_t count);
