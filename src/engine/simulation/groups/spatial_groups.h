// Spatial groups: the map actions' coarse picture of the battlefield. A
// spatial group is a cluster of neighbouring units of one type and team; a
// supergroup gathers the nearby groups of other types of one team. Each has a
// centre, size, facing, speed and strength. They are rebuilt every 32nd tick,
// by the map-action update before its actions read them (docs/simulation/README.md,
// step 9).
//
// The records live only in memory, in fixed tables of this module sized for
// every unit of a map, so a build never runs out of room: at most one group
// and one supergroup per unit.
#pragma once

#include <cmath>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

enum
{
	// A group stops growing once a member's scan has taken it to this many.
	SPATIAL_GROUP_MEMBER_LIMIT = 30,
	// Groups whose sums one supergroup takes.
	MAXIMUM_SUPERGROUP_QUEUE = 16,
	// Supergroup joining: centres (less both radii) nearer than this, and a
	// member pair nearer than the second by the distance estimate.
	SUPERGROUP_CENTRE_GAP = 2048,
	SUPERGROUP_MEMBER_GAP = 768
};

// `spatial_group` flags.
enum : uint16_t
{
	_spatial_group_joined_flag = 0x1
};

struct spatial_supergroup;

struct spatial_group
{
	uint16_t flags;
	int16_t team;
	int16_t type; // monster definition index of the members
	int32_t x, y; // the members' average body position
	int32_t radius; // the largest distance along x or y from the centre to a member
	angle facing; // of the summed unit vectors of the members' facings
	int32_t strength; // members × the type's strength
	int32_t reach; // the type's reach
	world_vector2d velocity; // the members' average body velocity
	int16_t member_count;
	spatial_group *next;
	spatial_supergroup *supergroup;
	const int16_t *members; // unit indices, the seed first
};

struct spatial_supergroup
{
	int16_t team;
	int16_t first_unit; // the seed group's first member
	int32_t x, y; // strength-weighted centre
	int32_t radius;
	angle facing;
	int32_t strength; // sum
	int16_t member_count; // sum
	int32_t reach;
	world_vector2d velocity; // strength-weighted
	spatial_supergroup *next;
};

// What the groups need of modules built above them or later: whether two
// teams are allied. Without it a team is allied only with itself.
struct spatial_group_hooks
{
	bool (*teams_are_allied)(int16_t team_a, int16_t team_b);
};
void install_spatial_group_hooks(const spatial_group_hooks *hooks);

// The reach value of a unit type (its monster definition's value at 496).
int32_t get_monster_definition_reach(int16_t monster_definition_index);

// Lifecycle.
void initialize_spatial_groups(void);
void initialize_spatial_groups_for_new_map(void);
void dispose_spatial_groups_for_map(void);

// Rebuilds both lists from the current units.
void build_spatial_groups(void);
// The lists of the last build (null before the first build of a map).
const spatial_group *get_first_spatial_group(void);
const spatial_supergroup *get_first_spatial_supergroup(void);

// The first group, in list order, of G's team (neither T nor allied with T)
// with units of class 0, other than G, that lies nearer the point than G and
// in the same direction from it as G (within 45 degrees). Null for none.
const spatial_group *find_spatial_group_in_direction(
	const world_point2d *point, const spatial_group *group, int16_t team);

// The integer square root of a 64-bit value, rounded down. Targets, attacks
// and aiming take hundreds a tick, nearly all of small distances: those are
// answered here without a call.
int64_t integer_square_root64_of_large_value(uint64_t value);
inline int64_t integer_square_root64(uint64_t value)
{
	// Below 2^52 a value is exact as a double, and the correctly rounded square
	// root of a whole number under 2^52 stays below the next whole root (it is
	// at least 1/2^27 short of it, a step the rounding never takes there), so
	// dropping the fraction gives the answer on every machine.
	constexpr uint64_t exact_limit = uint64_t(1) << 52;
	if (value < exact_limit) return int64_t(std::sqrt(double(int64_t(value))));
	return integer_square_root64_of_large_value(value);
}
