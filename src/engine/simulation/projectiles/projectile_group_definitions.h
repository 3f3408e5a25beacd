// Projectile groups ('prgr' tags): a burst made of an optional mesh effect,
// an optional local projectile group and up to fourteen parts, each throwing
// a random number of projectiles of one kind out of a place. The projectile
// module registers, readies and ends the group with its own lifecycle and
// fires groups through `new_projectile_group`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

inline constexpr tag PROJECTILE_GROUP_DEFINITION_GROUP_TAG = four_cc("prgr");

enum
{
	PROJECTILE_GROUP_DEFINITION_VERSION = 1,
	MAXIMUM_PROJECTILE_GROUP_DEFINITIONS = 100,
	SIZEOF_STRUCT_PROJECTILE_GROUP_DEFINITION = 512,
	MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP = 15
};

// Part flags.
enum : uint32_t
{
	_projectile_group_part_at_place_position_flag = 0x1,
	_projectile_group_part_on_ground_flag = 0x2
};

struct projectile_group_part_definition
{
	tag projectile_tag;
	uint32_t flags;
	int16_t count_base, count_range;
	int16_t height_base, height_range; // 1/256 of the place object's height
	uint8_t unused_16[4];
	uint16_t chance; // per projectile: r <= chance
	uint8_t unused_22[8];
	// Run time.
	int16_t projectile_definition_index;
};
static_assert(sizeof(projectile_group_part_definition) == 32);
static_assert(offsetof(projectile_group_part_definition, chance) == 20);
static_assert(offsetof(projectile_group_part_definition, projectile_definition_index) == 30);

struct projectile_group_definition
{
	uint32_t flags; // not read
	int16_t number_of_parts;
	int16_t unused_6;
	tag mesh_effect_tag; // 'meef'
	tag sound_tag; // kept only as present or absent
	tag local_projectile_group_tag; // 'lpgr'
	uint8_t unused_20[6];
	// Run time.
	int16_t local_projectile_group_index;
	int16_t mesh_effect_index;
	int16_t sound_present; // NONE when the tag at 12 is NONE, else 0
	projectile_group_part_definition parts[MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP];
};
static_assert(sizeof(projectile_group_definition) == SIZEOF_STRUCT_PROJECTILE_GROUP_DEFINITION);
static_assert(offsetof(projectile_group_definition, mesh_effect_tag) == 8);
static_assert(offsetof(projectile_group_definition, local_projectile_group_index) == 26);
static_assert(offsetof(projectile_group_definition, parts) == 32);

inline constexpr bs_data projectile_group_definition_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, 2, _4byte, _4byte,
	_4byte, 6, 6, _bs_array_start, MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP, _4byte, _4byte, _2byte, _2byte, _2byte,
	_2byte, 4, _2byte, 8, 2, _bs_array_end, _bs_array_end};

// What a projectile group definition asks of the mesh effects, which sit
// beside it and install themselves here. A null entry loads nothing (NONE)
// and starts nothing.
struct projectile_group_hooks
{
	int16_t (*load_mesh_effect)(tag mesh_effect_tag);
};
void install_projectile_group_hooks(const projectile_group_hooks *hooks);
const projectile_group_hooks *get_projectile_group_hooks(void);

definition_group *get_projectile_group_definition_group(void);
void projectile_group_definition_references(
	void *group, void *index, void *definition, definition_reference_visitor visitor);
bool postprocess_projectile_group_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);

// NONE when the tag is 0 or NONE or its definition can't be loaded.
int16_t load_projectile_group_definition(tag subgroup_tag);
projectile_group_definition *get_projectile_group_definition(int16_t definition_index);
const projectile_group_part_definition *get_projectile_group_part_definition(
	int16_t group_index, const projectile_group_definition *definition, int16_t part_index);

const projectile_group_definition *get_default_projectile_group_definition(void);
const projectile_group_part_definition *get_default_projectile_group_part_definition(void);
int16_t get_projectile_group_definition_default_index(int32_t);
