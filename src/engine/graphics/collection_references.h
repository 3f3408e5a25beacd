// Collection references: a 'core' tag names one collection and up to five
// sets of replacement colours for its hue changes, each built into a block of
// permutation shading tables when the reference loads, so that one set of art
// shows in several colourings. Team-coloured copies are made at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "engine/graphics/bitmaps.h"
#include "engine/data/definitions.h"
#include "engine/graphics/shape_file.h"

enum
{
	MAXIMUM_COLLECTION_REFERENCES = 320,
	MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS = 5,
	COLLECTION_REFERENCE_DEFINITION_VERSION = 1,
	SIZEOF_STRUCT_COLLECTION_REFERENCE_DEFINITION = 384
};

inline constexpr tag COLLECTION_REFERENCE_GROUP_TAG = four_cc("core");

struct collection_reference_definition
{
	tag collection_tag; // '.256'
	int16_t permutation_count; // 1 ... 5
	int16_t light_amount; // out of 256
	rgb_color permutations[MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS][MAXIMUM_HUE_CHANGES_PER_COLLECTION];
	rgb_color light_color; // _replacement_color_takes_map_light_flag: the map's override instead
	uint8_t reserved[36];

	// Run time.
	int16_t collection_index;
	int16_t shading_table_indexes[MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS];
};
static_assert(sizeof(collection_reference_definition) == SIZEOF_STRUCT_COLLECTION_REFERENCE_DEFINITION);
static_assert(offsetof(collection_reference_definition, permutation_count) == 4);
static_assert(offsetof(collection_reference_definition, permutations) == 8);
static_assert(offsetof(collection_reference_definition, light_color) == 328);
static_assert(offsetof(collection_reference_definition, collection_index) == 372);
static_assert(offsetof(collection_reference_definition, shading_table_indexes) == 374);

inline constexpr bs_data collection_reference_definition_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte,
	_bs_array_start, int(MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS) * int(MAXIMUM_HUE_CHANGES_PER_COLLECTION), _2byte,
	_2byte, _2byte, _2byte, _bs_array_end, _2byte, _2byte, _2byte, _2byte, 36, 2, 10, _bs_array_end};

// Lifecycle (run by the shapes module).
void initialize_collection_references(void);
void initialize_collection_references_for_new_map(void);
void dispose_collection_references_for_map(void);
definition_group *get_collection_reference_definition_group(void);

void collection_reference_references(void *group, void *index, void *definition, definition_reference_visitor visitor);
bool postprocess_collection_reference(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);

int16_t load_collection_reference(tag subgroup_tag);
collection_reference_definition *get_collection_reference_definition(int16_t reference_index);
// The permutation whose block `shading_table_index` is, or 0.
int16_t get_collection_reference_permutation(int16_t reference_index, int16_t shading_table_index);
// A one-permutation copy of the reference coloured for a team, or NONE.
int16_t new_collection_reference_with_colors(
	tag subgroup_tag, const rgb_color *primary_color, const rgb_color *secondary_color, bool use_map_light);

void set_map_collection_shading_override(const rgb_color *color, int16_t amount);
const rgb_color *get_map_collection_shading_override(void);
int16_t get_map_collection_shading_override_mode(void);

void *get_collection_reference_globals(void);
int32_t get_first_long(const void *block);
