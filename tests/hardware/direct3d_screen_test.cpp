// The screen on the Direct3D device as the game drives it: the screen
// settings choose the device this machine's graphics device lists, the mode
// change starts the back end and leaving the device stops it, the 2D layer's
// locks draw in the window's surface and reach the device, and presenting
// finishes the frame and shows the window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child_process.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/back_ends/direct3d_rasterizer.h"
#include "hardware/back_ends/direct3d_setup.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_graphics_device.h"
#include "platform/platform_screen.h"

namespace
{
class Direct3DScreen : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
		install_direct3d_back_end();
		if (!active_screen.screen_initialized) initialize_screen();
		saved_encoding = active_screen.encoding;
		active_screen.encoding = _bitmap_encoding_555;
		// The list as the game's start-up scans it.
		clear_screen_devices();
		add_software_screen_device();
		scan_hardware_rasterizer_devices();
		ASSERT_EQ(get_screen_device_count(), 2) << "this machine's graphics device lists the Direct3D device";
		ASSERT_EQ(get_screen_device(1)->rasterizer_code, _rasterizer_direct3d);
	}

	void TearDown() override
	{
		choose_device(0);
		set_platform_screen_hooks(nullptr);
		install_hardware_rasterizer_back_end(_rasterizer_direct3d, nullptr);
		install_hardware_device_scan(nullptr);
		active_screen.encoding = saved_encoding;
	}

	// The screen settings choose `device`, and the game applies them.
	void choose_device(int16_t device)
	{
		const int16_t previous_device = active_screen.device_index, previous_mode = active_screen.mode_index;
		*active_screen.prefs = screen_parameters{
			_screen_high_resolution_flag | _screen_view_option_flag, device, 0, DEFAULT_SCREEN_BRIGHTNESS, 0};
		apply_screen_preferences();
		change_screen_mode(previous_device, previous_mode);
	}

	int16_t saved_encoding = 0;
};

TEST_F(Direct3DScreen, ChoosingTheDeviceStartsItsBackEndAndLeavingItStopsIt)
{
	choose_device(1);
	EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_direct3d);
	EXPECT_EQ(active_screen.device, get_screen_device(1));
	EXPECT_EQ(active_screen.device_index, 1);
	EXPECT_TRUE(direct3d_rasterizer_initialized());
	EXPECT_TRUE(graphics_device_is_open());
	EXPECT_EQ(get_graphics_device_width(), 640);
	EXPECT_EQ(get_graphics_device_height(), 416);

	// Choosing it again leaves the running back end alone.
	choose_device(1);
	EXPECT_TRUE(direct3d_rasterizer_initialized());

	choose_device(0);
	EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_software);
	EXPECT_EQ(active_screen.device_index, NONE);
	EXPECT_FALSE(direct3d_rasterizer_initialized());
	EXPECT_FALSE(graphics_device_is_open());
	bitmap_definition *software = lock_screen_for_drawing(nullptr);
	ASSERT_NE(software, nullptr) << "the software screen locks again";
	unlock_screen_for_drawing(software);
}

int presented_frames = 0;
uint16_t presented_pixel = 0;

void record_present(const uint8_t *pixels)
{
	++presented_frames;
	std::memcpy(&presented_pixel, pixels + 100 * PLATFORM_SCREEN_BYTES_PER_ROW + 2 * 200, 2);
}

TEST_F(Direct3DScreen, WhatTheLayerDrawsInTheLockedScreenReachesTheDeviceAndTheWindow)
{
	choose_device(1);
	ASSERT_EQ(active_screen.rasterizer_code, _rasterizer_direct3d);
	const platform_screen_hooks hooks = {record_present, nullptr, nullptr};
	set_platform_screen_hooks(&hooks);
	presented_frames = 0;

	rectangle2d bounds;
	get_screen_bounds(&bounds);
	bitmap_definition *locked = lock_screen_for_drawing(&bounds);
	ASSERT_NE(locked, nullptr);
	EXPECT_EQ(bitmap_row_address(locked, 0), get_platform_screen_pixels());
	EXPECT_EQ(locked->width, 640);
	EXPECT_EQ(locked->height, 416);
	const uint16_t red = 0x7C00, blue = 0x001F;
	for (int16_t y = 90; y < 110; ++y)
	{
		uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(locked, y));
		for (int16_t x = 190; x < 210; ++x) row[x] = red;
	}
	update_screen_window(nullptr, nullptr, &bounds, &bounds);
	EXPECT_EQ(presented_frames, 1);
	EXPECT_EQ(presented_pixel, red) << "the window shows what was drawn in the lock";
	unlock_screen_for_drawing(locked);

	uint16_t on_device = 0;
	ASSERT_TRUE(read_graphics_device_pixels(200, 100, 1, 1, &on_device, 2, false));
	EXPECT_EQ(on_device, red) << "the unlock hands the drawing to the device";

	// The next lock starts from the device's frame, not from the window: a
	// pixel the device has differently comes back as the device has it.
	ASSERT_TRUE(write_graphics_device_pixels(200, 100, 1, 1, &blue, 2, false));
	locked = lock_screen_for_drawing(&bounds);
	ASSERT_NE(locked, nullptr);
	EXPECT_EQ(reinterpret_cast<const uint16_t *>(bitmap_row_address(locked, 100))[200], blue);
	EXPECT_EQ(reinterpret_cast<const uint16_t *>(bitmap_row_address(locked, 100))[201], red);
	unlock_screen_for_drawing(locked);
}

// Without an OpenGL driver (the EGL loader finds none) the scan lists no
// Direct3D device, and settings that chose it leave the game in software.
TEST(Direct3DScreenWithoutDriver, SettingsChoosingTheDeviceDrawInSoftware)
{
	child_options options;
	options.settings = {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/no_driver.json"};
	options.dropped_prefix = "__EGL_VENDOR_LIBRARY_";
	options.output_file = testing::TempDir() + "direct3d_without_driver.txt";
	options.time_limit_seconds = 60;
	EXPECT_EQ(run_disabled_test_in_child("Direct3DScreenChild.DISABLED_WithoutDriver", options), 0)
		<< "see " << options.output_file;
}

TEST(Direct3DScreenChild, DISABLED_WithoutDriver)
{
	get_system_version();
	initialize_error_manager("scarwick");
	install_direct3d_back_end();
	if (!active_screen.screen_initialized) initialize_screen();
	clear_screen_devices();
	add_software_screen_device();
	scan_hardware_rasterizer_devices();
	ASSERT_EQ(get_screen_device_count(), 1) << "only the software device";
	ASSERT_EQ(get_direct3d_device_count(), 0);
	screen_parameters stored = {_screen_high_resolution_flag, 1, 0, DEFAULT_SCREEN_BRIGHTNESS, 0};
	EXPECT_FALSE(validate_screen_preferences(&stored)) << "the stored choice names a device not listed";
	*active_screen.prefs = stored;
	apply_screen_preferences();
	change_screen_mode(NONE, NONE);
	EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_software);
	EXPECT_FALSE(direct3d_rasterizer_initialized());
	bitmap_definition *software = lock_screen_for_drawing(nullptr);
	ASSERT_NE(software, nullptr);
	EXPECT_EQ(bitmap_row_address(software, 0), get_platform_screen_pixels());
	unlock_screen_for_drawing(software);
}
} // namespace
