// The choice of rasterizer. This system draws in software only: no display
// device is a hardware rasterizer, and the hardware back ends are absent.
#pragma once

#include <cstdint>

enum
{
	_software_display_device = 0
};

// False for every device type: the hardware back ends (types 1 to 4 where they
// exist) are not part of this system.
bool is_hardware_rasterizer(int16_t display_device_type);
