/*
 * Collects distinct tag pairs into one file-wide array that is allocated up front, searched
 * linearly on each add, and handed out by pointer; adding and disposing both assert that the array
 * exists.
 */
#include "engine/data/dependencies.h"

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"

static constexpr tag PREFERENCES_GROUP_TAG = four_cc("pref");
static constexpr int32_t DEPENDENCY_LIST_SIZE = MAXIMUM_DEPENDENCIES * int32_t(sizeof(tag_reference));

struct dependency_globals
{
	tag_reference *list;
	int16_t count;
};

static dependency_globals globals;

void new_dependency_list(void)
{
	// A list left from before is replaced, not leaked.
	dispose_and_clear_pointer(globals.list);
	globals.list = static_cast<tag_reference *>(new_checked_pointer_here(DEPENDENCY_LIST_SIZE));
	if (!globals.list)
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for dependency list.", DEPENDENCY_LIST_SIZE);
	// Cleared even when the allocation failed, so a null list goes with a count of 0.
	globals.count = 0;
}

void dispose_dependency_list(void)
{
	assertion(globals.list);
	dispose_and_clear_pointer(globals.list);
	globals.count = 0;
}

void add_dependency(tag group_tag, tag subgroup_tag)
{
	assertion(globals.list);
	// A pair beyond the 1000th is dropped without an error.
	if (globals.count >= MAXIMUM_DEPENDENCIES || group_tag == PREFERENCES_GROUP_TAG) return;
	for (int16_t n = 0; n < globals.count; ++n)
		if (globals.list[n].group_tag == group_tag && globals.list[n].subgroup_tag == subgroup_tag) return;
	globals.list[globals.count++] = tag_reference{group_tag, subgroup_tag};
}

int16_t get_dependency_count(void)
{
	return globals.count;
}

const tag_reference *get_dependencies(void)
{
	// This is the live array, so the pointer dies when the list is replaced or disposed.
	return globals.list;
}
