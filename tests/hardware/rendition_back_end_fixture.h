// The Rendition back end offered and started as the game starts it on the
// Rendition device, for a 555 screen, over our board layer on this machine's
// graphics device.
#pragma once

#include <gtest/gtest.h>

#include "hardware/hardware_comparison_fixture.h"
#include "rendition/hardware_rendition.h"
#include "rendition/rlframe.h"

class RenditionBackEnd : public OfferedBackEnd
{
  public:
	RenditionBackEnd() : OfferedBackEnd(_rasterizer_rendition, install_rendition_back_end)
	{
	}
	void start(int16_t width, int16_t height)
	{
		offer_back_end();
		ASSERT_TRUE(start_on_screen(width, height));
		ASSERT_TRUE(rendition_rasterizer_started());
	}
};
