// Unit types and veterans from outside: whatever bytes a 'mons' tag, a 'unit'
// tag and a recording's block of monster initializers hold, loading refuses
// them through the error manager or yields a type whose attack count and
// indices every reader may trust; nothing reads past a record or halts. Each
// input is the 1,024 bytes of the 'mons' tag, the 128 bytes of the 'unit' tag
// (both big-endian, both named as the sample warrior) and then the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/unit_definitions.h"
#include "fuzz_support.h"
#include "sample_data.h"

namespace
{
void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("units-fuzz");
	initialize_world_math();
	initialize_definition_groups();
	initialize_string_definitions();
	initialize_shapes();
	initialize_objects();
	initialize_monster_definitions();
	initialize_unit_definitions();
	initialize_monster_initializers();
	if (!write_sample_units()) std::abort();
}

void check_monster(int32_t index)
{
	const monster_definition *definition = get_monster_definition(index);
	if (definition->attack_count < 0 || definition->attack_count > MAXIMUM_ATTACKS_PER_MONSTER) std::abort();
	if (!collection_sequence_valid(definition->collection_index, definition->sequences[0])) std::abort();
	get_object_definition(definition->object_definition_index);
	for (int16_t list : definition->string_list_indices)
		if (list != NONE) get_string_list_count(list);
}
}

void write_fuzz_seeds(void)
{
	sample_unit_tags units = make_sample_unit_tags();
	std::vector<uint8_t> seed = units.monsters[0];
	seed.insert(seed.end(), units.units[0].begin(), units.units[0].end());
	monster_initializer veterans[2] = {};
	veterans[0].experience = 40;
	veterans[1].experience = 7;
	std::strcpy(veterans[1].name, "Hereward");
	byte_swap_monster_initializers(veterans, 2);
	const auto *bytes = reinterpret_cast<const uint8_t *>(veterans);
	seed.insert(seed.end(), bytes, bytes + sizeof(veterans));
	add_fuzz_seed("warrior", seed.data(), seed.size());
	std::vector<uint8_t> with_attacks = seed;
	with_attacks[137] = 3; // the attack count's low byte
	add_fuzz_seed("warrior with attacks", with_attacks.data(), with_attacks.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	const size_t records = size_t(SIZEOF_STRUCT_MONSTER_DEFINITION) + size_t(SIZEOF_STRUCT_UNIT_DEFINITION);
	if (size < records || size > INT32_MAX) return 0;
	start_engine();
	initialize_string_definitions_for_new_map();
	initialize_shapes_for_new_map();
	initialize_objects_for_new_map();
	initialize_monster_definitions_for_new_map();
	initialize_unit_definitions_for_new_map();

	replace_fuzz_tag(MONSTER_DEFINITION_GROUP_TAG, SAMPLE_WARRIOR_NAME, MONSTER_DEFINITION_VERSION, bytes,
		SIZEOF_STRUCT_MONSTER_DEFINITION);
	replace_fuzz_tag(UNIT_DEFINITION_GROUP_TAG, SAMPLE_WARRIOR_NAME, UNIT_DEFINITION_VERSION,
		bytes + SIZEOF_STRUCT_MONSTER_DEFINITION, SIZEOF_STRUCT_UNIT_DEFINITION);
	int32_t unit_index = load_unit_definition(subgroup_tag_from_name(SAMPLE_WARRIOR_NAME));
	if (unit_index != NONE)
	{
		const unit_definition *unit = get_unit_definition(unit_index);
		check_monster(unit->monster_definition_index);
		get_collection_reference_definition(unit->collection_reference_index);
	}
	int32_t monster_index = load_monster_definition(subgroup_tag_from_name(SAMPLE_WARRIOR_NAME));
	if (monster_index != NONE) check_monster(monster_index);

	int32_t block_size = int32_t(size - records);
	if (set_monster_initializers(bytes + records, block_size))
	{
		int32_t stored = -1;
		get_monster_initializers(nullptr, &stored);
		if (stored != block_size) std::abort();
	}

	dispose_unit_definitions_for_map();
	dispose_monster_definitions_for_map();
	dispose_objects_for_map();
	dispose_shapes_for_map();
	dispose_string_definitions_for_map();
	clear_error();
	return 0;
}
