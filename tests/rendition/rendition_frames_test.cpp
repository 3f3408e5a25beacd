// The Rendition back end against the software rasterizer: the same view of
// the sample map drawn by both, alone and crowded with sprites, models and
// particles, and a dialog drawn over the back buffer as the game draws it.
// Both frames and their difference are written as pictures.
//
// The bound is the Direct3D back end's, for the same reasons: the board
// filters textures (where the software samples the nearest texel), its
// landscape comes from 64 × 64 tiles of whole blocks (where the software
// reads the volatile maps texel by texel), its translucency is alpha (where
// the software looks levels up in tables), its texture coordinates are
// interpolated with perspective and its edges follow the device's fill rule.
// Each moves colours by a few 5-bit steps along edges and across textures;
// none moves whole areas. So: at most 25% of the pixels may differ by more
// than 4 steps in a channel, and the mean colours agree to 2 steps. The
// dialog is pixels copied through the board's memory: it must be exact.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap_dialogs/dialog_fixture.h"
#include "hardware/direct3d_comparison_fixture.h"
#include "engine/graphics/view.h"
#include "platform/platform_screen.h"
#include "render/rasterizer_fixture.h"
#include "render/render_frame_fixture.h"
#include "render/render_surfaces.h"
#include "rendition/utilities_rendition.h"
#include "rendition_back_end_fixture.h"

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

frame_difference expect_close(const char *name, const bitmap_definition *software, const bitmap_definition *hardware,
	int32_t tolerance, double share)
{
	QImage difference;
	frame_difference d = compare_frames(software, hardware, tolerance, &difference);
	write_comparison(name, software, hardware, difference);
	std::printf("%s: %.2f%% of the pixels differ by more than %d steps; the largest difference is %d steps\n", name,
		d.share * 100.0, tolerance, d.largest);
	EXPECT_LE(d.share, share) << name;
	double a[3], b[3];
	mean_colour(software, a);
	mean_colour(hardware, b);
	for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 2.0) << name << " channel " << c;
	return d;
}

class RenditionFrames : public RenderMapTest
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

	// The view drawn by both; the board's frame read back into `hardware`.
	void draw_both(void)
	{
		view_data view = observer_view(software.bitmap, _rasterizer_software);
		render_view(&view);
		rectangle2d whole = {0, 0, HEIGHT, WIDTH};
		view_data hardware_view = observer_view(get_hardware_screen_bitmap(&whole), _rasterizer_rendition);
		begin_hardware_scene();
		render_view(&hardware_view);
		end_hardware_scene();
		copy_hardware_screen_to_bitmap(&whole, hardware.bitmap);
		swap_hardware_screen();
	}

	RenditionBackEnd back_end;
	test_screen software{WIDTH, HEIGHT, _bitmap_encoding_555};
	test_screen hardware{WIDTH, HEIGHT, _bitmap_encoding_555};
};

TEST_F(RenditionFrames, TheSampleMapFrameMatchesTheSoftwareRasterizer)
{
	draw_both();
	expect_close("rendition_sample_map", software.bitmap, hardware.bitmap, STEP_TOLERANCE, LARGEST_SHARE);
	EXPECT_GT(get_rendition_shaded_texture_count(), 0) << "the huts' faces were drawn from textures";
	EXPECT_GT(Red.landscape_used, 0) << "the ground was drawn from landscape tiles";
}

TEST_F(RenditionFrames, ACrowdedFrameMatchesTheSoftwareRasterizer)
{
	ASSERT_TRUE(write_sample_sprite_tags());
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	ASSERT_EQ(place_sample_objects(&view.eye.location, view.eye.facing, 60), 60);
	draw_both();
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	EXPECT_GT(statistics.drawn[_render_statistics_rectangle], 30) << "sprites and sparks";
	EXPECT_GT(statistics.drawn[_render_statistics_model], 0) << "the huts";
	expect_close("rendition_crowded", software.bitmap, hardware.bitmap, STEP_TOLERANCE, LARGEST_SHARE);
}

// The game's frame: the view drawn into the locked back buffer, as the game
// locks the screen, and the frame a swap shows in the window.
TEST_F(RenditionFrames, TheFrameDrawnIntoTheLockedBackBufferReachesTheWindow)
{
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	render_view(&view);
	rectangle2d whole = {0, 0, HEIGHT, WIDTH};
	bitmap_definition *locked = lock_hardware_screen(&whole);
	ASSERT_NE(locked, nullptr);
	view_data hardware_view = observer_view(locked, _rasterizer_rendition);
	render_view(&hardware_view);
	ASSERT_NE(hardware_view.screen, nullptr) << "the back buffer is locked again with the scene in it";
	unlock_hardware_screen();
	swap_hardware_screen();
	for (int16_t y = 0; y < HEIGHT; ++y)
		std::memcpy(bitmap_row_address(hardware.bitmap, y),
			get_platform_screen_pixels() + size_t(y) * PLATFORM_SCREEN_BYTES_PER_ROW, WIDTH * 2);
	expect_close("rendition_window", software.bitmap, hardware.bitmap, STEP_TOLERANCE, LARGEST_SHARE);
}

class RenditionDialogs : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		back_end.start(WIDTH, HEIGHT);
	}
	void TearDown() override
	{
		back_end.stop();
		DialogTest::TearDown();
	}
	RenditionBackEnd back_end;
};

// The dialogs the game draws over the world: each into its buffer, the
// buffers over the locked back buffer, the frame shown and read back.
TEST_F(RenditionDialogs, ADialogOverTheBackBufferGivesTheSoftwarePixels)
{
	const struct
	{
		const char *what;
		uint16_t flags;
	} cases[] = {
		{"opaque", 0},
		{"transparent, without background", _dialog_is_transparent_flag | _dialog_has_no_background_flag},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.what);
		dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), one.flags);
		ASSERT_NE(dialog, nullptr);
		dialog_test_screen software;
		const int16_t code = active_screen.rasterizer_code;
		active_screen.rasterizer_code = _rasterizer_software;
		redraw_all_dialogs();
		draw_dialogs(software.bitmap);
		active_screen.rasterizer_code = code;

		rectangle2d whole = {0, 0, HEIGHT, WIDTH};
		bitmap_definition *locked = lock_hardware_screen(&whole);
		ASSERT_NE(locked, nullptr);
		for (int16_t y = 0; y < HEIGHT; ++y)
		{
			uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(locked, y));
			for (int16_t x = 0; x < WIDTH; ++x) row[x] = dialog_test_screen::MARKER;
		}
		redraw_all_dialogs();
		draw_dialogs(locked);
		dialog_rasterization rasterization = {};
		int buffers = 0;
		while (get_next_dialog_buffer_info(&rasterization))
		{
			copy_dialog_buffer_to_screen(locked, &rasterization);
			++buffers;
		}
		EXPECT_EQ(buffers, 1) << "the dialog drew into its buffer";
		unlock_hardware_screen();
		swap_hardware_screen();
		test_screen hardware{WIDTH, HEIGHT, _bitmap_encoding_555};
		copy_hardware_screen_to_bitmap(&whole, hardware.bitmap);
		frame_difference d = expect_close(
			one.flags ? "rendition_transparent_dialog" : "rendition_dialog", software.bitmap, hardware.bitmap, 0, 0.0);
		EXPECT_EQ(d.largest, 0);
		dispose_dialog(dialog);
	}
}
} // namespace
