// Connectors in a frame: a segment cut into pieces of the definition's
// length, each an upright textured quad between the posts, drawn again as a
// reflection where an end stands on a reflecting cell.
#include <gtest/gtest.h>

#include <utility>

#include "engine/data/game_data.h"
#include "engine/map/connectors.h"
#include "engine/map/objects.h"
#include "rasterizer_fixture.h"
#include "render/render_connectors.h"
#include "render_frame_fixture.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;

class ConnectorFrameTest : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		ASSERT_TRUE(write_sample_sprite_tags());
		ASSERT_NE(write_sample_fence(), tag(NONE));
		open_flat_map("fenced", 2, 0);
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		ASSERT_TRUE(load_sample_sprite(&collection, &object_definition));
		definition = load_connector_definition(subgroup_tag_from_name(SAMPLE_FENCE_NAME));
		ASSERT_NE(definition, NONE);
		initialize_game_data();
	}

	int16_t post(int32_t x, int32_t y)
	{
		new_object_data request = {};
		request.definition = object_definition;
		request.owner = _object_is_scenery;
		request.owner_index = int16_t(NONE);
		request.scale = OBJECT_FACTOR_ONE;
		request.location.location = {x, y, 0};
		request.collection = collection;
		int16_t index = new_object(&request);
		EXPECT_NE(index, NONE);
		return index;
	}

	// The routine-2 triangles of the last frame: plain and reflected.
	static std::pair<int32_t, int32_t> count_quad_halves(void)
	{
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

	int16_t collection = int16_t(NONE);
	int16_t object_definition = int16_t(NONE);
	int16_t definition = int16_t(NONE);
	test_screen screen{WIDTH, HEIGHT, _bitmap_encoding_555};
};

TEST_F(ConnectorFrameTest, ASegmentIsCutIntoPiecesOfTheDefinitionsLength)
{
	const std::pair<int64_t, int32_t> cases[] = {{0, 1}, {255, 1}, {256, 1}, {511, 1}, {512, 2}, {2048, 8}};
	for (auto [length, pieces] : cases) EXPECT_EQ(count_connector_pieces(length, 256), pieces) << length;
	EXPECT_EQ(count_connector_pieces(5000, 0), 1);
}

TEST_F(ConnectorFrameTest, PiecesAreDrawnAndReflectedOverReflectingCells)
{
	// Two posts 1,024 apart across the view: four pieces of 256.
	const int32_t y = 16384, x0 = 15872, x1 = 16896;
	int16_t a = post(x0, y), b = post(x1, y);
	new_connector_data request = {};
	request.definition_index = definition;
	request.point_count = 2;
	request.points[0] = {a, get_object(a)->identifier};
	request.points[1] = {b, get_object(b)->identifier};
	int16_t connector = new_connector(&request);
	ASSERT_NE(connector, NONE);
	EXPECT_TRUE(get_connector(connector)->points[0].flags & _connector_point_linked_flag);

	view_data view = make_view(screen.bitmap, 16384, y - 3000, 600, 0x4000, -0x400);
	render_view(&view);
	EXPECT_EQ(count_quad_halves(), std::make_pair(8, 0));

	// The second post's cell reflects: the last piece is drawn twice.
	get_mesh_cell(x1 >> 9, y >> 9)->flags |= _mesh_cell_reflective_flag;
	view_data again = make_view(screen.bitmap, 16384, y - 3000, 600, 0x4000, -0x400);
	render_view(&again);
	EXPECT_EQ(count_quad_halves(), std::make_pair(8, 2));

	// Without reflections in the view, and once the post is gone, not at all.
	view_data plain = make_view(screen.bitmap, 16384, y - 3000, 600, 0x4000, -0x400);
	plain.flags = _view_media_does_not_reflect_flag;
	render_view(&plain);
	EXPECT_EQ(count_quad_halves(), std::make_pair(8, 0));
	delete_object(b);
	view_data gone = make_view(screen.bitmap, 16384, y - 3000, 600, 0x4000, -0x400);
	render_view(&gone);
	EXPECT_EQ(count_quad_halves(), std::make_pair(0, 0));
}
} // namespace
