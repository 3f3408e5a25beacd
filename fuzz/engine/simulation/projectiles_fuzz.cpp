// Projectile and projectile group definitions: whatever bytes a 'proj' and a
// 'prgr' tag hold, loading refuses them through the error manager or yields a
// projectile that carries no damage when it is harmless and whose sequences
// its collection holds and whose damage description has no negative delta,
// radius or secondary factor and grows when it explodes, and a group whose part count lies in 0..14 with every
// part's projectile loaded. Each input is the 256 bytes of the 'proj' tag
// (named "fpro", its own id, so a group's part can name it) followed by the
// 512 bytes of the 'prgr' tag.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_PROJECTILE_NAME = "fpro";
const char *const FUZZ_GROUP_NAME = "fuzz group";

void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("projectiles-fuzz");
	initialize_world_math();
	initialize_definition_groups();
	initialize_shapes();
	initialize_objects();
	initialize_projectiles();
	if (!write_sample_sprite_tags()) std::abort();
}

void check_projectile(int16_t index)
{
	const projectile_definition *definition = get_projectile_definition(index);
	if ((definition->flags & _projectile_is_harmless_flag) &&
		(definition->damage.type != _damage_type_none || definition->damage.damage_base != 0 ||
			definition->damage.damage_range != 0))
		std::abort();
	const projectile_damage_definition &damage = definition->damage;
	if (damage.type != _damage_type_none &&
		(damage.type < 0 || damage.damage_range < 0 || damage.radius_lower_bound < 0 || damage.radius_delta < 0 ||
			damage.secondary_factor < 0 ||
			((damage.flags & _damage_is_explosion_flag) && !(damage.flags & _damage_is_area_at_once_flag) &&
				damage.rate_of_expansion < 1)))
		std::abort();
	if (definition->collection_index == NONE) return;
	for (int16_t sequence :
		{definition->flight_sequence, definition->detonation_decal_sequence, definition->bounce_decal_sequence})
		if (sequence != NONE && !collection_sequence_valid(definition->collection_index, sequence)) std::abort();
}
} // namespace

void write_fuzz_seeds(void)
{
	const tag blob = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	projectile_definition stone = *get_default_projectile_definition();
	stone.collection_tag = stone.object_definition_tag = blob;
	stone.flight_sequence = 0;
	stone.detonation_group_tag = subgroup_tag_from_name(FUZZ_GROUP_NAME);
	projectile_group_definition burst = *get_default_projectile_group_definition();
	burst.number_of_parts = 2;
	burst.parts[0].projectile_tag = burst.parts[1].projectile_tag = subgroup_tag_from_name(FUZZ_PROJECTILE_NAME);
	std::vector<uint8_t> input = write_projectile_definition_tag_data(stone);
	std::vector<uint8_t> group = write_projectile_group_definition_tag_data(burst);
	input.insert(input.end(), group.begin(), group.end());
	add_fuzz_seed("stone and burst", input.data(), input.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size < SIZEOF_STRUCT_PROJECTILE_DEFINITION || size > INT32_MAX) return 0;
	start_engine();
	initialize_shapes_for_new_map();
	initialize_objects_for_new_map();
	initialize_projectiles_for_new_map();

	tag projectile_tag = replace_fuzz_tag(PROJECTILE_DEFINITION_GROUP_TAG, FUZZ_PROJECTILE_NAME,
		PROJECTILE_DEFINITION_VERSION, bytes, SIZEOF_STRUCT_PROJECTILE_DEFINITION);
	size_t rest = size - SIZEOF_STRUCT_PROJECTILE_DEFINITION;
	if (rest > SIZEOF_STRUCT_PROJECTILE_GROUP_DEFINITION) rest = SIZEOF_STRUCT_PROJECTILE_GROUP_DEFINITION;
	tag group_tag = replace_fuzz_tag(PROJECTILE_GROUP_DEFINITION_GROUP_TAG, FUZZ_GROUP_NAME,
		PROJECTILE_GROUP_DEFINITION_VERSION, bytes + SIZEOF_STRUCT_PROJECTILE_DEFINITION, int32_t(rest));

	int16_t projectile = load_projectile_definition(projectile_tag);
	if (projectile != NONE) check_projectile(projectile);
	int16_t group_index = load_projectile_group_definition(group_tag);
	if (group_index != NONE)
	{
		const projectile_group_definition *group = get_projectile_group_definition(group_index);
		if (group->number_of_parts < 0 || group->number_of_parts >= MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP)
			std::abort();
		for (int16_t part = 0; part < group->number_of_parts; ++part)
		{
			int16_t part_projectile =
				get_projectile_group_part_definition(group_index, group, part)->projectile_definition_index;
			if (part_projectile == NONE) std::abort();
			check_projectile(part_projectile);
		}
	}
	dispose_projectiles_for_map();
	dispose_objects_for_map();
	dispose_shapes_for_map();
	clear_error();
	return 0;
}
