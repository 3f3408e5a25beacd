#include "hardware/hardware_rasterizers.h"

bool is_hardware_rasterizer(int16_t)
{
	return false;
}
