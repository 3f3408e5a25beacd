/*
 * Holds a fixed, read-only table of tag groups and answers lookups in it by group tag or by
 * position. Searches by tag go through one linear scan, and the name and version lookups build on
 * its result. Callers get pointers straight into the table, which lives as long as the program, so
 * they never free a row. A walk over the table hands each returned row back to get the following
 * one.
 */
#include "tag_files/tag_groups.h"

namespace
{
constexpr uint32_t GAME_DATA = uint32_t(1) << _tag_group_game_data_bit;
constexpr uint32_t OUTSIDE_LOCAL = uint32_t(1) << _tag_group_outside_local_folder_bit;
constexpr uint32_t UNIQUE_IDS = uint32_t(1) << _tag_group_unique_subgroup_tags_bit;

// Adding a group means raising NUMBER_OF_TAG_GROUPS too: surplus rows do not compile, while
// missing ones would be filled with zeros and a null name. Flags combine by OR, so the recordings
// row carries 2 | 4 = 6.
const tag_group tag_groups[NUMBER_OF_TAG_GROUPS] = {
	{"ambient sounds", 0, four_cc("amso"), 1, 0},
	{"artifacts", GAME_DATA, four_cc("arti"), 1, 0},
	{"collection references", 0, four_cc("core"), 1, 0},
	{"collections", GAME_DATA, four_cc(".256"), 4, 2},
	{"dialog string lists", 0, four_cc("ditl"), 1, 3},
	{"dialogs", 0, four_cc("bina"), 1, 0},
	{"fonts", 0, four_cc("font"), 1, 3},
	{"geometries", GAME_DATA, four_cc("geom"), 1, 1},
	{"interface", 0, four_cc("inte"), 1, 0},
	{"lightning", GAME_DATA, four_cc("ligh"), 1, 0},
	{"local physics", 0, four_cc("phys"), 1, 0},
	{"local projectile groups", 0, four_cc("lpgr"), 1, 0},
	{"media types", GAME_DATA, four_cc("medi"), 1, 0},
	{"mesh effect", GAME_DATA, four_cc("meef"), 1, 0},
	{"mesh lighting", 0, four_cc("meli"), 1, 0},
	{"meshes", GAME_DATA, four_cc("mesh"), 11, 0},
	{"models", GAME_DATA, four_cc("mode"), 4, 0},
	{"model animations", GAME_DATA, four_cc("anim"), 1, 0},
	{"monsters", GAME_DATA, four_cc("mons"), 1, 0},
	{"objects", GAME_DATA, four_cc("obje"), 1, 0},
	{"observer constants", 0, four_cc("obpc"), 1, 0},
	{"particle systems", GAME_DATA, four_cc("part"), 1, 0},
	{"preferences", OUTSIDE_LOCAL, four_cc("pref"), 1, 0},
	{"projectile groups", GAME_DATA, four_cc("prgr"), 1, 0},
	{"projectiles", GAME_DATA, four_cc("proj"), 1, 0},
	{"recordings", OUTSIDE_LOCAL | UNIQUE_IDS, four_cc("reco"), 3, 0},
	{"saved games", OUTSIDE_LOCAL | UNIQUE_IDS, four_cc("save"), 3, 0},
	{"scenery", GAME_DATA, four_cc("scen"), 2, 0},
	{"sound lists", 0, four_cc("soli"), 1, 0},
	{"sounds", 0, four_cc("soun"), 1, 0},
	{"string lists", 0, four_cc("stli"), 1, 3},
	{"text", 0, four_cc("text"), 1, 0},
	{"templates", 0, four_cc("temp"), 1, 0},
	{"units", GAME_DATA, four_cc("unit"), 1, 0},
	{"wind", GAME_DATA, four_cc("wind"), 1, 0},
	{"connectors", GAME_DATA, four_cc("conn"), 1, 0},
	{"preloaded data", 0, four_cc("prel"), 1, 0},
	{"formations", 0, four_cc("form"), 1, 0},
};
}

const tag_group *get_tag_group(tag group_tag)
{
	for (const tag_group &group : tag_groups)
		if (group.group_tag == group_tag) return &group;
	return nullptr;
}

const tag_group *get_next_tag_group(const tag_group *group)
{
	if (!group) return &tag_groups[0];
	// The subtraction has a meaning only for a pointer into this table, so a copy of a row must
	// not be passed in. From row 37 the next index is 38, which ends the walk with null.
	ptrdiff_t index = group - tag_groups;
	vassert(index >= 0 && index < NUMBER_OF_TAG_GROUPS, "index>=0 && index<NUMBER_OF_TAG_GROUPS");
	return index + 1 < NUMBER_OF_TAG_GROUPS ? &tag_groups[index + 1] : nullptr;
}

const char *get_tag_group_name(tag group_tag)
{
	const tag_group *group = get_tag_group(group_tag);
	return group ? group->name : "<invalid group>";
}

int16_t get_tag_group_count(void)
{
	return NUMBER_OF_TAG_GROUPS;
}

void get_tag_group_tags(tag group_tags[NUMBER_OF_TAG_GROUPS])
{
	for (int index = 0; index < NUMBER_OF_TAG_GROUPS; ++index) group_tags[index] = tag_groups[index].group_tag;
}

int16_t get_tag_group_version(tag group_tag)
{
	const tag_group *group = get_tag_group(group_tag);
	// An unknown tag has no fallback here, unlike in the name lookup; test get_tag_group first
	// when the tag may be unknown.
	assertion(group);
	return group->version;
}
