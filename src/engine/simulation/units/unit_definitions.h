// Unit definitions: the 'unit' tag binds one monster definition ('mons') to
// one collection reference ('core') and, at run time, to the player whose
// units use it. Each player of a team gets a coloured copy of the team's unit
// types; the copies have no tag of their own, so a look-up by tag still finds
// the shared definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/graphics/bitmaps.h"

enum
{
	MAXIMUM_UNIT_DEFINITIONS = 512,
	UNIT_DEFINITION_VERSION = 1,
	SIZEOF_STRUCT_UNIT_DEFINITION = 128
};

inline constexpr tag UNIT_DEFINITION_GROUP_TAG = four_cc("unit");

struct unit_definition
{
	tag monster_tag; // 'mons'
	tag collection_reference_tag; // 'core'
	uint8_t reserved[110];

	// Run time: not converted, overwritten at load.
	int16_t owner_player_index; // NONE until a unit palette entry assigns one
	int32_t unit_tag; // the definition's own 'unit' tag id
	int16_t monster_definition_index;
	int16_t collection_reference_index;
};
static_assert(sizeof(unit_definition) == SIZEOF_STRUCT_UNIT_DEFINITION);
static_assert(offsetof(unit_definition, owner_player_index) == 118 && offsetof(unit_definition, unit_tag) == 120);
static_assert(offsetof(unit_definition, monster_definition_index) == 124);
static_assert(offsetof(unit_definition, collection_reference_index) == 126);

inline constexpr bs_data unit_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, 110, 2, 4, 4, _bs_array_end};

// Registered by the units module, right after the 'mons' group.
void initialize_unit_definitions(void);
void initialize_unit_definitions_for_new_map(void);
void dispose_unit_definitions_for_map(void);
definition_group *get_unit_definition_group(void);

int32_t load_unit_definition(tag subgroup_tag);
unit_definition *get_unit_definition(int32_t definition_index);
// The number of slots in use (loaded definitions and copies), for walks.
int32_t get_unit_definition_count(void);

void unit_definition_references(void *group, void *index, void *definition, definition_reference_visitor visitor);
bool postprocess_unit_definition(definition_group *group, int32_t definition_index, tag_index index, void *definition);

// A copy of the unit tag's definition re-coloured with the player's colours
// (either may be null: the copy then keeps the source's colours); NONE when
// the tag does not load or the group is full. The caller sets its owner.
int32_t new_unit_definition_with_colors(tag unit_tag, const rgb_color *primary, const rgb_color *secondary);

const unit_definition *get_default_unit_definition(void);
int16_t get_default_unit_definition_query(int16_t);
