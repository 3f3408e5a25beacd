// 'amso' definitions: a looping main sound and a periodic sound played now and
// then near it, heard between a near and a far distance. Sound sources, the
// map, fires and particle systems name them; the ambient pass plays them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

enum
{
	AMBIENT_SOUND_DEFINITION_VERSION = 1,
	MAXIMUM_AMBIENT_SOUND_DEFINITIONS = 32,
	SIZEOF_STRUCT_AMBIENT_SOUND_DEFINITION = 64
};

inline constexpr tag AMBIENT_SOUND_DEFINITION_GROUP_TAG = four_cc("amso");

struct ambient_sound_definition
{
	uint32_t flags;
	int16_t near_distance; // full volume at or inside
	int16_t far_distance; // not heard at or beyond
	int16_t period; // ticks
	int16_t period_random_range;
	tag main_sound_tag;
	tag periodic_sound_tag;
	tag further_tags[4];
	int16_t offset_radius;
	uint8_t unused_38[10];
	int16_t main_sound_index; // run time
	int16_t periodic_sound_index; // run time
	uint8_t unused_52[8];
	int16_t periodic_timer; // run time
	int16_t next_period; // run time
};
static_assert(sizeof(ambient_sound_definition) == SIZEOF_STRUCT_AMBIENT_SOUND_DEFINITION);
static_assert(offsetof(ambient_sound_definition, main_sound_tag) == 12 &&
	offsetof(ambient_sound_definition, offset_radius) == 36 &&
	offsetof(ambient_sound_definition, main_sound_index) == 48 &&
	offsetof(ambient_sound_definition, periodic_timer) == 60);

inline constexpr bs_data ambient_sound_definition_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte,
	_2byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _2byte, 10, 16, _bs_array_end};

void initialize_ambient_sound_definitions(void);
void initialize_ambient_sound_definitions_for_new_map(void);
void dispose_ambient_sound_definitions_for_map(void);
definition_group *get_ambient_sound_definition_group(void);
int32_t load_ambient_sound_definition(tag ambient_tag);
ambient_sound_definition *get_ambient_sound_definition(int32_t definition_index);
bool postprocess_ambient_sound_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
