// The weather's particles in a frame: over a map many times the grid's size,
// seen from above, from the ground and across the map, exactly the particles
// whose sprite lies wholly inside the screen are drawn, each where its own
// projection puts it, though whole repetitions of the grid out of the screen
// are passed over unread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "render/rasterizer_fixture.h"
#include "render/render_frame_fixture.h"
#include "render/render_scene.h"
#include "render/render_submission.h"
#include "tag_files/tag_files.h"
#include "world_drawing/particle_system_drawing.h"
#include "sample_downpour.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;

// A rectangle's bounds and depth.
using sprite = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;

class ParticleFrameTest : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		ASSERT_TRUE(write_sample_local_effect_tags());
		open_flat_map("weather", 2, 0);
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		initialize_particle_system();
		particle_system_definition rain = make_sample_downpour(MAXIMUM_PARTICLES_PER_MAP);
		std::vector<uint8_t> bytes = write_particle_system_tag_data(rain);
		sample_tag sample = {
			PARTICLE_SYSTEM_DEFINITION_GROUP_TAG, "frame rain", bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		if (tag_file_find(PARTICLE_SYSTEM_DEFINITION_GROUP_TAG, subgroup_tag_from_name("frame rain")) == NONE)
		{
			ASSERT_NE(write_sample_local_tag(&sample), NONE);
		}
		ASSERT_TRUE(initialize_particle_system_for_new_map(subgroup_tag_from_name("frame rain")));
		for (int tick = 0; tick < 30; ++tick) update_particle_system();
	}

	void TearDown() override
	{
		dispose_particle_system_for_map();
		RenderMapTest::TearDown();
	}

	// The sprites the drawing submits for the whole map seen from the view.
	static std::vector<sprite> drawn(view_data *view, mesh_region *region)
	{
		reset_render_memory_pool();
		surface_list list;
		clear_surface_list(&list);
		draw_particles(view, region, &list);
		std::vector<sprite> sprites;
		for_each_surface(&list,
			[&](render_surface *surface)
			{
				ASSERT_EQ(surface->routine, _rasterize_sprite_rectangle);
				const auto *rectangle = reinterpret_cast<const sprite_rectangle_surface *>(surface);
				sprites.emplace_back(rectangle->bounds.left, rectangle->bounds.right, rectangle->bounds.top,
					rectangle->bounds.bottom, surface->depth);
			});
		std::sort(sprites.begin(), sprites.end());
		return sprites;
	}

	// The same found the long way: every particle of every repetition of the
	// grid over the region projected on its own.
	static std::vector<sprite> expected(const view_data *view, const mesh_region *region)
	{
		const particle_system_definition *definition = get_particle_system_definition();
		const particle_globals *globals = get_particle_globals();
		const int32_t n = definition->grid_size, grid = globals->grid_size;
		const int16_t collection = definition->collection_index;
		sequence_data *sequence = get_collection_sequence(collection, definition->sequence);
		std::vector<sprite> sprites;
		for (int32_t i = region->first_row; i < region->end_row; ++i)
		{
			const mesh_region_row &span = region->rows[i - region->first_row];
			for (int32_t j = span.start; j < span.end; ++j)
				for (int16_t index = globals->cell_heads[(j % n) + (i % n) * n]; index != NONE;)
				{
					const auto *particle =
						static_cast<const particle_data *>(get_datum(get_particle_data_array(), index));
					index = particle->next;
					int64_t dx = int64_t(particle->x) + grid * (j / n) - view->eye.location.x;
					int64_t dy = int64_t(particle->y) + grid * (i / n) - view->eye.location.y;
					int64_t dz = int64_t(particle->z) - view->eye.location.z;
					int64_t t = rotate_component(view, 2, dx, dy, dz);
					if (t >= -int64_t(definition->near_distance)) continue;
					int64_t u = rotate_component(view, 0, dx, dy, dz), v = rotate_component(view, 1, dx, dy, dz);
					int32_t frame = std::clamp<int32_t>(particle->frame, 0, sequence->frames_per_view - 1);
					sequence_frame_data *data = get_sequence_frame(sequence, collection, definition->sequence, frame);
					const bitmap_instance_data *instance =
						get_collection_bitmap_instance(collection, get_sequence_frame_instance_indexes(data)[0]);
					EXPECT_FALSE(instance->flags & _bitmap_instance_texture_flag);
					float k = 1.0f / float(t);
					const int64_t scale = definition->drawing_scale;
					int32_t x0 = project_x(view, u + (int64_t(instance->world_left) * scale >> 8), k);
					int32_t x1 = project_x(view, u + (int64_t(instance->world_right) * scale >> 8), k);
					int32_t y0 = project_y(view, v + (int64_t(instance->world_top) * scale >> 8), k);
					int32_t y1 = project_y(view, v + (int64_t(instance->world_bottom) * scale >> 8), k);
					if (0 < x0 && x0 < x1 && x1 < view->screen_width && 0 < y0 && y0 < y1 && y1 < view->screen_height)
						sprites.emplace_back(x0, x1, y0, y1, int32_t(t));
				}
		}
		std::sort(sprites.begin(), sprites.end());
		return sprites;
	}
};

TEST_F(ParticleFrameTest, EveryParticleWhollyOnTheScreenIsDrawnAndNoOther)
{
	struct view_case
	{
		int32_t x, y, z;
		angle facing;
		int16_t elevation;
	};
	const int32_t size = get_mesh_width() * 512;
	// Above the middle and at a corner, facing along each axis and between;
	// near the ground and high up; looking level, up and down.
	const view_case cases[] = {
		{size / 2, size / 2, 900, 0, 0},
		{size / 2, size / 2, 900, 0x4000, 0},
		{size / 2, size / 2, 900, 0x9000, 0},
		{size / 2, size / 2, 900, 0xE000, 0},
		{1000, 1000, 300, 0x2000, 0},
		{size - 1000, 1000, 2500, 0x6000, 0},
		{size / 2, size / 2, 3000, 0x1000, -0x800},
		{size / 2, size / 3, 200, 0xC000, 0x600},
		{size / 3, size / 2, 1500, 0x3000, -0x400},
	};
	mesh_region_row row = {0, int16_t(get_mesh_width())};
	std::vector<mesh_region_row> rows(size_t(get_mesh_height()), row);
	mesh_region region = {};
	region.first_row = 0;
	region.end_row = int16_t(get_mesh_height());
	region.left = 0;
	region.rows = rows.data();
	test_screen screen(WIDTH, HEIGHT, _bitmap_encoding_555);
	size_t total = 0;
	for (const view_case &c : cases)
	{
		view_data view = make_view(screen.bitmap, c.x, c.y, c.z, c.facing, c.elevation);
		build_view_transform(&view);
		const std::vector<sprite> sprites = drawn(&view, &region);
		EXPECT_EQ(sprites, expected(&view, &region))
			<< "eye (" << c.x << "," << c.y << "," << c.z << ") facing " << c.facing << " elevation " << c.elevation;
		total += sprites.size();
	}
	// The frames show rain, not an empty sky.
	EXPECT_GT(total, size_t(1000));
}
} // namespace
