// What the procedures that drive scripted armies (groups, platoons, squads,
// melee, legions) share: orders to many units at once, split into commands of
// 30 units in list order; the strength of a body of units and the 64-bit ratio
// of two strengths; directions and turned offsets computed without overflow;
// and the own run-time parameters those procedures rewrite.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/simulation/units/monster_commands.h"

struct spatial_group;

// One movement command per 30 units, in list order, each with the whole
// route; false when any of them was refused.
bool issue_movement_in_batches(int16_t issuer, const movement_command_data &data, const int16_t *units, int16_t count,
	const world_point2d *waypoints, int16_t waypoint_count);

// The sum of the units' monster definitions' strength values.
int64_t sum_monster_strength(const int16_t *units, int16_t count);
// own × 65536 / theirs, in 64 bits; `when_zero` when theirs is not above 0.
int64_t strength_ratio(int64_t own, int64_t theirs, int64_t when_zero);
// The monster definition flags of a unit type (0 for an index that holds none).
uint32_t get_monster_type_flags(int16_t definition_index);

// The direction from one point to another; vectors beyond 32 bits are scaled
// down alike on both axes first.
angle direction_between(world_point2d from, world_point2d to);
// (dx, dy) turned by theta the way facings grow (x towards y), the
// trigonometry's 14 fraction bits dropped, in 64 bits.
void turn_offset(int64_t dx, int64_t dy, angle theta, int64_t *x, int64_t *y);
// centre + the offset, pinned to the world's range.
world_point2d offset_point(world_point2d centre, int64_t dx, int64_t dy);

// The attack AI asked to send the units at the hostile groups within `radius`
// of the centre (no area limit when `radius` is NONE).
void request_attack_around(const int16_t *units, int16_t count, world_point2d centre, int32_t radius);

// Deletes every parameter of that name the action itself holds (links not
// followed), empty ones and of any type included.
void delete_own_map_action_parameters(int16_t index, tag field_name);
// True when the action itself has a parameter of that name and type (empty or not).
bool has_own_map_action_parameter(int16_t index, tag field_name, int16_t type);
// The action's own identifiers of that name (links not followed), at most `maximum`.
int32_t get_own_action_identifiers(int16_t index, tag field_name, int16_t *identifiers, int32_t maximum);

// The distance from a point to a spatial group's centre, less its radius.
int64_t distance_to_group_edge(world_point2d point, const spatial_group &group);
