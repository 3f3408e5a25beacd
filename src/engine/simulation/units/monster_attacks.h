// Units attacking: which of a unit type's attacks (or its carried artifact's)
// a unit uses, whether its target is in range, how it aims (turning, an
// attack sequence by elevation, ballistic and direct trajectories, a clear
// line of fire), how the projectile leaves on the attack sequence's key
// frame, what an attack costs (ammunition, mana, the carried object, reload
// time) and how a unit steps aside when a friend stands in its line of fire.
// The projectiles themselves, and the damage they deal, fly and act in the
// projectile and damage code.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

struct monster_attack_definition;
struct projectile_definition;

enum
{
	// The attack index of the carried artifact's own attack.
	MONSTER_ARTIFACT_ATTACK_INDEX = -69,
	MAXIMUM_NUMBER_OF_ATTACK_SEQUENCES = 4,
	MAXIMUM_MONSTER_EXPERIENCE_LEVEL = 5
};

// Attack flags.
enum : uint16_t
{
	_attack_high_trajectory_flag = 0x1,
	_attack_fires_blind_flag = 0x2,
	_attack_aims_at_feet_flag = 0x4,
	_attack_leads_target_flag = 0x8,
	_attack_uses_ammunition_flag = 0x10,
	_attack_throws_carried_object_flag = 0x20,
	_attack_needs_no_target_flag = 0x40,
	_attack_special_ability_flag = 0x80,
	_attack_uninterruptible_flag = 0x100,
	_attack_ignores_class_flag = 0x200,
	_attack_needs_enemy_majority_flag = 0x400,
	_attack_only_large_targets_flag = 0x800,
	_attack_never_large_targets_flag = 0x1000,
	_attack_is_lobbed_flag = 0x2000,
	_attack_line_of_fire_ignores_units_flag = 0x4000,
	_attack_shoots_down_flag = 0x8000
};

// Attack sequence elevation flags.
enum : uint16_t
{
	_attack_sequence_level_flag = 0x1,
	_attack_sequence_downward_flag = 0x2,
	_attack_sequence_upward_flag = 0x4
};

// Kinds of attack choice.
enum
{
	_attack_choice_normal = 0,
	_attack_choice_from_movement = 1,
	_attack_choice_special_ability_query = 2,
	_attack_choice_special_ability_use = 3
};

// Modes of execute_monster_attack.
enum
{
	_attack_mode_start = 0,
	_attack_mode_fire = 1,
	_attack_mode_interrupted = 2
};

// Projectile flags the attack code reads.
enum : uint32_t
{
	_projectile_is_melee_flag = 0x2000, // detonates where it is made: a blow
	_projectile_melee_needs_unit_flag = 0x20000000
};

// Monster definition flags the attack code reads.
enum : uint32_t
{
	_monster_definition_wounds_give_experience_flag = 0x20,
	_monster_definition_is_large_flag = 0x1000
};

// Unit sounds the attack code asks for.
enum
{
	_monster_sound_friend_in_the_way = 9,
	_monster_sound_ordered_attack_in_crowd = 11
};

// What attacks call in modules built beside them. A null entry does nothing:
// no sound, no unhiding, no alliance change, no artifact attack, and a unit
// backing off stays where it is.
struct monster_attack_hooks
{
	void (*say_monster_sound)(int16_t monster_index, int16_t sound);
	void (*unhide_monster)(int16_t monster_index);
	void (*set_alliance)(int16_t team_a, int16_t team_b, bool allied);
	// The attack of the artifact the unit carries when that artifact overrides
	// its owner's attacks and has uses left; null otherwise.
	const monster_attack_definition *(*get_artifact_attack)(int16_t monster_index);
	// The artifact's attack fired: spends one use (and may discard it).
	void (*spend_artifact_use)(int16_t monster_index);
	// A point away from the threat near `from`; false when none is found.
	bool (*compute_retreat_point)(int16_t monster_index, const world_point2d *from, world_point2d *point);
};
void install_monster_attack_hooks(const monster_attack_hooks *hooks);
const monster_attack_hooks *get_monster_attack_hooks(void);

// Null for an index the unit type does not have (warned).
const monster_attack_definition *get_monster_attack_definition(int16_t monster_index, int16_t attack_index);
int16_t get_monster_experience_level(int16_t monster_index);
int16_t choose_monster_attack(int16_t monster_index, int16_t kind);
// False when the unit has neither a target unit nor a target point.
bool get_monster_target_point(int16_t monster_index, world_point3d *point, int16_t mode, int16_t lead_ticks);
int32_t check_monster_attack_range(int16_t monster_index);
int16_t choose_attack_sequence(const monster_attack_definition *attack, uint16_t elevation);
int16_t get_valid_attack_sequences(const monster_attack_definition *attack, uint16_t elevation_mask, int16_t *list);
bool execute_monster_attack(int16_t monster_index, int16_t attack_index, int16_t mode);
bool try_monster_attack_from_movement(int16_t monster_index);
// Starts the unit's self-directed special ability when it has one; the wish
// for it is spent either way.
void start_monster_special_ability(int16_t monster_index);
void finish_monster_aim(int16_t monster_index);
bool aim_ballistic_projectile(int16_t projectile_definition_index, const world_point3d *origin,
	const world_point3d *target, int16_t *speed, int16_t *flight_ticks, uint16_t elevation);
bool aim_direct_projectile(int16_t projectile_definition_index, const world_point3d *origin, world_point3d *target,
	int16_t speed, int16_t *flight_ticks, uint16_t *elevation, bool high);
int16_t find_object_on_line(int16_t own_object_index, const world_point3d *start, const world_point3d *end,
	int32_t range, uint16_t elevation, bool height_test, bool units_exempt, bool wide);
bool trajectory_hits_ground(
	const world_point3d *start, const world_point3d *end, uint16_t elevation, world_point3d *hit);
bool enemies_outweigh_allies(const world_point2d *point, int16_t team_index, int32_t radius);
void step_around_blocker(int16_t monster_index, int16_t object_index);
// The maximum range of a projectile fired from dz above the target point at
// speed g, never below the minimum.
int32_t adjust_range_for_height(int32_t dz, int32_t speed, int32_t minimum, int32_t maximum);
// The projectile's object falls (its object definition has gravity).
bool projectile_has_gravity(const projectile_definition *definition);

// Unit thinking and movement use these on top of the attacks.
bool compute_monster_intercept_point(int16_t monster_index, int16_t target_index, world_point2d *point);
