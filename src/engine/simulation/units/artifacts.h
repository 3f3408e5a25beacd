// Artifacts: the items a unit can carry ('arti' definitions). A projectile
// that lies on the ground may name one; the unit that picks it up carries the
// artifact, which can lend it an attack of its own and a number of uses. The
// group is registered with the unit types, and projectiles load the
// definitions they name through the hook this module installs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"

enum
{
	MAXIMUM_ARTIFACT_DEFINITIONS = 16,
	ARTIFACT_DEFINITION_VERSION = 1,
	SIZEOF_STRUCT_ARTIFACT_DEFINITION = 168,
	NUMBER_OF_ARTIFACT_SEQUENCES = 4
};
inline constexpr tag ARTIFACT_DEFINITION_GROUP_TAG = four_cc("arti");

// Artifact flags.
enum : uint32_t
{
	_artifact_overrides_owner_attack_flag = 0x1,
	_artifact_discarded_when_used_up_flag = 0x2
};

// The stored record is big-endian. The words the stored layout leaves unnamed
// and the units read are named by their use (docs/simulation/units.md).
struct artifact_definition
{
	uint32_t flags;
	tag restricted_monster_tag; // 'mons' of the only unit type that may carry it; NONE: anyone
	int16_t uses_base; // a carried object's uses are base + random(range)
	int16_t uses_range;
	int16_t icon;
	uint8_t raw_14[2];
	tag collection_tag; // '.256'
	int16_t sequences[NUMBER_OF_ARTIFACT_SEQUENCES]; // the first must be valid
	uint32_t values_28[4];
	// How long a carrier knocked down lies, in place of its body's own
	// (OBJECT_FACTOR_ONE the standard time; 0, as in files made before the
	// field, the standard time too).
	int32_t down_time_scale;
	int32_t value_48;
	int16_t damage_modifiers[NUMBER_OF_DAMAGE_MODIFIERS]; // 256 = 1.0; in place of the carrier's own
	monster_attack_definition attack; // converted by the postprocess
	tag string_list_tag; // 'stli', NONE or 0 for none
	uint8_t raw_152[4];
	// Run time.
	int16_t collection_index;
	int16_t string_list_index;
	uint8_t raw_160[8];
};
static_assert(sizeof(artifact_definition) == SIZEOF_STRUCT_ARTIFACT_DEFINITION);
static_assert(offsetof(artifact_definition, collection_tag) == 16 && offsetof(artifact_definition, sequences) == 20);
static_assert(offsetof(artifact_definition, values_28) == 28 && offsetof(artifact_definition, down_time_scale) == 44);
static_assert(offsetof(artifact_definition, damage_modifiers) == 52 && offsetof(artifact_definition, attack) == 84);
static_assert(offsetof(artifact_definition, string_list_tag) == 148);
static_assert(offsetof(artifact_definition, collection_index) == 156);
static_assert(offsetof(artifact_definition, string_list_index) == 158);

// The embedded attack and the run-time words are left alone: the postprocess
// converts the attack with its own descriptor.
inline constexpr bs_data artifact_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _2byte, _2byte, _2byte, 2,
	_4byte, _bs_array_start, NUMBER_OF_ARTIFACT_SEQUENCES, _2byte, _bs_array_end, _bs_array_start, 4, _4byte,
	_bs_array_end, _4byte, _4byte, _bs_array_start, 16, _2byte, _bs_array_end, SIZEOF_STRUCT_MONSTER_ATTACK_DEFINITION,
	_4byte, 4, 12, _bs_array_end};

// Start-up: registers the group and installs the projectiles' loader.
void initialize_artifact_definitions(void);
void initialize_artifact_definitions_for_new_map(void);
void dispose_artifact_definitions_for_map(void);
definition_group *get_artifact_definition_group(void);

// NONE when the tag is NONE or 0, or its definition can't be loaded.
int32_t load_artifact_definition(tag subgroup_tag);
artifact_definition *get_artifact_definition(int32_t definition_index);
bool postprocess_artifact_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
const artifact_definition *get_default_artifact_definition(void);
int16_t get_default_artifact_definition_query(int16_t);
