// The fog of war in a frame of a flat map: without a fog tag nothing is
// drawn; with one, every visible cell the side does not see now is covered by
// four sprites, opaque where it was never seen and half transparent where it
// was seen before, and the cells seen now stay clear. The visibility comes
// from the units' sight bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/graphics/shapes.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/fog_of_war.h"
#include "world_drawing/fog_of_war_drawing.h"
#include "engine/simulation/units/monster_visibility.h"
#include "render/rasterizer_fixture.h"
#include "render/render_frame_fixture.h"
#include "render/render_maps.h"
#include "render/render_rasterize.h"
#include "render/render_scene.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;
// The eye looks east along row 32 from cell 20, a little above the fog.
constexpr int32_t EYE_X = 512 * 20, EYE_Y = 512 * 32 + 256, EYE_Z = 1100;

std::map<std::pair<int32_t, int32_t>, int16_t> visibility_of_cells;

int16_t visibility_from_table(int32_t x, int32_t y)
{
	auto found = visibility_of_cells.find({x, y});
	return found == visibility_of_cells.end() ? int16_t(_fog_cell_seen_now_bit) : found->second;
}

class FogOfWar : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		ASSERT_TRUE(write_sample_local_effect_tags());
		open_flat_map("fog", 4, 0);
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		local_projectile_group_definition fog = *get_default_local_projectile_group_definition();
		fog.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
		fog.sequence = 0;
		fog.scale_range = 0;
		std::vector<uint8_t> bytes = write_local_projectile_group_tag_data(fog);
		sample_tag sample = {
			LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, "fog", bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		ASSERT_NE(write_sample_local_tag(&sample), NONE);
		visibility_of_cells.clear();
		set_fog_of_war_visibility_procedure(visibility_from_table);
	}

	void TearDown() override
	{
		set_fog_of_war_visibility_procedure(nullptr);
		set_fog_of_war_tag(tag(NONE));
		initialize_fog_of_war_for_new_map();
		RenderMapTest::TearDown();
	}

	static void switch_fog_on(void)
	{
		set_fog_of_war_tag(subgroup_tag_from_name("fog"));
		initialize_fog_of_war_for_new_map();
		ASSERT_NE(get_fog_of_war_definition_index(), NONE);
		ASSERT_TRUE(fog_of_war_query());
	}

	// The fog's sprites over the cells [x0, x1) x [y0, y1) of a view of its
	// own: their transparencies.
	std::vector<uint16_t> fog_over(int16_t x0, int16_t x1, int16_t y0, int16_t y1)
	{
		test_screen screen(WIDTH, HEIGHT, _bitmap_encoding_555);
		view_data view = make_view(screen.bitmap, EYE_X, EYE_Y, EYE_Z, 0, 0);
		build_view_transform(&view);
		reset_render_memory_pool();
		view.surface_buckets = new_surface_buckets();
		clear_surface_buckets(view.surface_buckets);
		std::vector<mesh_region_row> rows(size_t(y1 - y0), mesh_region_row{x0, x1});
		mesh_region region = {};
		region.first_row = y0;
		region.end_row = y1;
		region.left = x0;
		region.right = x1;
		region.rows = rows.data();
		draw_fog_of_war(&view, &region);
		surface_list list;
		clear_surface_list(&list);
		merge_surface_buckets(&list, view.surface_buckets);
		std::vector<uint16_t> found;
		for_each_surface(&list,
			[&](render_surface *surface)
			{
				EXPECT_EQ(surface->routine, _rasterize_sprite_rectangle);
				found.push_back(reinterpret_cast<const sprite_rectangle_surface *>(surface)->shade);
			});
		return found;
	}

	static size_t count(const std::vector<uint16_t> &shades, uint16_t shade)
	{
		return size_t(std::count(shades.begin(), shades.end(), shade));
	}
};

TEST_F(FogOfWar, WithoutAFogTagNothingIsCovered)
{
	set_fog_of_war_tag(tag(NONE));
	initialize_fog_of_war_for_new_map();
	EXPECT_EQ(get_fog_of_war_definition_index(), NONE);
	EXPECT_FALSE(fog_of_war_query());
	for (int16_t x = 24; x < 27; ++x) visibility_of_cells[{x, 32}] = 0;
	EXPECT_TRUE(fog_over(24, 27, 32, 33).empty());
}

TEST_F(FogOfWar, EachCellIsCoveredByItsVisibility)
{
	switch_fog_on();
	const struct
	{
		int16_t visibility;
		size_t sprites;
		uint16_t transparency;
	} cases[] = {{0, 4, 0}, {_fog_cell_seen_before_bit, 4, FOG_OF_WAR_SEEN_BEFORE_TRANSPARENCY},
		{_fog_cell_seen_now_bit, 0, 0}, {_fog_cell_seen_now_bit | _fog_cell_seen_before_bit, 0, 0}};
	for (const auto &c : cases)
	{
		visibility_of_cells[{25, 32}] = c.visibility;
		std::vector<uint16_t> shades = fog_over(25, 26, 32, 33);
		EXPECT_EQ(shades.size(), c.sprites) << c.visibility;
		EXPECT_EQ(count(shades, c.transparency), c.sprites) << c.visibility;
	}
}

TEST_F(FogOfWar, AFieldOfCellsIsCoveredExactlyWhereItIsNotSeenNow)
{
	switch_fog_on();
	// A 4 x 3 field ahead of the eye: never seen, seen before, seen now.
	const int16_t pattern[3][4] = {{0, 3, 1, 2}, {1, 0, 0, 3}, {2, 2, 1, 0}};
	size_t never = 0, before = 0;
	for (int16_t row = 0; row < 3; ++row)
		for (int16_t column = 0; column < 4; ++column)
		{
			int16_t v = pattern[row][column];
			visibility_of_cells[{24 + column, 31 + row}] = v;
			never += v == 0;
			before += v == 1;
		}
	std::vector<uint16_t> shades = fog_over(24, 28, 31, 34);
	EXPECT_EQ(count(shades, 0), 4 * never);
	EXPECT_EQ(count(shades, FOG_OF_WAR_SEEN_BEFORE_TRANSPARENCY), 4 * before);
	EXPECT_EQ(shades.size(), 4 * (never + before));

	// Everything seen now: a clear field.
	for (auto &entry : visibility_of_cells) entry.second = _fog_cell_seen_now_bit;
	EXPECT_TRUE(fog_over(24, 28, 31, 34).empty());
}

TEST_F(FogOfWar, TheUnitsSightDecidesWhatIsSeen)
{
	set_fog_of_war_visibility_procedure(nullptr);
	// A game whose sight is restricted: what no unit sees this cycle is dark.
	if (!get_game_data()) initialize_game_data();
	game_data *game = get_game_data();
	ASSERT_NE(game, nullptr);
	const int32_t options = game->option_flags;
	game->option_flags |= 0x4; // restricted visibility
	initialize_monster_visibility();
	ASSERT_TRUE(initialize_monster_visibility_for_mesh(get_mesh_width(), get_mesh_height()));
	// A sight disc around (30, 30), published by the end of the cycle.
	stamp_visibility(2, 30, 30, false);
	swap_visibility_buffers();
	EXPECT_EQ(get_fog_of_war_cell_visibility(30, 30), _fog_cell_seen_now_bit | _fog_cell_seen_before_bit);
	EXPECT_EQ(get_fog_of_war_cell_visibility(90, 90), 0);
	// A cycle in which the sight is elsewhere: remembered, no longer seen.
	stamp_visibility(2, 90, 20, false);
	swap_visibility_buffers();
	EXPECT_EQ(get_fog_of_war_cell_visibility(90, 20), _fog_cell_seen_now_bit | _fog_cell_seen_before_bit);
	EXPECT_EQ(get_fog_of_war_cell_visibility(30, 30), _fog_cell_seen_before_bit);
	EXPECT_EQ(get_fog_of_war_cell_visibility(90, 90), 0);
	dispose_monster_visibility_for_map();
	game->option_flags = options;
	// Without a map's sight every cell is seen.
	EXPECT_EQ(get_fog_of_war_cell_visibility(90, 90), _fog_cell_seen_now_bit | _fog_cell_seen_before_bit);
}
}
