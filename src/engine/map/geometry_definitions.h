// Geometry definitions: a 'geom' tag is a small polygon mesh in its own
// coordinate space (vertices, triangular surfaces with plane equations,
// materials textured from the sequences of one collection reference, and
// lists of surfaces to paint first). Placed models and geometry-drawn objects
// put it into the world through a 3 x 3 placement matrix in 9-bit fixed point
// and its inverse, built and applied here.
//
// The header's five 4-byte pointer slots cannot hold a pointer on this
// platform: they stay zero in every stored and loaded header. The data block
// is a separate allocation kept in this module's globals, indexed by the
// definition index; sections are reached through the accessors below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

inline constexpr tag GEOMETRY_DEFINITION_GROUP_TAG = four_cc("geom");

enum
{
	GEOMETRY_DEFINITION_VERSION = 1,
	MAXIMUM_GEOMETRY_DEFINITIONS = 128,
	SIZEOF_STRUCT_GEOMETRY_DEFINITION = 128,
	SIZEOF_STRUCT_GEOMETRY_VERTEX = 6,
	SIZEOF_STRUCT_GEOMETRY_SURFACE = 64,
	SIZEOF_STRUCT_GEOMETRY_MATERIAL = 64,
	GEOMETRY_MATERIAL_NAME_LENGTH = 32,
	NUMBER_OF_CORNERS_PER_GEOMETRY_SURFACE = 3,
	// A drawn surface carries its index in 9 bits of its flags for picking.
	MAXIMUM_SURFACES_PER_GEOMETRY = 1 << 9,

	// Placement matrices: 512 is one.
	GEOMETRY_MATRIX_SHIFT = 9,
	GEOMETRY_MATRIX_ONE = 1 << GEOMETRY_MATRIX_SHIFT
};

// Surface flags.
enum : uint16_t
{
	_geometry_surface_translucent_flag = 0x1,
	_geometry_surface_two_sided_flag = 0x2,
	_geometry_surface_pushed_back_flag = 0x4,
	_geometry_surface_first_pass_flag = 0x8, // under media; makes a model over it reflective
	_geometry_surface_nearest_point_depth_flag = 0x10,
	_geometry_surface_back_side_seen_flag = 0x20, // written by the renderer
	_geometry_surface_ignored_by_segments_flag = 0x40
};

// One section of a definition's data block; the slot is zero (see above).
struct definition_data_section
{
	int32_t offset; // in the data block
	int32_t size;
	uint32_t runtime_slot;
};
static_assert(sizeof(definition_data_section) == 12);

// What a section of a data block must hold: `count` records of `record_size`
// bytes at an offset that is a multiple of `alignment`.
struct definition_section_layout
{
	const char *what;
	const definition_data_section *section;
	int32_t count;
	int32_t record_size;
	int32_t alignment;
};

// True when every section lies inside the block, is aligned and holds its
// records, and no two sections' records share a byte; otherwise reports
// error 10 naming the group and tag.
bool definition_data_sections_are_valid(const char *group_name, const char *name,
	const definition_section_layout *layouts, int32_t layout_count, int32_t block_size);

struct geometry_vertex
{
	int16_t x, y, z;
};
static_assert(sizeof(geometry_vertex) == SIZEOF_STRUCT_GEOMETRY_VERTEX);

struct geometry_corner
{
	int16_t texture_coordinates[2];
	int16_t vertex_index;
	int16_t unused;
};
static_assert(sizeof(geometry_corner) == 8);

struct geometry_surface
{
	uint16_t flags;
	world_vector3d normal; // TRIG_MAGNITUDE is one
	int32_t plane_offset; // plane value of a point = normal . point + offset
	int16_t unused_12[6];
	uint16_t shade; // non-zero draws the surface translucent
	int16_t material_index; // NONE: none
	geometry_corner corners[NUMBER_OF_CORNERS_PER_GEOMETRY_SURFACE];
	int16_t unused_52[4];
	int16_t dependency_list_start; // NONE: none
	int16_t unused_62;
};
static_assert(sizeof(geometry_surface) == SIZEOF_STRUCT_GEOMETRY_SURFACE);
static_assert(offsetof(geometry_surface, plane_offset) == 8);
static_assert(offsetof(geometry_surface, shade) == 24);
static_assert(offsetof(geometry_surface, material_index) == 26);
static_assert(offsetof(geometry_surface, corners) == 28);
static_assert(offsetof(geometry_surface, dependency_list_start) == 60);

struct geometry_material
{
	char name[GEOMETRY_MATERIAL_NAME_LENGTH];
	int16_t sequence_index; // in the collection; NONE: untextured
	uint8_t unused_34[24];
	// Run time, filled by the renderer per draw.
	int16_t collection_index;
	int16_t color_table_index;
	int16_t bitmap_index;
};
static_assert(sizeof(geometry_material) == SIZEOF_STRUCT_GEOMETRY_MATERIAL);
static_assert(offsetof(geometry_material, sequence_index) == 32);
static_assert(offsetof(geometry_material, collection_index) == 58);

struct geometry_definition
{
	int32_t flags;
	tag collection_reference_tag; // 'core'
	int16_t material_count;
	int16_t vertex_count;
	int16_t surface_count;
	int16_t dependency_count;
	geometry_vertex origin; // lands on the placement location
	int16_t unused_22;
	uint8_t unused_24[4];
	definition_data_section materials;
	definition_data_section vertices;
	definition_data_section surfaces;
	definition_data_section dependencies; // surface indices, runs ended by NONE
	int32_t data_offset; // in the tag
	int32_t data_size;
	uint32_t data_slot;
	geometry_vertex bounds[2]; // minimum, maximum
	uint8_t unused_100[26];

	// Run time.
	int16_t collection_reference_index;
};
static_assert(sizeof(geometry_definition) == SIZEOF_STRUCT_GEOMETRY_DEFINITION);
static_assert(offsetof(geometry_definition, origin) == 16);
static_assert(offsetof(geometry_definition, materials) == 28);
static_assert(offsetof(geometry_definition, vertices) == 40);
static_assert(offsetof(geometry_definition, surfaces) == 52);
static_assert(offsetof(geometry_definition, dependencies) == 64);
static_assert(offsetof(geometry_definition, data_offset) == 76);
static_assert(offsetof(geometry_definition, data_slot) == 84);
static_assert(offsetof(geometry_definition, bounds) == 88);
static_assert(offsetof(geometry_definition, collection_reference_index) == 126);

inline constexpr bs_data geometry_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _bs_array_start, 8,
	_2byte, _bs_array_end, 4, _bs_array_start, 4, _4byte, _4byte, 4, _bs_array_end, _4byte, _4byte, 4, _bs_array_start,
	6, _2byte, _bs_array_end, 26, 2, _bs_array_end};
inline constexpr bs_data geometry_vertex_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _2byte, _bs_array_end};
inline constexpr bs_data geometry_surface_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _4byte,
	_bs_array_start, 8, _2byte, _bs_array_end, _bs_array_start, 3, _2byte, _2byte, _2byte, _2byte, _bs_array_end,
	_bs_array_start, 5, _2byte, _bs_array_end, 2, _bs_array_end};
inline constexpr bs_data geometry_material_bs_data[] = {_bs_array_start, 1, 32, _2byte, 24, 6, _bs_array_end};

// Lifecycle -------------------------------------------------------------------

void initialize_geometry_definitions(void);
void initialize_geometry_definitions_for_new_map(void);
// Frees the data block of every loaded geometry, then ends the group's map.
void dispose_geometry_definitions_for_map(void);
definition_group *get_geometry_definition_group(void);

// Loading ---------------------------------------------------------------------

// Allocates the data block and reads it from the tag, directly or through the
// read-ahead window. A block outside the tag is refused with error 10.
bool read_geometry_data(tag_index index, int32_t definition_index, geometry_definition *definition, bool read_ahead);
bool postprocess_geometry_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
void geometry_definition_references(void *group, void *index, void *definition, definition_reference_visitor visitor);

// Checks and converts a data block read from a tag in place: every section
// inside the block, aligned and holding its count of records, no two sections
// sharing a byte, at most MAXIMUM_SURFACES_PER_GEOMETRY surfaces, every
// corner's vertex, surface's material and dependency entry an index into its
// table, every dependency run ended inside the list, and every material's
// sequence one of `sequence_count`. False (error 10 reported) when damaged;
// the block may then be half converted and must be dropped. `data` must be
// 4-byte aligned.
bool prepare_geometry_data(
	const char *name, const geometry_definition *definition, uint8_t *data, int32_t size, int32_t sequence_count);

// The definition index, or NONE when the tag can't be loaded or is refused
// (nothing of it stays loaded).
int16_t load_geometry_definition(tag subgroup_tag);
int16_t get_geometry_definition_count(void);
geometry_definition *get_geometry_definition(int16_t definition_index);

// Queries ---------------------------------------------------------------------

geometry_vertex *get_geometry_vertex(const geometry_definition *geometry, int16_t index);
geometry_surface *get_geometry_surface(const geometry_definition *geometry, int16_t surface_index);
geometry_material *get_geometry_material(const geometry_definition *geometry, int16_t material_index);
// NULL when the geometry has no dependencies.
int16_t *get_geometry_dependency_list(const geometry_definition *geometry);
// Width and height in cells: the maximum x and y over 512, rounded up.
void get_geometry_size(const geometry_definition *geometry, int16_t *width, int16_t *height);

// Placement matrices ----------------------------------------------------------
// Row-major 3 x 3 of i16 (fixed_matrix3d's layout) with GEOMETRY_MATRIX_ONE as
// one; a point p maps to out[i] = (sum over j of p[j] x m[j][i]) >> 9.

// Matrix from the unit (TRIG_MAGNITUDE) forward and up vectors and a scale
// (GEOMETRY_MATRIX_ONE per axis), and its inverse.
void build_geometry_transform(const world_vector3d *forward, const world_vector3d *up, const world_vector3d *scale,
	fixed_matrix3d *matrix, fixed_matrix3d *inverse);
world_point3d *transform_geometry_point(const world_point3d *location, const geometry_vertex *origin,
	const geometry_vertex *point, const fixed_matrix3d *matrix, world_point3d *world_point);
geometry_vertex *inverse_transform_geometry_point(const world_point3d *location, const geometry_vertex *origin,
	const world_point3d *world_point, const fixed_matrix3d *inverse, geometry_vertex *point);
// Warns when a component leaves [-0x7FFF, 0x7FFE].
world_vector3d *transform_geometry_vector(
	world_vector3d *result, const fixed_matrix3d *matrix, const world_vector3d *vector);

// 14-bit (TRIG_MAGNITUDE) entries to 9-bit ones.
void scale_down_geometry_matrix(fixed_matrix3d *matrix);
// Multiplies column c by scale component c (GEOMETRY_MATRIX_ONE is one).
void scale_geometry_matrix(fixed_matrix3d *matrix, const world_vector3d *scale);
// Range problems are reported and the result keeps 16 bits. A singular matrix
// (a zero scale) has no inverse: reported, and the inverse is all zero.
fixed_matrix3d *invert_geometry_matrix(const fixed_matrix3d *matrix, fixed_matrix3d *inverse);
int16_t geometry_matrix_cofactor(const fixed_matrix3d *matrix, int16_t row, int16_t column);
int16_t geometry_matrix_determinant(const fixed_matrix3d *matrix);
