// Connectors: chains of linked world objects (a fence, a rope between posts)
// drawn as a row of textured pieces from one object to the next and blocking
// the mesh cells their segments cross. The map stores each as a list of
// scenery marker identifiers; when the map's markers are placed each list
// becomes a run-time connector that follows the objects made from those
// markers. A 'conn' definition, named by the mesh header, gives the look.
//
// Saving writes the map's lists back from the run-time connectors, so that a
// point whose object went away is gone from the map too. Lists that were
// never placed (the map names no definition, or none of their markers has an
// object) are written back as they were read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"
#include "engine/map/mesh_tag.h"

inline constexpr tag CONNECTOR_DEFINITION_GROUP_TAG = four_cc("conn");

enum
{
	CONNECTOR_DEFINITION_VERSION = 1,
	MAXIMUM_CONNECTOR_DEFINITIONS = 4,
	SIZEOF_STRUCT_CONNECTOR_DEFINITION = 32,
	MAXIMUM_CONNECTORS_PER_MAP = 32,
	SIZEOF_STRUCT_CONNECTOR_DATA = 512,
	MAXIMUM_POINTS_PER_CONNECTOR = MAXIMUM_POINTS_PER_MESH_CONNECTOR,
	// Attach heights: 256 is the object's full height.
	CONNECTOR_ATTACH_HEIGHT_ONE = 256,
	DEFAULT_CONNECTOR_PIECE_LENGTH = 512
};

struct connector_definition
{
	int32_t flags;
	tag collection_reference_tag; // 'core'
	int16_t sequence;
	int16_t attach_height; // 8.8 of the object's height
	int16_t piece_length; // world units
	int16_t second_sequence;
	// Run time.
	int16_t collection_reference_index;
	int16_t collection_index;
	int16_t shading_block_index; // of the reference's first permutation
	uint8_t unused_22[10];
};
static_assert(sizeof(connector_definition) == SIZEOF_STRUCT_CONNECTOR_DEFINITION);
static_assert(offsetof(connector_definition, sequence) == 8 && offsetof(connector_definition, piece_length) == 12);
static_assert(offsetof(connector_definition, collection_reference_index) == 16);

inline constexpr bs_data connector_definition_bs_data[] = {
	_bs_array_start, 1, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte, 6, 10, _bs_array_end};

// Point flags.
enum : uint32_t
{
	_connector_point_linked_flag = 0x1 // a segment runs from this point to the next (point 0 after the last)
};

struct connector_point
{
	uint32_t flags;
	int16_t object_index;
	int16_t object_identifier;
	int32_t x, y;
};
static_assert(sizeof(connector_point) == 16);

struct connector_data
{
	int16_t identifier;
	int16_t definition_index;
	int16_t shading_block_index;
	int16_t point_count;
	connector_point points[MAXIMUM_POINTS_PER_CONNECTOR];
	uint8_t unused_504[8];
};
static_assert(sizeof(connector_data) == SIZEOF_STRUCT_CONNECTOR_DATA);
static_assert(offsetof(connector_data, points) == 8);

// What `new_connector` is asked to make.
struct new_connector_data
{
	int16_t definition_index;
	struct
	{
		int16_t object_index;
		int16_t object_identifier;
	} points[MAXIMUM_POINTS_PER_CONNECTOR];
	int16_t point_count;
};

// Lifecycle -------------------------------------------------------------------

void initialize_connectors(void);
bool initialize_connectors_for_new_map(void);
void dispose_connectors_for_map(void);
// The map's connectors, from its lists (the last step of a new map).
void place_connectors(void);
definition_group *get_connector_definition_group(void);
data_array *get_connector_data_array(void);

// Definitions -----------------------------------------------------------------

bool postprocess_connector_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
void connector_definition_references(void *group, void *index, void *definition, definition_reference_visitor visitor);
int16_t load_connector_definition(tag subgroup_tag);
connector_definition *get_connector_definition(int16_t definition_index);
const connector_definition *get_default_connector_definition(void);
int16_t get_connector_definition_default_index(int32_t);

// Connectors ------------------------------------------------------------------

// NONE when the definition is NONE, no point has an object, or the array is full.
int16_t new_connector(const new_connector_data *request);
// From a list of the map: each identifier's scenery marker gives the point's
// object. A list whose count is outside 0..31 is refused (error 10): NONE.
int16_t new_connector_from_map_data(int16_t definition_index, const mesh_connector *record);
void delete_connector(int16_t connector_index);
connector_data *get_connector(int16_t connector_index);
// Once per game tick: points follow their objects; a point whose object went
// away is dropped, with the cells of its segments unblocked.
void update_connectors(void);

// Cell marking ----------------------------------------------------------------

void mark_connector_mesh_cells(int16_t connector_index, bool set);
void mark_mesh_cells_on_segment(const world_point2d *p0, const world_point2d *p1, bool set);
void mark_mesh_cell_connector_flag(int32_t x, int32_t y, bool set, bool notify);

// Saving ------------------------------------------------------------------------

// The lists to store with the map, at most `maximum`: true and the count when
// the map's connectors were placed; false when they were not, and the map's
// lists as read are to be stored.
bool get_connector_records_for_saving(mesh_connector *records, int32_t maximum, int32_t *count);
