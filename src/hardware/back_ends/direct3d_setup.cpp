#include "hardware/back_ends/direct3d_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/back_ends/direct3d_rasterizer.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_graphics_device.h"

namespace
{
struct direct3d_setup_globals_data
{
	direct3d_device_info devices[MAXIMUM_DIRECT3D_DEVICES];
	int16_t device_count;
	const direct3d_device_info *active; // DD_device_info
	bool gamma_control; // some driver reported gamma control; never cleared
	bool render_states_set;
	bool device_open;
};
direct3d_setup_globals_data direct3d_setup_globals = {};

const int16_t direct3d_resolutions[][2] = {{640, 480}, {800, 600}, {1024, 768}};
} // namespace

bool check_direct3d_driver(const direct3d_driver_description *driver, screen_device *device)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	if (g.device_count >= MAXIMUM_DIRECT3D_DEVICES) return false;
	direct3d_device_info &info = g.devices[g.device_count];
	info = {};
	// Our one driver is the primary display's: it has no GUID.
	info.flags = _direct3d_primary_driver_flag;

	*device = {};
	device->rasterizer_code = _rasterizer_direct3d;
	std::snprintf(device->name, sizeof(device->name), "Direct3D (%s)", driver->description);
	if (driver->gamma_control) g.gamma_control = true;

	info.flags |= _direct3d_fog_flag | _direct3d_mipmap_flag;
	if (!(driver->flags & _direct3d_fog_flag))
	{
		log_message(__FILE_NAME__, __LINE__, "\t%s doesn't support fog tables, so 3D fog will be disable for it.",
			device->name);
		info.flags &= ~uint32_t(_direct3d_fog_flag);
	}
	if (!(driver->flags & _direct3d_mipmap_flag))
	{
		log_message(__FILE_NAME__, __LINE__, "\t%s doesn't support mipmapping.", device->name);
		info.flags &= ~uint32_t(_direct3d_mipmap_flag);
	}
	for (int16_t type = 0; type < NUMBER_OF_DIRECT3D_PIXEL_TYPES; ++type)
		info.supported[type] = driver->supported[type];
	if (!info.supported[_direct3d_pixel_4444])
	{
		log_message(__FILE_NAME__, __LINE__, "\t%s does not support 4444 textures!", device->name);
		return false;
	}
	if (!info.supported[_direct3d_pixel_565] && !info.supported[_direct3d_pixel_555])
	{
		log_message(__FILE_NAME__, __LINE__, "\t%s does not support 565 or 555 textures!", device->name);
		return false;
	}
	if (driver->flags & _direct3d_square_textures_flag) info.flags |= _direct3d_square_textures_flag;
	if (driver->flags & _direct3d_nonlocal_textures_flag) info.flags |= _direct3d_nonlocal_textures_flag;
	if (driver->flags & _direct3d_system_cursor_flag) info.flags |= _direct3d_system_cursor_flag;

	device->device_data = &info;
	device->mode_count = 0;
	for (const auto &resolution : direct3d_resolutions)
	{
		if (!resolution_supported(resolution[0], resolution[1])) continue;
		if (device->mode_count >= MAXIMUM_MODES_PER_SCREEN_DEVICE) break;
		screen_mode &mode = device->modes[device->mode_count++];
		mode = {0, resolution[0], resolution[1], 16, 0};
	}
	if (!device->mode_count)
	{
		log_message(__FILE_NAME__, __LINE__, "\tCouldn't find any valid display modes for %s", device->name);
		return false;
	}
	++g.device_count;
	return true;
}

void enumerate_direct3d_devices(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	g.device_count = 0;
	char renderer[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	if (!probe_graphics_device(renderer, sizeof(renderer)))
	{
		log_message(__FILE_NAME__, __LINE__, "no Direct3D device: %s", renderer);
		return;
	}
	// The device layer takes every 16-bit type, fogs and filters, and the
	// window system's pointer shows over the window it is copied into.
	direct3d_driver_description driver = {renderer,
		_direct3d_fog_flag | _direct3d_mipmap_flag | _direct3d_system_cursor_flag,
		{false, true, true, true, true, false, false}, true};
	screen_device device;
	if (check_direct3d_driver(&driver, &device) && get_screen_device_count() < MAXIMUM_SCREEN_DEVICES)
		add_screen_device(&device);
}

int16_t get_direct3d_device_count(void)
{
	return direct3d_setup_globals.device_count;
}

void set_direct3d_device_info(void)
{
	vassert(active_screen.device, "active_screen.device");
	direct3d_setup_globals.active = static_cast<const direct3d_device_info *>(active_screen.device->device_data);
}

const direct3d_device_info *get_direct3d_device_info(void)
{
	return direct3d_setup_globals.active;
}

bool initialize_direct3d(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	vassert(!g.device_open, "!lpDD4");
	char error[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	if (!open_graphics_device(active_screen.width, active_screen.height, error, sizeof(error)))
	{
		// The device was listed when it opened at the scan; if it cannot open
		// now, the screen goes back to software rather than the game ending.
		log_message(__FILE_NAME__, __LINE__, "DirectDraw error: %s - %s (0x%x)", "DirectDrawCreate", error, 0u);
		dispose_direct3d();
		return false;
	}
	g.device_open = true;
	return true;
}

void dispose_direct3d(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	g.active = nullptr;
	if (g.device_open) close_graphics_device();
	g.device_open = false;
}

bool pixel_format_supported(int16_t pixel_type)
{
	const direct3d_device_info *info = direct3d_setup_globals.active;
	vassert(info, "DD_device_info");
	return pixel_type >= 0 && pixel_type < NUMBER_OF_DIRECT3D_PIXEL_TYPES && info->supported[pixel_type];
}

bool direct3d_system_cursor_usable(void)
{
	const direct3d_device_info *info = direct3d_setup_globals.active;
	vassert(info, "DD_device_info");
	return info->flags & _direct3d_system_cursor_flag;
}

void initialize_direct3d_render_states(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	if (g.render_states_set) return;
	vassert(g.device_open, "lpD3DDevice");
	set_direct3d_gamma(active_screen.brightness);
	set_direct3d_filtering(true);
	g.render_states_set = true;
}

void clear_direct3d_render_states(void)
{
	direct3d_setup_globals.render_states_set = false;
}

void build_direct3d_gamma_ramp(int16_t brightness, uint16_t ramp[256])
{
	for (int32_t i = 0; i < 256; ++i) ramp[i] = uint16_t(std::min<int32_t>(int32_t(brightness) * i, 0xFFFF));
}

void set_direct3d_gamma(int16_t brightness)
{
	// A brightness the preferences never set leaves the frame as drawn.
	if (brightness <= 0)
	{
		set_device_gamma_ramp(nullptr);
		return;
	}
	uint16_t ramp[256];
	build_direct3d_gamma_ramp(brightness, ramp);
	set_device_gamma_ramp(ramp);
}

bool direct3d_has_gamma_control(void)
{
	return direct3d_setup_globals.gamma_control;
}

void report_direct3d_error(const char *routine, int32_t result)
{
	print_debug_message("D3D error: %s - %s (0x%x)", routine, "< unknown >", unsigned(result));
}
