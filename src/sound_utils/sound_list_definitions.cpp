/*
 * Keeps sound lists in one definition group and turns their sound tags into sound definition
 * indices at postprocessing, so that a later lookup only reads an array. The group must be
 * initialized before a list is loaded. The entry count comes from the tag and bounds each walk
 * over the table, so loading, enumeration and postprocessing all test it with the same check.
 */
#include "sound_utils/sound_list_definitions.h"

#include "engine/errors/error_manager.h"
#include "sound_utils/sound_definitions.h"
#include "tag_files/tag_files.h"

namespace
{
definition_group sound_list_definition_group = {"sound list", SOUND_LIST_DEFINITION_GROUP_TAG,
	SOUND_LIST_DEFINITION_VERSION, MAXIMUM_SOUND_LIST_DEFINITIONS, SIZEOF_STRUCT_SOUND_LIST_DEFINITION,
	enumerate_sound_list_references, postprocess_sound_list_definition, nullptr, nullptr, sound_list_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};

// Both ends are allowed: 0 is an empty list and 30 a full one, while -1 or 31 is refused.
bool sound_count_is_valid(const sound_list_definition *list)
{
	return list->sound_count >= 0 && list->sound_count <= MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION;
}
}

void initialize_sound_list_definitions(void)
{
	// Repeated calls do nothing once the group has its definitions.
	if (!sound_list_definition_group.definitions) initialize_definition_group(&sound_list_definition_group);
}

void initialize_sound_list_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&sound_list_definition_group);
}

void dispose_sound_list_definitions_for_map(void)
{
	dispose_definition_group_for_map(&sound_list_definition_group);
}

definition_group *get_sound_list_definition_group(void)
{
	return &sound_list_definition_group;
}

// NONE is tested first, so `get_definition` is not asked for a list that failed to load.
int32_t load_sound_list_definition(tag list_tag)
{
	int32_t index = load_definition(&sound_list_definition_group, list_tag);
	// A refused list (a count beyond the table) is never handed out.
	if (index == NONE ||
		!sound_count_is_valid(
			static_cast<sound_list_definition *>(get_definition(&sound_list_definition_group, index))))
		return NONE;
	return index;
}

int32_t get_sound_list_sound(int32_t list_index, int32_t sound_index)
{
	// With 5 sounds, index 4 reads an entry, 5 to 29 give NONE, and 30 fails this assertion.
	vassert(sound_index >= 0 && sound_index < MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION,
		"sound_index>=0 && sound_index<MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION");
	auto *list = static_cast<sound_list_definition *>(get_definition(&sound_list_definition_group, list_index));
	return sound_index < list->sound_count ? list->entries[sound_index].sound_index : NONE;
}

void enumerate_sound_list_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *list = static_cast<sound_list_definition *>(record);
	// A bad count yields no references at all, rather than a walk past the table.
	if (!sound_count_is_valid(list)) return;
	// The visitor receives each tag's value and its address inside the record. Entries whose tag
	// is NONE are passed too.
	for (int16_t n = 0; n < list->sound_count; ++n)
		visitor(SOUND_DEFINITION_GROUP_TAG, list->entries[n].sound_tag, &list->entries[n].sound_tag, 0);
}

bool postprocess_sound_list_definition(definition_group *, int32_t, tag_index index, void *record)
{
	auto *list = static_cast<sound_list_definition *>(record);
	// The count comes from the file: more than the table holds is refused.
	if (!sound_count_is_valid(list))
	{
		report_error_here(_error_data_corrupted, "sound list '%s': #%d sounds not in [0,#%d].",
			tag_file_get_name(index), list->sound_count, int32_t(MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION));
		return false;
	}
	for (int16_t n = 0; n < list->sound_count; ++n)
	{
		sound_list_entry &entry = list->entries[n];
		// An entry without a tag gets NONE and loads nothing. Indices fit 16 bits because there
		// are at most 270 sound definitions. The load result is stored unchecked, so one sound
		// that yields NONE does not refuse the list.
		entry.sound_index =
			entry.sound_tag == tag(NONE) ? int16_t(NONE) : int16_t(load_sound_definition(entry.sound_tag));
	}
	return true;
}
