// Damage to units, their death, and what the game forgets when a unit leaves
// play. `damage_monster` is the damage procedure of a unit's body: timed
// states (held, draining, dying), parrying while bracing, difficulty scaling,
// conversion to the attacker's side, confusion, breaking, flinching, the
// attacker's experience and the unit sounds that go with it. `kill_monster`
// ends a unit (its death group, the ammunition and the object it carried,
// and, in some games, a fresh unit for its team). The units module's own
// monster_died procedure makes every other unit forget the one that left.
#pragma once

#include <cstdint>

#include "engine/simulation/projectiles/damage.h"

struct marker_data;
struct monster_definition;

enum
{
	NUMBER_OF_MONSTER_DEFINITION_SOUNDS = 16,
	MAXIMUM_SOUNDS_PER_MONSTER_DEFINITION = 10,
	// Types of a group answer: a single-unit type plus one.
	MONSTER_GROUP_SOUND_THRESHOLD = 2
};

// Unit sound types.
enum : int16_t
{
	_monster_sound_hurt_own_team = 7,
	_monster_sound_hurt_by_own_team = 8,
	_monster_sound_killed_enemy = 13,
	_monster_sound_killed_own_team = 14,
	_monster_sound_killed_enemy_loudly = 15
};

// Death kinds.
enum : int16_t
{
	_monster_death_ordinary = 38,
	_monster_death_violent = 39,
	_monster_death_removed = 40
};

// Options a counter-attack hands to `set_monster_target`.
enum : uint16_t
{
	_monster_target_retaliates_option = 0x2,
	_monster_target_melee_option = 0x4
};

// The 'mons' values damage and death read (see docs/simulation/units.md for where
// they stand in the record).
struct monster_damage_values
{
	uint16_t flinch_threshold; // a blow below this fraction of the maximum (1/65536) causes no flinch
	uint16_t rout_damage_threshold; // a blow above this fraction breaks the unit (0: never)
	uint16_t rout_vitality_threshold; // vitality below this fraction breaks the unit (0: never)
	uint16_t violent_death_threshold; // a killing blow above this fraction is violent
	int16_t experience_value; // what killing one is worth to its killer
	uint16_t damage_ignore_chance; // chance a special blow does nothing
	int16_t death_groups[2]; // projectile groups of an ordinary and a violent death
	int16_t hit_effect_group, brace_effect_group, special_effect_group;
	// The share of the maximum vitality (1/256) a drained unit recovers to;
	// 0: the drain kills.
	uint16_t recovery_fraction;
};
void get_monster_damage_values(const monster_definition *definition, monster_damage_values *values);
// The mana a unit of the type regains each tick.
int16_t get_monster_definition_mana_recharge(const monster_definition *definition);
// The icon the interface shows for the type's special ability.
int16_t get_monster_definition_special_ability_icon(const monster_definition *definition);
// The sound of the first slot of the type; NONE when none.
int16_t get_monster_definition_sound(const monster_definition *definition, int16_t sound_type);

// Monster definition flags damage and death read.
enum : uint32_t
{
	_monster_definition_starts_dying_when_weak_flag = 0x100,
	_monster_definition_loud_killer_flag = 0x400,
	_monster_definition_ammunition_only_in_bursts_flag = 0x40000,
	_monster_definition_leaves_no_remains_flag = 0x80000
};

// Game option: killed units come back for their team.
enum : uint32_t
{
	_game_option_units_return_flag = 0x100000,
	_game_option_difficulty_scales_damage_flag = 0x80
};

// What units' damage and death call in modules built beside this one. A
// null entry does nothing and answers no (NONE, false, 0).
struct monster_damage_hooks
{
	// Attacks and targets.
	void (*execute_monster_attack)(int16_t monster_index, int16_t mode, int16_t parameter);
	bool (*set_monster_target)(int16_t monster_index, int16_t target_index, uint16_t options);
	int16_t (*search_monster_targets)(int16_t monster_index, int16_t mode);
	int32_t (*get_monster_engagement_distance)(int16_t monster_index);
	int32_t (*get_monster_search_radius)(int16_t monster_index);
	// Owners, hiding and markers.
	void (*change_monster_owner)(int16_t monster_index, int16_t player_index, bool quiet);
	void (*set_monster_hidden)(int16_t monster_index, bool hidden);
	void (*activate_monster_marker)(marker_data *marker, int16_t arrival_effect);
	// The unit actions' state effects: the projectile group of a state
	// effect (7 hurt while dying, 8 death while dying), and the removal of a
	// unit's state overlay.
	int16_t (*get_state_effect_group)(int16_t state_effect);
	void (*delete_state_overlay)(int16_t monster_index);
	// The player's preference that shows remains.
	bool (*remains_are_shown)(void);
	// Statistics: damage a unit took (and whether it died of it).
	void (*record_monster_damage)(int16_t monster_index, int16_t aggressor_type, int32_t amount, bool killed);
};
void install_monster_damage_hooks(const monster_damage_hooks *hooks);
const monster_damage_hooks *get_monster_damage_hooks(void);

void damage_monster(const damage_definition_data *definition, damage_data *damage, int16_t monster_index);
// `definition` may be null; `damage` must be given unless the kind is removal.
void kill_monster(
	int16_t monster_index, const damage_definition_data *definition, const damage_data *damage, int16_t death_kind);
void handle_monster_died(int16_t monster_index, bool died);
void play_monster_sound(int16_t monster_index, int16_t sound_type);
void play_monsters_sound(const int16_t *monster_indexes, int16_t count, int16_t sound_type);
void kill_monsters_of_team(int16_t team_index);
