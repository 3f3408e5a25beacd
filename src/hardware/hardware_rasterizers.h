// The choice of rasterizer. The hardware back ends are not built yet (they
// will be, over stand-in layers these machines can run), so for now every
// frame is drawn in software and no display device is a hardware rasterizer.
#pragma once

#include <cstdint>

enum
{
	_software_display_device = 0
};

// False for every device type while the hardware back ends (types 1 to 4) are
// not built yet.
bool is_hardware_rasterizer(int16_t display_device_type);
