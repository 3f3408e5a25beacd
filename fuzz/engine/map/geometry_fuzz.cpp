// Geometry and model loaders: whatever bytes a 'geom' and a 'mode' tag hold,
// loading them either refuses them through the error manager or yields
// definitions whose every corner, material, dependency run, permutation, cell
// and vertex flag the accessors reach without halting. Each input is a
// four-byte big-endian length, that many bytes of geometry tag data, then the
// model tag's data (none when the length runs past the input).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/graphics/shapes.h"
#include "engine/data/world.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_GEOMETRY_NAME = "fuzz geometry";
const char *const FUZZ_MODEL_NAME = "fuzz model";

// A tag store of our own in a fresh folder holding the hut's art and colours.
void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("geometry-fuzz");
	initialize_world_math();
	initialize_shapes();
	initialize_model_definitions();
	initialize_geometry_definitions();
	// Shapes are started for a map once per process. Only the model and geometry definitions are
	// started and disposed again for each input, so the hut's art serves them all.
	initialize_shapes_for_new_map();

	std::vector<uint8_t> art = write_collection_tag_data(make_sample_hut_collection());
	replace_fuzz_tag(
		COLLECTION_GROUP_TAG, SAMPLE_HUT_NAME, COLLECTION_DEFINITION_VERSION, art.data(), int32_t(art.size()));
	collection_reference_definition colors = {};
	// The reference and the collection share a name but live in different groups; this field is
	// what leads from one to the other.
	colors.collection_tag = subgroup_tag_from_name(SAMPLE_HUT_NAME);
	colors.permutation_count = 3;
	std::vector<uint8_t> reference = write_collection_reference_tag_data(colors);
	replace_fuzz_tag(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_HUT_NAME, COLLECTION_REFERENCE_DEFINITION_VERSION,
		reference.data(), int32_t(reference.size()));
}

void walk_geometry(const geometry_definition *geometry)
{
	// Being volatile, the sum forces the compiler to keep reads whose results nothing else uses.
	volatile uint32_t sum = 0;
	world_point3d location = {1000, 1000, 0}, world;
	fixed_matrix3d matrix = {{512, 0, 0, 0, 512, 0, 0, 0, 512}};
	for (int16_t n = 0; n < geometry->vertex_count; ++n)
	{
		transform_geometry_point(&location, &geometry->origin, get_geometry_vertex(geometry, n), &matrix, &world);
		sum = sum + uint32_t(world.z);
	}
	const int16_t *dependencies = get_geometry_dependency_list(geometry);
	for (int16_t n = 0; n < geometry->surface_count; ++n)
	{
		const geometry_surface *surface = get_geometry_surface(geometry, n);
		for (const geometry_corner &corner : surface->corners)
			sum = sum + uint32_t(get_geometry_vertex(geometry, corner.vertex_index)->x);
		// NONE is a legal material index, meaning there is nothing to look up, so it must not
		// reach the accessor.
		if (surface->material_index != NONE)
			sum = sum + uint32_t(get_geometry_material(geometry, surface->material_index)->sequence_index);
		if (surface->dependency_list_start == NONE) continue;
		// Every run ends inside the list and names surfaces.
		for (int32_t k = surface->dependency_list_start; dependencies[k] != NONE; ++k)
		{
			// The entry at k is not the terminator, so the loop will read k + 1 next and that must
			// still be inside the list. With four entries and a run starting at 2, a value other
			// than NONE at 3 aborts here, before entry 4 is read.
			if (k + 1 >= geometry->dependency_count) std::abort();
			sum = sum + get_geometry_surface(geometry, dependencies[k])->flags;
		}
	}
}

// Checks the model against the geometry it names, since the two come from separate tags and their
// counts need not agree unless the loader makes sure of it.
void walk_model(const model_definition *model)
{
	volatile uint32_t sum = 0;
	const geometry_definition *geometry = get_geometry_definition(model->geometry_index);
	if (model->model_geometry_vertex_count != geometry->vertex_count) std::abort();
	for (int16_t n = 0; n < model->model_geometry_vertex_count; ++n) sum = sum + *get_model_vertex_flags(model, n);
	for (int16_t n = 0; n < model->model_cell_count; ++n) sum = sum + get_model_cell(model, n)->flags;
	for (int16_t n = 0; n < model->model_permutation_count; ++n)
	{
		const model_permutation *permutation = get_model_permutation(model, n);
		// The views are indexed by the geometry's materials, so the geometry's count sets the
		// bound.
		for (int16_t m = 0; m < geometry->material_count; ++m) sum = sum + permutation->material_views[m];
		// Both indices must have been resolved by the time a model is accepted; a permutation
		// still holding NONE should have had the model refused.
		if (permutation->collection_index == NONE || permutation->color_table_index == NONE) std::abort();
	}
}
}

void write_fuzz_seeds(void)
{
	// The tag is derived from the name alone, so the model seeds can refer to a geometry not yet
	// written. The target later stores the geometry under this same name, which is how the model
	// finds it.
	tag geometry_tag = subgroup_tag_from_name(FUZZ_GEOMETRY_NAME);
	sample_geometry hut = make_sample_hut_geometry(subgroup_tag_from_name(SAMPLE_HUT_NAME));
	sample_geometry plain = hut;
	plain.dependencies.clear();
	// Must come before the resize, after which surface 8 no longer exists. With the list emptied,
	// its old start would point at nothing.
	plain.surfaces[8].dependency_list_start = int16_t(NONE);
	plain.surfaces.resize(3);

	auto seed = [](const char *name, const std::vector<uint8_t> &geometry, const std::vector<uint8_t> &model)
	{
		// The length goes high byte first, as the target reads it: 300 bytes of geometry give 0,
		// 0, 1, 44.
		std::vector<uint8_t> input = {uint8_t(geometry.size() >> 24), uint8_t(geometry.size() >> 16),
			uint8_t(geometry.size() >> 8), uint8_t(geometry.size())};
		input.insert(input.end(), geometry.begin(), geometry.end());
		input.insert(input.end(), model.begin(), model.end());
		add_fuzz_seed(name, input.data(), input.size());
	};
	seed("hut", write_geometry_tag_data(hut), write_model_tag_data(make_sample_hut_model(geometry_tag, hut)));
	seed("plain", write_geometry_tag_data(plain), write_model_tag_data(make_sample_hut_model(geometry_tag, plain)));
	seed("geometry only", write_geometry_tag_data(hut), {});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	// Four bytes are needed for the length, and the upper limit keeps the later casts to int32_t
	// from overflowing.
	if (size < 4 || size > INT32_MAX) return 0;
	start_engine();
	// The bytes are widened before shifting, as a first byte of 0x80 or more shifted by 24 would
	// not fit in a signed int.
	size_t geometry_size = size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 | size_t(bytes[2]) << 8 | bytes[3];
	// For a 10-byte input, a length of 4 leaves 2 bytes for the model, while a length of 100 is
	// cut to 6 and leaves none.
	if (geometry_size > size - 4) geometry_size = size - 4;
	const uint8_t *geometry_bytes = bytes + 4, *model_bytes = geometry_bytes + geometry_size;
	size_t model_size = size - 4 - geometry_size;

	initialize_model_definitions_for_new_map();
	initialize_geometry_definitions_for_new_map();
	tag geometry_tag = replace_fuzz_tag(GEOMETRY_DEFINITION_GROUP_TAG, FUZZ_GEOMETRY_NAME, GEOMETRY_DEFINITION_VERSION,
		geometry_bytes, int32_t(geometry_size));
	int16_t geometry_index = load_geometry_definition(geometry_tag);
	if (geometry_index != NONE) walk_geometry(get_geometry_definition(geometry_index));
	// The model is tried even when the geometry was refused, so its loader also meets a reference
	// to a geometry that cannot be loaded. The geometry tag must be in the store by now.
	if (model_size)
	{
		tag model_tag = replace_fuzz_tag(
			MODEL_DEFINITION_GROUP_TAG, FUZZ_MODEL_NAME, MODEL_DEFINITION_VERSION, model_bytes, int32_t(model_size));
		int16_t model_index = get_model_definition_index(model_tag);
		if (model_index != NONE) walk_model(get_model_definition(model_index));
	}
	// Models go first because each holds the index of a geometry definition.
	dispose_model_definitions_for_map();
	dispose_geometry_definitions_for_map();
	// A refused load leaves its error behind, and it must not carry over into the next input.
	clear_error();
	return 0;
}
