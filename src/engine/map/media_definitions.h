// Media definitions: what a map's liquid surface (water, lava, mud) looks like
// and does. Where the media lies is per cell in the mesh; the look is a 'medi'
// tag named by the mesh header. The loaded map keeps a surface effect alive
// over the whole map and spawns its particles on the fully covered cells the
// view draws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

inline constexpr tag MEDIA_DEFINITION_GROUP_TAG = four_cc("medi");

enum
{
	MEDIA_DEFINITION_VERSION = 1,
	MAXIMUM_MEDIA_DEFINITIONS = 2,
	SIZEOF_STRUCT_MEDIA_DEFINITION = 256,
	NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUP_TAGS = 16,
	NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUPS = 7,
	DEFAULT_MEDIA_SURFACE_EFFECT_TRIES = 1,
	DEFAULT_MEDIA_SURFACE_EFFECT_PERIOD = 30
};

struct media_definition
{
	int32_t flags;
	tag collection_reference_tag;
	uint8_t unused_8[16];
	tag projectile_group_tags[NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUP_TAGS];
	int16_t shading_permutation[2];
	int16_t unused_92[3];
	// Chance per try against a 16-bit local random number.
	int16_t surface_effect_probability;
	tag surface_effect_local_projectile_group;
	int16_t unused_104[6]; // those at 108 and 114 are read by the scene renderer
	int16_t surface_effect_tries_per_cell;
	int16_t surface_effect_period; // ticks
	int16_t reflection_tint;
	uint8_t unused_122[96];

	// Run time.
	int16_t surface_effect_group_index; // the running group, NONE when none
	int16_t surface_effect_definition_index;
	int16_t collection_reference_index;
	int16_t projectile_group_definition_indexes[NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUP_TAGS];
};
static_assert(sizeof(media_definition) == SIZEOF_STRUCT_MEDIA_DEFINITION);
static_assert(offsetof(media_definition, projectile_group_tags) == 24);
static_assert(offsetof(media_definition, shading_permutation) == 88);
static_assert(offsetof(media_definition, surface_effect_probability) == 98);
static_assert(offsetof(media_definition, surface_effect_local_projectile_group) == 100);
static_assert(offsetof(media_definition, surface_effect_tries_per_cell) == 116);
static_assert(offsetof(media_definition, reflection_tint) == 120);
static_assert(offsetof(media_definition, surface_effect_group_index) == 218);
static_assert(offsetof(media_definition, projectile_group_definition_indexes) == 224);

inline constexpr bs_data media_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, 16, _bs_array_start,
	NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUP_TAGS, _4byte, _bs_array_end, _bs_array_start, 6, _2byte, _bs_array_end,
	_4byte, _bs_array_start, 9, _2byte, _bs_array_end, 96, 6, 32, _bs_array_end};

// One row of cells the view draws: cells [x0, x1) of row y.
struct media_cell_span
{
	int32_t y;
	int32_t x0, x1;
};

// What the surface effect needs of the local projectile groups: a new group
// of a definition at a centre, living until the map ends (its index, or NONE),
// one more particle of a group at a world point, and the loading of a group
// definition by its tag (its index, or NONE). The local projectile groups
// install them at start-up; without them a map's media has no surface effect.
struct media_surface_effect_procedures
{
	int16_t (*new_group)(int16_t definition_index, const world_point3d *centre);
	void (*add_particle)(int16_t group_index, const world_point3d *location);
	int32_t (*load_group_definition)(tag group_tag);
};

// The world simulation loads the 'prgr' definitions a media names (splashes
// and the like); until it installs its loader they resolve to NONE.
typedef int16_t (*media_projectile_group_loader)(tag projectile_group_tag);
void install_media_projectile_group_loader(media_projectile_group_loader loader);

void initialize_media_definitions(void);
void initialize_media_definitions_for_new_map(void);
void dispose_media_definitions_for_map(void);

definition_group *get_media_definition_group(void);
int32_t load_media_definition(tag media_tag);
media_definition *get_media_definition(int32_t definition_index);

bool postprocess_media_definition(definition_group *group, int32_t definition_index, tag_index index, void *definition);

// The projectile group definition index of the loaded map's media.
int16_t get_media_projectile_group(int16_t projectile_group_index);

// The last step of loading a map: starts the surface effect, when the media
// has one, over the middle of the map.
void initialize_media_surface_effect(int32_t media_definition_index);
// The scene renderer's per-frame step: counts the view's elapsed ticks down
// and, when the period is up, tries to spawn particles on the visible cells
// that lie fully under media.
void spawn_media_surface_effects(int32_t elapsed_ticks, const media_cell_span *spans, int32_t span_count);
void set_media_surface_effect_procedures(const media_surface_effect_procedures *procedures);
int32_t get_media_surface_effect_countdown(void);

const media_definition *get_default_media_definition(void);
// Answers NONE for any argument, as its companion answers the defaults.
int16_t get_media_definition_default_index(int32_t anything);
