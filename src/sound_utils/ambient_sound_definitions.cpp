/*
 * Keeps the group of ambient sound records and resolves the sounds they name. The group carries a
 * postprocess that loads the main and the periodic sound and writes their indices into the record.
 * Loading by tag then reads those indices back and refuses a record with a named sound missing.
 */
#include "sound_utils/ambient_sound_definitions.h"

#include "sound_utils/sound_definitions.h"

namespace
{
definition_group ambient_sound_definition_group = {"ambient sound", AMBIENT_SOUND_DEFINITION_GROUP_TAG,
	AMBIENT_SOUND_DEFINITION_VERSION, MAXIMUM_AMBIENT_SOUND_DEFINITIONS, SIZEOF_STRUCT_AMBIENT_SOUND_DEFINITION,
	nullptr, postprocess_ambient_sound_definition, nullptr, nullptr, ambient_sound_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};

// NONE for no tag; false when a named sound does not load.
bool load_named_sound(tag sound_tag, int16_t *index)
{
	*index = int16_t(NONE);
	if (sound_tag == tag(NONE)) return true;
	*index = int16_t(load_sound_definition(sound_tag));
	return *index != NONE;
}
}

void initialize_ambient_sound_definitions(void)
{
	// A group that already has its definitions is left as it is, so a repeated call does no harm.
	if (!ambient_sound_definition_group.definitions) initialize_definition_group(&ambient_sound_definition_group);
}

void initialize_ambient_sound_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&ambient_sound_definition_group);
}

void dispose_ambient_sound_definitions_for_map(void)
{
	dispose_definition_group_for_map(&ambient_sound_definition_group);
}

definition_group *get_ambient_sound_definition_group(void)
{
	return &ambient_sound_definition_group;
}

int32_t load_ambient_sound_definition(tag ambient_tag)
{
	int32_t index = load_definition(&ambient_sound_definition_group, ambient_tag);
	if (index == NONE) return NONE;
	// Refused when a sound it names did not load.
	const ambient_sound_definition *ambient = get_ambient_sound_definition(index);
	// A tag of NONE is no fault; what counts is a real tag whose index stayed NONE.
	bool main_missing = ambient->main_sound_tag != tag(NONE) && ambient->main_sound_index == NONE;
	bool periodic_missing = ambient->periodic_sound_tag != tag(NONE) && ambient->periodic_sound_index == NONE;
	return main_missing || periodic_missing ? NONE : index;
}

ambient_sound_definition *get_ambient_sound_definition(int32_t definition_index)
{
	return static_cast<ambient_sound_definition *>(get_definition(&ambient_sound_definition_group, definition_index));
}

bool postprocess_ambient_sound_definition(definition_group *, int32_t, tag_index, void *record)
{
	auto *definition = static_cast<ambient_sound_definition *>(record);
	bool good = load_named_sound(definition->main_sound_tag, &definition->main_sound_index);
	// The call stands before `&& good` so that the periodic index is set even when the main sound
	// failed; the other way round it would be skipped and keep whatever the record held.
	good = load_named_sound(definition->periodic_sound_tag, &definition->periodic_sound_index) && good;
	definition->periodic_timer = 0;
	definition->next_period = 0;
	return good;
}
