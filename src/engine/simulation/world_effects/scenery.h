// Scenery: trees, stones, buildings and the like, made from the map's scenery
// markers as world objects of owner type 1, and the mesh cells that solid
// scenery blocks. Definitions are 'scen' tags. Animated scenery keeps an entry
// of the "anim. scenery" array that advances every tick; damage to scenery
// fires its definition's projectile groups and may destroy it, changing its
// shape or removing it and freeing the cells it blocked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

struct marker_data;
struct object_data;
struct marker_palette_entry;

inline constexpr tag SCENERY_DEFINITION_GROUP_TAG = four_cc("scen");

enum
{
	SCENERY_DEFINITION_VERSION = 2,
	MAXIMUM_SCENERY_DEFINITIONS = 128,
	SIZEOF_STRUCT_SCENERY_DEFINITION = 128
};

// Scenery definition flags.
enum : uint32_t
{
	_scenery_is_solid_object_flag = 0x1,
	_scenery_random_facing_flag = 0x2,
	_scenery_dimmed_flag = 0x10,
	_scenery_starts_model_effect_flag = 0x20,
	_scenery_is_animated_flag = 0x40,
	_scenery_blocks_cells_flag = 0x80,
	_scenery_model_follows_damage_flag = 0x100,
	_scenery_starts_model_animation_flag = 0x200
};

enum
{
	MAXIMUM_ANIMATED_SCENERY_PER_MAP = 128,
	NO_SCENERY_ANIMATION = 255
};

// Animated scenery flags.
enum : uint16_t
{
	_animated_scenery_runs_backwards_flag = 0x1
};

struct animated_scenery_data
{
	int16_t identifier;
	uint16_t flags;
	int16_t object_index;
	int8_t collection;
	int8_t sequence;
	int8_t frame;
	int8_t tick_counter; // ticks the current frame has been shown
	int8_t ticks_per_frame; // 0 or less: standing still
	uint8_t unused_11;
	int32_t age; // ticks since creation
};
static_assert(sizeof(animated_scenery_data) == 16);
static_assert(offsetof(animated_scenery_data, ticks_per_frame) == 10 && offsetof(animated_scenery_data, age) == 12);

struct scenery_definition
{
	uint32_t flags;
	tag collection_reference_tag; // 'core'
	tag object_definition_tag; // 'obje'
	tag projectile_tag; // 'proj' or NONE
	int16_t unused_16[2];
	uint8_t unused_20[4];
	tag projectile_group_tags[2];
	tag unused_32[2];
	int16_t intact_sequence;
	int16_t destroyed_sequence; // NONE: removed when destroyed
	int16_t unused_44[4];
	int16_t model_effect_frame_offset;
	uint8_t unused_54[58];
	// Run time.
	int16_t projectile_group_indexes[2];
	uint8_t unused_116[4];
	int16_t collection_reference_index;
	int16_t unused_122;
	int16_t object_definition_index;
	int16_t projectile_definition_index;
};
static_assert(sizeof(scenery_definition) == SIZEOF_STRUCT_SCENERY_DEFINITION);
static_assert(offsetof(scenery_definition, projectile_group_tags) == 24);
static_assert(offsetof(scenery_definition, intact_sequence) == 40);
static_assert(offsetof(scenery_definition, model_effect_frame_offset) == 52);
static_assert(offsetof(scenery_definition, projectile_group_indexes) == 112);
static_assert(offsetof(scenery_definition, collection_reference_index) == 120);
static_assert(offsetof(scenery_definition, object_definition_index) == 124);

inline constexpr bs_data scenery_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, _2byte,
	_2byte, 4, _4byte, _4byte, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, 58, 8, 8,
	_bs_array_end};

struct object_damage_record;
struct projectile_damage_definition;

void initialize_scenery(void);
void initialize_scenery_for_new_map(void);
void dispose_scenery_for_map(void);
definition_group *get_scenery_definition_group(void);

bool postprocess_scenery_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
void scenery_definition_references(void *group, void *index, void *definition, definition_reference_visitor visitor);

// NONE when the tag is NONE or its definition can't be loaded.
int16_t load_scenery_definition(tag subgroup_tag);
scenery_definition *get_scenery_definition(int16_t definition_index);

// The scenery row of the marker type table.
void resolve_scenery_palette_entry(marker_palette_entry *entry);
int16_t new_scenery_from_marker(marker_data *marker);
void delete_scenery_object(int16_t object_index);

// Animation -----------------------------------------------------------------------

data_array *get_animated_scenery_data_array(void);
// NONE (and the object's animation index 255) when the array is full.
int16_t new_animated_scenery(int16_t object_index, uint16_t flags);
// Once per game tick: every used entry advances, then grows a tick older.
void update_scenery(void);
void animate_scenery(int16_t entry_index);
// Nothing is written for NONE.
void get_animated_scenery_state(int16_t entry_index, int16_t *sequence, int16_t *frame);

// Damage ---------------------------------------------------------------------------

// The damage dispatcher's call for objects of owner type 1.
void damage_scenery(const projectile_damage_definition *damage, object_damage_record *record, int16_t object_index);
// Pushes the object away and gives it its destroyed shape; true when it has
// none and must be removed.
bool destroy_scenery_object(const object_damage_record *record, int16_t object_index);

// The model registered on the object's cell: a model effect toward the
// definition's frame offset (destruction with flag 0x20), its animation
// started (0x200), or its animation's frame following the object's damage
// (0x100), the object re-seated on the model's new shape.
void start_scenery_cell_model_effect(int16_t object_index);
void start_scenery_cell_model_animation(int16_t object_index);
void set_scenery_cell_model_damage_frame(int16_t object_index, bool destroyed);

// Whether the object is scenery whose definition blocks mesh cells. Walking
// units never bump into such scenery: they steer around it.
bool scenery_object_blocks_cells(const object_data *object);
// The radius a solid scenery object blocks cells within (its sequence's
// radius at the largest scale its definition allows); 0 when the object is
// not solid scenery.
int16_t get_scenery_blocking_radius(int16_t object_index);
// Marks (add) or recomputes (remove) the blocked-by-scenery flag of the
// cells within the radius of the point.
void update_scenery_mesh_cell_flags(const world_point2d *center, int16_t radius, bool add);
