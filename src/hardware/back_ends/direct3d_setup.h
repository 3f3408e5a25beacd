// The Direct3D back end's devices: which drivers the engine can use (added to
// the screen device list), the device made for the chosen mode and its
// release, the texture pixel types a device takes, the gamma ramp and the
// fixed render states. The drivers are those of our graphics device layer
// (OpenGL through EGL): one driver, the renderer EGL offers, when a context
// can be made; none otherwise, and the game stays in software.
#pragma once

#include <cstdint>

struct screen_device;

enum
{
	MAXIMUM_DIRECT3D_DEVICES = 16,
	NUMBER_OF_DIRECT3D_PIXEL_TYPES = 7
};

enum : int16_t
{
	_direct3d_pixel_palettized_8 = 0,
	_direct3d_pixel_565,
	_direct3d_pixel_555,
	_direct3d_pixel_1555,
	_direct3d_pixel_4444,
	_direct3d_pixel_888,
	_direct3d_pixel_8888
};

enum : uint32_t
{
	_direct3d_primary_driver_flag = 0x1,
	_direct3d_nonlocal_textures_flag = 0x2,
	_direct3d_system_cursor_flag = 0x4,
	_direct3d_square_textures_flag = 0x8,
	_direct3d_fog_flag = 0x10,
	_direct3d_mipmap_flag = 0x20
};

// Memory only.
struct direct3d_device_info
{
	uint32_t flags;
	uint8_t guid[16];
	int32_t supported[NUMBER_OF_DIRECT3D_PIXEL_TYPES];
};

// What a driver reports, as the device layer answers it; tests make drivers
// of their own through it.
struct direct3d_driver_description
{
	const char *description;
	uint32_t flags;
	bool supported[NUMBER_OF_DIRECT3D_PIXEL_TYPES];
	bool gamma_control;
};

// Adds every usable driver to the screen device list; logs why one is not.
void enumerate_direct3d_devices(void);
// The checks of one driver: a screen device when it is usable.
bool check_direct3d_driver(const direct3d_driver_description *driver, screen_device *device);
int16_t get_direct3d_device_count(void);
void set_direct3d_device_info(void);
const direct3d_device_info *get_direct3d_device_info(void);
// Opens the device for active_screen's mode; false (logged) when it cannot.
bool initialize_direct3d(void);
void dispose_direct3d(void);
bool pixel_format_supported(int16_t pixel_type);
bool direct3d_system_cursor_usable(void);
void initialize_direct3d_render_states(void);
void clear_direct3d_render_states(void);
// Brightness 128..341, 256 neutral.
void set_direct3d_gamma(int16_t brightness);
void build_direct3d_gamma_ramp(int16_t brightness, uint16_t ramp[256]);
bool direct3d_has_gamma_control(void);

// The results the back end's failures are reported with: the codes the
// device's own interfaces give for the same failure.
enum : uint32_t
{
	_direct3d_texture_load_failed = 0x88760000u | 725,
	_direct_draw_invalid_rectangle = 0x88760000u | 150,
	_direct_draw_out_of_video_memory = 0x88760000u | 380,
	_direct_draw_surface_busy = 0x88760000u | 430,
	_direct_draw_surface_lost = 0x88760000u | 450,
	_direct_draw_not_locked = 0x88760000u | 584
};

// The symbolic name of a Direct3D result (nullptr for a code that is not
// one), and of a DirectDraw result ("< unknown >" for one it does not know).
const char *direct3d_result_name(uint32_t result);
const char *direct_draw_result_name(uint32_t result);
// Debug lines naming the result: a Direct3D code as "D3D error: ...", any
// other as "DirectDraw error: ...".
void report_direct3d_error(const char *routine, uint32_t result);
void report_direct_draw_error(const char *routine, uint32_t result);
