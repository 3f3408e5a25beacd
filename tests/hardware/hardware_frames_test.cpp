// Each hardware back end against the software rasterizer: the same view of
// the sample map drawn by both, alone and crowded with sprites, models and
// particles, drawn into the locked screen as the game draws it, and the
// dialogs the game draws over the world. Both frames and their difference
// are written as pictures, named by the device.
//
// The bound: a back end draws what its device does, which is not the
// software rasterizer's arithmetic. Its textures are filtered (where the
// software samples the nearest texel), its landscape comes from the 64 × 64
// tiles of 6 × 6-cell blocks (where the software reads the volatile maps
// texel by texel and smooths between neighbours), its translucency is alpha
// (where the software looks levels up in transparency tables), its texture
// coordinates are interpolated with perspective (the software's are affine)
// and its edges follow the device's fill rule. Each of those moves colours
// by a few 5-bit steps along edges and across textures; none moves whole
// areas. So: at most 25% of the pixels may differ by more than 4 steps in a
// channel (the ground alone is over 80% of the frame), the mean colours
// agree to within 2 steps per channel, and no 32 × 32 block differs in more
// than 60% of its pixels (a surface class left out, a hut say, is a block
// wholly different where the shares of the frame hide it). A dialog is
// pixels copied through the device's frame: it must be exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/dialog_fixture.h"
#include "engine/graphics/view.h"
#include "glide_back_end_fixture.h"
#include "hardware/back_ends/direct3d_textures.h"
#include "hardware_comparison_fixture.h"
#include "platform/platform_screen.h"
#include "render/rasterizer_fixture.h"
#include "render/render_frame_fixture.h"
#include "render/render_surfaces.h"
#include "rendition/utilities_rendition.h"
#include "rendition_back_end_fixture.h"

namespace
{
constexpr int16_t WIDTH = SCREEN_WIDTH, HEIGHT = SCREEN_HEIGHT;
constexpr int32_t STEP_TOLERANCE = 4;
constexpr double LARGEST_SHARE = 0.25;
constexpr int32_t BLOCK = 32;
constexpr double LARGEST_BLOCK_SHARE = 0.6;
constexpr rectangle2d WHOLE_SCREEN = {0, 0, HEIGHT, WIDTH};

struct hardware_device
{
	const char *name;
	int16_t rasterizer_code;
};

const hardware_device hardware_devices[] = {
	{"direct3d", _rasterizer_direct3d},
	{"glide", _rasterizer_3dfx},
	{"rendition", _rasterizer_rendition},
};

std::string device_name(const testing::TestParamInfo<hardware_device> &info)
{
	return info.param.name;
}

// The comparison of a frame with the software one, written as pictures
// "<device>_<what>_*.png"; the figures are printed and recorded.
frame_difference expect_close(const char *device, const char *what, const bitmap_definition *software,
	const bitmap_definition *hardware, int32_t tolerance, double share)
{
	const std::string name = std::string(device) + "_" + what;
	QImage difference;
	frame_difference d = compare_frames(software, hardware, tolerance, &difference);
	write_comparison(name.c_str(), software, hardware, difference);
	testing::Test::RecordProperty(name + "_differing_share", std::to_string(d.share));
	testing::Test::RecordProperty(name + "_largest_step", std::to_string(d.largest));
	std::printf("%s: %.2f%% of the pixels differ by more than %d steps; the largest difference is %d steps\n",
		name.c_str(), d.share * 100.0, tolerance, d.largest);
	EXPECT_LE(d.share, share) << name;
	EXPECT_LE(worst_block_share(difference, BLOCK), std::max(share, LARGEST_BLOCK_SHARE))
		<< name << ": a block differs almost whole";
	double a[3], b[3];
	mean_colour(software, a);
	mean_colour(hardware, b);
	for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 2.0) << name << " channel " << c;
	return d;
}

// The back end of one device, started as the game starts it, and the ways
// its frame is read back.
class StartedDevice
{
  public:
	void start(int16_t rasterizer_code)
	{
		code = rasterizer_code;
		switch (code)
		{
		case _rasterizer_direct3d: direct3d.start(WIDTH, HEIGHT); break;
		case _rasterizer_3dfx:
			ASSERT_EQ(glide.scan(), 1) << "this machine's board is listed";
			EXPECT_STREQ(get_screen_device(1)->name, "3Dfx Voodoo2 ") << "the board layer offers a Voodoo2";
			ASSERT_TRUE(glide.start(1));
			break;
		case _rasterizer_rendition: rendition.start(WIDTH, HEIGHT); break;
		}
	}

	void stop(void)
	{
		direct3d.stop();
		glide.stop();
		rendition.stop();
	}

	// The frame drawn on the device's screen bitmap shown, and read back as
	// 555 pixels.
	void show_and_read_frame(bitmap_definition *frame)
	{
		if (code != _rasterizer_3dfx)
		{
			copy_hardware_screen_to_bitmap(&WHOLE_SCREEN, frame);
			swap_hardware_screen();
			return;
		}
		board_statistics before, after;
		get_board_statistics(&before);
		swap_hardware_screen();
		get_board_statistics(&after);
		EXPECT_EQ(after.swaps, before.swaps + 1);
		read_board_frame(frame);
	}

	// A Direct3D lock is the window's own surface: what is drawn there is the
	// frame the window shows.
	void expect_lock_of_frame(const bitmap_definition *locked)
	{
		if (code == _rasterizer_direct3d)
			EXPECT_EQ(bitmap_row_address(locked, 0), get_platform_screen_pixels())
				<< "the lock is the window's surface";
	}

	// The frame the view was drawn into while the screen was locked, once
	// unlocked, as the window or the device then has it.
	void unlock_and_read_frame(const bitmap_definition *locked, bitmap_definition *frame)
	{
		switch (code)
		{
		case _rasterizer_direct3d:
			for (int16_t y = 0; y < HEIGHT; ++y)
				std::memcpy(bitmap_row_address(frame, y), bitmap_row_address(locked, y), WIDTH * 2);
			unlock_hardware_screen();
			break;
		case _rasterizer_3dfx:
			unlock_hardware_screen();
			read_board_frame(frame);
			break;
		case _rasterizer_rendition:
			// A swap shows the back buffer in the window.
			unlock_hardware_screen();
			swap_hardware_screen();
			for (int16_t y = 0; y < HEIGHT; ++y)
				std::memcpy(bitmap_row_address(frame, y),
					get_platform_screen_pixels() + size_t(y) * PLATFORM_SCREEN_BYTES_PER_ROW, WIDTH * 2);
			break;
		}
	}

	// The huts' faces come from the device's textures, the ground from its
	// landscape tiles.
	void expect_textures_used(void)
	{
		switch (code)
		{
		case _rasterizer_direct3d:
			EXPECT_GT(get_direct3d_texture_count(), 0) << "the huts' faces were drawn from textures";
			break;
		case _rasterizer_3dfx:
		{
			board_statistics statistics;
			get_board_statistics(&statistics);
			EXPECT_GT(statistics.texture_conversions, 0) << "the huts' faces were drawn from texture memory";
			break;
		}
		case _rasterizer_rendition:
			EXPECT_GT(get_rendition_shaded_texture_count(), 0) << "the huts' faces were drawn from textures";
			EXPECT_GT(Red.landscape_used, 0) << "the ground was drawn from landscape tiles";
			break;
		}
	}

  private:
	// The board's frame through its read lock: 565, as 555 for the comparison.
	static void read_board_frame(bitmap_definition *frame)
	{
		copy_hardware_screen_to_bitmap(&WHOLE_SCREEN, frame);
		EXPECT_EQ(frame->encoding, _bitmap_encoding_565) << "the board's frame reads back as 565";
		convert_565_frame_to_555(frame);
	}

	int16_t code = _rasterizer_software;
	Direct3DBackEnd direct3d;
	GlideBackEnd glide;
	RenditionBackEnd rendition;
};

class HardwareFrames : public RenderMapTest, public testing::WithParamInterface<hardware_device>
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		open_sample_map_with_observer([this](tag map) { return open_map(map); });
		device.start(GetParam().rasterizer_code);
	}
	void TearDown() override
	{
		device.stop();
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

	// The view drawn by both; the device's frame read back into `hardware`.
	void draw_both(void)
	{
		view_data view = observer_view(software.bitmap, _rasterizer_software);
		render_view(&view);
		view_data hardware_view = observer_view(get_hardware_screen_bitmap(&WHOLE_SCREEN), GetParam().rasterizer_code);
		begin_hardware_scene();
		render_view(&hardware_view);
		end_hardware_scene();
		device.show_and_read_frame(hardware.bitmap);
	}

	void expect_close_to_software(const char *what)
	{
		expect_close(GetParam().name, what, software.bitmap, hardware.bitmap, STEP_TOLERANCE, LARGEST_SHARE);
	}

	StartedDevice device;
	test_screen software{WIDTH, HEIGHT, _bitmap_encoding_555};
	test_screen hardware{WIDTH, HEIGHT, _bitmap_encoding_555};
};

TEST_P(HardwareFrames, TheSampleMapFrameMatchesTheSoftwareRasterizer)
{
	draw_both();
	expect_close_to_software("sample_map");
	device.expect_textures_used();
}

TEST_P(HardwareFrames, AFrameWithModelsSpritesAndParticlesMatchesTheSoftwareRasterizer)
{
	ASSERT_TRUE(write_sample_sprite_tags());
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	ASSERT_EQ(place_sample_objects(&view.eye.location, view.eye.facing, 60), 60);
	draw_both();
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	EXPECT_GT(statistics.drawn[_render_statistics_rectangle], 30) << "sprites and sparks";
	EXPECT_GT(statistics.drawn[_render_statistics_model], 0) << "the huts";
	expect_close_to_software("crowded");
}

// The game's frame: the screen locked for drawing as the game locks it, the
// view drawn into it by the back end, and the frame the device then shows.
TEST_P(HardwareFrames, TheFrameDrawnIntoTheLockedScreenMatchesTheSoftwareRasterizer)
{
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	render_view(&view);
	bitmap_definition *locked = lock_hardware_screen(&WHOLE_SCREEN);
	ASSERT_NE(locked, nullptr);
	device.expect_lock_of_frame(locked);
	view_data hardware_view = observer_view(locked, GetParam().rasterizer_code);
	render_view(&hardware_view);
	ASSERT_NE(hardware_view.screen, nullptr) << "the frame is locked again with the scene in it";
	EXPECT_FALSE(bitmap_encoding_is_hardware(hardware_view.screen->encoding));
	device.unlock_and_read_frame(hardware_view.screen, hardware.bitmap);
	expect_close_to_software("locked_screen");
}

INSTANTIATE_TEST_SUITE_P(Devices, HardwareFrames, testing::ValuesIn(hardware_devices), device_name);

class HardwareDialogs : public DialogTest, public testing::WithParamInterface<hardware_device>
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		device.start(GetParam().rasterizer_code);
	}
	void TearDown() override
	{
		device.stop();
		DialogTest::TearDown();
	}
	StartedDevice device;
};

// The dialogs the game draws over the world: each into its buffer, the
// buffers over the locked screen, the frame shown and read back; the picture
// is the software one to the pixel.
TEST_P(HardwareDialogs, ADialogOverTheLockedScreenGivesTheSoftwarePixels)
{
	const struct
	{
		const char *what;
		uint16_t flags;
		// Pixels the dialog covers at the least: a dialog without a
		// background draws only its controls.
		int minimum_drawn;
	} cases[] = {
		{"dialog", 0, 1000},
		{"transparent_dialog", _dialog_is_transparent_flag | _dialog_has_no_background_flag, 400},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.what);
		dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), one.flags);
		ASSERT_NE(dialog, nullptr);
		set_checkbox_value(dialog, 1, true);
		dialog_test_screen software;
		const int16_t code = active_screen.rasterizer_code;
		active_screen.rasterizer_code = _rasterizer_software;
		redraw_all_dialogs();
		draw_dialogs(software.bitmap);
		active_screen.rasterizer_code = code;

		bitmap_definition *locked = lock_hardware_screen(&WHOLE_SCREEN);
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
		test_screen hardware{WIDTH, HEIGHT, _bitmap_encoding_555};
		device.show_and_read_frame(hardware.bitmap);
		frame_difference d = expect_close(GetParam().name, one.what, software.bitmap, hardware.bitmap, 0, 0.0);
		EXPECT_EQ(d.largest, 0);
		int drawn = 0;
		for (int16_t y = 0; y < HEIGHT; ++y)
			for (int16_t x = 0; x < WIDTH; ++x) drawn += software.pixel(x, y) != dialog_test_screen::MARKER;
		EXPECT_GT(drawn, one.minimum_drawn) << "the dialog drew";
		dispose_dialog(dialog);
	}
}

INSTANTIATE_TEST_SUITE_P(Devices, HardwareDialogs, testing::ValuesIn(hardware_devices), device_name);
} // namespace
