/*
 * Loads projectile group definitions and turns the tags they name into run-time indices. Loading a
 * group runs its postprocess, which resolves the mesh effect, the local projectile group and then
 * the projectile of each part; those projectiles may name groups of their own, so loading can come
 * back here before the first group is finished. The usable flags carry the outcome: they are
 * raised while a postprocess runs and keep a failed definition from being handed out. Mesh effects
 * are reached through a hook, which has to be installed before groups load for their indices to be
 * filled in.
 */
#include "engine/simulation/projectiles/projectile_group_definitions.h"

#include <cstring>

#include "engine/errors/error_manager.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "tag_files/tag_files.h"
#include "platform/hook_tables.h"

namespace
{
// One projectile at a random height within the place object's body: the range of 256 spans its
// full height, and a chance of 0xFFFF cannot fail against a 16-bit draw.
const projectile_group_part_definition default_part = {
	.projectile_tag = tag(NONE),
	.flags = 0,
	.count_base = 1,
	.count_range = 0,
	.height_base = 0,
	.height_range = 256,
	.unused_16 = {},
	.chance = 0xFFFF,
	.unused_22 = {},
	.projectile_definition_index = int16_t(NONE),
};

projectile_group_definition make_default_group(void)
{
	projectile_group_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	// Tags and indices are set after the clearing because 0 is a valid index, and the absent mark
	// for both is NONE.
	definition.mesh_effect_tag = definition.sound_tag = definition.local_projectile_group_tag = tag(NONE);
	definition.local_projectile_group_index = definition.mesh_effect_index = definition.sound_present = int16_t(NONE);
	for (projectile_group_part_definition &part : definition.parts) part = default_part;
	return definition;
}

// Built from default_part, so it has to stay below it: objects in one file are initialized in
// order of definition.
const projectile_group_definition default_group = make_default_group();

projectile_group_hooks group_hooks = {};
// Definitions whose postprocess has not failed (set while it runs).
bool group_usable[MAXIMUM_PROJECTILE_GROUP_DEFINITIONS] = {};

definition_group projectile_group_definition_group = {"projectile group", PROJECTILE_GROUP_DEFINITION_GROUP_TAG,
	PROJECTILE_GROUP_DEFINITION_VERSION, MAXIMUM_PROJECTILE_GROUP_DEFINITIONS,
	SIZEOF_STRUCT_PROJECTILE_GROUP_DEFINITION, projectile_group_definition_references,
	postprocess_projectile_group_definition, nullptr, nullptr, projectile_group_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};

// Both 0 and NONE count as no reference.
bool names_something(tag reference)
{
	return reference != 0 && reference != tag(NONE);
}

// A part count outside 0..14 comes from a damaged tag: the loops that walk
// the parts would read past the record.
bool part_count_valid(const projectile_group_definition *definition)
{
	return definition->number_of_parts >= 0 &&
		definition->number_of_parts < MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP;
}
} // namespace

bool postprocess_group_record(projectile_group_definition *definition, tag_index index);

namespace
{
void describe_projectile_group_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "projectile_group_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, group_hooks, load_mesh_effect);
}

[[maybe_unused]] const bool projectile_group_hooks_described = register_hook_table(describe_projectile_group_hooks);
} // namespace

void install_projectile_group_hooks(const projectile_group_hooks *hooks)
{
	group_hooks = hooks ? *hooks : projectile_group_hooks{};
}

const projectile_group_hooks *get_projectile_group_hooks(void)
{
	return &group_hooks;
}

definition_group *get_projectile_group_definition_group(void)
{
	return &projectile_group_definition_group;
}

void projectile_group_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<projectile_group_definition *>(record);
	// A damaged count reports no references at all, rather than walking past the parts.
	if (!part_count_valid(definition)) return;
	for (int16_t i = 0; i < definition->number_of_parts; ++i)
		visitor(PROJECTILE_DEFINITION_GROUP_TAG, definition->parts[i].projectile_tag,
			&definition->parts[i].projectile_tag, 0);
}

bool postprocess_projectile_group_definition(
	definition_group *, int32_t definition_index, tag_index index, void *record)
{
	bool &usable = group_usable[definition_index];
	// Raised before the work so that a projectile loaded for one of the parts can itself name this
	// group. Left false, that inner load would answer NONE and fail the projectile, and the group
	// with it.
	usable = true;
	usable = postprocess_group_record(static_cast<projectile_group_definition *>(record), index);
	return usable;
}

bool postprocess_group_record(projectile_group_definition *definition, tag_index index)
{
	// The run-time fields are reset before the first early return, so values stored in the tag are
	// not taken for indices.
	definition->local_projectile_group_index = definition->mesh_effect_index = int16_t(NONE);
	// Only NONE counts as absent here; a sound tag of 0 is recorded as present, unlike in
	// names_something.
	definition->sound_present = definition->sound_tag == tag(NONE) ? int16_t(NONE) : int16_t(0);
	for (projectile_group_part_definition &part : definition->parts) part.projectile_definition_index = int16_t(NONE);
	if (!part_count_valid(definition))
	{
		report_error_here(_error_data_corrupted, "projectile group '%s' has %d parts (at most %d).",
			tag_file_get_name(index), definition->number_of_parts, MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP - 1);
		return false;
	}

	bool success = true;
	// Without the hook a named mesh effect leaves its index at NONE and the group still loads;
	// with it, a failed load fails the group.
	if (names_something(definition->mesh_effect_tag) && group_hooks.load_mesh_effect)
	{
		definition->mesh_effect_index = group_hooks.load_mesh_effect(definition->mesh_effect_tag);
		if (definition->mesh_effect_index == NONE) success = false;
	}
	if (names_something(definition->local_projectile_group_tag))
	{
		definition->local_projectile_group_index =
			load_local_projectile_group_reference(definition->local_projectile_group_tag);
		if (definition->local_projectile_group_index == NONE) success = false;
	}
	// Both references above are tried before giving up, but the parts are not loaded for a group
	// that has already failed.
	if (!success) return false;
	for (int16_t i = 0; i < definition->number_of_parts; ++i)
	{
		projectile_group_part_definition &part = definition->parts[i];
		part.projectile_definition_index = load_projectile_definition(part.projectile_tag);
		// One part without a loadable projectile fails the whole group, and that includes a part
		// whose tag is NONE.
		if (part.projectile_definition_index == NONE) return false;
	}
	return true;
}

int16_t load_projectile_group_definition(tag subgroup_tag)
{
	if (!names_something(subgroup_tag) || projectile_group_definition_group.count == NONE) return int16_t(NONE);
	int32_t index = load_definition(&projectile_group_definition_group, subgroup_tag);
	// The definition may be in the table although its postprocess failed, so finding an index is
	// not enough.
	return index == NONE || !group_usable[index] ? int16_t(NONE) : int16_t(index);
}

projectile_group_definition *get_projectile_group_definition(int16_t definition_index)
{
	return static_cast<projectile_group_definition *>(
		get_definition(&projectile_group_definition_group, definition_index));
}

const projectile_group_part_definition *get_projectile_group_part_definition(
	int16_t group_index, const projectile_group_definition *definition, int16_t part_index)
{
	// The caller passes the definition together with its index, and the two must belong to each
	// other; the part index must lie below number_of_parts.
	vassert(get_projectile_group_definition(group_index) == definition,
		"get_projectile_group_definition(projectile_group_type)==projectile_group_definition");
	vassert(part_count_valid(definition),
		"projectile_group_definition->number_of_parts>=0 && "
		"projectile_group_definition->number_of_parts<MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP");
	assertion(part_index >= 0 && part_index < definition->number_of_parts);
	return &definition->parts[part_index];
}

const projectile_group_definition *get_default_projectile_group_definition(void)
{
	return &default_group;
}

const projectile_group_part_definition *get_default_projectile_group_part_definition(void)
{
	return &default_part;
}

int16_t get_projectile_group_definition_default_index(int32_t)
{
	return int16_t(NONE);
}
