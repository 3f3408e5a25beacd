#include "engine/graphics/screen_setup.h"

#include "cseries/assertions.h"
#include "cseries/cseries.h"

namespace
{
struct screen_setup_globals_data
{
	int16_t device_count;
	screen_device devices[MAXIMUM_SCREEN_DEVICES];
};

screen_setup_globals_data screen_setup_globals;
}

void add_screen_device(const screen_device *device)
{
	assertion(device);
	if (screen_setup_globals.device_count >= MAXIMUM_SCREEN_DEVICES)
	{
		print_debug_message("Found too many screen devices!");
		return;
	}
	screen_setup_globals.devices[screen_setup_globals.device_count++] = *device;
}

screen_device *get_screen_device(int16_t device_index)
{
	vassert(screen_setup_globals.device_count > 0, "No devices found!");
	assertion(device_index >= 0 && device_index < screen_setup_globals.device_count);
	return &screen_setup_globals.devices[device_index];
}

int16_t get_screen_device_count(void)
{
	return screen_setup_globals.device_count;
}

void clear_screen_devices(void)
{
	screen_setup_globals.device_count = 0;
}
