// Artifact definitions from outside: whatever bytes an 'arti' tag holds,
// loading refuses it through the error manager or yields a definition whose
// collection, first sequence, attack projectile and string list every reader
// may trust; nothing reads past the record or halts. Each input is the 168
// bytes of the tag, big-endian.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/graphics/shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "sample_map.h"

namespace
{
const char ARTIFACT_NAME[] = "fuzz charm";

// Runs its body once per process. The static flag makes later calls return at once, so the inputs
// share one tag store and one set of initialized modules.
void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("artifacts-fuzz");
	initialize_world_math();
	initialize_definition_groups();
	initialize_string_definitions();
	initialize_shapes();
	initialize_objects();
	initialize_projectiles();
	initialize_artifact_definitions();
	if (!write_sample_projectiles()) std::abort();
}

// Returns the record in stored byte order, ready to be used as a seed. Fields set before the swaps
// are in native order; a field changed afterwards must be given already swapped.
artifact_definition sample_charm(void)
{
	artifact_definition charm = *get_default_artifact_definition();
	charm.restricted_monster_tag = tag(NONE);
	charm.uses_base = 3;
	charm.collection_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	charm.attack.projectile_tag = subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME);
	charm.string_list_tag = tag(NONE);
	// The attack is swapped through its own field description, apart from the call for the whole
	// record.
	byte_swap_data("monster attack", &charm.attack, sizeof(charm.attack), 1, monster_attack_definition_bs_data);
	byte_swap_data("artifact", &charm, sizeof(charm), 1, artifact_definition_bs_data);
	return charm;
}
}

void write_fuzz_seeds(void)
{
	artifact_definition charm = sample_charm();
	add_fuzz_seed("charm", &charm, sizeof(charm));
	// Zero reads the same in either byte order, so it needs no swap here.
	charm.string_list_tag = 0;
	// On a little-endian host 0x0100 lies in memory as the bytes 00 01, which the big-endian
	// record reads as 1.
	charm.sequences[0] = int16_t(0x0100); // sequence 1, big-endian
	add_fuzz_seed("charm with a second sequence", &charm, sizeof(charm));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size != SIZEOF_STRUCT_ARTIFACT_DEFINITION) return 0;
	start_engine();
	// The per-map state is set up anew for each input and disposed below in reverse order, so no
	// definition loaded from one input is met by the next.
	initialize_string_definitions_for_new_map();
	initialize_shapes_for_new_map();
	initialize_objects_for_new_map();
	initialize_projectiles_for_new_map();
	initialize_artifact_definitions_for_new_map();

	tag id = replace_fuzz_tag(
		ARTIFACT_DEFINITION_GROUP_TAG, ARTIFACT_NAME, ARTIFACT_DEFINITION_VERSION, bytes, int32_t(size));
	int32_t index = load_artifact_definition(id);
	if (index != NONE)
	{
		const artifact_definition *charm = get_artifact_definition(index);
		if (!collection_sequence_valid(charm->collection_index, charm->sequences[0])) std::abort();
		// NONE means the charm has no projectile, which is allowed. The result is dropped because
		// the lookup itself is the test.
		if (charm->attack.projectile_index != NONE) get_projectile_definition(charm->attack.projectile_index);
		if (charm->string_list_index != NONE) get_string_list_count(charm->string_list_index);
	}

	dispose_artifact_definitions_for_map();
	dispose_projectiles_for_map();
	dispose_objects_for_map();
	dispose_shapes_for_map();
	dispose_string_definitions_for_map();
	// A refused tag may leave an error behind; clearing it keeps it from the next input.
	clear_error();
	return 0;
}
