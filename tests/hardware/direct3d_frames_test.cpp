// The Direct3D back end against the software rasterizer: the same view of the
// sample map drawn by both, alone and with sprites, models and particles in
// it. Both frames and their difference are written as pictures.
//
// The bound: the back end draws what the Part asks of it, which is not the
// software rasterizer's arithmetic. Its textures are filtered (linear, where
// the software samples the nearest texel), its landscape comes from the
// 64 × 64 tiles of 6 × 6-cell blocks (where the software reads the volatile
// maps texel by texel and smooths between neighbours), its translucency is
// vertex alpha (where the software looks levels up in transparency tables),
// its texture coordinates are interpolated with perspective (the software's
// are affine) and its edges follow the device's fill rule. Each of those
// moves colours by a few 5-bit steps along edges and across textures; none
// moves whole areas. So: at most 25% of the pixels may differ by more than
// 4 steps in a channel (a real fault, a missing or misplaced surface class,
// shows as whole areas: the ground alone is over 80% of the frame), and the
// frames must agree on the mean colour to within 2 steps per channel.
#include <gtest/gtest.h>

#include <cstring>

#include "direct3d_comparison_fixture.h"
#include "hardware/back_ends/direct3d_textures.h"
#include "engine/graphics/view.h"
#include "platform/platform_screen.h"
#include "render/rasterizer_fixture.h"
#include "render/render_frame_fixture.h"
#include "render/render_surfaces.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;
constexpr int32_t STEP_TOLERANCE = 4;
constexpr double LARGEST_SHARE = 0.25;

void mean_colour(const bitmap_definition *frame, double mean[3])
{
	int64_t sums[3] = {};
	for (int32_t y = 0; y < frame->height; ++y)
	{
		const uint16_t *row = reinterpret_cast<const uint16_t *>(bitmap_row_address(frame, y));
		for (int32_t x = 0; x < frame->width; ++x)
			for (int c = 0; c < 3; ++c) sums[c] += (row[x] >> (10 - 5 * c)) & 31;
	}
	for (int c = 0; c < 3; ++c) mean[c] = double(sums[c]) / (double(frame->width) * frame->height);
}

class Direct3DFrames : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		open_sample_map_with_observer([this](tag map) { return open_map(map); });
		back_end.start(WIDTH, HEIGHT);
	}
	void TearDown() override
	{
		back_end.stop();
		close_sample_map_observer();
		RenderMapTest::TearDown();
	}

	view_data observer_view(bitmap_definition *screen, int16_t code)
	{
		view_data view = {};
		build_observer_view(&view, 1);
		view.screen = screen;
		view.rasterizer_code = code;
		return view;
	}

	// The view drawn by both; the hardware frame read back into `hardware`.
	void draw_both(const world_point3d *eye = nullptr)
	{
		view_data view = observer_view(software.bitmap, _rasterizer_software);
		if (eye) view.eye.location = *eye;
		render_view(&view);
		rectangle2d whole = {0, 0, HEIGHT, WIDTH};
		view_data hardware_view = observer_view(get_hardware_screen_bitmap(&whole), _rasterizer_direct3d);
		if (eye) hardware_view.eye.location = *eye;
		begin_hardware_scene();
		render_view(&hardware_view);
		end_hardware_scene();
		copy_hardware_screen_to_bitmap(&whole, hardware.bitmap);
		swap_hardware_screen();
	}

	void expect_close(const char *name)
	{
		QImage difference;
		frame_difference d = compare_frames(software.bitmap, hardware.bitmap, STEP_TOLERANCE, &difference);
		write_comparison(name, software.bitmap, hardware.bitmap, difference);
		RecordProperty(std::string(name) + "_differing_share", std::to_string(d.share));
		RecordProperty(std::string(name) + "_largest_step", std::to_string(d.largest));
		std::printf("%s: %.2f%% of the pixels differ by more than %d steps; the largest difference is %d steps\n", name,
			d.share * 100.0, STEP_TOLERANCE, d.largest);
		EXPECT_LE(d.share, LARGEST_SHARE) << name;
		double a[3], b[3];
		mean_colour(software.bitmap, a);
		mean_colour(hardware.bitmap, b);
		for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 2.0) << name << " channel " << c;
	}

	Direct3DBackEnd back_end;
	test_screen software{WIDTH, HEIGHT, _bitmap_encoding_555};
	test_screen hardware{WIDTH, HEIGHT, _bitmap_encoding_555};
};

TEST_F(Direct3DFrames, TheSampleMapFrameMatchesTheSoftwareRasterizer)
{
	draw_both();
	expect_close("sample_map");
	EXPECT_GT(get_direct3d_texture_count(), 0) << "the huts' faces were drawn from textures";
}

// The game's frame: the screen locked for drawing as the game locks it, the
// view drawn on it by the back end, and the frame the window shows afterwards.
TEST_F(Direct3DFrames, TheFrameDrawnIntoTheLockedScreenMatchesTheSoftwareRasterizer)
{
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	render_view(&view);
	rectangle2d whole = {0, 0, HEIGHT, WIDTH};
	bitmap_definition *locked = lock_hardware_screen(&whole);
	ASSERT_NE(locked, nullptr);
	EXPECT_EQ(bitmap_row_address(locked, 0), get_platform_screen_pixels()) << "the lock is the window's surface";
	view_data hardware_view = observer_view(locked, _rasterizer_direct3d);
	render_view(&hardware_view);
	ASSERT_NE(hardware_view.screen, nullptr) << "the frame is locked again with the scene in it";
	EXPECT_FALSE(bitmap_encoding_is_hardware(hardware_view.screen->encoding));
	for (int16_t y = 0; y < HEIGHT; ++y)
		std::memcpy(bitmap_row_address(hardware.bitmap, y), bitmap_row_address(hardware_view.screen, y), WIDTH * 2);
	unlock_hardware_screen();
	expect_close("locked_screen");
}

TEST_F(Direct3DFrames, AFrameWithModelsSpritesAndParticlesMatchesTheSoftwareRasterizer)
{
	ASSERT_TRUE(write_sample_sprite_tags());
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	ASSERT_EQ(place_sample_objects(&view.eye.location, view.eye.facing, 60), 60);
	draw_both();
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	EXPECT_GT(statistics.drawn[_render_statistics_rectangle], 30) << "sprites and sparks";
	EXPECT_GT(statistics.drawn[_render_statistics_model], 0) << "the huts";
	expect_close("sprites_models_particles");
}
} // namespace
