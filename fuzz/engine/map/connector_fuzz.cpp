// Connector definitions and lists: whatever bytes a 'conn' tag holds, loading
// it either refuses it through the error manager or yields a definition whose
// piece length is positive and whose sequences its collection holds; and
// whatever a stored connector list says (its count above all), placing it
// makes a connector of at most 31 points or nothing. Each input is the 'conn'
// tag's data (its first 32 bytes) followed by one 64-byte connector list.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/connectors.h"
#include "engine/data/world.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_CONNECTOR_NAME = "fuzz connector";

// A tag store of our own holding the fence's art and colours.
void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("connector-fuzz");
	initialize_world_math();
	initialize_shapes();
	initialize_connectors();
	initialize_shapes_for_new_map();
	sample_fence_tags fence = make_sample_fence_tags();
	for (const sample_tag &fence_tag : fence.tags())
		if (fence_tag.group_tag != CONNECTOR_DEFINITION_GROUP_TAG && write_sample_local_tag(&fence_tag) == NONE)
			std::abort();
}
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> definition = write_connector_definition_tag_data(
		make_sample_connector_definition(subgroup_tag_from_name(SAMPLE_FENCE_NAME)));
	mesh_connector list = {};
	list.point_count = 3;
	for (int16_t n = 0; n < 3; ++n) list.marker_identifiers[n] = int16_t(1000 + n);
	byte_swap_data("fuzz connector list", &list, sizeof(list), 1, mesh_connector_bs_data);
	std::vector<uint8_t> input = definition;
	input.insert(input.end(), reinterpret_cast<uint8_t *>(&list), reinterpret_cast<uint8_t *>(&list + 1));
	add_fuzz_seed("fence", input.data(), input.size());
	add_fuzz_seed("definition only", definition.data(), definition.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size > INT32_MAX) return 0;
	start_engine();
	size_t definition_size = size < SIZEOF_STRUCT_CONNECTOR_DEFINITION ? size : SIZEOF_STRUCT_CONNECTOR_DEFINITION;
	initialize_connectors_for_new_map();
	tag connector_tag = replace_fuzz_tag(CONNECTOR_DEFINITION_GROUP_TAG, FUZZ_CONNECTOR_NAME,
		CONNECTOR_DEFINITION_VERSION, bytes, int32_t(definition_size));
	int16_t definition_index = load_connector_definition(connector_tag);
	if (definition_index != NONE)
	{
		const connector_definition *definition = get_connector_definition(definition_index);
		int32_t sequences = get_collection_sequence_count(definition->collection_index);
		if (definition->piece_length <= 0 || definition->sequence < 0 || definition->sequence >= sequences ||
			definition->second_sequence < 0 || definition->second_sequence >= sequences)
			std::abort();
	}
	if (size >= definition_size + sizeof(mesh_connector))
	{
		mesh_connector list;
		std::memcpy(&list, bytes + definition_size, sizeof(list));
		byte_swap_data("fuzz connector list", &list, sizeof(list), 1, mesh_connector_bs_data);
		// Without a map, no marker is found: the list names no object and
		// nothing is made, but its count is checked first.
		int16_t connector = new_connector_from_map_data(definition_index, &list);
		if (connector != NONE && get_connector(connector)->point_count > MAXIMUM_POINTS_PER_CONNECTOR) std::abort();
	}
	dispose_connectors_for_map();
	clear_error();
	return 0;
}
