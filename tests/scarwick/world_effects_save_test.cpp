// A shock wave run on the open map, and a cell set alight, are game events:
// saving the map through the editor writes it as it was.
#include <gtest/gtest.h>

#include <vector>

#include "cseries/byte_swapping.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/mesh.h"
#include "engine/simulation/mesh_effects.h"
#include "map_document_fixture.h"

// Saves the sample map once for a baseline, deforms the ground with two waves and sets a cell
// burning, then saves again and expects identical bytes. The baseline comes from the same save
// path, so any difference is due to the effects. The cell heights are recorded before the waves
// start and must be back in memory after the second save.
TEST_F(map_document_fixture, a_map_saved_while_effects_changed_its_ground_is_saved_as_it_was)
{
	ASSERT_TRUE(open_sample_map_document());
	set_document_changed(true);
	ASSERT_TRUE(save_map_document());
	const std::vector<uint8_t> original = stored_map();

	mesh_effect_definition wave = *get_default_mesh_effect_definition();
	wave.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	wave.sequence = 0;
	wave.maximum_radius = 4096;
	// Swaps the definition in place for writing as a tag, so every field has to be set before this
	// call.
	byte_swap_data("wave", &wave, sizeof(wave), 1, mesh_effect_definition_bs_data);
	sample_tag sample = {MESH_EFFECT_DEFINITION_GROUP_TAG, "saved wave", &wave, int32_t(sizeof(wave)), int16_t(NONE)};
	ASSERT_NE(write_sample_local_tag(&sample), NONE);
	int32_t definition = load_mesh_effect_definition(subgroup_tag_from_name("saved wave"));
	ASSERT_NE(definition, NONE) << get_error_text();

	// Two waves, one over the sample's lake, stopped half way.
	std::vector<int16_t> heights, media_heights;
	for (int32_t i = 0; i < get_mesh_width() * get_mesh_height(); ++i)
	{
		heights.push_back(get_mesh_cells()[i].height);
		media_heights.push_back(get_mesh_cells()[i].media_height);
	}
	world_point2d points[] = {{40 * 512, 40 * 512}, {64 * 512, 64 * 512}};
	for (const world_point2d &point : points) ASSERT_NE(new_mesh_effect(int16_t(definition), &point), NONE);
	for (int32_t tick = 0; tick < 12; ++tick) update_mesh_effects();
	int32_t changed = 0;
	// A cell counts once if either its ground or its media height moved.
	for (int32_t i = 0; i < get_mesh_width() * get_mesh_height(); ++i)
		changed += get_mesh_cells()[i].height != heights[size_t(i)] ||
			get_mesh_cells()[i].media_height != media_heights[size_t(i)];
	// Without this check the test could pass with waves that never touched the map.
	ASSERT_GT(changed, 12);
	get_mesh_cell(20, 20)->flags |= _mesh_cell_burning_flag;

	set_document_changed(true);
	ASSERT_TRUE(save_map_document());
	// Compares the whole stored map, so a leftover height or burning flag in it would show.
	EXPECT_EQ(stored_map(), original);
	for (int32_t i = 0; i < get_mesh_width() * get_mesh_height(); ++i)
	{
		ASSERT_EQ(get_mesh_cells()[i].height, heights[size_t(i)]) << i;
		ASSERT_EQ(get_mesh_cells()[i].media_height, media_heights[size_t(i)]) << i;
	}
}
