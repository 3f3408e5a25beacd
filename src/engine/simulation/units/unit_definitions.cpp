/*
 * Loads unit definitions and ties each to a monster definition and a collection reference, whose
 * indices go into the record's run-time fields. load_unit_definition asks the definition group for
 * the record, postprocess_unit_definition resolves its two tags and notes the outcome for the
 * slot, and the loader then reads that note to keep or drop the definition. Coloured copies of
 * loaded definitions live in the same group, so look-ups by index treat them alike. The group has
 * to be initialized before anything is loaded.
 */
#include "engine/simulation/units/unit_definitions.h"

#include <cstring>

#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/simulation/units/monster_definitions.h"

namespace
{
// Whether each slot's postprocess succeeded: the group keeps a slot whose
// postprocess failed, and the loader drops it.
bool unit_definitions_resolved[MAXIMUM_UNIT_DEFINITIONS];

definition_group unit_definitions = {"unit", UNIT_DEFINITION_GROUP_TAG, UNIT_DEFINITION_VERSION,
	MAXIMUM_UNIT_DEFINITIONS, SIZEOF_STRUCT_UNIT_DEFINITION, unit_definition_references, postprocess_unit_definition,
	nullptr, nullptr, unit_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

unit_definition make_default_definition(void)
{
	unit_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	// Zero would pass for a real tag value, so both links are set to NONE after the clearing.
	definition.monster_tag = definition.collection_reference_tag = tag(NONE);
	return definition;
}

const unit_definition default_unit_definition = make_default_definition();
}

void initialize_unit_definitions(void)
{
	// A second start-up in one process keeps the group.
	if (unit_definitions.definitions) return;
	initialize_definition_group(&unit_definitions);
}

void initialize_unit_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&unit_definitions);
}

void dispose_unit_definitions_for_map(void)
{
	dispose_definition_group_for_map(&unit_definitions);
}

definition_group *get_unit_definition_group(void)
{
	return &unit_definitions;
}

int32_t load_unit_definition(tag subgroup_tag)
{
	int32_t index = load_definition(&unit_definitions, subgroup_tag);
	// The range test comes before the table read, so only a slot below the group's count is looked
	// up; NONE goes straight back to the caller.
	if (index == NONE || index >= unit_definitions.count || unit_definitions_resolved[index]) return index;
	remove_definition(&unit_definitions, index);
	return NONE;
}

unit_definition *get_unit_definition(int32_t definition_index)
{
	return static_cast<unit_definition *>(get_definition(&unit_definitions, definition_index));
}

int32_t get_unit_definition_count(void)
{
	// A count of NONE becomes 0, so a walk from 0 up to the count runs no steps.
	return unit_definitions.count == NONE ? 0 : unit_definitions.count;
}

void unit_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<unit_definition *>(record);
	visitor(
		COLLECTION_REFERENCE_GROUP_TAG, definition->collection_reference_tag, &definition->collection_reference_tag, 2);
	visitor(MONSTER_DEFINITION_GROUP_TAG, definition->monster_tag, &definition->monster_tag, 2);
}

namespace
{
bool resolve_definition(tag_index index, void *record)
{
	auto *definition = static_cast<unit_definition *>(record);
	int32_t monster_index = load_monster_definition(definition->monster_tag);
	int32_t reference_index = load_collection_reference(definition->collection_reference_tag);
	// Both loads are tried before either result is tested. Failing here leaves the run-time fields
	// unwritten.
	if (monster_index == NONE || reference_index == NONE) return false;

	tag monster_collection = get_monster_definition(monster_index)->collection_tag;
	tag reference_collection = get_collection_reference_definition(int16_t(reference_index))->collection_tag;
	// Both sides must name the same collection tag; two references that load but disagree still
	// fail the definition.
	if (monster_collection != reference_collection)
	{
		// tag_to_string answers from one buffer: each text is copied first.
		char reference_text[TEMPORARY_TEXT_SIZE], monster_text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reference_text, "%s", tag_to_string(reference_collection));
		bounded_sprintf(monster_text, "%s", tag_to_string(monster_collection));
		report_error_here(_error_data_mismatch,
			"%s unit definition has mismatched collection reference (%s) and monster (%s).", tag_file_get_name(index),
			reference_text, monster_text);
		return false;
	}
	tag_file_info info;
	tag own_tag = tag_file_get_info(index, &info) ? info.subgroup_tag : tag(NONE);
	// The run-time fields are set only once every check has passed, replacing whatever bytes the
	// record held there.
	definition->owner_player_index = int16_t(NONE);
	definition->monster_definition_index = int16_t(monster_index);
	definition->collection_reference_index = int16_t(reference_index);
	definition->unit_tag = int32_t(own_tag);
	return true;
}
}

bool postprocess_unit_definition(definition_group *, int32_t definition_index, tag_index index, void *record)
{
	bool resolved = resolve_definition(index, record);
	// Success and failure are both written, so a slot used again does not keep the result of its
	// earlier definition.
	unit_definitions_resolved[definition_index] = resolved;
	return resolved;
}

int32_t new_unit_definition_with_colors(tag unit_tag, const rgb_color *primary, const rgb_color *secondary)
{
	int32_t source_index = load_unit_definition(unit_tag);
	if (source_index == NONE) return NONE;
	// The copy is taken after loading, so it starts with the monster and collection indices
	// already resolved.
	unit_definition copy = *get_unit_definition(source_index);
	int32_t copy_index = add_definition(&unit_definitions, 0, &copy);
	if (copy_index == NONE) return NONE;
	unit_definition *definition = get_unit_definition(copy_index);
	if (primary && secondary)
	{
		int16_t colored =
			new_collection_reference_with_colors(definition->collection_reference_tag, primary, secondary, false);
		// If no coloured reference can be made, the copy still succeeds and keeps the source's
		// collection reference. The reference tag stays the source's either way; only the index
		// changes.
		if (colored != NONE) definition->collection_reference_index = colored;
	}
	// The copy is added to the group under tag 0, so this field is what tells which unit tag it
	// came from.
	definition->unit_tag = int32_t(unit_tag);
	return copy_index;
}

const unit_definition *get_default_unit_definition(void)
{
	return &default_unit_definition;
}

int16_t get_default_unit_definition_query(int16_t)
{
	return int16_t(NONE);
}
