/*
 * Keeps the table of artifact definitions and turns a freshly loaded record into one that units
 * can use. The postprocess resolves the collection, the embedded attack with its projectile, and
 * the string list into run-time indices, and notes in a per-slot table whether that worked.
 * load_artifact_definition reads that verdict back and removes a slot that did not resolve.
 * Start-up has to come first: it creates the group and gives the projectile code its way to load
 * artifacts, and until then loads answer NONE.
 */
#include "engine/simulation/units/artifacts.h"

#include <cstring>

#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "tag_files/tag_files.h"

namespace
{
// Whether each slot's postprocess succeeded: the group keeps a slot whose
// postprocess failed, and the loader drops it.
bool artifact_definitions_resolved[MAXIMUM_ARTIFACT_DEFINITIONS];

definition_group artifact_definitions = {"artifact", ARTIFACT_DEFINITION_GROUP_TAG, ARTIFACT_DEFINITION_VERSION,
	MAXIMUM_ARTIFACT_DEFINITIONS, SIZEOF_STRUCT_ARTIFACT_DEFINITION, nullptr, postprocess_artifact_definition, nullptr,
	nullptr, artifact_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

const artifact_definition default_artifact_definition = {};

bool names_nothing(tag reference)
{
	return reference == tag(NONE) || reference == 0;
}

bool refuse(tag_index index, const char *reason)
{
	report_error_here(_error_data_corrupted, "artifact definition '%s' %s.", tag_file_get_name(index), reason);
	return false;
}

int16_t load_artifact_for_projectile(tag artifact_tag)
{
	return int16_t(load_artifact_definition(artifact_tag));
}

bool resolve_definition(tag_index index, artifact_definition *definition)
{
	int16_t collection_index = load_collection(definition->collection_tag);
	if (collection_index == NONE) return false;
	definition->collection_index = collection_index;
	// The NONE test comes first, so the collection is not asked about an absent sequence.
	if (definition->sequences[0] == NONE || !collection_sequence_valid(collection_index, definition->sequences[0]))
		return refuse(index, "lacks its first sequence in its collection");

	monster_attack_definition &attack = definition->attack;
	// Has to run before projectile_tag is read below: the attack's bytes are still in stored order
	// up to here.
	byte_swap_data("monster attack", &attack, sizeof(attack), 1, monster_attack_definition_bs_data);
	attack.projectile_index = int16_t(NONE);
	if (attack.projectile_tag != tag(NONE))
	{
		attack.projectile_index = load_projectile_definition(attack.projectile_tag);
		// An attack without a projectile is accepted, but one that names a projectile which does
		// not load fails the whole definition.
		if (attack.projectile_index == NONE) return false;
	}

	definition->string_list_index = int16_t(NONE);
	if (!names_nothing(definition->string_list_tag))
	{
		int32_t list = load_string_list(definition->string_list_tag);
		if (list == NONE) return false;
		definition->string_list_index = int16_t(list);
	}
	return true;
}
}

void initialize_artifact_definitions(void)
{
	// A second start-up in one process keeps the group.
	if (!artifact_definitions.definitions) initialize_definition_group(&artifact_definitions);
	// Keep whatever else the projectiles were given.
	projectile_hooks hooks = *get_projectile_hooks();
	hooks.load_artifact = load_artifact_for_projectile;
	install_projectile_hooks(&hooks);
}

void initialize_artifact_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&artifact_definitions);
}

void dispose_artifact_definitions_for_map(void)
{
	dispose_definition_group_for_map(&artifact_definitions);
}

definition_group *get_artifact_definition_group(void)
{
	return &artifact_definitions;
}

int32_t load_artifact_definition(tag subgroup_tag)
{
	if (names_nothing(subgroup_tag) || !artifact_definitions.definitions || artifact_definitions.count == NONE)
		return NONE;
	int32_t index = load_definition(&artifact_definitions, subgroup_tag);
	// NONE, an index at or past the group's count and a slot that resolved go back to the caller
	// as they are. A slot marked false falls through, is removed and is answered with NONE.
	if (index == NONE || index >= artifact_definitions.count || artifact_definitions_resolved[index]) return index;
	remove_definition(&artifact_definitions, index);
	return NONE;
}

artifact_definition *get_artifact_definition(int32_t definition_index)
{
	return static_cast<artifact_definition *>(get_definition(&artifact_definitions, definition_index));
}

bool postprocess_artifact_definition(definition_group *, int32_t definition_index, tag_index index, void *record)
{
	bool resolved = resolve_definition(index, static_cast<artifact_definition *>(record));
	// The range check guards the 16-entry table; the verdict is returned to the group either way.
	if (definition_index >= 0 && definition_index < MAXIMUM_ARTIFACT_DEFINITIONS)
		artifact_definitions_resolved[definition_index] = resolved;
	return resolved;
}

const artifact_definition *get_default_artifact_definition(void)
{
	return &default_artifact_definition;
}

int16_t get_default_artifact_definition_query(int16_t)
{
	return int16_t(NONE);
}
