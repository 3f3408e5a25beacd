// The dependency list: the distinct (group, subgroup) pairs of the tags a map
// needs, in the order they were first added. Preferences are never listed.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	MAXIMUM_DEPENDENCIES = 1000
};

struct tag_reference
{
	tag group_tag;
	tag subgroup_tag;
};
static_assert(sizeof(tag_reference) == 8);

// An empty list; out of memory (error 8) leaves no list.
void new_dependency_list(void);
void dispose_dependency_list(void);
// Adds the pair unless it is a preference, already listed, or the list is full.
void add_dependency(tag group_tag, tag subgroup_tag);
int16_t get_dependency_count(void);
// The listed pairs; null while there is no list.
const tag_reference *get_dependencies(void);
