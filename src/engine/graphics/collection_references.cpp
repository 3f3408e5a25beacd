/*
 * Turns collection reference records into a loaded collection plus one block of shading tables per
 * permutation. Loading goes through a definition group, whose descriptor names the postprocess
 * step that fills the record's run-time indexes; callers then hold a 16-bit index and look the
 * record up through it. A small module state keeps the map's override light, which postprocessing
 * reads at the moment it runs, so it has to be set before loading the references that take it. A
 * second path adds a separate copy of a reference, with one permutation built for two given
 * colours.
 */
#include "engine/graphics/collection_references.h"

#include <algorithm>
#include <cstring>

#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/data/world.h"

namespace
{
struct collection_references_globals
{
	rgb_color map_override_color;
	int16_t map_override_amount;
	// The group's globals block: one i32 that nothing reads.
	int32_t group_globals;
};

collection_references_globals collection_references_module = {{0, 0, 0, 0}, 0, NONE};

definition_group collection_reference_definitions = {"collection reference", COLLECTION_REFERENCE_GROUP_TAG,
	COLLECTION_REFERENCE_DEFINITION_VERSION, MAXIMUM_COLLECTION_REFERENCES,
	SIZEOF_STRUCT_COLLECTION_REFERENCE_DEFINITION, collection_reference_references, postprocess_collection_reference,
	nullptr, &collection_references_module.group_globals, collection_reference_definition_bs_data,
	DEFINITION_GROUP_VERSION_CODE};
}

void initialize_collection_references(void)
{
	collection_references_module.group_globals = NONE;
	initialize_definition_group(&collection_reference_definitions);
}

void initialize_collection_references_for_new_map(void)
{
	initialize_definition_group_for_new_map(&collection_reference_definitions);
}

void dispose_collection_references_for_map(void)
{
	dispose_definition_group_for_map(&collection_reference_definitions);
}

definition_group *get_collection_reference_definition_group(void)
{
	return &collection_reference_definitions;
}

// Hands the visitor both the tag and the address of the field holding it, so the field can be
// reached in place.
void collection_reference_references(void *, void *, void *definition, definition_reference_visitor visitor)
{
	auto *reference = static_cast<collection_reference_definition *>(definition);
	visitor(COLLECTION_GROUP_TAG, reference->collection_tag, &reference->collection_tag, 0);
}

// Both run-time fields are set to NONE first, so every early return leaves a record that
// load_collection_reference recognises as unusable.
bool postprocess_collection_reference(definition_group *, int32_t, tag_index index, void *definition)
{
	auto *reference = static_cast<collection_reference_definition *>(definition);
	reference->collection_index = int16_t(NONE);
	for (int16_t &block : reference->shading_table_indexes) block = int16_t(NONE);

	// Checked before anything is built: five is all the record holds.
	if (reference->permutation_count < 1)
	{
		// The refusal also protects new_collection_reference_with_colors, which divides by this
		// count.
		report_error_here(
			_error_data_corrupted, "collection reference %s has no permutations.", tag_file_get_name(index));
		return false;
	}
	if (reference->permutation_count > MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS)
	{
		report_error_here(_error_data_corrupted, "collection reference %s has #%d permutations, at most #%d.",
			tag_file_get_name(index), reference->permutation_count, int(MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS));
		return false;
	}

	int16_t collection_index = load_collection(reference->collection_tag);
	if (collection_index == NONE) return false;

	// The record's own light applies unless its flag asks for the map's; colour and amount are
	// switched together.
	int16_t light_amount = reference->light_amount;
	const rgb_color *light_color = &reference->light_color;
	if (light_color->flags & _replacement_color_takes_map_light_flag)
	{
		light_amount = get_map_collection_shading_override_mode();
		light_color = get_map_collection_shading_override();
	}
	reference->collection_index = collection_index;

	bool succeeded = true;
	// A failure does not stop the loop: if the second of three blocks fails, the slots hold a
	// block, NONE and a block, and the result is false.
	for (int16_t i = 0; i < reference->permutation_count; ++i)
	{
		int16_t block = add_collection_shading_tables(
			collection_index, reference->permutations[i], _shading_tables_permutations, light_amount, light_color);
		if (block == NONE)
			succeeded = false;
		else
			reference->shading_table_indexes[i] = block;
	}
	return succeeded;
}

// Every kind of failure comes back as NONE, so callers have a single value to test.
int16_t load_collection_reference(tag subgroup_tag)
{
	int32_t index = load_definition(&collection_reference_definitions, subgroup_tag);
	if (index == NONE) return int16_t(NONE);
	// A reference refused before or by its postprocess names no collection
	// (its run-time fields are still the tag's bytes before it).
	bool postprocessed =
		get_definition_flags(&collection_reference_definitions, index) & (1u << _definition_postprocessed_bit);
	if (!postprocessed || get_collection_reference_definition(int16_t(index))->collection_index == NONE)
		return int16_t(NONE);
	return int16_t(index);
}

collection_reference_definition *get_collection_reference_definition(int16_t reference_index)
{
	return static_cast<collection_reference_definition *>(
		get_definition(&collection_reference_definitions, reference_index));
}

// The first matching slot wins, and no match also gives 0. With slots 7, 9 and 12, block 9 gives 1
// and block 4 gives 0, the same answer as block 7.
int16_t get_collection_reference_permutation(int16_t reference_index, int16_t shading_table_index)
{
	const collection_reference_definition *reference = get_collection_reference_definition(reference_index);
	int16_t count = std::min<int16_t>(reference->permutation_count, MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS);
	for (int16_t i = 0; i < count; ++i)
		if (reference->shading_table_indexes[i] == shading_table_index) return i;
	return 0;
}

int16_t new_collection_reference_with_colors(
	tag subgroup_tag, const rgb_color *primary_color, const rgb_color *secondary_color, bool use_map_light)
{
	int16_t original_index = load_collection_reference(subgroup_tag);
	if (original_index == NONE || !primary_color || !secondary_color) return int16_t(NONE);
	const collection_reference_definition *original = get_collection_reference_definition(original_index);

	int32_t copy_index = add_definition(&collection_reference_definitions, subgroup_tag, original);
	if (copy_index == NONE) return int16_t(NONE);
	// The copy must not answer later loads of the tag in place of the original.
	mark_definition_unknown(&collection_reference_definitions, copy_index);
	collection_reference_definition *copy = get_collection_reference_definition(int16_t(copy_index));

	// The count is at least 1 here, because a reference gets its collection index only after
	// passing that check. With three permutations, a random 7 picks permutation 1.
	int16_t k = int16_t(global_random() % uint32_t(original->permutation_count));
	int16_t block = add_collection_shading_tables_for_colors(copy->collection_index, copy->permutations[k],
		primary_color, secondary_color, _shading_tables_permutations, use_map_light);
	if (block != NONE)
	{
		// The block goes in slot 0 whichever permutation was picked, so
		// get_collection_reference_permutation gives 0 for this copy, not k.
		copy->permutation_count = 1;
		copy->shading_table_indexes[0] = block;
	}
	return int16_t(copy_index);
}

// The colour is copied, so the caller's may go away afterwards; it must not be null.
void set_map_collection_shading_override(const rgb_color *color, int16_t amount)
{
	collection_references_module.map_override_color = *color;
	collection_references_module.map_override_amount = amount;
}

// Points at the live module colour, so a later override changes what the caller sees.
const rgb_color *get_map_collection_shading_override(void)
{
	return &collection_references_module.map_override_color;
}

int16_t get_map_collection_shading_override_mode(void)
{
	return collection_references_module.map_override_amount;
}

void *get_collection_reference_globals(void)
{
	return get_definition_group_globals(&collection_reference_definitions);
}

int32_t get_first_long(const void *block)
{
	int32_t value;
	// Copying bytes lets the block have any alignment; it must hold at least four bytes, read in
	// the machine's own order.
	std::memcpy(&value, block, sizeof(value));
	return value;
}
