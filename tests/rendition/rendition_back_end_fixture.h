// The Rendition back end offered and started as the game starts it on the
// Rendition device, for a 555 screen, over our board layer on this machine's
// graphics device.
#pragma once

#include <gtest/gtest.h>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/hardware_rasterizers.h"
#include "rendition/hardware_rendition.h"
#include "rendition/rlframe.h"

class RenditionBackEnd
{
  public:
	void start(int16_t width, int16_t height)
	{
		saved = active_screen;
		install_rendition_back_end();
		active_screen.rasterizer_code = _rasterizer_rendition;
		active_screen.encoding = _bitmap_encoding_555;
		active_screen.width = width;
		active_screen.height = height;
		ASSERT_TRUE(initialize_hardware_rasterizer());
		ASSERT_TRUE(rendition_rasterizer_started());
		started = true;
	}
	void stop()
	{
		if (started)
		{
			dispose_hardware_rasterizer();
			active_screen = saved;
		}
		started = false;
		install_hardware_rasterizer_back_end(_rasterizer_rendition, nullptr);
		install_hardware_device_scan(nullptr);
	}
	~RenditionBackEnd()
	{
		stop();
	}

	screen_data saved = {};
	bool started = false;
};
