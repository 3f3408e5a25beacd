// Units choosing what to fight: every unit looks through the mesh cells
// around it for an enemy once every 64 ticks, a unit that is hit or bumped by
// an enemy is offered that enemy, and units of the same team and class near a
// unit that takes a target are brought into the fight. The search scores its
// candidates (the kind of the current target, nearness, whether the candidate
// fights this unit); taking a target follows fixed rules so that a unit does
// not flit between enemies.
#pragma once

#include <cstdint>

struct monster_data;

// Options of a proposed target.
enum monster_target_options : uint16_t
{
	_target_option_none = 0x0,
	// Taken even on a route or while holding an ordered target of another kind.
	_target_option_forced = 0x1,
	// Friends nearby join in when the target is taken.
	_target_option_alerts_friends = 0x2,
	// Proposed by a collision or by melee damage: compared by direction.
	_target_option_by_contact = 0x4,
	// Proposed by a search (no effect on the decision).
	_target_option_by_search = 0x8
};
constexpr monster_target_options operator|(monster_target_options a, monster_target_options b)
{
	return monster_target_options(uint16_t(a) | uint16_t(b));
}

// Search modes.
enum
{
	_target_search_ahead = 0,
	_target_search_ahead_other = 1,
	_target_search_around_target = 2,
	_target_search_friends_targets = 3,
	NUMBER_OF_TARGET_SEARCH_MODES
};

enum
{
	// The search box's side with a target in hand (cells = radius / 512 + 1).
	TARGET_SEARCH_RADIUS_WITH_TARGET = 10240,
	TARGET_SEARCH_AROUND_TARGET_CELLS = 12,
	TARGET_SEARCH_FRIENDS_CELLS = 4,
	TARGET_SEARCH_ROUTED_CELLS = 20,
	// A unit fighting an enemy that does not fight back switches to one
	// that does only when that one is this much nearer.
	TARGET_SWITCH_MARGIN = 2048,
	TARGET_SWITCH_ANGLE_MARGIN = 4096
};

// Monster definition flags the target code reads.
enum : uint32_t
{
	_monster_definition_compares_targets_by_direction_flag = 0x200
};

// Combat classes (the 'mons' class word).
enum
{
	_monster_class_melee = 0,
	_monster_class_ranged = 1,
	_monster_class_skirmisher = 2,
	_monster_class_3 = 3,
	_monster_class_ambient = 5,
	NUMBER_OF_MONSTER_CLASSES = 7
};

// The values of the unit type that searches read ('mons' 110..116).
int16_t get_monster_definition_search_radius(int16_t monster_definition_index);
int16_t get_monster_definition_engagement_distance(int16_t monster_definition_index);
int16_t get_monster_definition_alert_radius(int16_t monster_definition_index);
int16_t get_monster_definition_keep_away_distance(int16_t monster_definition_index);

// Where a search box of side n cells starts for a unit at (cx, cy): placed
// ahead of the direction (three quarters of it in front) or centred, and
// clamped into a map of width × height cells.
void get_target_search_box_corner(int32_t cx, int32_t cy, int32_t n, bool directional, uint16_t direction,
	int32_t width, int32_t height, int32_t *corner_x, int32_t *corner_y);

// The best target in a box of cells around the unit, or NONE.
int16_t search_monster_targets(int16_t monster_index, int16_t mode);
// Offers a target; answers whether the unit now targets it.
bool set_monster_target(int16_t monster_index, int16_t target_index, monster_target_options options);
// Nearby units of the same team and class are offered the target too.
void alert_nearby_monsters(int16_t monster_index, int16_t target_index);

// The unit's thinking turn's target work: a walking or pursuing unit with a
// target re-plans when it is out of range, and an unengaged unit searches.
void think_about_monster_targets(int16_t monster_index);
