/*
 * Reads unit type records from tag data into one shared definition group and turns the tags they
 * name into indexes. A load goes through the group to postprocess_monster_definition, which runs
 * resolve_definition on the record and notes the outcome for its slot; load_monster_definition
 * then reads that note and removes a slot that failed. A missing projectile or projectile group
 * only becomes NONE, while a bad attack count, collection, object definition, string list or
 * required sequence rejects the whole type. The group must be initialized before anything is
 * loaded. Built-in default records are made separately and do not pass through this path.
 */
#include "engine/simulation/units/monster_definitions.h"

#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"

#include <algorithm>
#include <cstring>

#include "cseries/formatting.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/map/objects.h"
#include "tag_files/tag_files.h"

// Hands the reference visitor and the postprocess to the generic group code as callbacks; nothing
// else here calls them directly.
definition_group monster_definitions = {"monster", MONSTER_DEFINITION_GROUP_TAG, MONSTER_DEFINITION_VERSION,
	MAXIMUM_MONSTER_DEFINITIONS, SIZEOF_STRUCT_MONSTER_DEFINITION, monster_definition_references,
	postprocess_monster_definition, nullptr, nullptr, monster_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

namespace
{
// Whether each slot's postprocess succeeded: the group keeps a slot whose
// postprocess failed, and the loader drops it.
bool monster_definitions_resolved[MAXIMUM_MONSTER_DEFINITIONS];

monster_attack_definition make_default_attack(void)
{
	monster_attack_definition attack = {};
	attack.projectile_tag = tag(NONE);
	attack.values_8[0] = attack.values_8[1] = 512;
	// Each sequence starts as NONE, which sequence_is_valid rejects, so an attack that is counted
	// in attack_count must have these filled in before it can pass resolve_definition.
	for (monster_attack_sequence &sequence : attack.sequences) sequence = {1, int16_t(NONE), 0, {0, 0}};
	const int16_t values[9] = {1, 25, 0, 0, 30, 3, 0, 0, 0};
	std::memcpy(attack.values_44, values, sizeof(values));
	attack.projectile_index = int16_t(NONE);
	return attack;
}

monster_definition make_default_definition(void)
{
	monster_definition definition;
	// Fields not set below stay zero. That includes attack_count, so the default type has no
	// attacks.
	std::memset(&definition, 0, sizeof(definition));
	definition.collection_tag = definition.object_definition_tag = tag(NONE);
	for (int16_t &sequence : definition.sequences) sequence = int16_t(NONE);
	definition.value_90 = 51;
	const int16_t values_110[6] = {1024, 6144, 204, 0, 0, 2048};
	// The copy starts at the second element: values_108[0] stays zero and the six numbers fill the
	// 12 bytes after it.
	std::memcpy(&definition.values_108[1], values_110, sizeof(values_110));
	definition.speed = 546;
	definition.rank = 25;
	definition.point_cost = -32768;
	definition.sight = 1;
	definition.ambient_life_kind = tag(NONE);
	definition.values_400[0] = 30;
	definition.value_412 = -32768;
	definition.object_chance = 6553;
	definition.projectile_group_404 = definition.projectile_group_416 = definition.projectile_group_420 = tag(NONE);
	for (tag &list : definition.string_list_tags) list = tag(NONE);
	definition.values_440[1] = 1;
	for (tag &further : definition.further_tags) further = tag(NONE);
	definition.projectile_group_484 = definition.projectile_group_488 = tag(NONE);
	definition.projectile_tag = tag(NONE);
	definition.values_500[1] = 1;
	// -2 is neither NONE nor 0, so names_nothing does not catch it: a record that keeps this value
	// goes through the tag lookup, and if that finds nothing the field resolves to NONE with a log
	// line.
	definition.projectile_group_516 = tag(-2);
	definition.local_projectile_group_tag = definition.string_list_524 = tag(NONE);
	definition.projectile_group_528 = 0;
	return definition;
}

// Both defaults are built by functions during static initialization, so initializers in other
// source files must not rely on them being ready.
const monster_definition default_monster_definition = make_default_definition();
const monster_attack_definition default_monster_attack = make_default_attack();

// Tags of 0 or NONE name nothing in the fields that allow both.
bool names_nothing(tag reference, bool zero_is_none)
{
	return reference == tag(NONE) || (zero_is_none && reference == 0);
}

// Picks which tag group is searched and which loader runs in resolve_projectile_reference.
enum projectile_reference_kind
{
	_reference_projectile,
	_reference_projectile_group,
	_reference_local_projectile_group
};

// A projectile, projectile group or local projectile group the unit type
// names. One that cannot be loaded resolves to none and is logged; the unit
// type still loads (it only loses that effect).
int16_t resolve_projectile_reference(
	const char *name, const char *what, tag reference, bool zero_is_none, projectile_reference_kind kind)
{
	// A field that deliberately names nothing returns here, before the log line at the end; only a
	// tag that was named and could not be resolved is reported.
	if (names_nothing(reference, zero_is_none)) return int16_t(NONE);
	int16_t index = int16_t(NONE);
	// A tag the store lacks (the built-in default names -2 in one field) is
	// looked up first, so that it leaves no error pending.
	switch (kind)
	{
	case _reference_projectile:
		if (tag_file_find(PROJECTILE_DEFINITION_GROUP_TAG, reference) != NONE)
			index = load_projectile_definition(reference);
		break;
	case _reference_projectile_group:
		if (tag_file_find(PROJECTILE_GROUP_DEFINITION_GROUP_TAG, reference) != NONE)
			index = load_projectile_group_definition(reference);
		break;
	// Unlike the other two kinds, this one goes straight to its loader without a lookup first.
	case _reference_local_projectile_group: index = load_local_projectile_group_reference(reference); break;
	}
	if (index == NONE) print_debug_message("%s: %s '%s' resolves to none", name, what, tag_to_string(reference));
	return index;
}

int16_t resolve_string_list(tag reference, bool zero_is_none, bool *failed)
{
	if (names_nothing(reference, zero_is_none)) return int16_t(NONE);
	int32_t index = load_string_list(reference);
	// The flag is only ever set, never cleared, so one flag can gather the results of several
	// calls. A list that is named but does not load is fatal to the type, unlike a missing
	// projectile.
	if (index == NONE) *failed = true;
	return int16_t(index);
}

bool sequence_is_valid(int16_t collection_index, int16_t sequence)
{
	// NONE is tested first so that it is never passed on as a sequence number.
	return sequence != NONE && collection_sequence_valid(collection_index, sequence);
}

bool refuse(const char *name, const char *reason)
{
	// Always returns false, so a check can report its reason and fail in a single return
	// statement.
	report_error_here(_error_data_corrupted, "monster definition '%s' %s.", name, reason);
	return false;
}
}

void initialize_monster_definitions(void)
{
	// A second start-up in one process keeps the group.
	if (monster_definitions.definitions) return;
	initialize_definition_group(&monster_definitions);
}

void initialize_monster_definitions_for_new_map(void)
{
	// The per-slot results are not cleared here; an entry keeps its value until its slot is
	// postprocessed again.
	initialize_definition_group_for_new_map(&monster_definitions);
}

void dispose_monster_definitions_for_map(void)
{
	dispose_definition_group_for_map(&monster_definitions);
}

definition_group *get_monster_definition_group(void)
{
	return &monster_definitions;
}

int32_t load_monster_definition(tag subgroup_tag)
{
	int32_t index = load_definition(&monster_definitions, subgroup_tag);
	// The order of these tests matters: NONE and indexes at or past the count leave before the
	// result array is read with them. What remains is a slot inside the group whose postprocess
	// failed, and that one is removed so that callers see NONE.
	if (index == NONE || index >= monster_definitions.count || monster_definitions_resolved[index]) return index;
	remove_definition(&monster_definitions, index);
	return NONE;
}

void monster_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<monster_definition *>(record);
	// The visitor receives both the value of each tag and the address of its field in the record.
	visitor(COLLECTION_GROUP_TAG, definition->collection_tag, &definition->collection_tag, 0);
	visitor(OBJECT_DEFINITION_GROUP_TAG, definition->object_definition_tag, &definition->object_definition_tag, 0);
	// The attacks are still big-endian until the postprocess: a count out of
	// range names no attack.
	int16_t count = definition->attack_count;
	if (count < 0 || count > MAXIMUM_ATTACKS_PER_MONSTER) count = 0;
	for (int16_t i = 0; i < count; ++i)
		visitor(four_cc("proj"), definition->attacks[i].projectile_tag, &definition->attacks[i].projectile_tag, 0);
	visitor(four_cc("prgr"), definition->projectile_group_404, &definition->projectile_group_404, 1);
	visitor(four_cc("prgr"), definition->projectile_group_420, &definition->projectile_group_420, 1);
	visitor(four_cc("prgr"), definition->projectile_group_416, &definition->projectile_group_416, 1);
	for (tag &list : definition->string_list_tags) visitor(four_cc("stli"), list, &list, 1);
}

namespace
{
bool resolve_definition(tag_index index, void *record)
{
	auto *definition = static_cast<monster_definition *>(record);
	const char *name = tag_file_get_name(index);

	// Outside data: the attack count bounds every read of the attacks.
	if (definition->attack_count < 0 || definition->attack_count > MAXIMUM_ATTACKS_PER_MONSTER)
		return refuse(name, "has an attack count outside 0..4");

	// The collection comes first because every later sequence check needs its index.
	int16_t collection_index = load_collection(definition->collection_tag);
	if (collection_index == NONE) return false;
	int32_t object_definition_index = load_object_definition(definition->object_definition_tag);
	// The result is compared with NONE at full width, before it is narrowed to 16 bits for the
	// record.
	if (object_definition_index == NONE) return false;
	definition->collection_index = collection_index;
	definition->object_definition_index = int16_t(object_definition_index);
	definition->name_counter = int16_t(NONE);

	// All attack slots are swapped, not just the counted ones, and this must come before the loop
	// below reads their tags and sequences. The swap is done in place, so running it twice on one
	// record would undo it.
	for (monster_attack_definition &attack : definition->attacks)
		byte_swap_data("monster attack", &attack, sizeof(attack), 1, monster_attack_definition_bs_data);
	for (int16_t i = 0; i < definition->attack_count; ++i)
	{
		monster_attack_definition &attack = definition->attacks[i];
		attack.projectile_index = resolve_projectile_reference(
			name, "attack projectile", attack.projectile_tag, false, _reference_projectile);
		// Every sequence of a counted attack must exist in the collection; an entry of NONE also
		// refuses the type.
		for (const monster_attack_sequence &sequence : attack.sequences)
			if (!sequence_is_valid(collection_index, sequence.sequence))
				return refuse(name, "has an attack sequence its collection lacks");
	}

	// Packs bit 0x80 of each mark into one word, with mark i going to bit i. If only marks 0 and 2
	// have it, the mask is 1 | 4 = 5.
	definition->sequence_mask = 0;
	for (int16_t i = 0; i < NUMBER_OF_MARKED_MONSTER_SEQUENCES; ++i)
		if (definition->sequence_marks[i] & 0x80)
			definition->sequence_mask = int16_t(definition->sequence_mask | (1 << i));

	// Pairs each tag with its slot in projectile_group_indices. Only 516 and 528 accept 0 as
	// naming nothing, which is how the default 0 in 528 resolves to NONE without a log line; in
	// the other rows 0 is looked up like any tag.
	const struct
	{
		tag reference;
		bool zero_is_none;
		int16_t slot;
	} groups[] = {{definition->projectile_group_404, false, _monster_group_404},
		{definition->projectile_group_420, false, _monster_group_420},
		{definition->projectile_group_416, false, _monster_group_416},
		{definition->projectile_group_488, false, _monster_group_488},
		{definition->projectile_group_484, false, _monster_group_484},
		{definition->projectile_group_516, true, _monster_group_516},
		{definition->projectile_group_528, true, _monster_group_528}};
	for (const auto &group : groups)
		definition->projectile_group_indices[group.slot] = resolve_projectile_reference(
			name, "projectile group", group.reference, group.zero_is_none, _reference_projectile_group);
	definition->projectile_index =
		resolve_projectile_reference(name, "projectile", definition->projectile_tag, false, _reference_projectile);
	definition->local_projectile_group_index = resolve_projectile_reference(name, "local projectile group",
		definition->local_projectile_group_tag, true, _reference_local_projectile_group);

	bool failed = false;
	definition->string_list_indices[_monster_personal_name_list] =
		resolve_string_list(definition->string_list_tags[_monster_personal_name_list], false, &failed);
	definition->string_list_524_index = resolve_string_list(definition->string_list_524, true, &failed);
	definition->string_list_indices[_monster_type_name_list] =
		resolve_string_list(definition->string_list_tags[_monster_type_name_list], false, &failed);
	definition->string_list_indices[_monster_third_string_list] =
		resolve_string_list(definition->string_list_tags[_monster_third_string_list], false, &failed);
	// Tested once after all four lists, so each is attempted even when an earlier one fails.
	if (failed) return false;

	// These tags are not loaded here; the marks only record which are present, 0 for a named tag
	// and NONE for an empty one.
	for (int16_t i = 0; i < NUMBER_OF_MONSTER_FURTHER_TAGS; ++i)
		definition->further_tag_marks[i] = int16_t(definition->further_tags[i] == tag(NONE) ? NONE : 0);

	// NONE is not accepted in these leading sequences, so a type has to supply every one of them.
	for (int16_t i = 0; i < NUMBER_OF_REQUIRED_MONSTER_SEQUENCES; ++i)
		if (!sequence_is_valid(collection_index, definition->sequences[i]))
			return refuse(name, "lacks one of its first 18 sequences in its collection");
	return true;
}
}

bool postprocess_monster_definition(definition_group *, int32_t definition_index, tag_index index, void *record)
{
	bool resolved = resolve_definition(index, record);
	// Stored on success as well as failure, so a reused slot does not keep the result of the
	// record that held it before.
	monster_definitions_resolved[definition_index] = resolved;
	return resolved;
}

const monster_definition *get_default_monster_definition(void)
{
	// The record has static lifetime and is not resolved: the index fields that resolve_definition
	// fills were never worked out for it.
	return &default_monster_definition;
}

const monster_attack_definition *get_default_monster_attack(void)
{
	return &default_monster_attack;
}

int16_t get_default_monster_definition_query(int16_t)
{
	return int16_t(NONE);
}

int32_t get_monster_definition_cost(int16_t monster_definition_index)
{
	const monster_definition *definition = get_monster_definition(monster_definition_index);
	// Negative costs count as free: the default point_cost of -32768 gives 0, while 25 stays 25.
	return std::max<int32_t>(0, definition->point_cost);
}
