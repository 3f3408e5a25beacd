// The 3dfx back end started as the game starts it: the board layer's boards
// (this machine's, or a table of the test's own) scanned into the screen's
// device list, the chosen board made active_screen's device and the back end
// started on it. Restores the device list as it was, the board table and
// active_screen.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/back_ends/render_3dfx.h"
#include "hardware/back_ends/setup_3dfx.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_3dfx_board.h"

class GlideBackEnd
{
  public:
	// Scans the boards (null: this machine's) into a list after the software
	// device; the number of 3dfx devices listed.
	int16_t scan(const board_configuration *table = nullptr)
	{
		if (!saved_active)
		{
			saved = active_screen;
			saved_active = true;
			saved_devices.clear();
			for (int16_t i = 0; i < get_screen_device_count(); ++i) saved_devices.push_back(*get_screen_device(i));
		}
		if (!active_screen.screen_initialized) initialize_screen();
		install_3dfx_back_end();
		set_3dfx_board_table(table);
		dispose_glide();
		clear_screen_devices();
		add_software_screen_device();
		scan_hardware_rasterizer_devices();
		return int16_t(get_screen_device_count() - 1);
	}

	// Starts the back end on listed device `device` (1 is the first board) in
	// the resolution code given; false when the back end does not start.
	bool start(int16_t device, int16_t resolution_code = 0, int16_t encoding = _bitmap_encoding_555)
	{
		active_screen.device = get_screen_device(device);
		active_screen.mode = &active_screen.device->modes[0];
		active_screen.rasterizer_code = _rasterizer_3dfx;
		active_screen.resolution_code = resolution_code;
		active_screen.encoding = encoding;
		active_screen.width = SCREEN_WIDTH;
		active_screen.height = SCREEN_HEIGHT;
		active_screen.brightness = 256;
		started = initialize_hardware_rasterizer();
		return started;
	}

	void stop()
	{
		if (started) dispose_hardware_rasterizer();
		started = false;
		dispose_glide();
		set_3dfx_board_table(nullptr);
		if (saved_active)
		{
			// The list as it was, and the screen pointing into it as it did.
			clear_screen_devices();
			for (const screen_device &device : saved_devices) add_screen_device(&device);
			active_screen = saved;
		}
		saved_active = false;
		install_hardware_rasterizer_back_end(_rasterizer_3dfx, nullptr);
		install_hardware_device_scan(nullptr);
	}

	~GlideBackEnd()
	{
		stop();
	}

	screen_data saved = {};
	std::vector<screen_device> saved_devices;
	bool saved_active = false;
	bool started = false;
};

// A 565 frame read back from the board, as 555 pixels for comparing with
// the software rasterizer's.
inline void convert_565_frame_to_555(bitmap_definition *frame)
{
	for (int16_t y = 0; y < frame->height; ++y)
	{
		uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(frame, y));
		for (int16_t x = 0; x < frame->width; ++x)
			row[x] = uint16_t((row[x] >> 11) << 10 | ((row[x] >> 6) & 31) << 5 | (row[x] & 31));
	}
	frame->encoding = _bitmap_encoding_555;
}
