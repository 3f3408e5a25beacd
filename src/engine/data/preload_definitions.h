// Preloading: a map's 'prel' tag lists tags to bring into memory ahead of
// play, and `preload_definition` reads one definition (and, where its group
// offers a reader, its bulk data) through the tag store's read-ahead window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

enum
{
	MAXIMUM_PRELOAD_DEFINITIONS = 1,
	PRELOAD_DEFINITION_VERSION = 1,
	SIZEOF_STRUCT_PRELOAD_DEFINITION = 32,
	SIZEOF_STRUCT_PRELOAD_DATA = 8
};

inline constexpr tag PRELOAD_DEFINITION_GROUP_TAG = four_cc("prel");

// The 'prel' tag's record, big-endian on disk.
struct preload_header
{
	int32_t preload_count;
	int32_t preload_offset; // in the tag's data
	int32_t preload_size; // bytes
	uint32_t records; // run time; always 0, the module keeps the records
	// The bitmap preload list's count, offset and size, and one more word.
	int32_t reserved[4];
};
static_assert(sizeof(preload_header) == SIZEOF_STRUCT_PRELOAD_DEFINITION);
static_assert(offsetof(preload_header, records) == 12 && offsetof(preload_header, reserved) == 16);

inline constexpr bs_data preload_header_bs_data[] = {
	_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _bs_array_end};

// One listed tag; nothing here interprets its two words.
struct preload_data
{
	int32_t first;
	int32_t second;
};
static_assert(sizeof(preload_data) == SIZEOF_STRUCT_PRELOAD_DATA);

inline constexpr bs_data preload_data_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _bs_array_end};

// Reads a group's bulk data for a definition just read ahead of use; true
// when the data is in place.
typedef bool (*preload_bulk_data_reader)(tag_index index, int32_t definition_index, void *definition, bool read_ahead);

void initialize_preload_definitions(void);
definition_group *get_preload_definition_group(void);
// Readies the 'prel' group for the map and loads the map's list, if it has
// one. A list whose count, offset or size does not fit the tag is refused
// (error 10) and the map has no list.
void load_preload_data(tag map_tag);
void dispose_preload_definitions_for_map(void);
// The records of the last list loaded (native order) and their count.
const preload_data *get_preload_data(int32_t *count);
// True when the stored header (in native order) describes records inside a
// tag of `tag_size` bytes; otherwise reports error 10 naming the map.
bool check_preload_header(const preload_header *definition, int32_t tag_size, const char *map_name);

void preload_definition(definition_group *group, tag subgroup_tag);
int32_t read_definition_for_preload(definition_group *group, tag subgroup_tag);
// Installs (or, with null, removes) the bulk data reader of a group.
void set_preload_bulk_data_reader(tag group_tag, preload_bulk_data_reader reader);
