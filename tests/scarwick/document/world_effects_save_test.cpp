// A shock wave run on the open map, a cell set alight, and the scorches the
// game leaves on the landscape are game events: saving the map through the
// editor writes it as it was, with the designer's own changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cseries/byte_swapping.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "scarwick/map_document_fixture.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
// A wave of radius 4,096 drawn with the sample sprite.
int16_t load_saved_wave(void)
{
	mesh_effect_definition wave = *get_default_mesh_effect_definition();
	wave.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	wave.sequence = 0;
	wave.maximum_radius = 4096;
	byte_swap_data("wave", &wave, sizeof(wave), 1, mesh_effect_definition_bs_data);
	sample_tag sample = {MESH_EFFECT_DEFINITION_GROUP_TAG, "saved wave", &wave, int32_t(sizeof(wave)), int16_t(NONE)};
	if (write_sample_local_tag(&sample) == NONE) return int16_t(NONE);
	return int16_t(load_mesh_effect_definition(subgroup_tag_from_name("saved wave")));
}
}

TEST_F(MapDocumentFixture, AMapSavedWhileEffectsChangedItsGroundIsSavedAsItWas)
{
	ASSERT_TRUE(open_sample_map_document());
	set_document_changed(true);
	ASSERT_TRUE(save_map_document());
	const std::vector<uint8_t> original = stored_map();

	int16_t definition = load_saved_wave();
	ASSERT_NE(definition, NONE) << get_error_text();

	// Two waves, one over the sample's lake, stopped half way.
	std::vector<int16_t> heights, media_heights;
	for (int32_t i = 0; i < get_mesh_width() * get_mesh_height(); ++i)
	{
		heights.push_back(get_mesh_cells()[i].height);
		media_heights.push_back(get_mesh_cells()[i].media_height);
	}
	world_point2d points[] = {{40 * 512, 40 * 512}, {64 * 512, 64 * 512}};
	for (const world_point2d &point : points) ASSERT_NE(new_mesh_effect(definition, &point), NONE);
	for (int32_t tick = 0; tick < 12; ++tick) update_mesh_effects();
	int32_t changed = 0;
	for (int32_t i = 0; i < get_mesh_width() * get_mesh_height(); ++i)
		changed += get_mesh_cells()[i].height != heights[size_t(i)] ||
			get_mesh_cells()[i].media_height != media_heights[size_t(i)];
	ASSERT_GT(changed, 12);
	get_mesh_cell(20, 20)->flags |= _mesh_cell_burning_flag;

	set_document_changed(true);
	ASSERT_TRUE(save_map_document());
	EXPECT_EQ(stored_map(), original);
	for (int32_t i = 0; i < get_mesh_width() * get_mesh_height(); ++i)
	{
		ASSERT_EQ(get_mesh_cells()[i].height, heights[size_t(i)]) << i;
		ASSERT_EQ(get_mesh_cells()[i].media_height, media_heights[size_t(i)]) << i;
	}
}

TEST_F(MapDocumentFixture, ScorchesOnAnImportedLandscapeAreNotSavedWithIt)
{
	ASSERT_TRUE(open_sample_map_document());
	// The designer imports a shadow picture and the colour picture as it is:
	// both are written with the next save.
	windows_bitmap_image shadow, color;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_shadow, -1, -1, &shadow));
	std::memset(shadow.pixels.data(), 100, shadow.pixels.size());
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_shadow, -1, -1, shadow));
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_color, -1, -1, &color));
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_color, -1, -1, color));
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_color, -1, -1, &color));

	// Then the game scorches the ground in a few places.
	uint8_t *remap = get_collection_remap_table(get_mesh_header()->landscape_collection_index);
	ASSERT_NE(remap, nullptr);
	std::vector<uint8_t> remap_before(remap, remap + 256);
	for (int32_t c = 0; c < 256; ++c) remap[c] = uint8_t(c ^ 1);
	for (int32_t i = 0; i < 20; ++i)
	{
		world_point2d point = {(10 + 3 * i) * 512 + 100, (12 + 2 * i) * 512 + 300};
		scorch_mesh_point(&point);
	}
	std::copy(remap_before.begin(), remap_before.end(), remap);
	windows_bitmap_image scorched;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_color, -1, -1, &scorched));
	ASSERT_NE(scorched.pixels, color.pixels);

	set_document_changed(true);
	ASSERT_TRUE(save_map_document());
	document_prompts.answers = {_prompt_answer_no};
	ASSERT_TRUE(close_map_document());
	ASSERT_TRUE(open_sample_map_document());
	windows_bitmap_image stored;
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_color, -1, -1, &stored));
	EXPECT_EQ(stored.pixels, color.pixels);
	ASSERT_TRUE(build_map_bitmap_image(_map_bitmap_shadow, -1, -1, &stored));
	EXPECT_EQ(stored.pixels, shadow.pixels);
}

// Shifting the map moves its cells: the waves' changes are put back first,
// so the cells carry their own heights and nothing is put back later into
// cells that were never changed.
TEST_F(MapDocumentFixture, ShiftingTheMapPutsTheWavesChangesBackFirst)
{
	ASSERT_TRUE(open_sample_map_document());
	int16_t definition = load_saved_wave();
	ASSERT_NE(definition, NONE) << get_error_text();
	int32_t width = get_mesh_width(), height = get_mesh_height();
	auto surface = [](const mesh_cell *cell) { return int32_t(cell->height) * 65536 + cell->media_height; };
	std::vector<int32_t> surfaces;
	for (int32_t i = 0; i < width * height; ++i) surfaces.push_back(surface(&get_mesh_cells()[i]));
	world_point2d point = {40 * 512, 40 * 512};
	ASSERT_NE(new_mesh_effect(definition, &point), NONE);
	for (int32_t tick = 0; tick < 12; ++tick) update_mesh_effects();
	int32_t changed = 0;
	for (int32_t i = 0; i < width * height; ++i) changed += surface(&get_mesh_cells()[i]) != surfaces[size_t(i)];
	ASSERT_GT(changed, 12);

	ASSERT_TRUE(shift_mesh_and_markers(2, 0));
	for (int32_t y = 0; y < height; ++y)
		for (int32_t x = 2; x < width; ++x)
			ASSERT_EQ(surface(get_mesh_cell(x, y)), surfaces[size_t(y * width + x - 2)]) << x << ", " << y;
	EXPECT_FALSE(restore_mesh_effect_changes());
}
