// The screen on each hardware device as the game drives it: the device scan
// lists the device this machine's graphics device (or our board layer over
// it) offers, the screen settings choose it and the mode change starts its
// back end, the window shows what the back end and the locked screen drew,
// and leaving the device stops it. Without an OpenGL driver the device is
// not listed, the log says why, and settings that chose it draw in software.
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
#include "hardware/back_ends/render_3dfx.h"
#include "hardware/back_ends/setup_3dfx.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_3dfx_board.h"
#include "platform/platform_graphics_device.h"
#include "platform/platform_screen.h"
#include "rendition/hardware_rendition.h"
#include "test_support.h"

namespace
{
struct screen_test_device
{
	const char *name;
	int16_t rasterizer_code;
	// What the game's start-up offers.
	void (*offer)(void);
	bool (*started)(void);
	const char *listed_name;
	// The height of the frame the device opens for the 640 × 416 screen (a
	// board's mode holds the screen in a frame of its own).
	int16_t frame_height;
	// The log line of a scan that found no device.
	const char *missing_device_line;
};

void offer_3dfx(void)
{
	install_3dfx_back_end();
	// This machine's board, scanned afresh.
	set_3dfx_board_table(nullptr);
	dispose_glide();
}

const screen_test_device screen_test_devices[] = {
	{"direct3d", _rasterizer_direct3d, install_direct3d_back_end, direct3d_rasterizer_initialized, nullptr, 416,
		"no Direct3D device: "},
	{"glide", _rasterizer_3dfx, offer_3dfx, rasterizer_3dfx_initialized, "3Dfx Voodoo2 ", 480,
		"\tno 3Dfx board: the graphics device does not open"},
	{"rendition", _rasterizer_rendition, install_rendition_back_end, rendition_rasterizer_started, "Rendition Verite",
		416, "no Rendition device: "},
};

std::string device_name(const testing::TestParamInfo<screen_test_device> &info)
{
	return info.param.name;
}

// The screen started and its device list scanned as the game's start-up
// scans it, with the device's back end offered.
void start_screen_with(const screen_test_device &device)
{
	get_system_version();
	initialize_error_manager("scarwick");
	device.offer();
	if (!active_screen.screen_initialized) initialize_screen();
	clear_screen_devices();
	add_software_screen_device();
	scan_hardware_rasterizer_devices();
}

void take_back_end_away(const screen_test_device &device)
{
	install_hardware_rasterizer_back_end(device.rasterizer_code, nullptr);
	install_hardware_device_scan(nullptr);
	if (device.rasterizer_code == _rasterizer_3dfx) dispose_glide();
}

uint16_t window_pixel(int16_t x, int16_t y)
{
	uint16_t pixel = 0;
	std::memcpy(&pixel, get_platform_screen_pixels() + size_t(y) * PLATFORM_SCREEN_BYTES_PER_ROW + 2 * size_t(x), 2);
	return pixel;
}

class HardwareScreen : public testing::TestWithParam<screen_test_device>
{
  protected:
	void SetUp() override
	{
		start_screen_with(GetParam());
		saved_encoding = active_screen.encoding;
		active_screen.encoding = _bitmap_encoding_555;
		ASSERT_EQ(get_screen_device_count(), 2) << "this machine lists the device";
		ASSERT_EQ(get_screen_device(1)->rasterizer_code, GetParam().rasterizer_code);
		if (GetParam().listed_name) EXPECT_STREQ(get_screen_device(1)->name, GetParam().listed_name);
	}

	void TearDown() override
	{
		choose_device(0);
		set_platform_screen_hooks(nullptr);
		take_back_end_away(GetParam());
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

TEST_P(HardwareScreen, ChoosingTheDeviceStartsItsBackEndTheWindowShowsItsFramesAndLeavingItStopsIt)
{
	choose_device(1);
	ASSERT_EQ(active_screen.rasterizer_code, GetParam().rasterizer_code);
	EXPECT_EQ(active_screen.device, get_screen_device(1));
	EXPECT_EQ(active_screen.device_index, 1);
	EXPECT_TRUE(GetParam().started());
	EXPECT_TRUE(graphics_device_is_open());
	EXPECT_EQ(get_graphics_device_width(), 640);
	EXPECT_EQ(get_graphics_device_height(), GetParam().frame_height);

	// Choosing it again leaves the running back end alone.
	choose_device(1);
	EXPECT_TRUE(GetParam().started());

	// A red square drawn by the back end, a blue one in the locked screen.
	rectangle2d bounds;
	get_screen_bounds(&bounds);
	bitmap_definition *screen = get_hardware_screen_bitmap(&bounds);
	begin_hardware_scene();
	fill_hardware_rectangle(screen, 0x7C00, 190, 210, 90, 110);
	end_hardware_scene();
	bitmap_definition *locked = lock_screen_for_drawing(&bounds);
	ASSERT_NE(locked, nullptr);
	EXPECT_EQ(reinterpret_cast<const uint16_t *>(bitmap_row_address(locked, 100))[200], 0x7C00)
		<< "the lock reads what the back end drew";
	for (int16_t y = 10; y < 20; ++y)
		for (int16_t x = 10; x < 20; ++x) reinterpret_cast<uint16_t *>(bitmap_row_address(locked, y))[x] = 0x001F;
	unlock_screen_for_drawing(locked);
	update_screen_window(nullptr, nullptr, &bounds, &bounds);
	EXPECT_EQ(window_pixel(200, 100), 0x7C00) << "the window shows the back end's frame";
	EXPECT_EQ(window_pixel(15, 15), 0x001F) << "and what the lock drew";

	choose_device(0);
	EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_software);
	EXPECT_EQ(active_screen.device_index, NONE);
	EXPECT_FALSE(GetParam().started());
	EXPECT_FALSE(graphics_device_is_open());
	bitmap_definition *software = lock_screen_for_drawing(nullptr);
	ASSERT_NE(software, nullptr) << "the software screen locks again";
	unlock_screen_for_drawing(software);
}

// Without an OpenGL driver (the EGL loader finds none).
TEST_P(HardwareScreen, WithoutADriverTheDeviceIsNotListedAndItsSettingsDrawInSoftware)
{
	child_options options;
	options.settings = {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/no_driver.json"};
	options.dropped_prefix = "__EGL_VENDOR_LIBRARY_";
	options.output_file = testing::TempDir() + GetParam().name + "_without_driver.txt";
	options.time_limit_seconds = 60;
	const std::string child = std::string("Devices/HardwareScreenChild.DISABLED_WithoutDriver/") + GetParam().name;
	EXPECT_EQ(run_disabled_test_in_child(child.c_str(), options), 0) << "see " << options.output_file;
}

INSTANTIATE_TEST_SUITE_P(Devices, HardwareScreen, testing::ValuesIn(screen_test_devices), device_name);

class HardwareScreenChild : public testing::TestWithParam<screen_test_device>
{
};

TEST_P(HardwareScreenChild, DISABLED_WithoutDriver)
{
	start_screen_with(GetParam());
	ASSERT_EQ(get_screen_device_count(), 1) << "only the software device";
	const std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find(GetParam().missing_device_line), std::string::npos) << log;
	screen_parameters stored = {_screen_high_resolution_flag, 1, 0, DEFAULT_SCREEN_BRIGHTNESS, 0};
	EXPECT_FALSE(validate_screen_preferences(&stored)) << "the stored choice names a device not listed";
	*active_screen.prefs = stored;
	apply_screen_preferences();
	change_screen_mode(NONE, NONE);
	EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_software);
	EXPECT_FALSE(GetParam().started());
	bitmap_definition *software = lock_screen_for_drawing(nullptr);
	ASSERT_NE(software, nullptr);
	EXPECT_EQ(bitmap_row_address(software, 0), get_platform_screen_pixels());
	unlock_screen_for_drawing(software);
}

INSTANTIATE_TEST_SUITE_P(Devices, HardwareScreenChild, testing::ValuesIn(screen_test_devices), device_name);

int presented_frames = 0;
uint16_t presented_pixel = 0;

void record_present(const uint8_t *pixels)
{
	++presented_frames;
	std::memcpy(&presented_pixel, pixels + 100 * PLATFORM_SCREEN_BYTES_PER_ROW + 2 * 200, 2);
}

// On the Direct3D device the lock is the window's own surface.
class Direct3DScreen : public HardwareScreen
{
};

TEST_P(Direct3DScreen, WhatTheLayerDrawsInTheLockedScreenReachesTheDeviceAndTheWindow)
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

INSTANTIATE_TEST_SUITE_P(Device, Direct3DScreen, testing::Values(screen_test_devices[0]), device_name);
} // namespace
