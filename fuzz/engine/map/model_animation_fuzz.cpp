// Model animation definitions: whatever bytes an 'anim' tag holds, loading it
// either refuses it through the error manager or yields a definition of 0..30
// frames whose every frame names a loaded model and whose shadow maps, when
// it has them, hold every frame's rows. Each input is the tag's data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/data/world.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_ANIMATION_NAME = "fuzz animation";

// A tag store of our own holding the sample hut.
void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("model-animation-fuzz");
	initialize_world_math();
	initialize_shapes();
	initialize_model_definitions();
	initialize_geometry_definitions();
	initialize_model_animation_definitions();
	if (write_sample_hut() == tag(NONE)) std::abort();
}
}

void write_fuzz_seeds(void)
{
	model_animation_definition animation = make_sample_model_animation(subgroup_tag_from_name(SAMPLE_HUT_NAME), 3);
	std::vector<uint8_t> with_maps =
		write_model_animation_tag_data(animation, make_sample_model_animation_shadow_maps(animation));
	add_fuzz_seed("beacon", with_maps.data(), with_maps.size());
	std::vector<uint8_t> plain = write_model_animation_tag_data(animation, {});
	add_fuzz_seed("no shadows", plain.data(), plain.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size > INT32_MAX) return 0;
	start_engine();
	initialize_shapes_for_new_map();
	initialize_model_definitions_for_new_map();
	initialize_geometry_definitions_for_new_map();
	initialize_model_animation_definitions_for_new_map();
	tag animation_tag = replace_fuzz_tag(MODEL_ANIMATION_DEFINITION_GROUP_TAG, FUZZ_ANIMATION_NAME,
		MODEL_ANIMATION_DEFINITION_VERSION, bytes, int32_t(size));
	int16_t definition_index = get_model_animation_definition_index(animation_tag);
	if (definition_index != NONE)
	{
		const model_animation_definition *animation = get_model_animation_definition(definition_index);
		if (animation->number_of_frames < 0 || animation->number_of_frames > MAXIMUM_MODEL_ANIMATION_FRAME_COUNT)
			std::abort();
		volatile uint32_t sum = 0;
		for (int16_t n = 0; n < animation->number_of_frames; ++n)
		{
			sum = sum + uint32_t(get_model_definition(animation->frames[n].model_index)->model_permutation_count);
			// Every frame's shadow map is readable whole.
			if (const uint8_t *map = get_model_animation_shadow_map(definition_index, n))
				for (int32_t r = 0; r < animation->shadow_map_height; ++r)
					for (int32_t k = 0; k < animation->shadow_map_width; ++k)
						sum = sum + map[int64_t(r) * animation->shadow_map_stride + k];
		}
	}
	dispose_model_animation_definitions_for_map();
	dispose_model_definitions_for_map();
	dispose_geometry_definitions_for_map();
	dispose_shapes_for_map();
	clear_error();
	return 0;
}
