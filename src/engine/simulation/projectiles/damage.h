// Damage and explosions: everything that hurts goes through here. A caller
// describes the damage with a `damage_definition` (the 16-byte record inside
// projectile and effect definitions) and the occasion with a `damage_data`;
// this module picks the world objects it reaches, scales the damage by their
// distance and hands each object to the damage procedure of its owner type
// (scenery, unit, projectile, game flag). Damage reaches one object, every
// object within a radius at once, or grows as an explosion whose front
// damages objects tick by tick as it reaches them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/data.h"
#include "engine/data/world.h"
#include "engine/simulation/projectiles/projectiles.h"

// The stored damage description is the projectile module's record.
typedef projectile_damage_definition damage_definition_data;

enum
{
	SIZEOF_STRUCT_DAMAGE_DEFINITION = 16,
	SIZEOF_STRUCT_DAMAGE_DATA = 36,
	SIZEOF_STRUCT_EXPLOSION_DATA = 768,
	MAXIMUM_EXPLOSIONS_PER_MAP = 16,
	MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION = 88,
	NUMBER_OF_EXPLOSION_FLAGS = 0,
	// The largest radius the distance test uses (the cell window may be wider).
	MAXIMUM_DAMAGE_RADIUS = 4096,
	// Full damage: `scale` 256.
	DAMAGE_SCALE_ONE = 256,
	// `secondary_factor` is fixed point with this as one.
	DAMAGE_SECONDARY_FACTOR_ONE = 4096,
	MAXIMUM_SECONDARY_DAMAGE = 256,
	// An explosion's reference that was already damaged.
	EXPLOSION_REFERENCE_DONE = 0x7FFF
};
static_assert(NUMBER_OF_EXPLOSION_FLAGS < 16);

// Damage definition flags.
enum : uint16_t
{
	_damage_scaled_by_speed_flag = 0x0001,
	_damage_is_explosion_flag = 0x0002,
	_damage_does_not_interrupt_attacks_flag = 0x0004,
	_damage_is_missile_flag = 0x0008,
	_damage_halved_while_bracing_flag = 0x0040,
	_damage_spares_units_flag = 0x0100,
	_damage_marks_death_burst_flag = 0x0200,
	_damage_is_area_at_once_flag = 0x1000,
	_damage_spares_aggressor_flag = 0x2000,
	_damage_causes_no_flinch_flag = 0x4000
};

// Damage types the damage code itself tells apart.
enum : int16_t
{
	_damage_type_holds = 2,
	_damage_type_drains = 3,
	_damage_type_hits_with_effect = 5,
	_damage_type_starts_dying = 6,
	_damage_type_hits_with_effect_too = 7,
	_damage_type_fire = 9,
	// Reaches units only when dealt over an area at once.
	_damage_type_area_units_only = 10
};

// `damage_data` flags, answered by the damage procedures.
enum : uint16_t
{
	_damage_reported_flag = 0x1
};

// One application of damage: filled by the caller, completed here and by the
// owner's damage procedure.
struct damage_data
{
	int16_t aggressor_type; // the aggressor's unit definition index, NONE when none
	int16_t aggressor_monster_index; // NONE when none
	int16_t aggressor_monster_identifier;
	int16_t unused_6; // NONE
	world_point3d location; // the point of impact
	world_vector3d velocity; // the impact velocity
	int16_t scale; // DAMAGE_SCALE_ONE is full damage
	int16_t secondary_amount; // 0..256: how long a timed state lasts
	int16_t amount; // the damage dealt
	// Answered: _damage_reported_flag, and the effect group shown instead of
	// the default one (NONE for none).
	uint16_t flags;
	int16_t effect_group_index;
};
static_assert(sizeof(damage_data) == SIZEOF_STRUCT_DAMAGE_DATA);
static_assert(offsetof(damage_data, location) == 8 && offsetof(damage_data, velocity) == 20);
static_assert(offsetof(damage_data, scale) == 26 && offsetof(damage_data, amount) == 30);
static_assert(sizeof(damage_definition_data) == SIZEOF_STRUCT_DAMAGE_DEFINITION);

struct explosion_object_reference
{
	int16_t object_index;
	int16_t object_identifier;
	int16_t distance; // from the centre; EXPLOSION_REFERENCE_DONE once damaged
	int16_t unused;
};
static_assert(sizeof(explosion_object_reference) == 8);

struct explosion_data
{
	int16_t identifier;
	uint16_t flags;
	int16_t object_reference_count; // 0..88
	int16_t current_radius; // the front
	int16_t radius; // the full radius, 1..4096
	int16_t unused_10;
	damage_definition_data definition;
	damage_data damage;
	explosion_object_reference object_references[MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION];
};
static_assert(sizeof(explosion_data) == SIZEOF_STRUCT_EXPLOSION_DATA);
static_assert(offsetof(explosion_data, definition) == 12 && offsetof(explosion_data, damage) == 28);
static_assert(offsetof(explosion_data, object_references) == 64);

// The damage procedures of other modules reached from here. A null entry
// does nothing.
struct damage_hooks
{
	// A game flag's object was damaged (owner index: the flag).
	void (*damage_flag_object)(const damage_definition_data *definition, damage_data *damage, int16_t flag_index);
};
void install_damage_hooks(const damage_hooks *hooks);

// Lifecycle.
void initialize_damage(void);
void initialize_damage_for_new_map(void);
void dispose_damage_for_map(void);
data_array *get_explosion_data_array(void);

// A damage record with no aggressor at the point, full scale, nothing answered.
void initialize_damage_data(damage_data *damage, const world_point3d *location);

// Whether a stored damage description can be used: deltas and radii not
// negative, an explosion that grows. Reports error 10 naming `owner` when not.
bool damage_definition_is_valid(const damage_definition_data *definition, const char *owner);

// Damage to one object (`object_index`, or nothing with NONE), over an area
// at once, or by a new explosion, as the definition's flags say.
void cause_area_damage(int16_t object_index, const damage_definition_data *definition, damage_data *damage);
// Computes the amount and hands the object to its owner type's procedure.
void damage_object(int16_t object_index, const damage_definition_data *definition, damage_data *damage);
// One tick of every explosion, in slot order.
void update_explosions(void);
// Frees the explosion whose front is furthest along; nothing when none is in use.
void delete_most_advanced_explosion(void);

// The projectile module's detonation, answered through its area-damage hook.
void cause_projectile_damage(projectile_damage_request *request);
