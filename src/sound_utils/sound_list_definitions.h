// 'soli' definitions: up to 30 sounds named by tag, looked up by entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

enum
{
	SOUND_LIST_DEFINITION_VERSION = 1,
	MAXIMUM_SOUND_LIST_DEFINITIONS = 16,
	SIZEOF_STRUCT_SOUND_LIST_DEFINITION = 256,
	// Tied to the record size: 16 bytes before the entries plus 30 entries of 8 bytes make 256.
	MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION = 30
};

inline constexpr tag SOUND_LIST_DEFINITION_GROUP_TAG = four_cc("soli");

struct sound_list_entry
{
	tag sound_tag;
	int16_t unused;
	// Written by postprocessing from `sound_tag`, NONE when the tag is NONE, so the value stored
	// in the file is not used.
	int16_t sound_index; // run time
};

struct sound_list_definition
{
	// Must lie in 0..30 before it is used to walk `entries`.
	int16_t sound_count;
	uint8_t unused[14];
	sound_list_entry entries[MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION];
};
static_assert(sizeof(sound_list_entry) == 8);
static_assert(sizeof(sound_list_definition) == SIZEOF_STRUCT_SOUND_LIST_DEFINITION);
static_assert(offsetof(sound_list_definition, entries) == 16);

// Only the count and the tags are swapped; plain numbers are bytes to skip. The codes must cover
// the whole record: 2 + 14 + 30 * (4 + 2 + 2) = 256. A change to either struct needs a matching
// change here.
inline constexpr bs_data sound_list_definition_bs_data[] = {_bs_array_start, 1, _2byte, 14, _bs_array_start,
	MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION, _4byte, 2, 2, _bs_array_end, _bs_array_end};

void initialize_sound_list_definitions(void);
void initialize_sound_list_definitions_for_new_map(void);
void dispose_sound_list_definitions_for_map(void);
definition_group *get_sound_list_definition_group(void);
int32_t load_sound_list_definition(tag list_tag);
// Entry n (0..29) of the list: its 'soun' definition index, NONE past the count.
int32_t get_sound_list_sound(int32_t list_index, int32_t sound_index);
void enumerate_sound_list_references(void *, void *, void *definition, definition_reference_visitor visitor);
bool postprocess_sound_list_definition(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
