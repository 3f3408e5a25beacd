// Mesh effects: shock waves that run through the terrain. A ring-shaped
// ridge starts at a point, spreads outward at a fixed speed and flattens as
// it goes, raising and lowering the map's vertex heights (or the water
// surface where a cell is covered by media) and putting the objects resting
// there back on the new surface. Each step applies the difference between
// the new and the previous ridge, so a vertex returns to its own height once
// the ridge has passed it. The 'meef' definition gives the ridge's shape and
// speed, a camera shake, and the textured ring drawn with it.
//
// The heights an effect changes are remembered at their first change, so
// that the editor can put the map back before it saves it
// (`restore_mesh_effect_changes`): a shock wave is a game event, never an
// edit of the map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/definitions.h"
#include "engine/data/world.h"

inline constexpr tag MESH_EFFECT_DEFINITION_GROUP_TAG = four_cc("meef");

enum
{
	MESH_EFFECT_DEFINITION_VERSION = 1,
	MAXIMUM_MESH_EFFECT_DEFINITIONS = 32,
	SIZEOF_STRUCT_MESH_EFFECT_DEFINITION = 36,
	MAXIMUM_MESH_EFFECTS_PER_MAP = 16,
	SIZEOF_STRUCT_MESH_EFFECT_DATA = 32,
	MAXIMUM_RADIAL_POINTS = 48
};

// Definition flags.
enum : uint32_t
{
	_mesh_effect_is_inverted_flag = 0x1, // a trough: every height change is negated
	_mesh_effect_is_visible_flag = 0x2 // drawn as a textured ring, and animated
};

struct mesh_effect_definition
{
	uint32_t flags;
	int16_t amplitude; // world units at radius 0, falling linearly to 0 at the maximum radius
	int16_t maximum_radius; // 0 or less: the effect ends at its first step
	int16_t sharpness; // of the ridge's profile, 256 = 1
	int16_t speed; // world units the ring grows per tick
	int16_t start_radius;
	int16_t shake_kind; // NONE: the camera doesn't shake
	tag collection_reference_tag; // 'core' of the drawn ring
	int16_t sequence;
	int16_t number_of_radial_points;
	int16_t ring_width;
	int16_t ring_height;
	// Run time.
	int16_t collection_reference_index;
	int16_t collection_index;
	int16_t color_table_index;
	uint8_t unused_34[2];
};
static_assert(sizeof(mesh_effect_definition) == SIZEOF_STRUCT_MESH_EFFECT_DEFINITION);
static_assert(offsetof(mesh_effect_definition, collection_reference_tag) == 16);
static_assert(offsetof(mesh_effect_definition, sequence) == 20);
static_assert(offsetof(mesh_effect_definition, collection_reference_index) == 28);
static_assert(offsetof(mesh_effect_definition, collection_index) == 30);

inline constexpr bs_data mesh_effect_definition_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, _2byte,
	_2byte, _2byte, _4byte, _2byte, _2byte, _2byte, _2byte, 8, _bs_array_end};

struct mesh_effect_data
{
	int16_t identifier;
	int16_t definition_index;
	int16_t center_x, center_y; // the vertex nearest the start point, in cells
	int32_t ground_height; // at the start point
	int32_t age; // ticks
	int16_t frame, tick_in_frame; // of the drawn ring
	uint8_t unused_20[12];
};
static_assert(sizeof(mesh_effect_data) == SIZEOF_STRUCT_MESH_EFFECT_DATA);

// Lifecycle: the "mesh effect" slots and the 'meef' group.
void initialize_mesh_effects(void);
void initialize_mesh_effects_for_new_map(void);
void dispose_mesh_effects_for_map(void);
data_array *get_mesh_effect_data_array(void);
definition_group *get_mesh_effect_definition_group(void);

int32_t load_mesh_effect_definition(tag subgroup_tag);
mesh_effect_definition *get_mesh_effect_definition(int32_t definition_index);
const mesh_effect_definition *get_default_mesh_effect_definition(void);
void mesh_effect_definition_references(void *, void *, void *definition, definition_reference_visitor visitor);
bool postprocess_mesh_effect_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);

// The effect's slot, or NONE (definition NONE, all slots used, no map).
int16_t new_mesh_effect(int16_t definition_index, const world_point2d *point);
mesh_effect_data *get_mesh_effect(int16_t effect_index);
// One game tick of every effect, in slot order.
void update_mesh_effects(void);
// Objects resting on the ground in the cell (units that fly excepted) are
// put back on its surface.
void settle_objects_in_cell(int32_t x, int32_t y);

// Puts every height an effect changed since the map was loaded back as it
// was (normals, level of detail and the objects standing there follow) and
// ends the running effects. False when nothing had changed.
bool restore_mesh_effect_changes(void);
