// The tag groups: every kind of tag the program knows, in one fixed table.
// A row's index is its group index.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	NUMBER_OF_TAG_GROUPS = 38
};

// Group flags (bit numbers).
enum
{
	// The group's tags change play; an archive holding one says so.
	_tag_group_game_data_bit,
	// The group's local folder is in the application folder itself, and its
	// tags never go into archives.
	_tag_group_outside_local_folder_bit,
	// The local scan raises a repeated id until it is unique.
	_tag_group_unique_subgroup_tags_bit,
	NUMBER_OF_TAG_GROUP_FLAGS
};

struct tag_group
{
	const char *name;
	uint32_t flags;
	tag group_tag;
	int16_t version;
	int16_t default_foundation_file_index;
};

constexpr bool tag_group_has_flag(const tag_group *group, int bit)
{
	return (group->flags >> bit) & 1;
}

// Null for an unknown group.
const tag_group *get_tag_group(tag group_tag);
// The first row for null, then each next row, null after the last.
const tag_group *get_next_tag_group(const tag_group *group);
const char *get_tag_group_name(tag group_tag);
int16_t get_tag_group_count(void);
void get_tag_group_tags(tag group_tags[NUMBER_OF_TAG_GROUPS]);
int16_t get_tag_group_version(tag group_tag);
