// Model definitions: a 'mode' tag turns one geometry into something that can
// stand on the map. It adds per-vertex flags (which vertices pull the
// landscape heights to them), colour permutations (a view per material and the
// colours of the geometry's collection reference) and the mesh cells the
// model occupies with what it does to them.
//
// As for geometries, the header's 4-byte pointer slots stay zero; the data
// block lives in this module's globals, indexed by the definition index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/map/geometry_definitions.h"

inline constexpr tag MODEL_DEFINITION_GROUP_TAG = four_cc("mode");

enum
{
	MODEL_DEFINITION_VERSION = 4,
	MAXIMUM_MODEL_DEFINITIONS = 128,
	SIZEOF_STRUCT_MODEL_DEFINITION = 64,
	SIZEOF_STRUCT_MODEL_PERMUTATION = 64,
	SIZEOF_STRUCT_MODEL_CELL = 8,
	// A permutation holds one view byte per material.
	MAXIMUM_MATERIALS_PER_MODEL_PERMUTATION = 32
};

// Vertex flags.
enum : uint32_t
{
	_model_vertex_sets_mesh_height_flag = 0x1
};

// Model cell flags.
enum : uint16_t
{
	_model_cell_solid_flag = 0x1,
	_model_cell_impassable_flag = 0x2,
	_model_cell_impassable_second_kind_flag = 0x4
};

inline constexpr uint8_t MODEL_PERMUTATION_NO_VIEW = 0xFF;

struct model_permutation
{
	int16_t permutation_number;
	uint8_t material_views[MAXIMUM_MATERIALS_PER_MODEL_PERMUTATION]; // MODEL_PERMUTATION_NO_VIEW: no bitmap
	uint8_t unused_34[26];
	// Run time.
	int16_t collection_index;
	int16_t color_table_index; // the shading block of the reference's permutation
};
static_assert(sizeof(model_permutation) == SIZEOF_STRUCT_MODEL_PERMUTATION);
static_assert(offsetof(model_permutation, collection_index) == 60);
static_assert(offsetof(model_permutation, color_table_index) == 62);

struct model_cell
{
	int16_t x, y; // cell offsets in geometry space
	uint16_t flags;
	int16_t unused;
};
static_assert(sizeof(model_cell) == SIZEOF_STRUCT_MODEL_CELL);

struct model_definition
{
	int32_t flags;
	tag geometry_tag; // 'geom'
	int16_t geometry_index; // run time
	int16_t model_geometry_vertex_count; // the geometry's vertex count
	int16_t model_permutation_count;
	int16_t model_cell_count;
	definition_data_section vertex_flags;
	definition_data_section model_permutations;
	definition_data_section model_cells;
	int32_t data_offset; // in the tag
	int32_t data_size;
	uint32_t data_slot;
};
static_assert(sizeof(model_definition) == SIZEOF_STRUCT_MODEL_DEFINITION);
static_assert(offsetof(model_definition, vertex_flags) == 16);
static_assert(offsetof(model_definition, model_permutations) == 28);
static_assert(offsetof(model_definition, model_cells) == 40);
static_assert(offsetof(model_definition, data_offset) == 52);
static_assert(offsetof(model_definition, data_slot) == 60);

inline constexpr bs_data model_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _bs_array_start, 4, _2byte,
	_bs_array_end, _bs_array_start, 4, _4byte, _4byte, 4, _bs_array_end, _bs_array_end};
inline constexpr bs_data model_permutation_bs_data[] = {_bs_array_start, 1, _2byte, 32, 30, _bs_array_end};
inline constexpr bs_data model_cell_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _2byte, 2, _bs_array_end};

// Lifecycle -------------------------------------------------------------------

void initialize_model_definitions(void);
void initialize_model_definitions_for_new_map(void);
// Frees the data block of every loaded model, then ends the group's map.
void dispose_model_definitions_for_map(void);
definition_group *get_model_definition_group(void);

// Loading ---------------------------------------------------------------------

// Allocates the data block and reads it from the tag, directly or through the
// read-ahead window. A block outside the tag is refused with error 10.
bool read_model_data(tag_index index, int32_t definition_index, model_definition *definition, bool read_ahead);
bool postprocess_model_definition(definition_group *group, int32_t definition_index, tag_index index, void *definition);
void model_definition_references(void *group, void *index, void *definition, definition_reference_visitor visitor);

// Checks and converts a data block read from a tag in place: every section
// inside the block, aligned and holding its count of records, no two sections
// sharing a byte, and at least one permutation. False (error 10 reported) when
// damaged; the block may then be half converted and must be dropped. `data`
// must be 4-byte aligned.
bool prepare_model_data(const char *name, const model_definition *definition, uint8_t *data, int32_t size);
// Checks the model against its geometry: a flag for each vertex and at most
// MAXIMUM_MATERIALS_PER_MODEL_PERMUTATION materials. False (error 10 reported)
// when they do not fit.
bool model_fits_geometry(const char *name, const model_definition *definition, const geometry_definition *geometry);

// The definition index, or NONE when the tag can't be loaded or is refused
// (nothing of it stays loaded).
int16_t get_model_definition_index(tag subgroup_tag);
int16_t get_model_definition_count(void);
model_definition *get_model_definition(int16_t definition_index);

// Queries ---------------------------------------------------------------------

model_permutation *get_model_permutation(const model_definition *definition, int16_t permutation);
model_cell *get_model_cell(const model_definition *definition, int16_t index);
uint32_t *get_model_vertex_flags(const model_definition *definition, int16_t index);
