// The world effects in a frame: a shock wave's ring of textured quads that
// fades as it grows, and a bolt's jagged segments, reflected over reflecting
// cells; effects whose art is no texture draw nothing (and never halt).
#include <gtest/gtest.h>

#include <utility>

#include "cseries/byte_swapping.h"
#include "engine/data/game_data.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "rasterizer_fixture.h"
#include "render_frame_fixture.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;
constexpr int32_t MIDDLE = 16384;

class WorldEffectsFrameTest : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		ASSERT_TRUE(write_sample_local_effect_tags());
		ASSERT_NE(write_sample_fence(), tag(NONE));
		open_flat_map("quaking", 2, 0);
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		initialize_game_data();
		initialize_mesh_effects();
		initialize_mesh_effects_for_new_map();
		initialize_lightning();
		initialize_lightning_definitions_for_new_map();
		initialize_lightning_for_new_map();
	}

	void TearDown() override
	{
		dispose_lightning_for_map();
		dispose_lightning_definitions_for_map();
		dispose_mesh_effects_for_map();
		RenderMapTest::TearDown();
	}

	template <typename T> static int32_t load(tag group_tag, const char *name, T record, const bs_data *layout)
	{
		byte_swap_data(name, &record, int32_t(sizeof(record)), 1, layout);
		sample_tag sample = {group_tag, name, &record, int32_t(sizeof(record)), int16_t(NONE)};
		EXPECT_NE(write_sample_local_tag(&sample), NONE);
		return group_tag == MESH_EFFECT_DEFINITION_GROUP_TAG ? load_mesh_effect_definition(subgroup_tag_from_name(name))
															 : load_lightning_definition(subgroup_tag_from_name(name));
	}

	// The textured quad halves of a frame seen from south of the middle: plain and reflected.
	std::pair<int32_t, int32_t> draw_frame(void)
	{
		view_data view = make_view(screen.bitmap, MIDDLE, MIDDLE - 4000, 1500, 0x4000, -0x800);
		render_view(&view);
		std::pair<int32_t, int32_t> counts = {0, 0};
		for_each_surface(get_render_surface_list(),
			[&](render_surface *surface)
			{
				if (surface->routine != _rasterize_textured_quad_half) return;
				if (surface->flags & _surface_reflected_flag)
					++counts.second;
				else
					++counts.first;
			});
		return counts;
	}

	test_screen screen{WIDTH, HEIGHT, _bitmap_encoding_555};
};

TEST_F(WorldEffectsFrameTest, AWavesRingIsDrawnAsItsQuadsUntilItEnds)
{
	mesh_effect_definition ring = *get_default_mesh_effect_definition();
	ring.flags = _mesh_effect_is_visible_flag;
	ring.collection_reference_tag = subgroup_tag_from_name(SAMPLE_FENCE_NAME);
	ring.sequence = 0;
	ring.number_of_radial_points = 12;
	ring.ring_height = 0;
	ring.start_radius = 600;
	int32_t definition = load(MESH_EFFECT_DEFINITION_GROUP_TAG, "ring", ring, mesh_effect_definition_bs_data);
	ASSERT_NE(definition, NONE) << get_error_text();
	EXPECT_EQ(draw_frame(), std::make_pair(0, 0));
	world_point2d centre = {MIDDLE, MIDDLE};
	int16_t effect = new_mesh_effect(int16_t(definition), &centre);
	ASSERT_NE(effect, NONE);
	update_mesh_effects();
	// Every quad of the ring is in front of the eye and on the screen: two halves each.
	EXPECT_EQ(draw_frame(), std::make_pair(2 * 12, 0));
	for (int32_t tick = 0; tick < 40 && get_datum_if_used(get_mesh_effect_data_array(), effect); ++tick)
		update_mesh_effects();
	EXPECT_EQ(get_datum_if_used(get_mesh_effect_data_array(), effect), nullptr);
	EXPECT_EQ(draw_frame(), std::make_pair(0, 0));

	// A ring whose art is a sprite (the sample blob), not a texture, is not drawn.
	ring.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	ring.sequence = 0;
	int32_t sprite = load(MESH_EFFECT_DEFINITION_GROUP_TAG, "sprite ring", ring, mesh_effect_definition_bs_data);
	ASSERT_NE(sprite, NONE);
	ASSERT_NE(new_mesh_effect(int16_t(sprite), &centre), NONE);
	update_mesh_effects();
	EXPECT_EQ(draw_frame(), std::make_pair(0, 0));
}

TEST_F(WorldEffectsFrameTest, ABoltIsDrawnOnceItHasGrownAndReflectedOverReflectingCells)
{
	lightning_definition bolt = *get_default_lightning_definition();
	bolt.collection_reference_tag = subgroup_tag_from_name(SAMPLE_FENCE_NAME);
	for (int16_t &sequence : bolt.sequences) sequence = 0;
	bolt.random_branch_segments = 0;
	bolt.minimum_branch_segments = 0;
	int32_t definition = load(LIGHTNING_DEFINITION_GROUP_TAG, "bolt", bolt, lightning_definition_bs_data);
	ASSERT_NE(definition, NONE) << get_error_text();
	new_lightning_data request = {
		int16_t(definition), int16_t(NONE), int16_t(NONE), {MIDDLE - 1000, MIDDLE, 700}, {MIDDLE + 1000, MIDDLE, 700}};
	int16_t index = new_lightning(&request);
	ASSERT_NE(index, NONE);
	// Nothing has grown before the first tick.
	EXPECT_EQ(draw_frame(), std::make_pair(0, 0));
	for (int32_t tick = 0; tick < 30; ++tick) update_lightning();
	std::pair<int32_t, int32_t> grown = draw_frame();
	EXPECT_GT(grown.first, 0);
	EXPECT_EQ(grown.second, 0);
	// At most one quad (two halves) per segment of each bolt.
	EXPECT_LE(grown.first, 2 * get_lightning(index)->segments * bolt.bolt_count);
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x) get_mesh_cell(x, y)->flags |= _mesh_cell_reflective_flag;
	EXPECT_GT(draw_frame().second, 0);
}
} // namespace
