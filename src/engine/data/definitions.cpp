/*
 * Keeps one table of loaded records per definition group, in parallel arrays for records, subgroup
 * tags and flags that share an index. A group gets its arrays once, opens for a map with a count
 * of 0 and closes with a count of NONE, and most accessors halt while it is closed. A load
 * searches the table first, then reads the tag into a scratch buffer, byte-swaps it, appends it,
 * brings it to the group's version and postprocesses it. The group's stack holds the tags whose
 * reads are still in progress, which lets a circular reference be answered. A module-wide log can
 * record the loaded tags, report their sizes and later list the tags that were not loaded.
 */
#include "engine/data/definitions.h"

#include <cstring>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "tag_files/tag_groups.h"

struct definitions_globals
{
	// Pointers to the groups themselves, in registration order; the module does not own them.
	definition_group *cached_globals[MAXIMUM_NUMBER_OF_CACHED_DEFINITION_GLOBALS];
	int32_t cached_globals_count;

	// The memory-usage log: the tags loaded since logging started, and the
	// sorted entries of every log written while saving.
	bool logging_memory_usage;
	// Owned here from the start of logging until the log is written. The capacity counts entries,
	// not bytes.
	tag_file_info *memory_log;
	int32_t memory_log_count;
	int32_t memory_log_capacity;
	bool memory_log_save;
	// Stays sorted by compare_logged_tags between calls, which the binary search in tag_was_logged
	// depends on.
	tag_file_info *saved_log;
	int32_t saved_log_count;
};

static definitions_globals definitions_module;

static const char *const UNKNOWN_DEFINITION_NAME = "<unknown>";

// Checks -----------------------------------------------------------------------

static void check_group_ready(const definition_group *group)
{
	// Two states are refused: a group whose arrays were not allocated, and one that is between
	// maps, where the old records are still in memory but no longer count.
	if (!group->definitions || group->count == NONE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s definitions are empty", group->name);
		vhalt(reason);
	}
}

static void check_definition_index(const definition_group *group, int32_t definition_index)
{
	// The range is half open: with a count of 3, indices 0 to 2 pass and 3 halts. A slot emptied
	// in place by remove_definition still passes.
	check_group_ready(group);
	if (definition_index < 0 || definition_index >= group->count)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s definition index #%d not in [0,#%d)", group->name, definition_index, group->count);
		vhalt(reason);
	}
}

// Gives error reports printable text even when the tag is NONE or has no entry in the store.
static const char *tag_name_or_unknown(tag group_tag, tag subgroup_tag)
{
	if (subgroup_tag == tag(NONE)) return UNKNOWN_DEFINITION_NAME;
	tag_index index = tag_file_find(group_tag, subgroup_tag);
	return index == NONE ? UNKNOWN_DEFINITION_NAME : tag_file_get_name(index);
}

// Registration and the map's life ---------------------------------------------

void initialize_definition_groups(void)
{
	// Has to run before the first group registers, since emptying the list drops whatever was
	// registered earlier.
	std::memset(definitions_module.cached_globals, 0, sizeof(definitions_module.cached_globals));
	definitions_module.cached_globals_count = 0;
}

// Reports the failure itself, so callers only need to test for null and return.
static void *allocate_group_array(definition_group *group, int32_t size, const char *what)
{
	void *array = new_checked_pointer_here(size);
	if (!array)
		report_error_here(
			_error_out_of_memory, "couldn't allocate %d bytes for %s for %s definitions.", size, what, group->name);
	return array;
}

// Allocates the group's arrays for its full capacity and registers it. This happens once per
// group: a second call halts because the arrays are already set.
void initialize_definition_group(definition_group *group)
{
	assertion(group);
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "%s definitions missing valid version code", group->name);
	vassert(group->version_code == DEFINITION_GROUP_VERSION_CODE, reason);
	bounded_sprintf(reason, "%s definitions already initialized", group->name);
	vassert(!group->subgroup_tags && !group->definitions, reason);

	// Only checks that the codes describe exactly one record.
	if (group->byte_swap_definition) byte_swap_data(group->name, nullptr, group->size, 0, group->byte_swap_definition);

	int32_t maximum_count = group->maximum_count;
	if (!(group->subgroup_tags =
				static_cast<tag *>(allocate_group_array(group, maximum_count * int32_t(sizeof(tag)), "subgroup_tags"))))
		return;
	if (!(group->definitions = static_cast<uint8_t *>(
			  allocate_group_array(group, maximum_count * int32_t(group->size), "definitions"))))
		return;
	if (!(group->flags = static_cast<uint16_t *>(
			  allocate_group_array(group, maximum_count * int32_t(sizeof(uint16_t)), "definition flags"))))
		return;
	if (!(group->stack = static_cast<tag *>(
			  allocate_group_array(group, MAXIMUM_DEFINITION_STACK_SIZE * int32_t(sizeof(tag)), "stack"))))
		return;

	// Registered but closed: nothing can be added or looked up until
	// initialize_definition_group_for_new_map sets the count to 0.
	group->count = int16_t(NONE);
	group->stack_size = 0;
	assertion(definitions_module.cached_globals_count<MAXIMUM_NUMBER_OF_CACHED_DEFINITION_GLOBALS);
	definitions_module.cached_globals[definitions_module.cached_globals_count++] = group;
}

// Does nothing for a group that is already open, so a repeated call does not discard loaded
// records.
void initialize_definition_group_for_new_map(definition_group *group)
{
	assertion(group);
	if (group->count != NONE) return;

	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "%s definitions not ready for new map", group->name);
	vassert(group->definitions, reason);
	group->count = 0;
	group->stack_size = 0;
	// Closing a map leaves the flags alone. A postprocessed bit left from the last map would make
	// load_definition skip the version update and postprocess of whichever record lands in that
	// slot.
	std::memset(group->flags, 0, sizeof(uint16_t) * size_t(group->maximum_count));
}

// A group without storage or already closed is passed over, so calling this twice is harmless.
void dispose_definition_group_for_map(definition_group *group)
{
	assertion(group);
	if (!group->definitions || group->count == NONE) return;
	// A read still in progress would go on to append its record to a closed group.
	assertion(group->stack_size==0);
	// Records, ids and flags stay until the next map overwrites them.
	group->count = int16_t(NONE);
}

int32_t get_definition_group_count(void)
{
	return definitions_module.cached_globals_count;
}

// Together with the count above, this lets a caller walk the groups from 0 to count - 1 in
// registration order.
definition_group *get_registered_definition_group(int32_t position)
{
	assertion(position >= 0 && position < definitions_module.cached_globals_count);
	return definitions_module.cached_globals[position];
}

// Slots ------------------------------------------------------------------------

int32_t find_definition(definition_group *group, tag subgroup_tag)
{
	// A linear search from the top down. add_definition does not look for duplicates, so one tag
	// may hold several slots: with the same tag in slots 1 and 4, the result is 4.
	check_group_ready(group);
	// The newest load of a tag wins.
	for (int32_t index = group->count - 1; index >= 0; --index)
		if (group->subgroup_tags[index] == subgroup_tag) return index;
	return NONE;
}

// Copies the record into the next slot, so the caller keeps its own buffer. The slot's flags are
// not touched; they must already be 0, which the map start and remove_definition see to.
int32_t add_definition(definition_group *group, tag subgroup_tag, const void *definition)
{
	check_group_ready(group);
	// A full table is an error reported to the caller as NONE, not a halt.
	if (group->count >= group->maximum_count)
	{
		report_error_here(_error_array_full, "there are no more free %s definitions for '%s'.", group->name,
			tag_name_or_unknown(group->group_tag, subgroup_tag));
		return NONE;
	}

	// New records go at the end; a hole left by remove_definition is not filled.
	int32_t index = group->count;
	std::memcpy(group->definitions + int64_t(index) * group->size, definition, size_t(group->size));
	group->subgroup_tags[index] = subgroup_tag;
	group->count += 1;
	return index;
}

void *get_definition_checked(definition_group *group, int32_t definition_index)
{
	check_definition_index(group, definition_index);
	return group->definitions + int64_t(definition_index) * group->size;
}

// Null means the slot was emptied in place by remove_definition.
void *get_definition_if_loaded(definition_group *group, int32_t definition_index)
{
	void *definition = get_definition(group, definition_index);
	return group->subgroup_tags[definition_index] == tag(NONE) ? nullptr : definition;
}

tag get_definition_subgroup_tag(definition_group *group, int32_t definition_index)
{
	get_definition(group, definition_index);
	return group->subgroup_tags[definition_index];
}

uint16_t get_definition_flags(definition_group *group, int32_t definition_index)
{
	get_definition(group, definition_index);
	return group->flags[definition_index];
}

// A slot emptied in place has no tag to look up and gives NONE, as does a tag the store cannot
// find.
tag_index get_definition_tag_index(definition_group *group, int32_t definition_index)
{
	check_definition_index(group, definition_index);
	tag subgroup_tag = group->subgroup_tags[definition_index];
	return subgroup_tag == tag(NONE) ? NONE : tag_file_find(group->group_tag, subgroup_tag);
}

const char *get_definition_name(definition_group *group, int32_t definition_index)
{
	tag_index index = get_definition_tag_index(group, definition_index);
	return index == NONE ? UNKNOWN_DEFINITION_NAME : tag_file_get_name(index);
}

void *get_definition_group_globals(definition_group *group)
{
	check_group_ready(group);
	return group->globals;
}

// Returns true when the slot was given back and false when it was only emptied. With 3 records,
// removing 1 leaves the count at 3; removing 2 afterwards lowers it to 2, and slot 1 remains
// occupied. Indices held for other records stay valid either way.
bool remove_definition(definition_group *group, int32_t definition_index)
{
	get_definition(group, definition_index);
	if (definition_index + 1 == group->count)
	{
		group->count -= 1;
		// The next add_definition reuses this index without writing its flags, so a postprocessed
		// bit left here would pass to the new record and its postprocess would be skipped.
		group->flags[definition_index] = 0;
		return true;
	}
	// An inner slot stays occupied and is never found again.
	group->subgroup_tags[definition_index] = tag(NONE);
	return false;
}

// The record and its flags stay in place, but the slot no longer answers to its old tag, so the
// next load of that tag does not find it here.
void mark_definition_unknown(definition_group *group, int32_t definition_index)
{
	get_definition(group, definition_index);
	group->subgroup_tags[definition_index] = UNKNOWN_SUBGROUP_TAG;
}

// The memory-usage log ------------------------------------------------------------

static int compare_logged_tags(const void *a, const void *b)
{
	// Orders by group first, then by name. The subtotals need the grouping, and the search in
	// tag_was_logged needs exactly the order used for sorting.
	const auto *first = static_cast<const tag_file_info *>(a);
	const auto *second = static_cast<const tag_file_info *>(b);
	if (first->group_tag != second->group_tag) return first->group_tag < second->group_tag ? -1 : 1;
	return std::strcmp(first->name, second->name);
}

static void log_loaded_tag(tag_index index)
{
	definitions_globals &globals = definitions_module;
	if (globals.memory_log_count == globals.memory_log_capacity)
	{
		int32_t capacity = globals.memory_log_capacity + MEMORY_USAGE_LOG_GROWTH;
		void *grown = reallocate_checked_pointer_here(globals.memory_log, capacity * int32_t(sizeof(tag_file_info)));
		if (!grown) return; // the log stays as it was; it is only a report
		globals.memory_log = static_cast<tag_file_info *>(grown);
		globals.memory_log_capacity = capacity;
	}
	// The entry is written in place and counted only on success, so a failed query leaves a slot
	// that the next tag overwrites.
	if (tag_file_get_info(index, &globals.memory_log[globals.memory_log_count])) globals.memory_log_count += 1;
}

// Logs do not nest: each start must be ended by write_memory_usage_log before the next one.
void start_logging_memory_usage(bool save)
{
	definitions_globals &globals = definitions_module;
	assertion(!globals.logging_memory_usage);
	globals.memory_log = static_cast<tag_file_info *>(
		new_checked_pointer_here(MEMORY_USAGE_LOG_GROWTH * int32_t(sizeof(tag_file_info))));
	// With a capacity of 0 after a failed allocation, the first logged tag finds the log full and
	// tries to allocate again.
	globals.memory_log_capacity = globals.memory_log ? MEMORY_USAGE_LOG_GROWTH : 0;
	globals.memory_log_count = 0;
	globals.logging_memory_usage = true;
	// Passing false does not switch saving off. Once on, it stays on for later logs until
	// write_unused_tags_log clears it.
	if (save && !globals.saved_log_count) globals.memory_log_save = true;
}

static const char *uppercase_group_code(tag group_tag)
{
	char *text = const_cast<char *>(tag_to_string(group_tag));
	return uppercase_string(text, 4);
}

// Writes the sorted log with a subtotal per group, returns the total size and ends logging,
// freeing the log.
int32_t write_memory_usage_log(std::FILE *file)
{
	definitions_globals &globals = definitions_module;
	assertion(globals.logging_memory_usage);
	assertion(file);

	heap_sort(globals.memory_log, unsigned(globals.memory_log_count), sizeof(tag_file_info), compare_logged_tags);
	int32_t total = 0, group_total = 0;
	for (int32_t entry = 0; entry < globals.memory_log_count; ++entry)
	{
		const tag_file_info &info = globals.memory_log[entry];
		// The subtotal is printed when the group changes. Sizes 10 and 20 in one group followed by
		// 5 in another print 30 before the third entry, then 5 after the loop, and a total of 35.
		if (entry > 0 && info.group_tag != globals.memory_log[entry - 1].group_tag)
		{
			std::fprintf(file, "\tTotal for %s tags\t%d\n\n",
				uppercase_group_code(globals.memory_log[entry - 1].group_tag), group_total);
			group_total = 0;
		}
		std::fprintf(file, "\t%s.%s\t%d\n", uppercase_group_code(info.group_tag), info.name, info.size);
		group_total += info.size;
		total += info.size;
	}
	// The last group has no following entry to trigger its subtotal.
	if (globals.memory_log_count)
		std::fprintf(file, "\tTotal for %s tags\t%d\n\n",
			uppercase_group_code(globals.memory_log[globals.memory_log_count - 1].group_tag), group_total);
	std::fprintf(file, "\tTOTAL:\t%d\n\n", total);
	std::fflush(file);

	if (globals.memory_log_save && globals.memory_log_count)
	{
		// The saved log grows by this whole log, and a tag loaded during several logs appears
		// several times, which the search tolerates. If the memory cannot be had, the earlier
		// saved entries are kept.
		int32_t count = globals.saved_log_count + globals.memory_log_count;
		void *grown = reallocate_checked_pointer_here(globals.saved_log, count * int32_t(sizeof(tag_file_info)));
		if (grown)
		{
			globals.saved_log = static_cast<tag_file_info *>(grown);
			std::memcpy(globals.saved_log + globals.saved_log_count, globals.memory_log,
				sizeof(tag_file_info) * size_t(globals.memory_log_count));
			globals.saved_log_count = count;
			// The new entries were appended behind the old ones, so the combined list has to be
			// sorted again before it can be searched.
			heap_sort(globals.saved_log, unsigned(count), sizeof(tag_file_info), compare_logged_tags);
		}
	}

	globals.logging_memory_usage = false;
	dispose_and_clear_pointer(globals.memory_log);
	globals.memory_log_count = globals.memory_log_capacity = 0;
	return total;
}

// Binary search over the half-open range [low, high). With 5 entries it tests 2 first, then 4 if
// the wanted tag sorts later. An empty log gives false at once.
static bool tag_was_logged(const tag_file_info *info)
{
	int32_t low = 0, high = definitions_module.saved_log_count;
	while (low < high)
	{
		int32_t middle = low + (high - low) / 2;
		int order = compare_logged_tags(&definitions_module.saved_log[middle], info);
		if (order == 0) return true;
		if (order < 0)
			low = middle + 1;
		else
			high = middle;
	}
	return false;
}

// Compares the tags in the store with the saved log only, so a log still running has to be written
// first for its tags to count as used.
void write_unused_tags_log(std::FILE *file)
{
	definitions_globals &globals = definitions_module;
	assertion(globals.memory_log_save);
	assertion(file);

	std::fprintf(file, "\nUNUSED TAGS:\n");
	for (const tag_group *group = get_next_tag_group(nullptr); group; group = get_next_tag_group(group))
	{
		tag_file_info filter;
		tag_file_initialize_filter(&filter);
		filter.group_tag = group->group_tag;
		// The first search has no list and only supplies the count to allocate for; the second
		// fills the list, and its result bounds the loop.
		int32_t count = tag_file_search(&filter, nullptr, NONE);
		if (!count) continue;
		auto *list = static_cast<tag_index *>(new_checked_pointer_here(count * int32_t(sizeof(tag_index))));
		// Running out of memory skips this one group and the report goes on.
		if (!list) continue;
		count = tag_file_search(&filter, list, count);
		for (int32_t n = 0; n < count; ++n)
		{
			tag_file_info info;
			if (tag_file_get_info(list[n], &info) && !tag_was_logged(&info))
				std::fprintf(file, "\t%s.%s\t%d\n", uppercase_group_code(info.group_tag), info.name, info.size);
		}
		dispose_checked_pointer_here(list);
	}
	std::fflush(file);

	// Ends the saving period; another report needs a new start with saving requested.
	dispose_and_clear_pointer(globals.saved_log);
	globals.saved_log_count = 0;
	globals.memory_log_save = false;
}

// Loading ------------------------------------------------------------------------

int32_t definition_stack_position(const definition_group *group, tag subgroup_tag)
{
	// The outermost read is at position 0 and the innermost at stack_size - 1.
	for (int32_t position = 0; position < group->stack_size; ++position)
		if (group->stack[position] == subgroup_tag) return position;
	return NONE;
}

// Reads and appends one record without converting or postprocessing it, and returns its index or
// NONE. It does not check for a full stack, a duplicate or a read in progress; load_definition
// does so before calling. The scratch buffer means a failed read leaves the table unchanged.
int32_t read_definition_record(definition_group *group, tag subgroup_tag, tag_index index, bool through_read_ahead)
{
	const char *tag_name = tag_file_get_name(index);
	void *buffer = new_checked_pointer_here(group->size);
	if (!buffer)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for new %s definition '%s'.", group->size,
			group->name, tag_name);
		return NONE;
	}
	// Pushed only after the allocation succeeded, so the early return above leaves the stack
	// balanced. The pop at the end serves both a good and a failed read.
	group->stack[group->stack_size++] = subgroup_tag;

	int32_t definition_index = NONE;
	std::memset(buffer, 0, size_t(group->size));
	// The store refuses a read past the tag's end, so a tag shorter than the
	// record fails here rather than taking the bytes that follow it.
	bool read = through_read_ahead ? tag_file_read_ahead(index, 0, group->size, buffer)
								   : tag_file_read(index, 0, group->size, buffer);
	if (!read)
	{
		report_error_here(_error_file_system_read, "couldn't read %s definition for '%s' (%s).", group->name, tag_name,
			tag_to_string(subgroup_tag));
	}
	else
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s definition has no byte swapping data, genius.", group->name);
		// Registration accepts a group without byte-swapping codes, but reading a record for one
		// halts here.
		vassert(group->byte_swap_definition, reason);
		// Swapped before it is appended, so a record read here enters the table in native order.
		byte_swap_data(group->name, buffer, group->size, 1, group->byte_swap_definition);
		definition_index = add_definition(group, subgroup_tag, buffer);
	}

	dispose_checked_pointer_here(buffer);
	group->stack_size -= 1;
	return definition_index;
}

// Brings the slot to the group's version; false (with the error reported) when
// it cannot.
static bool update_definition_version(definition_group *group, int32_t definition_index, tag_index *index)
{
	void *definition = get_definition(group, definition_index);
	*index = tag_file_find(group->group_tag, group->subgroup_tags[definition_index]);
	// The slot's tag must still be in the store, because the stored version is read from there.
	assertion(*index!=NONE);
	const char *tag_name = tag_file_get_name(*index);
	int32_t stored_version = tag_file_get_version(*index);

	if (stored_version == group->version) return true;
	// Only older records can be converted; a newer one is refused.
	if (stored_version > group->version)
	{
		report_error_here(_error_data_version_mismatch, "%s definition for '%s' is too new (#%d>#%d).", group->name,
			tag_name, stored_version, group->version);
		return false;
	}

	// The converter gets the old record as a separate source, since it writes the new layout over
	// the slot itself.
	void *original = new_checked_pointer_here(group->size);
	if (!original)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes to convert '%s' definition '%s'.",
			group->size, group->name, tag_name);
		return false;
	}
	std::memcpy(original, definition, size_t(group->size));
	// A group without a converter treats each older version as a failure.
	bool converted = group->convert && group->convert(group, *index, int16_t(stored_version), original, definition);
	dispose_checked_pointer_here(original);
	if (!converted)
	{
		report_error_here(_error_data_version_mismatch, "%s definition for '%s' is too old (#%d<#%d).", group->name,
			tag_name, stored_version, group->version);
	}
	return converted;
}

// Returns the index of the tag's record, reading it first if needed, or NONE if there is none to
// give. The index also comes back when the version update or the postprocess fails; those errors
// are only reported.
int32_t load_definition(definition_group *group, tag subgroup_tag)
{
	check_group_ready(group);
	// Slots emptied by remove_definition carry this tag, so without the refusal the search below
	// could return one of them.
	if (subgroup_tag == tag(NONE))
	{
		report_error_here(_error_data_corrupted, "tried to read non-existant (i.e., NONE) %s definition", group->name);
		return NONE;
	}

	int32_t definition_index = find_definition(group, subgroup_tag);
	if (definition_index == NONE)
	{
		tag_index index = tag_file_find(group->group_tag, subgroup_tag);
		// Reads finish innermost first and each appends its record then. With a count of 5 and a
		// stack of A, B, C, a request for A gives 5 + (3 - 1 - 0) = 7: C takes 5, B takes 6 and A
		// takes 7. This relies on each of those reads adding its record.
		int32_t position;
		if (index == NONE)
		{
			report_error_here(_error_file_system_open, "couldn't read header for %s definition '%s'.", group->name,
				tag_to_string(subgroup_tag));
		}
		else if ((position = definition_stack_position(group, subgroup_tag)) != NONE)
		{
			// Being read further up: this is the index it will receive.
			definition_index = group->count + (group->stack_size - 1 - position);
		}
		else if (group->stack_size >= MAXIMUM_DEFINITION_STACK_SIZE)
		{
			report_error_here(_error_array_full, "%s definition stack overflow, couldn't load '%s'", group->name,
				tag_file_get_name(index));
		}
		else
		{
			definition_index = read_definition_record(group, subgroup_tag, index, false);
		}
		// A tag already in the table does not get here and adds no entry. A tag that was found in
		// the store but failed to load is still logged.
		if (definitions_module.logging_memory_usage && index != NONE) log_loaded_tag(index);
	}

	// A slot still being read has no record yet; its own load finishes it.
	if (definition_index != NONE && definition_index < group->count &&
		!(group->flags[definition_index] & (1u << _definition_postprocessed_bit)))
	{
		tag_index index;
		// When the update is refused the bit stays clear, so the next load of this tag comes
		// through here again.
		if (update_definition_version(group, definition_index, &index))
		{
			// Marked first, so a postprocess that loads definitions referring
			// back to this one does not recurse.
			group->flags[definition_index] |= uint16_t(1u << _definition_postprocessed_bit);
			// A failed postprocess leaves the bit set, so it is reported once and not repeated by
			// later loads.
			if (group->postprocess &&
				!group->postprocess(group, definition_index, index, get_definition(group, definition_index)))
			{
				report_error_here(
					_error_unknown, "%s definition postprocess failed on '%s'.", group->name, tag_file_get_name(index));
			}
		}
	}
	return definition_index;
}
