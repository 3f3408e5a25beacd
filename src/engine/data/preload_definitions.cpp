/*
 * Keeps the current map's preload records and loads single definitions ahead of their use. For a
 * new map the old records are dropped, the map's header definition is loaded and checked, and the
 * records it locates are read from the same tag. Preloading one definition loads it and, if its
 * group has a registered reader, its bulk data, then sets its preloaded flag. Readers and records
 * share one static structure. A reader must be registered before its group is preloaded, or the
 * flag is set without any bulk data being read.
 */
#include "engine/data/preload_definitions.h"
#include "platform/hook_tables.h"

#include <cstring>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/data/string_definitions.h"

enum
{
	// '.256', 'font', 'geom', 'mesh', 'mode' and 'soun' have bulk data.
	MAXIMUM_PRELOAD_BULK_DATA_READERS = 8
};

// An entry with a null reader is free, whatever its group tag holds.
struct preload_bulk_data_entry
{
	tag group_tag;
	preload_bulk_data_reader reader;
};

struct preload_globals
{
	preload_data *records;
	int32_t record_count;
	preload_bulk_data_entry readers[MAXIMUM_PRELOAD_BULK_DATA_READERS];
};

static preload_globals preload_module;

static definition_group preload_definition_group = {"preload", PRELOAD_DEFINITION_GROUP_TAG, PRELOAD_DEFINITION_VERSION,
	MAXIMUM_PRELOAD_DEFINITIONS, SIZEOF_STRUCT_PRELOAD_DEFINITION, nullptr, nullptr, nullptr, nullptr,
	preload_header_bs_data, DEFINITION_GROUP_VERSION_CODE};

// The map's list --------------------------------------------------------------------

void initialize_preload_definitions(void)
{
	if (!preload_definition_group.definitions) initialize_definition_group(&preload_definition_group);
}

definition_group *get_preload_definition_group(void)
{
	return &preload_definition_group;
}

void dispose_preload_definitions_for_map(void)
{
	// The record list is not touched here; it lasts until the next load_preload_data.
	dispose_definition_group_for_map(&preload_definition_group);
}

// The records stay owned by this module and are replaced at the next map load, so callers must not
// keep or free the pointer. It may be null when the count is 0.
const preload_data *get_preload_data(int32_t *count)
{
	*count = preload_module.record_count;
	return preload_module.records;
}

bool check_preload_header(const preload_header *definition, int32_t tag_size, const char *map_name)
{
	// In 64 bits neither the product nor the sum can wrap. In 32 bits an offset of 0x7FFFFFFF plus
	// a size of 1 could turn negative and pass the test.
	int64_t count = definition->preload_count, offset = definition->preload_offset, size = definition->preload_size;
	// The records are swapped by their count, so the count must fit the size.
	if (count < 0 || offset < 0 || size < 0 || count * SIZEOF_STRUCT_PRELOAD_DATA > size || offset + size > tag_size)
	{
		report_error_here(_error_data_corrupted,
			"preload data for map %s is damaged (#%d records, #%d bytes at #%d of a #%d-byte tag).", map_name,
			definition->preload_count, definition->preload_size, definition->preload_offset, tag_size);
		return false;
	}
	return true;
}

static void forget_preload_records(void)
{
	dispose_and_clear_pointer(preload_module.records);
	preload_module.record_count = 0;
}

void load_preload_data(tag map_tag)
{
	initialize_definition_group_for_new_map(&preload_definition_group);
	// The last map's records go, whatever this map has.
	forget_preload_records();
	tag_index index = tag_file_find(PRELOAD_DEFINITION_GROUP_TAG, map_tag);
	// A map without a preload tag is not an error: the list just stays empty.
	if (index == NONE) return;
	int32_t definition_index = load_definition(&preload_definition_group, map_tag);
	if (definition_index == NONE) return;

	auto *definition = static_cast<preload_header *>(get_definition(&preload_definition_group, definition_index));
	if (!check_preload_header(definition, tag_file_get_size(index), tag_file_get_name(index)))
	{
		// The header is taken out of the group again on this and the later failures, so a map
		// whose records are unusable leaves no definition behind.
		remove_definition(&preload_definition_group, definition_index);
		return;
	}
	int32_t size = definition->preload_size;
	auto *records = static_cast<preload_data *>(new_checked_pointer_here(size));
	if (!records)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for preloading data", size);
		remove_definition(&preload_definition_group, definition_index);
		return;
	}
	// An empty list skips the read. Otherwise all preload_size bytes are read, which may be more
	// than the counted records need.
	if (size && !tag_file_read(index, definition->preload_offset, size, records))
	{
		report_error_here(
			_error_file_system_read, "couldn't write read preload data for map %s", tag_to_string(map_tag));
		dispose_checked_pointer_here(records);
		remove_definition(&preload_definition_group, definition_index);
		return;
	}
	// The count was checked against the size, so the swap stays inside the allocation.
	byte_swap_data(
		"preload_data", records, SIZEOF_STRUCT_PRELOAD_DATA, definition->preload_count, preload_data_bs_data);
	// The list is published only once it has been read and swapped; after any earlier failure
	// callers see a count of 0.
	preload_module.records = records;
	preload_module.record_count = definition->preload_count;
}

// One definition ahead of use --------------------------------------------------------

static void check_group_ready(const definition_group *group)
{
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "%s definitions are empty", group->name);
	// A count of NONE means the group has not been prepared for a map. preload_definition does
	// that itself, but a direct caller of read_definition_for_preload must have done it.
	vassert(group->definitions && group->count != NONE, reason);
}

int32_t read_definition_for_preload(definition_group *group, tag subgroup_tag)
{
	check_group_ready(group);
	if (subgroup_tag == tag(NONE))
	{
		report_error_here(_error_data_corrupted, "tried to read non-existant (i.e., NONE) %s definition", group->name);
		return NONE;
	}
	// A definition already in the group is returned as it is, without looking for its tag.
	int32_t definition_index = find_definition(group, subgroup_tag);
	if (definition_index != NONE) return definition_index;

	tag_index index = tag_file_find(group->group_tag, subgroup_tag);
	if (index == NONE)
	{
		report_error_here(_error_file_system_read, "couldn't read header for %s definition '%s'.", group->name,
			tag_to_string(subgroup_tag));
		return NONE;
	}
	// With 10 definitions loaded and 3 on the stack, position 2 will receive index 10 and position
	// 0 index 12. Such an index is not below the count yet, so it can be stored as a reference but
	// not looked up.
	int32_t position = definition_stack_position(group, subgroup_tag);
	// Being read further up: this is the index it will receive.
	if (position != NONE) return group->count + (group->stack_size - 1 - position);
	// Limits how deeply definitions that refer to others can nest while being read.
	if (group->stack_size >= MAXIMUM_DEFINITION_STACK_SIZE)
	{
		report_error_here(_error_array_full, "%s definition stack overflow, couldn't load '%s'", group->name,
			tag_file_get_name(index));
		return NONE;
	}
	return read_definition_record(group, subgroup_tag, index, true);
}

static preload_bulk_data_entry *find_bulk_data_entry(tag group_tag)
{
	for (preload_bulk_data_entry &entry : preload_module.readers)
		if (entry.reader && entry.group_tag == group_tag) return &entry;
	return nullptr;
}

void set_preload_bulk_data_reader(tag group_tag, preload_bulk_data_reader reader)
{
	// A group already registered has its reader replaced, and passing null frees its entry. A new
	// group takes the first free entry, and the assertion below stops when none is left.
	preload_bulk_data_entry *entry = find_bulk_data_entry(group_tag);
	if (!entry)
	{
		for (preload_bulk_data_entry &free_entry : preload_module.readers)
			if (!free_entry.reader)
			{
				entry = &free_entry;
				break;
			}
	}
	assertion(entry);
	entry->group_tag = group_tag;
	entry->reader = reader;
}

void preload_definition(definition_group *group, tag subgroup_tag)
{
	assertion(group);
	if (group->count == NONE) initialize_definition_group_for_new_map(group);
	check_group_ready(group);

	int32_t definition_index;
	// These two groups have their own loader, but its result is treated like any other index
	// below.
	if (group->group_tag == four_cc("stli") || group->group_tag == four_cc("text"))
		definition_index = load_string_definition(group->group_tag, subgroup_tag, true);
	else
		definition_index = read_definition_for_preload(group, subgroup_tag);
	// A slot still being read further up is finished by its own read.
	if (definition_index == NONE || definition_index >= group->count) return;

	// Without its bulk data the definition is not preloaded: its postprocess
	// then reads the data as for any load.
	if (preload_bulk_data_entry *entry = find_bulk_data_entry(group->group_tag))
	{
		// The bulk data reader needs the tag index, and loading gave back only the definition
		// index, so the tag is looked up again. This also happens for a definition that was loaded
		// before.
		tag_index index = tag_file_find(group->group_tag, subgroup_tag);
		if (index == NONE || !entry->reader(index, definition_index, get_definition(group, definition_index), true))
			return;
	}
	// Set last, so the flag is never set after a failed bulk read.
	group->flags[definition_index] |= uint16_t(1u << _definition_preloaded_bit);
}

namespace
{
void describe_preload_bulk_data_readers(hook_entry_visitor visitor, void *context)
{
	// The groups whose bulk data has a reader of the preload's form.
	const struct
	{
		const char *name;
		tag group_tag;
	} groups[] = {{"geom", four_cc("geom")}, {"mode", four_cc("mode")}, {"soun", four_cc("soun")}};
	// The table is searched at the time of the visit, so the answer reflects the readers
	// registered by then.
	for (const auto &group : groups)
		visitor("preload_bulk_data_reader", group.name, find_bulk_data_entry(group.group_tag) != nullptr, context);
}

// Initializing this constant is what registers the description; nothing reads its value.
[[maybe_unused]] const bool preload_readers_described = register_hook_table(describe_preload_bulk_data_readers);
}
