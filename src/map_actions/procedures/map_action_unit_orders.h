// The orders a unit procedure gives: each goes out as a game command whose
// issuer is the action, so that every unit it reaches records the action and
// reports to it when the order is done. A command carries at most 30 units;
// longer lists go out as several commands, in list order.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/simulation/units/monster_commands.h"

// Runs at once, with no action to report to.
inline constexpr int16_t SCRIPT_COMMAND_ISSUER = -2;

// The issuer that names the action; the one identifier that would instead send
// the command to the network goes out as a script's command without a report.
int16_t map_action_command_issuer(int16_t action_index);

void issue_general_command_in_batches(
	int16_t issuer, const general_command_data &data, const int16_t *units, int16_t count);
// Every listed unit to the one point (no facing, no formation).
void issue_movement_to_point_in_batches(int16_t issuer, const int16_t *units, int16_t count, world_point2d point);
// One unit to one point, with the final facing when `facing` is not NONE.
void order_monster_to_point(int16_t issuer, int16_t monster_index, world_point2d point, int32_t facing);

// The living units of the action's monster_identifier list `field_name`
// (links followed, at most `maximum`), in list order. False, with the error
// reported, when an identifier can name no unit of the map.
bool get_listed_monsters(int16_t action_index, tag field_name, int16_t maximum, int16_t *units, int16_t *count);

// A unit slot or an action index read from a stored record: null for NONE, an
// index out of range or a free slot (the data arrays halt on those).
struct monster_data;
monster_data *get_recorded_monster(int16_t monster_index);
struct map_action;
map_action *get_recorded_map_action(int16_t action_index);

// Neither the same team nor allied with it; a team outside the map's range
// (a unit without one) is nobody's ally.
bool teams_are_enemies(int16_t team, int16_t other_team);
// The unit's place; false for a unit without a body.
bool get_listed_monster_position(int16_t monster_index, world_point2d *position);

// The point moved inside the loaded map's cells (the mesh halts on a point
// outside them).
world_point2d clamp_point_to_mesh(world_point2d point);

// |larger axis difference| + |smaller| / 2, in 64 bits so that points from a
// map anywhere in 32 bits never overflow.
int64_t octagonal_distance(world_point2d a, world_point2d b);
// The exact distance in 64 bits.
int64_t exact_distance(world_point2d a, world_point2d b);
// centre + (cosine, sine of the angle) × distance / 0x4000, pinned to the
// world's range.
world_point2d point_at_angle(world_point2d centre, angle theta, int64_t distance);
