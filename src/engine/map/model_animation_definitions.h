// Model animation definitions: an 'anim' tag describes a model that changes
// by switching between whole model definitions, one per frame (a drawbridge,
// a turning windmill): how it plays, how long a frame shows, the events at
// its ends and, optionally, one landscape shadow map per frame.
//
// The record's 4-byte pointer slot for the shadow maps stays zero; the maps
// are a separate allocation kept in this module by definition index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

inline constexpr tag MODEL_ANIMATION_DEFINITION_GROUP_TAG = four_cc("anim");

enum
{
	MODEL_ANIMATION_DEFINITION_VERSION = 1,
	MAXIMUM_MODEL_ANIMATION_DEFINITIONS = 8,
	SIZEOF_STRUCT_MODEL_ANIMATION_DEFINITION = 1024,
	MAXIMUM_FRAMES_PER_ANIMATION = 31,
	// A definition holds fewer frames than it has room for.
	MAXIMUM_MODEL_ANIMATION_FRAME_COUNT = MAXIMUM_FRAMES_PER_ANIMATION - 1
};

// Definition flags.
enum : uint32_t
{
	_model_animation_random_start_flag = 0x1,
	_model_animation_loops_flag = 0x2,
	_model_animation_back_and_forth_flag = 0x4,
	_model_animation_starts_running_flag = 0x8
};

struct model_animation_frame
{
	int32_t unused_0;
	tag model_tag; // 'mode'
	int16_t model_index; // run time
	int16_t permutation;
	uint8_t unused_12[4];
};
static_assert(sizeof(model_animation_frame) == 16);

struct model_animation_definition
{
	uint32_t flags;
	int16_t number_of_frames;
	int16_t ticks_per_frame; // a frame shows for this many ticks plus one
	model_animation_frame frames[MAXIMUM_FRAMES_PER_ANIMATION];
	uint8_t unused_504[444];
	int16_t shadow_map_width; // pixels of 64 world units
	int16_t shadow_map_height; // rows
	int16_t shadow_map_stride; // bytes
	int16_t unused_954;
	int16_t shadow_map_x_offset; // world units from the animation's location
	int16_t shadow_map_y_offset;
	int32_t start_event; // NONE: none
	int32_t end_event;
	// Run time: 0 when the event is given, else NONE.
	int16_t start_event_marker;
	int16_t end_event_marker;
	uint8_t unused_972[40];
	int32_t shadow_maps_offset; // in the tag
	int32_t shadow_maps_size; // 0: none
	uint32_t shadow_maps_slot; // run time, always zero
};
static_assert(sizeof(model_animation_definition) == SIZEOF_STRUCT_MODEL_ANIMATION_DEFINITION);
static_assert(offsetof(model_animation_definition, frames) == 8);
static_assert(offsetof(model_animation_definition, shadow_map_width) == 948);
static_assert(offsetof(model_animation_definition, shadow_map_x_offset) == 956);
static_assert(offsetof(model_animation_definition, start_event) == 960);
static_assert(offsetof(model_animation_definition, start_event_marker) == 968);
static_assert(offsetof(model_animation_definition, shadow_maps_offset) == 1012);

inline constexpr bs_data model_animation_definition_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte,
	_bs_array_start, MAXIMUM_FRAMES_PER_ANIMATION, _4byte, _4byte, 2, _2byte, 4, _bs_array_end, 444, _2byte, _2byte,
	_2byte, 2, _2byte, _2byte, _4byte, _4byte, 4, 40, _4byte, _4byte, _4byte, _bs_array_end};

void initialize_model_animation_definitions(void);
void initialize_model_animation_definitions_for_new_map(void);
// Frees every loaded definition's shadow maps, then ends the group's map.
void dispose_model_animation_definitions_for_map(void);
definition_group *get_model_animation_definition_group(void);

// Refuses (error 10) a frame count outside 0..30 and shadow maps whose stride
// is below their width or whose block is smaller than frames x height x
// stride or lies outside the tag; reads the shadow maps and loads each
// frame's model.
bool postprocess_model_animation_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
void model_animation_definition_references(
	void *group, void *index, void *definition, definition_reference_visitor visitor);

// The definition index, or NONE when the tag can't be loaded or is refused
// (nothing of it stays loaded).
int16_t get_model_animation_definition_index(tag subgroup_tag);
model_animation_definition *get_model_animation_definition(int16_t definition_index);
const model_animation_frame *get_model_animation_frame_definition(int16_t definition_index, int16_t frame);
// Frame n's shadow map (height x stride bytes), or NULL without shadow maps.
const uint8_t *get_model_animation_shadow_map(int16_t definition_index, int16_t frame);
// The editor's new shadow maps (a copy is kept): the definition's shadow
// sizes must already describe them. Size 0 leaves none. False (the old maps
// gone) when memory runs out.
bool set_model_animation_shadow_maps(int16_t definition_index, const uint8_t *maps, int32_t size);
const model_animation_definition *get_default_model_animation_definition(void);
int16_t get_model_animation_definition_default_index(int32_t);
