// Object definitions and the sequences objects play: whatever bytes an 'obje'
// tag and a '.256' collection hold, loading refuses them through the error
// manager or yields a definition objects can draw scale and vitality from and
// sequences whose views, loop and key frames every object operation reaches
// inside the collection. Each input is the 64 bytes of the 'obje' tag, then the
// collection tag's data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data/world.h"
#include "engine/graphics/shapes.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_NAME = "fuzz object";

void write_fuzz_tag(tag group_tag, int16_t version, const uint8_t *data, size_t size)
{
	tag_index old = tag_file_find(group_tag, subgroup_tag_from_name(FUZZ_NAME));
	if (old != NONE) tag_file_delete(old);
	tag_index index = tag_file_create(group_tag, FUZZ_NAME, version);
	if (index == NONE || (size && !tag_file_write(&index, 0, int32_t(size), data))) std::abort();
}

void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("object-definition-fuzz");
	initialize_world_math();
	initialize_definition_groups();
	initialize_shapes();
	initialize_objects();
}

// What objects read of a sequence: its views by angle, every frame from the
// first through the loop and key frames, and each frame's instance per view.
void walk_sequence(int16_t collection, int16_t sequence_index)
{
	sequence_data *sequence = get_collection_sequence(collection, sequence_index);
	volatile int32_t sum = 0;
	for (int32_t a = 0; a < NUMBER_OF_ANGLES; a += 4096)
	{
		int16_t view = get_view_for_angle(angle(a), sequence->number_of_views);
		if (view < 0 || view >= sequence->number_of_views) std::abort();
	}
	for (int16_t frame : {int16_t(0), sequence->loop_frame, sequence->key_frame})
	{
		sequence_frame_data *data = get_sequence_frame(sequence, collection, sequence_index, frame);
		const int16_t *instances = get_sequence_frame_instance_indexes(data);
		for (int16_t view = 0; view < sequence->number_of_views; ++view)
			sum = sum + get_collection_bitmap_instance(collection, instances[view])->world_top;
	}
}
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> seed = write_object_definition_tag_data(make_sample_object_definition());
	std::vector<uint8_t> sprite = write_collection_tag_data(make_sample_sprite_collection());
	seed.insert(seed.end(), sprite.begin(), sprite.end());
	add_fuzz_seed("sprite", seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size < SIZEOF_STRUCT_OBJECT_DEFINITION || size > INT32_MAX) return 0;
	start_engine();
	initialize_shapes_for_new_map();
	initialize_objects_for_new_map();

	write_fuzz_tag(OBJECT_DEFINITION_GROUP_TAG, OBJECT_DEFINITION_VERSION, bytes, SIZEOF_STRUCT_OBJECT_DEFINITION);
	int32_t definition_index = load_object_definition(subgroup_tag_from_name(FUZZ_NAME));
	if (definition_index != NONE)
	{
		const object_definition *definition = get_object_definition(definition_index);
		if (definition->scale_base < 0 || definition->scale_range < 0 || definition->vitality_range < 0) std::abort();
	}

	write_fuzz_tag(COLLECTION_GROUP_TAG, COLLECTION_DEFINITION_VERSION, bytes + SIZEOF_STRUCT_OBJECT_DEFINITION,
		size - SIZEOF_STRUCT_OBJECT_DEFINITION);
	int16_t collection = load_collection(subgroup_tag_from_name(FUZZ_NAME));
	if (collection != NONE)
	{
		int32_t count = get_collection_sequence_count(collection);
		for (int32_t n = 0; n < count && n <= INT16_MAX; ++n)
			if (object_sequence_valid(collection, int16_t(n))) walk_sequence(collection, int16_t(n));
	}
	dispose_objects_for_map();
	dispose_shapes_for_map();
	clear_error();
	return 0;
}
