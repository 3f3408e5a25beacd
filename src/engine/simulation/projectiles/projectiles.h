// Projectiles: anything that flies, falls, bounces, burns or lies on the
// ground as a live thing (arrows, thrown bombs, sparks, debris, items lying
// on the map). Each is one slot of the "projectile" array plus one world
// object (owner type 3) that carries its position, velocity and shape; its
// behaviour comes from its 'proj' definition. Creation, effect projectiles,
// projectile markers (dormant from the start), bursts fired from projectile
// groups, and every tick's flight, detonation, expiry and dormancy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

struct marker_data;
struct marker_palette_entry;

inline constexpr tag PROJECTILE_DEFINITION_GROUP_TAG = four_cc("proj");
// The engine's first and second special contrail projectiles.
inline constexpr tag FIRST_SPECIAL_CONTRAIL_PROJECTILE_TAG = four_cc("indc");
inline constexpr tag SECOND_SPECIAL_CONTRAIL_PROJECTILE_TAG = four_cc("inst");

enum
{
	PROJECTILE_DEFINITION_VERSION = 1,
	MAXIMUM_PROJECTILE_DEFINITIONS = 172,
	SIZEOF_STRUCT_PROJECTILE_DEFINITION = 256,
	MAXIMUM_PROJECTILES_PER_MAP = 1024,
	SIZEOF_STRUCT_PROJECTILE_DATA = 64,
	SIZEOF_STRUCT_NEW_PROJECTILE_DATA = 52,
	SIZEOF_STRUCT_PROJECTILE_GROUP_REQUEST = 36,
	// A homing projectile that has passed its target point by more than this stops.
	PROJECTILE_OVERSHOOT_DISTANCE = 64,
	// Bounce decals are at least this far apart.
	PROJECTILE_DECAL_SPACING = 64,
	// Detonation decals are stamped only below this height above the ground.
	PROJECTILE_DECAL_HEIGHT = 1536
};

// Projectile definition flags.
enum : uint32_t
{
	_projectile_inherits_permutation_flag = 0x1,
	_projectile_is_homing_flag = 0x2,
	_projectile_is_harmless_flag = 0x4,
	_projectile_detonates_at_sequence_end_flag = 0x8,
	_projectile_detonates_at_key_frame_flag = 0x10,
	_projectile_detonates_at_rest_flag = 0x20,
	_projectile_is_carried_by_wind_flag = 0x40,
	_projectile_animates_at_rest_flag = 0x80,
	_projectile_becomes_dormant_at_rest_flag = 0x100,
	_projectile_random_mirror_flag = 0x200,
	_projectile_resets_contrail_chance_flag = 0x400,
	_projectile_random_flip_flag = 0x800,
	_projectile_expires_at_end_of_lifetime_flag = 0x1000,
	_projectile_detonates_when_created_flag = 0x2000,
	_projectile_has_no_collisions_flag = 0x4000,
	_projectile_scorches_flag = 0x8000,
	_projectile_avoids_media_flag = 0x10000,
	_projectile_survives_detonation_flag = 0x20000,
	_projectile_does_not_bounce_flag = 0x40000,
	_projectile_floats_flag = 0x100000,
	_projectile_starts_at_media_surface_flag = 0x200000,
	_projectile_keeps_living_after_detonation_flag = 0x800000,
	_projectile_is_lightning_flag = 0x1000000,
	_projectile_seeks_nearest_unit_flag = 0x2000000,
	_projectile_detonates_every_tick_flag = 0x4000000,
	_projectile_activates_owner_flag = 0x8000000,
	_projectile_sets_fire_flag = 0x10000000,
	_projectile_starts_at_target_flag = 0x20000000,
	_projectile_marks_target_flag = 0x40000000,
	_projectile_detonates_immediately_flag = 0x80000000
};

// Object flags that only projectiles set.
enum : uint32_t
{
	_object_belongs_to_game_flag_flag = 0x100000,
	_object_is_ammunition_class_flag = 0x400000,
	_object_body_is_targeted_flag = 0x2000000
};

// Damage types and flags projectiles read.
enum : uint16_t
{
	_damage_can_be_area_damage_flag = 0x8,
	_damage_drains_mana_flag = 0x400,
	_damage_destroys_dormant_flag = 0x1000
};
enum : int16_t
{
	_damage_type_none = -1,
	_damage_type_bouncing = 4 // detonates on contact only while still moving
};

struct projectile_damage_definition
{
	int16_t type; // NONE: no damage
	uint16_t flags;
	int16_t damage_base, damage_range; // base damage, and its random part (0 .. range - 1 is added)
	int16_t radius_lower_bound, radius_delta; // world units, and the radius's random part
	int16_t rate_of_expansion; // world units an explosion's front advances per tick
	int16_t secondary_factor; // fixed point, 4096 is one
};
static_assert(sizeof(projectile_damage_definition) == 16);

struct projectile_definition
{
	uint32_t flags;
	tag collection_tag;
	int16_t flight_sequence, detonation_decal_sequence, bounce_decal_sequence;
	int16_t media_splash_group; // 0..2, else none
	tag detonation_group_tag;
	tag contrail_projectile_tag;
	int16_t contrail_period;
	int16_t maximum_contrails;
	tag object_definition_tag;
	int16_t speed_scale_base, speed_scale_range; // 256 is x1
	int16_t velocity_spread;
	int16_t item_kind; // matched against a unit type's item kind when units look for items to fetch
	int16_t object_importance;
	uint16_t dud_chance;
	uint16_t contact_detonation_chance;
	uint16_t media_detonation_chance;
	int16_t minimum_strength;
	int16_t class_;
	tag lightning_system_tag;
	uint8_t unused_56[4];
	tag further_tags[4];
	int16_t animation_rate_base, animation_rate_range;
	int16_t lifetime_base, lifetime_range;
	uint16_t contrail_chance;
	uint16_t contrail_chance_target, contrail_chance_step;
	int16_t homing_turn_rate;
	tag expiry_projectile_tag;
	tag expiry_group_tag;
	uint8_t unused_100[4];
	projectile_damage_definition damage;
	tag artifact_tag;
	tag group_tag;
	tag object_group_tag;
	int16_t start_delay_base, start_delay_range;
	tag local_projectile_group_tag;
	int16_t seeking_radius; // cells; 4 when <= 0
	uint8_t unused_142[82];
	// Run time.
	int16_t local_projectile_group_index;
	int16_t object_group_index;
	int16_t group_index;
	int16_t lightning_system_index;
	int16_t artifact_index;
	int16_t detonation_group_index;
	int16_t contrail_projectile_index;
	int16_t expiry_group_index;
	int16_t expiry_projectile_index;
	int16_t further_tag_present[2];
	int16_t unused_246[2];
	int16_t collection_index;
	int16_t shading_table_index;
	int16_t object_definition_index;
};
static_assert(sizeof(projectile_definition) == SIZEOF_STRUCT_PROJECTILE_DEFINITION);
static_assert(offsetof(projectile_definition, object_definition_tag) == 28);
static_assert(offsetof(projectile_definition, class_) == 50 && offsetof(projectile_definition, further_tags) == 60);
static_assert(offsetof(projectile_definition, homing_turn_rate) == 90);
static_assert(offsetof(projectile_definition, damage) == 104 && offsetof(projectile_definition, artifact_tag) == 120);
static_assert(offsetof(projectile_definition, seeking_radius) == 140);
static_assert(offsetof(projectile_definition, local_projectile_group_index) == 224);
static_assert(offsetof(projectile_definition, further_tag_present) == 242);
static_assert(offsetof(projectile_definition, object_definition_index) == 254);

inline constexpr bs_data projectile_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _2byte, _2byte, _2byte,
	_2byte, _4byte, _4byte, _2byte, _2byte, _4byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,
	_2byte, _2byte, _4byte, 4, _4byte, _4byte, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,
	_2byte, _4byte, _4byte, 4, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, _4byte,
	_2byte, _2byte, _4byte, _2byte, 2, 80, 18, 14, _bs_array_end};

// Projectile flags (also the request's).
enum : uint16_t
{
	_projectile_detonating_flag = 0x1,
	_projectile_inert_flag = 0x2,
	_projectile_first_special_contrail_flag = 0x4,
	_projectile_second_special_contrail_flag = 0x8,
	_projectile_has_target_point_flag = 0x10
};

struct projectile_data
{
	int16_t identifier;
	uint16_t flags;
	int16_t definition_index; // NONE for an effect projectile
	int16_t object_index;
	int16_t target_unit_index;
	int16_t aggressor_type; // unit definition index of the unit that fired it
	int16_t owner_unit_index;
	int16_t damage_scale; // 256 is x1
	int16_t contrail_counter, contrail_count;
	int16_t lifetime; // ticks left, counted down through 16 bits
	uint16_t contrail_chance;
	uint16_t stop_chance;
	int16_t delay;
	int32_t last_decal_x, last_decal_y;
	int16_t lightning_index, lightning_identifier;
	world_point3d target_point;
	int16_t delay_group_index;
	int16_t unused_54;
	int32_t speed; // horizontal speed kept by homing projectiles
	int16_t closest_distance; // to the target point; NONE at first
	int16_t unused_62;
};
static_assert(sizeof(projectile_data) == SIZEOF_STRUCT_PROJECTILE_DATA);
static_assert(offsetof(projectile_data, last_decal_x) == 28 && offsetof(projectile_data, target_point) == 40);

struct new_projectile_data
{
	int16_t definition_index;
	uint16_t flags;
	world_location location;
	int16_t unused_28;
	int16_t damage_scale;
	int16_t owner_unit_index;
	int16_t source_projectile_index;
	int16_t owner_object_index;
	int16_t target_unit_index;
	world_point3d target_point; // with _projectile_has_target_point_flag
};
static_assert(sizeof(new_projectile_data) == SIZEOF_STRUCT_NEW_PROJECTILE_DATA);

// Projectile group request flags.
enum : uint32_t
{
	_projectile_group_velocity_given_flag = 0x1,
	_projectile_group_location_given_flag = 0x2,
	_projectile_group_special_contrails_flag = 0x4,
	_projectile_group_second_special_contrails_flag = 0x8,
	_projectile_group_inert_flag = 0x10,
	_projectile_group_ammunition_detonates_flag = 0x20,
	_projectile_group_random_delay_flag = 0x80,
	_projectile_group_skip_scorching_flag = 0x100
};

struct projectile_group_request
{
	uint32_t flags;
	int16_t group_index;
	int16_t source_object_index;
	int16_t place_object_index;
	int16_t owner_unit_index;
	world_point3d location;
	int16_t strength;
	int16_t unused_26;
	world_vector3d velocity;
	int16_t unused_34;
};
static_assert(sizeof(projectile_group_request) == SIZEOF_STRUCT_PROJECTILE_GROUP_REQUEST);

// The damage a detonation deals (built here, handed to the area-damage hook).
struct projectile_damage_request
{
	const projectile_damage_definition *damage;
	int16_t object_index = NONE; // the object hit, NONE when none
	int16_t aggressor_type;
	int16_t owner_unit_index;
	int16_t owner_unit_identifier;
	int16_t damage_scale;
	world_point3d location;
	world_vector3d velocity;
	uint16_t flags; // 0x1 answered with a group of its own, 0x2 a damage field
	int16_t mana;
	// Answered by the damage: the group that replaces the detonation group.
	int16_t group_index;
	int16_t place_object_index;
};

// A damage record as the damage dispatcher hands it to projectiles and scenery.
struct object_damage_record
{
	const projectile_damage_definition *damage;
	int32_t amount;
	world_point3d location;
	int16_t impulse;
	int16_t aggressor_type;
	uint16_t flags; // 0x1: a group was chosen
	int16_t group_index;
};

// The modules projectiles call that are built above or beside them. A null
// entry does nothing and loads nothing (NONE).
struct projectile_hooks
{
	int16_t (*load_lightning_system)(tag lightning_tag);
	int16_t (*load_artifact)(tag artifact_tag);
	void (*new_mesh_effect)(int16_t definition_index, const world_point2d *point);
	void (*cause_area_damage)(projectile_damage_request *request);
	void (*try_to_ignite_cell)(const world_point2d *point, int16_t aggressor_type, int16_t owner_unit_index);
	// A dormant object that belongs to a game flag goes back to the flags.
	void (*return_game_flag_object)(int16_t object_index);
};
void install_projectile_hooks(const projectile_hooks *hooks);
// The hooks installed now, so that a module fills its own entries and keeps the rest.
const projectile_hooks *get_projectile_hooks(void);

// Lifecycle ---------------------------------------------------------------------

void initialize_projectiles(void);
void initialize_projectiles_for_new_map(void);
void dispose_projectiles_for_map(void);
data_array *get_projectile_data_array(void);
definition_group *get_projectile_definition_group(void);

// Definitions ---------------------------------------------------------------------

void projectile_definition_references(void *group, void *index, void *definition, definition_reference_visitor visitor);
bool postprocess_projectile_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
// NONE when the tag is NONE or its definition can't be loaded.
int16_t load_projectile_definition(tag subgroup_tag);
projectile_definition *get_projectile_definition(int16_t definition_index);
const projectile_definition *get_default_projectile_definition(void);
int16_t get_projectile_definition_default_index(int32_t);
int16_t get_special_contrail_projectile(int16_t which); // 0 'indc', 1 'inst'
// An 'lpgr' tag through the local projectile groups' loader (NONE without it).
int16_t load_local_projectile_group_reference(tag local_projectile_group_tag);

// Projectiles ---------------------------------------------------------------------

projectile_data *get_projectile(int16_t projectile_index);
projectile_data *get_projectile_if_used(int16_t projectile_index);
// A request with every link NONE, damage scale 256, at the location.
void initialize_new_projectile_data(new_projectile_data *request, int16_t definition_index);
int16_t new_projectile(const new_projectile_data *request);
int16_t new_object_effect_projectile(int16_t mode, int16_t object_index, int16_t delay, int16_t value);
// Loads the flight sequence bitmaps of every loaded projectile definition;
// stops and answers true as soon as a load had to purge the bitmap cache.
bool preload_projectile_sequences(void);
// Ends an effect projectile at once, deleting its object (nothing for a free slot).
void delete_object_effect_projectile(int16_t projectile_index);
void activate_monster_after_effect(int16_t projectile_index);
void projectile_monster_died(int16_t monster_index, bool died);

// The projectile row of the marker type table.
void resolve_projectile_palette_entry(marker_palette_entry *entry);
int16_t new_projectile_from_marker(marker_data *marker);

// Projectile groups ----------------------------------------------------------------

// A request with no objects, no owner and no flags, for the group.
void initialize_projectile_group_request(projectile_group_request *request, int16_t group_index);
void new_projectile_group(const projectile_group_request *request);
int16_t new_projectile_group_part_projectiles(const projectile_group_request *request, int16_t height_base,
	int16_t height_range, int16_t projectile_definition_index, uint32_t part_flags, bool skip_scorching);

// Flight and detonation ----------------------------------------------------------------

enum
{
	_projectile_continues = 0,
	_projectile_detonates = 1,
	_projectile_expires = 2,
	_projectile_becomes_dormant = 3
};

// One game tick for every projectile, in slot order.
void update_projectiles(void);
void detonate_projectile(
	const world_point3d *point, int16_t strength, int16_t projectile_index, int16_t hit_object_index, bool keep);
void expire_projectile(int16_t projectile_index);
void make_projectile_dormant(int16_t projectile_index);
// Damage reaching a projectile or a dormant projectile's object: wakes,
// pushes or sets it off.
void accelerate_projectile(const object_damage_record *record, int16_t object_index);
