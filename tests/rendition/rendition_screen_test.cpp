// The screen on the Rendition device as the game drives it: the device scan
// lists the device our board layer offers, the screen settings choose it and
// the mode change starts the back end, the window shows what a frame drew,
// and leaving the device stops it. A board layer that cannot start (no
// graphics device) leaves the device unlisted and says why in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_graphics_device.h"
#include "platform/platform_screen.h"
#include "rendition/hardware_rendition.h"

namespace
{
// The back end has to be installed before the scan, which is what adds its device to the list. The
// software device is added first and so is always device 0, which leaves index 1 for the Rendition
// device. The screen itself is initialized only once in a process, while the device list is built
// afresh for each test.
void start_screen_with_rendition(void)
{
	get_system_version();
	initialize_error_manager("scarwick");
	install_rendition_back_end();
	if (!active_screen.screen_initialized) initialize_screen();
	clear_screen_devices();
	add_software_screen_device();
	scan_hardware_rasterizer_devices();
}

class RenditionScreen : public testing::Test
{
  protected:
	void SetUp() override
	{
		start_screen_with_rendition();
		saved_encoding = active_screen.encoding;
		// The pixel values in the test are 5-5-5 colours, so the encoding is fixed here and the
		// earlier one put back in TearDown.
		active_screen.encoding = _bitmap_encoding_555;
		ASSERT_EQ(get_screen_device_count(), 2) << "our board layer lists the Rendition device";
		ASSERT_EQ(get_screen_device(1)->rasterizer_code, _rasterizer_rendition);
		EXPECT_STREQ(get_screen_device(1)->name, "Rendition Verite");
	}

	void TearDown() override
	{
		// Going back to the software device stops the board, so it comes before the back end and
		// the scan are taken away.
		choose_device(0);
		install_hardware_rasterizer_back_end(_rasterizer_rendition, nullptr);
		install_hardware_device_scan(nullptr);
		active_screen.encoding = saved_encoding;
	}

	void choose_device(int16_t device)
	{
		// Both indices are read before the new preferences are applied, because the mode change is
		// told which device and mode it is leaving.
		const int16_t previous_device = active_screen.device_index, previous_mode = active_screen.mode_index;
		*active_screen.prefs = screen_parameters{
			_screen_high_resolution_flag | _screen_view_option_flag, device, 0, DEFAULT_SCREEN_BRIGHTNESS, 0};
		apply_screen_preferences();
		change_screen_mode(previous_device, previous_mode);
	}

	int16_t saved_encoding = 0;
};

TEST_F(RenditionScreen, ChoosingTheDeviceStartsTheBoardAndTheWindowShowsItsFrames)
{
	choose_device(1);
	ASSERT_EQ(active_screen.rasterizer_code, _rasterizer_rendition);
	EXPECT_TRUE(rendition_rasterizer_started());
	EXPECT_TRUE(graphics_device_is_open());
	EXPECT_EQ(get_graphics_device_width(), 640);
	EXPECT_EQ(get_graphics_device_height(), 416);

	// A red square drawn by the board, a blue one in the locked back buffer.
	rectangle2d bounds;
	get_screen_bounds(&bounds);
	bitmap_definition *screen = get_hardware_screen_bitmap(&bounds);
	// The square covers columns 190 to 210 and rows 90 to 110, so the pixel tested at column 200,
	// row 100 is at its centre, clear of any edge rule. 0x7C00 is 31 in the red bits alone, and
	// 0x001F below is 31 in the blue.
	fill_hardware_rectangle(screen, 0x7C00, 190, 210, 90, 110);
	bitmap_definition *locked = lock_screen_for_drawing(&bounds);
	ASSERT_NE(locked, nullptr);
	EXPECT_EQ(reinterpret_cast<const uint16_t *>(bitmap_row_address(locked, 100))[200], 0x7C00)
		<< "the lock reads what the board drew";
	for (int16_t y = 10; y < 20; ++y)
		for (int16_t x = 10; x < 20; ++x) reinterpret_cast<uint16_t *>(bitmap_row_address(locked, y))[x] = 0x001F;
	unlock_screen_for_drawing(locked);
	// The lock must be released first, so that the blue pixels are in the frame the window gets.
	update_screen_window(nullptr, nullptr, &bounds, &bounds);
	const uint8_t *window = get_platform_screen_pixels();
	uint16_t shown = 0;
	// Two bytes a pixel: column 200 starts 400 bytes into row 100.
	std::memcpy(&shown, window + 100 * PLATFORM_SCREEN_BYTES_PER_ROW + 2 * 200, 2);
	EXPECT_EQ(shown, 0x7C00) << "the swap shows the board's frame in the window";
	std::memcpy(&shown, window + 15 * PLATFORM_SCREEN_BYTES_PER_ROW + 2 * 15, 2);
	EXPECT_EQ(shown, 0x001F) << "and what the lock drew";

	choose_device(0);
	EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_software);
	EXPECT_FALSE(rendition_rasterizer_started());
	EXPECT_FALSE(graphics_device_is_open());
}

TEST(RenditionScreenWithoutDevice, TheDeviceIsNotListedAndTheLogSaysWhy)
{
	// The variable names the driver files EGL may load, and a path with no file leaves it without
	// a driver. A child process keeps that setting away from the other tests in this one.
	child_options options;
	options.settings = {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/no_driver.json"};
	options.dropped_prefix = "__EGL_VENDOR_LIBRARY_";
	options.output_file = testing::TempDir() + "rendition_without_device.txt";
	options.time_limit_seconds = 60;
	EXPECT_EQ(run_disabled_test_in_child("RenditionScreenChild.DISABLED_WithoutDevice", options), 0)
		<< "see " << options.output_file;
}

// The prefix keeps googletest from running this in an ordinary pass, where a driver may well be
// present. The test above runs it by name and takes an exit code of 0 as success.
TEST(RenditionScreenChild, DISABLED_WithoutDevice)
{
	start_screen_with_rendition();
	ASSERT_EQ(get_screen_device_count(), 1) << "only the software device";
	std::ifstream log(LOG_FILE_NAME);
	std::stringstream text;
	text << log.rdbuf();
	EXPECT_NE(text.str().find("no Rendition device: "), std::string::npos) << text.str();
	// Device 1 would be the Rendition device if it were listed, as in preferences saved on a
	// machine that had it.
	screen_parameters stored = {_screen_high_resolution_flag, 1, 0, DEFAULT_SCREEN_BRIGHTNESS, 0};
	EXPECT_FALSE(validate_screen_preferences(&stored)) << "the stored choice names a device not listed";
	*active_screen.prefs = stored;
	// The refused preferences are applied all the same: the screen must come up on the software
	// device and not fail. NONE twice says there is no earlier device or mode to leave.
	apply_screen_preferences();
	change_screen_mode(NONE, NONE);
	EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_software);
	EXPECT_FALSE(rendition_rasterizer_started());
}
} // namespace
