/*
 * Checks the debug overlay in two ways: by the text built for a mode, and by the pixels that reach
 * a 640 by 416 bitmap. The mode is kept outside the fixture, so the fixture cycles it back to 0
 * before and after a test, and restarts the frame rate once the map has started.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/graphics/screen.h"
#include "world_drawing/screen_debug_overlay.h"
#include "engine/interface/interface_fixture.h"

class ScreenDebugOverlay : public InterfaceTest
{
  protected:
	void SetUp() override
	{
		InterfaceTest::SetUp();
		write_interface(make_sample_interface_definition());
		ASSERT_TRUE(start_map());
		while (get_screen_debug_mode() != 0) cycle_screen_debug_mode();
		reset_screen_frame_rate();
	}

	void TearDown() override
	{
		while (get_screen_debug_mode() != 0) cycle_screen_debug_mode();
		InterfaceTest::TearDown();
	}
};

TEST_F(ScreenDebugOverlay, TheTextFollowsTheMode)
{
	char text[SCREEN_DEBUG_TEXT_SIZE];
	EXPECT_STREQ(build_screen_debug_text(0, text), "");
	EXPECT_STREQ(build_screen_debug_text(2, text), "");
	// In mode 1 the first twenty builds give dashes and the next one a rate, so the count has to
	// start from the reset in SetUp.
	for (int frame = 0; frame < 20; ++frame) EXPECT_STREQ(build_screen_debug_text(1, text), "--") << frame;
	EXPECT_NE(std::string(build_screen_debug_text(1, text)).find(" fps"), std::string::npos);
	std::string statistics = build_screen_debug_text(3, text);
	EXPECT_EQ(statistics.rfind("#0/#0 (0.00%) triangles for ", 0), 0u) << statistics;
	EXPECT_NE(statistics.find("reflected rectangle,\r"), std::string::npos);
	EXPECT_NE(statistics.find("transparent"), std::string::npos);
}

TEST_F(ScreenDebugOverlay, TheFrameRateIsDrawnAtTheTopRightOnlyWhileAModeIsOn)
{
	bitmap_definition *screen = new_bitmap(640, 416, 1280, _bitmap_encoding_555, 0);
	ASSERT_TRUE(screen);
	view_data view = {};
	view.screen = screen;
	auto painted_columns = [&](int16_t from, int16_t to)
	{
		int32_t count = 0;
		// Looks at the top 20 rows, columns from up to but not including to; one nonzero pixel
		// counts as one.
		for (int16_t y = 0; y < 20; ++y)
			for (int16_t x = from; x < to; ++x)
				count += reinterpret_cast<uint16_t *>(bitmap_row_address(screen, y))[x] != 0;
		return count;
	};
	std::memset(bitmap_pixel_base(screen), 0, 1280 * 416);
	draw_screen_debug_info(&view);
	EXPECT_EQ(painted_columns(0, 640), 0) << "mode 0 draws nothing";

	cycle_screen_debug_mode();
	draw_screen_debug_info(&view);
	EXPECT_GT(painted_columns(600, 640), 0) << "\"--\" at the right";
	EXPECT_EQ(painted_columns(0, 320), 0);
	dispose_bitmap(screen);
}
