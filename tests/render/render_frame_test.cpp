// One frame: the view numbers the renderer derives, when a view counts as
// changed, view-space transforms, the pre effects' place in the frame, the
// statistics, and the sample map drawn whole into a 640 × 416 screen.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "engine/camera/observer.h"
#include "engine/camera/observer_constants.h"
#include "engine/services/simulation_services.h"
#include "engine/lifecycle/vorn.h"
#include "expect_fatal.h"
#include "rasterizer_fixture.h"
#include "render/render_maps.h"
#include "render/render_scene.h"
#include "render_frame_fixture.h"
#include "engine/simulation/projectiles/local_projectiles.h"

namespace
{
// The particles of the map's local projectile groups.
int32_t used_local_projectiles(void)
{
	data_array *particles = get_local_projectile_data_array();
	int32_t used = 0;
	for (int16_t i = 0; i < particles->maximum_count; ++i) used += get_datum_if_used(particles, i) != nullptr;
	return used;
}

constexpr int16_t WIDTH = 640, HEIGHT = 416;

class FrameTest : public RenderMapTest
{
  protected:
	view_data base_view(void)
	{
		return make_view(screen.bitmap, 100 * 512 + 77, 60 * 512 + 300, 3000, 0x1234, int16_t(OBSERVER_START_PITCH));
	}

	test_screen screen{WIDTH, HEIGHT, _bitmap_encoding_555};
};

TEST_F(FrameTest, ViewNumbersFor640By416)
{
	view_data view = base_view();
	build_view_transform(&view);
	EXPECT_EQ(view.screen_width, WIDTH);
	EXPECT_EQ(view.screen_height, HEIGHT);
	EXPECT_EQ(view.half_screen_width, 320);
	EXPECT_EQ(view.half_screen_height, 208);
	EXPECT_EQ(view.half_field_of_view, 4551); // 25 degrees
	EXPECT_EQ(view.focal_length, 686);
	EXPECT_EQ(view.projection_scale_x, 686);
	EXPECT_EQ(view.projection_scale_y, 686);
	// 416 × -1/7 = -59.4, rounded by adding a half and truncating: -58.
	EXPECT_EQ(view.centre_x, 320);
	EXPECT_EQ(view.centre_y, 150);
	EXPECT_EQ(view.left_extent, 320);
	EXPECT_EQ(view.right_extent, 320);
	EXPECT_EQ(view.top_extent, 150);
	EXPECT_EQ(view.bottom_extent, 266);
	EXPECT_EQ(view.cell_x, 100);
	EXPECT_EQ(view.cell_y, 60);
	fixed_matrix3d rotation;
	build_rotation_matrix(&rotation, 0x1234, angle(OBSERVER_START_PITCH));
	EXPECT_EQ(std::memcmp(&rotation, &view.rotation, sizeof(rotation)), 0);

	// The view copy is the frame's last view.
	view_data *copy = get_render_view();
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->focal_length, 686);
	EXPECT_EQ(copy->centre_y, 150);
}

TEST_F(FrameTest, AChangedViewIsFlagged)
{
	struct row
	{
		const char *name;
		void (*change)(view_data *, bitmap_definition *other_screen);
	};
	const row rows[] = {
		{"eye x", [](view_data *v, bitmap_definition *) { v->eye.location.x += 1; }},
		{"eye y", [](view_data *v, bitmap_definition *) { v->eye.location.y -= 1; }},
		{"eye z", [](view_data *v, bitmap_definition *) { v->eye.location.z += 1; }},
		{"facing", [](view_data *v, bitmap_definition *) { v->eye.facing += 1; }},
		{"pitch", [](view_data *v, bitmap_definition *) { v->eye.elevation += 1; }},
		{"screen width", [](view_data *v, bitmap_definition *other) { v->screen = other; }},
	};
	test_screen narrower(WIDTH - 2, HEIGHT, _bitmap_encoding_555);
	test_screen lower(WIDTH, HEIGHT - 1, _bitmap_encoding_555);

	// The map's first frame, then the same view again.
	view_data view = base_view();
	build_view_transform(&view);
	EXPECT_TRUE(view.flags & _view_changed_flag);
	view.flags = 0;
	build_view_transform(&view);
	EXPECT_FALSE(view.flags & _view_changed_flag);
	// Velocity, height above ground and the observer's flags are not compared.
	view.eye.velocity = {5, 5, 5};
	view.eye.height_above_ground = 99;
	view.flags = _view_observer_still_flag;
	build_view_transform(&view);
	EXPECT_FALSE(view.flags & _view_changed_flag);

	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		view_data changed = base_view();
		build_view_transform(&changed);
		r.change(&changed, narrower.bitmap);
		changed.flags = 0;
		build_view_transform(&changed);
		EXPECT_TRUE(changed.flags & _view_changed_flag);
	}
	view_data changed = base_view();
	build_view_transform(&changed);
	changed.screen = lower.bitmap;
	changed.flags = 0;
	build_view_transform(&changed);
	EXPECT_TRUE(changed.flags & _view_changed_flag) << "screen height";
}

TEST_F(FrameTest, ScreenAndRasterizerFlags)
{
	view_data view = base_view();
	build_view_transform(&view);
	EXPECT_FALSE(view.flags & (_view_pixel_doubled_flag | _view_hardware_rasterizer_flag));

	screen.bitmap->flags |= _pixel_doubled_bitmap_flag;
	view.rasterizer_code = _rasterizer_direct3d;
	view.flags = 0;
	build_view_transform(&view);
	EXPECT_TRUE(view.flags & _view_pixel_doubled_flag);
	EXPECT_TRUE(view.flags & _view_hardware_rasterizer_flag);
	// The copy was taken before the rasterizer was looked at.
	EXPECT_FALSE(get_render_view()->flags & _view_hardware_rasterizer_flag);
	EXPECT_TRUE(get_render_view()->flags & _view_pixel_doubled_flag);
}

TEST_F(FrameTest, AScreenLargerThanTheScreensBoundsHalts)
{
	test_screen taller(WIDTH, HEIGHT + 64, _bitmap_encoding_555);
	view_data view = base_view();
	view.screen = taller.bitmap;
	EXPECT_FATAL(build_view_transform(&view), "view->screen_height >= 0 && .*");
}

TEST_F(FrameTest, TransformingWorldPointsAndTheirReflections)
{
	view_data view = base_view();
	build_view_transform(&view);
	const world_point3d eye = view.eye.location;

	// Straight ahead is depth only; to the right and up are the other two.
	view_data level = make_view(screen.bitmap, eye.x, eye.y, eye.z, 0, 0);
	build_view_transform(&level);
	int16_t out[3];
	world_point3d ahead = {eye.x + 1000, eye.y, eye.z};
	transform_world_point(&level, &ahead, out, false);
	EXPECT_EQ(out[0], 0);
	EXPECT_EQ(out[1], 0);
	EXPECT_EQ(out[2], -1000);
	world_point3d right_and_up = {eye.x, eye.y - 500, eye.z + 300};
	transform_world_point(&level, &right_and_up, out, false);
	EXPECT_EQ(out[0], 500);
	EXPECT_EQ(out[1], 300);
	EXPECT_EQ(out[2], 0);

	// A reflection mirrors the point in z = 0; a point at or below the plane
	// keeps its own horizontal and depth coordinates.
	for (int32_t z : {700, 1, 0, -400})
	{
		SCOPED_TRACE(z);
		world_point3d point = {eye.x + 2000, eye.y + 900, z}, mirrored = {point.x, point.y, -z};
		int16_t reflected[3], plain[3], image[3];
		transform_world_point(&view, &point, reflected, true);
		transform_world_point(&view, &point, plain, false);
		transform_world_point(&view, &mirrored, image, false);
		EXPECT_EQ(reflected[1], image[1]);
		const int16_t *expected = z > 0 ? image : plain;
		EXPECT_EQ(reflected[0], expected[0]);
		EXPECT_EQ(reflected[2], expected[2]);
	}
}

// The sample map, open, with the observer at its marker.
class SampleFrameTest : public FrameTest
{
  protected:
	void SetUp() override
	{
		FrameTest::SetUp();
		open_sample_map_with_observer([this](tag map) { return open_map(map); });
	}

	void TearDown() override
	{
		close_sample_map_observer();
		FrameTest::TearDown();
	}

	view_data observer_view(void)
	{
		view_data view = {};
		build_observer_view(&view, 1);
		view.screen = screen.bitmap;
		view.rasterizer_code = _rasterizer_software;
		return view;
	}
};

TEST_F(SampleFrameTest, TheObserversViewOfTheSampleMapIsDrawn)
{
	render_statistics before;
	std::memset(&before, 0x5A, sizeof(before));
	render_statistics statistics = before;
	get_render_statistics(&statistics);
	EXPECT_EQ(std::memcmp(&statistics, &before, sizeof(before)), 0) << "no frame yet";

	view_data view = observer_view();
	render_view(&view);
	EXPECT_TRUE(view.flags & _view_changed_flag);

	// Every pixel written is a landscape colour of the map's shading table,
	// but for the few the huts ahead cover.
	const uint16_t *shading_table = get_volatile_maps()->volatile_color_map_shading_table;
	ASSERT_NE(shading_table, nullptr);
	std::set<uint16_t> landscape_colors(shading_table, shading_table + VOLATILE_MAP_SHADING_TABLE_ENTRIES);
	ASSERT_FALSE(landscape_colors.count(SCREEN_MARKER));
	int64_t drawn = 0, other = 0;
	std::set<uint16_t> seen;
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x)
		{
			uint16_t pixel = screen.pixel(x, y);
			if (pixel == SCREEN_MARKER) continue;
			if (landscape_colors.count(pixel))
				seen.insert(pixel);
			else
				++other;
			++drawn;
		}
	// The ground's colours, not one flat fill.
	EXPECT_GT(seen.size(), 8u);
	EXPECT_LT(other, int64_t(WIDTH) * HEIGHT / 10);
	// The ground fills most of the view; nothing is written past the rows.
	EXPECT_GT(drawn, int64_t(WIDTH) * HEIGHT * 9 / 10);
	EXPECT_TRUE(screen.slack_untouched());

	get_render_statistics(&statistics);
	EXPECT_GT(statistics.pool_bytes_used, 0);
	EXPECT_LT(statistics.pool_bytes_used, statistics.pool_size);
	EXPECT_EQ(statistics.pool_size, RENDER_MEMORY_POOL_SIZE);
	EXPECT_GT(statistics.drawn[_render_statistics_mesh], 100);
	EXPECT_GT(statistics.excluded[_render_statistics_mesh], 0);
	// The huts' faces are drawn as model triangles over the ground.
	EXPECT_GT(statistics.drawn[_render_statistics_model], 0);
	EXPECT_EQ(other > 0, statistics.drawn[_render_statistics_model] > 0);
	// The sparks over the beacon are the view's only sprites, one at most per particle.
	EXPECT_GT(statistics.drawn[_render_statistics_rectangle], 0);
	EXPECT_LE(statistics.drawn[_render_statistics_rectangle], used_local_projectiles());
	int32_t surfaces = 0;
	for_each_surface(get_render_surface_list(), [&](render_surface *) { ++surfaces; });
	EXPECT_EQ(surfaces,
		statistics.drawn[_render_statistics_mesh] + statistics.excluded[_render_statistics_mesh] +
			statistics.drawn[_render_statistics_model] + statistics.excluded[_render_statistics_model] +
			statistics.drawn[_render_statistics_reflected_model] +
			statistics.excluded[_render_statistics_reflected_model] + statistics.drawn[_render_statistics_rectangle] +
			statistics.excluded[_render_statistics_rectangle]);

	// The same view again is not a changed one, and draws the same.
	view_data again = observer_view();
	render_view(&again);
	EXPECT_FALSE(again.flags & _view_changed_flag);
	render_statistics second = {};
	get_render_statistics(&second);
	EXPECT_EQ(second.drawn[_render_statistics_mesh], statistics.drawn[_render_statistics_mesh]);
}

TEST_F(SampleFrameTest, TheSampleMapsObjectsAreDrawnAsSprites)
{
	ASSERT_TRUE(write_sample_sprite_tags());
	view_data view = observer_view();
	ASSERT_EQ(place_sample_objects(&view.eye.location, view.eye.facing, 100), 100);
	render_view(&view);
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	// Every object stands ahead of the eye; some may be hidden behind hills.
	EXPECT_GT(statistics.drawn[_render_statistics_rectangle], 50);
	EXPECT_LE(statistics.drawn[_render_statistics_rectangle] + statistics.excluded[_render_statistics_rectangle],
		100 + used_local_projectiles())
		<< "the objects and the sparks over the beacon";
	// The sprites' colours are not the ground's.
	const uint16_t *shading_table = get_volatile_maps()->volatile_color_map_shading_table;
	std::set<uint16_t> landscape_colors(shading_table, shading_table + VOLATILE_MAP_SHADING_TABLE_ENTRIES);
	int64_t sprite_pixels = 0;
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x)
			if (!landscape_colors.count(screen.pixel(x, y))) ++sprite_pixels;
	EXPECT_GT(sprite_pixels, 500);
	EXPECT_TRUE(screen.slack_untouched());
}

// Pre effects ---------------------------------------------------------------------

std::vector<int32_t> &pre_effect_calls(void)
{
	static std::vector<int32_t> calls;
	return calls;
}

// A far surface that no filler paints, marked with the effect's priority.
template <int32_t priority> void test_pre_effect(view_data *, mesh_region *region, surface_list *list)
{
	EXPECT_NE(region, nullptr);
	pre_effect_calls().push_back(priority);
	render_surface *surface = static_cast<render_surface *>(render_malloc(int32_t(sizeof(render_surface))));
	*surface = render_surface{};
	surface->shape = _surface_shape_rectangle;
	surface->routine = 3;
	surface->depth = -30000 - priority;
	insert_surface(list, surface, false);
}

TEST_F(SampleFrameTest, LeavingTheMapForgetsItsLastFrame)
{
	view_data view = observer_view();
	render_view(&view);
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	EXPECT_GT(statistics.drawn[_render_statistics_mesh], 0);

	// Between maps the statistics leave their record as it was.
	dispose_render_for_map();
	render_statistics untouched;
	std::memset(&untouched, 0x5A, sizeof(untouched));
	statistics = untouched;
	get_render_statistics(&statistics);
	EXPECT_EQ(std::memcmp(&statistics, &untouched, sizeof(untouched)), 0);
}

TEST_F(SampleFrameTest, PreEffectsRunHighestFirstAndStandAtTheHeadOfTheFrame)
{
	// Pre effects stay registered until the renderer is disposed: the tests
	// that follow get a renderer without these.
	struct fresh_renderer_afterwards
	{
		~fresh_renderer_afterwards()
		{
			dispose_render();
			initialize_render();
		}
	} fresh_renderer;
	dispose_render();
	initialize_render();
	ASSERT_TRUE(initialize_render_for_new_map());
	register_render_pre_effect(5, test_pre_effect<5>);
	register_render_pre_effect(20, test_pre_effect<20>);
	register_render_pre_effect(1, test_pre_effect<1>);
	pre_effect_calls().clear();

	view_data view = observer_view();
	view.flags &= ~_view_without_effects_flag;
	render_view(&view);
	EXPECT_EQ(pre_effect_calls(), (std::vector<int32_t>{20, 5, 1}));
	// Painted last to first: the pre effects, far as they are, come last.
	const render_surface *surface = get_render_surface_list()->first_surface;
	for (int32_t priority : {20, 5, 1})
	{
		ASSERT_NE(surface, nullptr);
		EXPECT_EQ(surface->depth, -30000 - priority);
		surface = surface->next;
	}
	ASSERT_NE(surface, nullptr);
	EXPECT_EQ(surface->routine, _rasterize_landscape_triangle);

	// A view without effects runs none.
	pre_effect_calls().clear();
	view = observer_view();
	view.flags |= _view_without_effects_flag;
	render_view(&view);
	EXPECT_TRUE(pre_effect_calls().empty());
	EXPECT_EQ(get_render_surface_list()->first_surface->routine, _rasterize_landscape_triangle);
}

TEST_F(FrameTest, ASeventeenthPreEffectHalts)
{
	dispose_render();
	initialize_render();
	for (int32_t i = 0; i < MAXIMUM_NUMBER_OF_REGISTERED_PRE_EFFECTS; ++i)
		register_render_pre_effect(i, test_pre_effect<0>);
	EXPECT_EQ(get_number_of_registered_pre_effects(), MAXIMUM_NUMBER_OF_REGISTERED_PRE_EFFECTS);
	EXPECT_FATAL(register_render_pre_effect(99, test_pre_effect<0>),
		"number_of_registered_pre_effects<MAXIMUM_NUMBER_OF_REGISTERED_PRE_EFFECTS");
	dispose_render();
	initialize_render();
}

TEST_F(FrameTest, TheLastFrameIsReadOnlyWhileAMapIsOpen)
{
	dispose_render_for_map();
	EXPECT_FATAL(get_render_view(), "render_globals->initialized");
	EXPECT_FATAL(get_render_surface_list(), "render_globals->initialized");
	ASSERT_TRUE(initialize_render_for_new_map());
	EXPECT_EQ(get_render_surface_list(), nullptr);
	EXPECT_FATAL(initialize_render_for_new_map(), "!render_globals->initialized");
}
}
