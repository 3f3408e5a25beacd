// Definition groups: the in-memory form of tags. A definition is a fixed-size
// record read from the start of a tag's data, converted from big-endian,
// brought up to the current version and resolved against the tags it names
// (its postprocess). Each tag group has one static `definition_group`; modules
// load a definition by its tag id with `load_definition`, keep the index and
// reach the record with `get_definition`.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "tag_files/tag_files.h"

enum
{
	MAXIMUM_NUMBER_OF_CACHED_DEFINITION_GLOBALS = 64,
	MAXIMUM_DEFINITION_STACK_SIZE = 8,
	DEFINITION_GROUP_NAME_LENGTH = 32,
	// Memory-usage log entries are added in steps of this many.
	MEMORY_USAGE_LOG_GROWTH = 20
};

inline constexpr uint32_t DEFINITION_GROUP_VERSION_CODE = 0xFDDA;
// A slot detached from its tag.
inline constexpr tag UNKNOWN_SUBGROUP_TAG = four_cc("????");

// Slot flags (bit numbers).
enum
{
	_definition_postprocessed_bit,
	_definition_preloaded_bit,
	NUMBER_OF_DEFINITION_FLAGS
};

struct definition_group;

typedef void (*definition_reference_visitor)(tag group_tag, tag subgroup_tag, tag *reference, int16_t kind);
typedef void (*definition_references_procedure)(void *, void *, void *definition, definition_reference_visitor visitor);
typedef bool (*definition_postprocess_procedure)(
	definition_group *group, int32_t definition_index, tag_index index, void *definition);
// Brings `definition` (holding the record as read) from `stored_version` up to
// the group's version; `original` is an untouched copy of the record as read.
typedef bool (*definition_convert_procedure)(
	definition_group *group, tag_index index, int16_t stored_version, const void *original, void *definition);

// Declared statically by its module: the fields up to `version_code` filled
// in, the run-time ones left zero.
struct definition_group
{
	char name[DEFINITION_GROUP_NAME_LENGTH];
	tag group_tag;
	int32_t version;
	int16_t maximum_count;
	int16_t size;
	definition_references_procedure references;
	definition_postprocess_procedure postprocess;
	definition_convert_procedure convert;
	void *globals;
	const bs_data *byte_swap_definition;
	uint32_t version_code;

	// Run time.
	uint8_t *definitions = nullptr;
	tag *subgroup_tags = nullptr;
	uint16_t *flags = nullptr;
	int16_t count = 0; // NONE while not ready for a map
	int16_t stack_size = 0;
	tag *stack = nullptr;
};

void initialize_definition_groups(void);
void initialize_definition_group(definition_group *group);
void initialize_definition_group_for_new_map(definition_group *group);
void dispose_definition_group_for_map(definition_group *group);

int32_t load_definition(definition_group *group, tag subgroup_tag);
// The two halves of a first load that other loaders share: where a tag being
// read further up sits on the group's load stack (NONE when it is not there),
// and reading, converting and adding the record of a tag not yet loaded
// (directly, or through the store's read-ahead window), without its version
// step or postprocess.
int32_t definition_stack_position(const definition_group *group, tag subgroup_tag);
int32_t read_definition_record(definition_group *group, tag subgroup_tag, tag_index index, bool through_read_ahead);
int32_t find_definition(definition_group *group, tag subgroup_tag);
int32_t add_definition(definition_group *group, tag subgroup_tag, const void *definition);
// Inline for a loaded index (units, objects and shapes ask for their
// definitions many times a tick); anything else takes the checked path, which halts.
void *get_definition_checked(definition_group *group, int32_t definition_index);
inline void *get_definition(definition_group *group, int32_t definition_index)
{
	if (!group->definitions || group->count == NONE || definition_index < 0 || definition_index >= group->count)
		return get_definition_checked(group, definition_index);
	return group->definitions + int64_t(definition_index) * group->size;
}
void *get_definition_if_loaded(definition_group *group, int32_t definition_index);
tag get_definition_subgroup_tag(definition_group *group, int32_t definition_index);
tag_index get_definition_tag_index(definition_group *group, int32_t definition_index);
const char *get_definition_name(definition_group *group, int32_t definition_index);
void *get_definition_group_globals(definition_group *group);
// True when the last slot was dropped (it will be reused); false when an inner
// slot was only marked removed.
bool remove_definition(definition_group *group, int32_t definition_index);
void mark_definition_unknown(definition_group *group, int32_t definition_index);
uint16_t get_definition_flags(definition_group *group, int32_t definition_index);

// The registered groups.
int32_t get_definition_group_count(void);
definition_group *get_registered_definition_group(int32_t position);

// The log of the tags loaded and their sizes.
void start_logging_memory_usage(bool save);
int32_t write_memory_usage_log(std::FILE *file);
void write_unused_tags_log(std::FILE *file);
