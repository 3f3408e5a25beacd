// The 3dfx back end against the software rasterizer: the same view of the
// sample map drawn by both, alone and crowded with sprites, models and
// particles, and a dialog drawn over the frame through the board's locked
// frame buffer. Both frames and their difference are written as pictures.
//
// The bound is the Direct3D back end's, for the same reasons: the board
// filters its textures, takes the landscape from 64 × 64 tiles of 6 × 6-cell
// blocks, blends by vertex alpha and interpolates with perspective, each of
// which moves colours by a few 5-bit steps along edges and across textures,
// none whole areas. So: at most 25% of the pixels may differ by more than 4
// steps in a channel, the mean colours agree within 2 steps, and no 32 × 32
// block differs in more than 60% of its pixels (a surface class left out, a
// hut say, is a block wholly different where the shares of the frame hide it).
#include <gtest/gtest.h>

#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/dialog_fixture.h"
#include "direct3d_comparison_fixture.h"
#include "engine/graphics/view.h"
#include "glide_back_end_fixture.h"
#include "hardware/back_ends/utilities_3dfx.h"
#include "render/rasterizer_fixture.h"
#include "render/render_frame_fixture.h"
#include "render/render_surfaces.h"

namespace
{
constexpr int16_t WIDTH = SCREEN_WIDTH, HEIGHT = SCREEN_HEIGHT;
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

constexpr int32_t BLOCK = 32;
constexpr double LARGEST_BLOCK_SHARE = 0.6;

// The largest share of differing pixels in one block of the frame.
double worst_block_share(const QImage &difference)
{
	double worst = 0;
	for (int32_t top = 0; top + BLOCK <= difference.height(); top += BLOCK)
		for (int32_t left = 0; left + BLOCK <= difference.width(); left += BLOCK)
		{
			int32_t differing = 0;
			for (int32_t y = top; y < top + BLOCK; ++y)
				for (int32_t x = left; x < left + BLOCK; ++x) differing += difference.pixel(x, y) == qRgb(255, 0, 0);
			worst = std::max(worst, double(differing) / double(BLOCK * BLOCK));
		}
	return worst;
}

void expect_close(const char *name, const bitmap_definition *software, const bitmap_definition *hardware)
{
	QImage difference;
	frame_difference d = compare_frames(software, hardware, STEP_TOLERANCE, &difference);
	write_comparison(name, software, hardware, difference);
	std::printf("%s: %.2f%% of the pixels differ by more than %d steps; the largest difference is %d steps\n", name,
		d.share * 100.0, STEP_TOLERANCE, d.largest);
	EXPECT_LE(d.share, LARGEST_SHARE) << name;
	EXPECT_LE(worst_block_share(difference), LARGEST_BLOCK_SHARE) << name << ": a block differs almost whole";
	double a[3], b[3];
	mean_colour(software, a);
	mean_colour(hardware, b);
	for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 2.0) << name << " channel " << c;
}

// The board's frame read back through its read lock.
void read_back(bitmap_definition *frame)
{
	rectangle2d whole = {0, 0, HEIGHT, WIDTH};
	copy_hardware_screen_to_bitmap(&whole, frame);
	EXPECT_EQ(frame->encoding, _bitmap_encoding_565) << "the board's frame reads back as 565";
	convert_565_frame_to_555(frame);
}

class GlideFrames : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		open_sample_map_with_observer([this](tag map) { return open_map(map); });
		ASSERT_EQ(back_end.scan(), 1) << "this machine's board is listed";
		EXPECT_STREQ(get_screen_device(1)->name, "3Dfx Voodoo2 ") << "the board layer offers a Voodoo2";
		ASSERT_TRUE(back_end.start(1));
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

	void draw_both(void)
	{
		view_data view = observer_view(software.bitmap, _rasterizer_software);
		render_view(&view);
		rectangle2d whole = {0, 0, HEIGHT, WIDTH};
		view_data hardware_view = observer_view(get_hardware_screen_bitmap(&whole), _rasterizer_3dfx);
		render_view(&hardware_view);
		board_statistics before;
		get_board_statistics(&before);
		swap_hardware_screen();
		board_statistics after;
		get_board_statistics(&after);
		EXPECT_EQ(after.swaps, before.swaps + 1);
		read_back(hardware.bitmap);
	}

	GlideBackEnd back_end;
	test_screen software{WIDTH, HEIGHT, _bitmap_encoding_555};
	test_screen hardware{WIDTH, HEIGHT, _bitmap_encoding_555};
};

TEST_F(GlideFrames, TheSampleMapFrameMatchesTheSoftwareRasterizer)
{
	draw_both();
	expect_close("glide_sample_map", software.bitmap, hardware.bitmap);
	board_statistics statistics;
	get_board_statistics(&statistics);
	EXPECT_GT(statistics.texture_conversions, 0) << "the huts' faces were drawn from texture memory";
}

TEST_F(GlideFrames, AFrameWithModelsSpritesAndParticlesMatchesTheSoftwareRasterizer)
{
	ASSERT_TRUE(write_sample_sprite_tags());
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	ASSERT_EQ(place_sample_objects(&view.eye.location, view.eye.facing, 60), 60);
	draw_both();
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	EXPECT_GT(statistics.drawn[_render_statistics_rectangle], 30) << "sprites and sparks";
	EXPECT_GT(statistics.drawn[_render_statistics_model], 0) << "the huts";
	expect_close("glide_sprites_models_particles", software.bitmap, hardware.bitmap);
}

// The game's frame: the screen locked as the game locks it, the view drawn
// into it by the back end, and the frame read back after the unlock.
TEST_F(GlideFrames, TheFrameDrawnIntoTheLockedScreenMatchesTheSoftwareRasterizer)
{
	view_data view = observer_view(software.bitmap, _rasterizer_software);
	render_view(&view);
	rectangle2d whole = {0, 0, HEIGHT, WIDTH};
	bitmap_definition *locked = lock_hardware_screen(&whole);
	ASSERT_NE(locked, nullptr);
	view_data hardware_view = observer_view(locked, _rasterizer_3dfx);
	render_view(&hardware_view);
	ASSERT_NE(hardware_view.screen, nullptr) << "the frame is locked again with the scene in it";
	EXPECT_FALSE(bitmap_encoding_is_hardware(hardware_view.screen->encoding));
	unlock_hardware_screen();
	read_back(hardware.bitmap);
	expect_close("glide_locked_screen", software.bitmap, hardware.bitmap);
}

class GlideDialogs : public DialogTest
{
  protected:
	void TearDown() override
	{
		back_end.stop();
		DialogTest::TearDown();
	}
	GlideBackEnd back_end;
};

// A dialog drawn as the game draws it on the board: into its buffer, the
// buffer copied into the locked frame buffer, the frame swapped; the picture
// read back is the software one.
TEST_F(GlideDialogs, ADialogDrawnOnTheBoardIsTheSoftwareDialog)
{
	active_screen.encoding = _bitmap_encoding_555;
	dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	set_checkbox_value(dialog, 1, true);
	dialog_test_screen software;
	redraw_all_dialogs();
	draw_dialogs(software.bitmap);

	ASSERT_EQ(back_end.scan(), 1);
	ASSERT_TRUE(back_end.start(1));
	rectangle2d whole = {0, 0, HEIGHT, WIDTH};
	bitmap_definition *locked = lock_hardware_screen(&whole);
	ASSERT_NE(locked, nullptr);
	for (int16_t y = 0; y < HEIGHT; ++y)
		for (int16_t x = 0; x < WIDTH; ++x)
			reinterpret_cast<uint16_t *>(bitmap_row_address(locked, y))[x] = dialog_test_screen::MARKER;
	redraw_all_dialogs();
	draw_dialogs(locked);
	dialog_rasterization rasterization = {};
	while (get_next_dialog_buffer_info(&rasterization)) copy_dialog_buffer_to_screen(locked, &rasterization);
	unlock_hardware_screen();
	swap_hardware_screen();

	test_screen hardware{WIDTH, HEIGHT, _bitmap_encoding_555};
	read_back(hardware.bitmap);
	QImage difference;
	frame_difference d = compare_frames(software.bitmap, hardware.bitmap, 0, &difference);
	write_comparison("glide_dialog", software.bitmap, hardware.bitmap, difference);
	EXPECT_EQ(d.share, 0.0) << "the board keeps the 555 pixels the dialog drew";
	int drawn = 0;
	for (int16_t y = 0; y < HEIGHT; ++y)
		for (int16_t x = 0; x < WIDTH; ++x) drawn += software.pixel(x, y) != dialog_test_screen::MARKER;
	EXPECT_GT(drawn, 1000) << "the dialog drew";
	dispose_dialog(dialog);
}
} // namespace
