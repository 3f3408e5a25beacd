/*
 * Offers Direct3D to the screen code as a selectable device, opens and closes the graphics device
 * behind it, and turns result codes into names for error messages. A scan probes the device layer,
 * describes one driver and has it checked; an accepted driver gets a slot in the shared globals,
 * and the screen device that is added points at that slot. Once a screen is active,
 * set_direct3d_device_info takes the slot back out of it, and the pixel format and cursor queries
 * assert that this has happened. The device must be open before the render states are set, and
 * disposal both closes it and forgets the slot. The error naming at the end shares none of this
 * state and works from two constant tables.
 */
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
// State shared by the scan, the device's opening and closing, and the capability queries. A screen
// device holds a plain pointer into the devices array, so the array has to stay at a fixed
// address.
struct direct3d_setup_globals_data
{
	// Only the slots below device_count hold accepted drivers; the one at device_count may hold
	// what a rejected driver left behind.
	direct3d_device_info devices[MAXIMUM_DIRECT3D_DEVICES];
	int16_t device_count;
	// Points into a screen device's data, or is null before set_direct3d_device_info and after
	// dispose_direct3d.
	const direct3d_device_info *active; // DD_device_info
	bool gamma_control; // some driver reported gamma control; never cleared
	// Makes initialize_direct3d_render_states do its work once, until clear_direct3d_render_states
	// drops it.
	bool render_states_set;
	// Guards against opening twice and lets dispose_direct3d run when nothing was opened.
	bool device_open;
};
direct3d_setup_globals_data direct3d_setup_globals = {};

// Width and height pairs, offered in this order when resolution_supported accepts them.
const int16_t direct3d_resolutions[][2] = {{640, 480}, {800, 600}, {1024, 768}};
} // namespace

// Tests whether a driver can run the game and, if so, fills the screen device and keeps the
// driver's capabilities in the next free slot. False means the driver must not be added; by then
// the screen device may be partly filled, since its name is needed for the log lines. With all
// slots taken it returns false and leaves the device untouched.
bool check_direct3d_driver(const direct3d_driver_description *driver, screen_device *device)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	if (g.device_count >= MAXIMUM_DIRECT3D_DEVICES) return false;
	direct3d_device_info &info = g.devices[g.device_count];
	// A driver rejected earlier may have written to this same slot, so it is wiped before use.
	info = {};
	// Our one driver is the primary display's: it has no GUID.
	info.flags = _direct3d_primary_driver_flag;

	*device = {};
	device->rasterizer_code = _rasterizer_direct3d;
	std::snprintf(device->name, sizeof(device->name), "Direct3D (%s)", driver->description);
	// This comes before the texture and mode checks, so a driver that is rejected further down
	// still turns the flag on.
	if (driver->gamma_control) g.gamma_control = true;

	// Fog and mipmapping are assumed first and taken away below if the driver lacks them. Missing
	// either costs only a log line, not the driver.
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
	// Support for 4444 textures is required: without it the driver is refused.
	if (!info.supported[_direct3d_pixel_4444])
	{
		log_message(__FILE_NAME__, __LINE__, "\t%s does not support 4444 textures!", device->name);
		return false;
	}
	// One of the two formats is enough; the driver is refused only when both are missing.
	if (!info.supported[_direct3d_pixel_565] && !info.supported[_direct3d_pixel_555])
	{
		log_message(__FILE_NAME__, __LINE__, "\t%s does not support 565 or 555 textures!", device->name);
		return false;
	}
	// These three are copied as reported, with no log line, because their absence does not count
	// against the driver.
	if (driver->flags & _direct3d_square_textures_flag) info.flags |= _direct3d_square_textures_flag;
	if (driver->flags & _direct3d_nonlocal_textures_flag) info.flags |= _direct3d_nonlocal_textures_flag;
	if (driver->flags & _direct3d_system_cursor_flag) info.flags |= _direct3d_system_cursor_flag;

	// The screen device carries the address of the slot, not a copy. set_direct3d_device_info
	// casts it back to the same type, so the two must change together.
	device->device_data = &info;
	device->mode_count = 0;
	// Unsupported sizes are skipped and the rest packed from index 0. If only 640x480 and 1024x768
	// pass, they become modes 0 and 1 and mode_count is 2.
	for (const auto &resolution : direct3d_resolutions)
	{
		if (!resolution_supported(resolution[0], resolution[1])) continue;
		// Stops before a write past the end of the device's mode array, should the resolution
		// table outgrow it.
		if (device->mode_count >= MAXIMUM_MODES_PER_SCREEN_DEVICE) break;
		screen_mode &mode = device->modes[device->mode_count++];
		mode = {0, resolution[0], resolution[1], 16, 0};
	}
	if (!device->mode_count)
	{
		log_message(__FILE_NAME__, __LINE__, "\tCouldn't find any valid display modes for %s", device->name);
		return false;
	}
	// The slot is claimed only here, after every check has passed; each earlier return leaves it
	// free for the next driver.
	++g.device_count;
	return true;
}

// Scans for a Direct3D device and adds at most one screen device. If the probe fails, the reason
// is logged and nothing is added.
void enumerate_direct3d_devices(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	// A new scan fills the slots from 0 again, so pointers kept from an earlier scan will see the
	// new contents. The gamma flag is not reset with the count.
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
	// The driver's description points at the local renderer buffer. That is enough because
	// check_direct3d_driver formats it into the device's own name array before this function
	// returns.
	screen_device device;
	if (check_direct3d_driver(&driver, &device) && get_screen_device_count() < MAXIMUM_SCREEN_DEVICES)
		add_screen_device(&device);
}

// Counts the drivers that passed check_direct3d_driver in the latest scan.
int16_t get_direct3d_device_count(void)
{
	return direct3d_setup_globals.device_count;
}

// Makes the active screen's driver the one the capability queries answer for. The active screen
// must be a Direct3D device: the cast does not check the rasterizer code. Since dispose_direct3d
// clears the pointer, this has to be called again before the queries are used after a disposal.
void set_direct3d_device_info(void)
{
	vassert(active_screen.device, "active_screen.device");
	direct3d_setup_globals.active = static_cast<const direct3d_device_info *>(active_screen.device->device_data);
}

// Returns null when no driver has been chosen, unlike the queries below, which assert.
const direct3d_device_info *get_direct3d_device_info(void)
{
	return direct3d_setup_globals.active;
}

// Opens the device at the active screen's size. It must not be open already. On failure it returns
// false with the active driver cleared as well, so the caller has to choose a device again before
// using the capability queries.
bool initialize_direct3d(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	vassert(!g.device_open, "!lpDD4");
	// Starts as an empty string, so the log line below prints valid text even if nothing is
	// written to it.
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

// May be called when the device never opened, as the failure path of initialize_direct3d does, and
// may be repeated. The render states flag is left as it is; clear_direct3d_render_states handles
// that.
void dispose_direct3d(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	g.active = nullptr;
	if (g.device_open) close_graphics_device();
	g.device_open = false;
}

// Needs an active driver. A type outside the table, negative ones included, gives false instead of
// reading past the array.
bool pixel_format_supported(int16_t pixel_type)
{
	const direct3d_device_info *info = direct3d_setup_globals.active;
	vassert(info, "DD_device_info");
	return pixel_type >= 0 && pixel_type < NUMBER_OF_DIRECT3D_PIXEL_TYPES && info->supported[pixel_type];
}

// Needs an active driver; the masked flag becomes true when it is nonzero.
bool direct3d_system_cursor_usable(void)
{
	const direct3d_device_info *info = direct3d_setup_globals.active;
	vassert(info, "DD_device_info");
	return info->flags & _direct3d_system_cursor_flag;
}

// Applies the screen's brightness and turns filtering on, once until the flag is cleared. The flag
// is tested before the assertion, so a repeated call returns without looking at the device.
void initialize_direct3d_render_states(void)
{
	direct3d_setup_globals_data &g = direct3d_setup_globals;
	if (g.render_states_set) return;
	vassert(g.device_open, "lpD3DDevice");
	set_direct3d_gamma(active_screen.brightness);
	set_direct3d_filtering(true);
	g.render_states_set = true;
}

// Touches only the flag, not the device: the next initialize_direct3d_render_states applies gamma
// and filtering again.
void clear_direct3d_render_states(void)
{
	direct3d_setup_globals.render_states_set = false;
}

// Builds a straight line through zero with brightness as the step per entry, held at 0xFFFF. A
// brightness of 256 ends at 255 * 256 = 65280, just under full; 257 reaches exactly 65535 at the
// last entry; 512 gives 65024 at entry 127 and is capped from entry 128 on. The product is taken
// in 32 bits, so it cannot overflow before the cap.
void build_direct3d_gamma_ramp(int16_t brightness, uint16_t ramp[256])
{
	for (int32_t i = 0; i < 256; ++i) ramp[i] = uint16_t(std::min<int32_t>(int32_t(brightness) * i, 0xFFFF));
}

// Sends a ramp for the given brightness to the device. Turning away zero and below also keeps
// negative values out of build_direct3d_gamma_ramp, which caps only the top and would wrap them in
// the 16-bit cast.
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

// Answers for the drivers checked so far, not for the active one in particular.
bool direct3d_has_gamma_control(void)
{
	return direct3d_setup_globals.gamma_control;
}

// Error names --------------------------------------------------------------------------

namespace
{
// One row of the tables below, pairing a full 32-bit result with its constant's name.
struct result_name
{
	uint32_t code;
	const char *name;
};

// Facility 0x876 results: the Direct3D and DirectDraw codes of their own.
constexpr uint32_t direct_draw_result(uint32_t code)
{
	// The codes fit in the low 16 bits, which are zero in the base, so the OR acts as an addition:
	// 700, or 0x2BC, becomes 0x887602BC.
	return 0x88760000u | code;
}

// Apart from zero, these codes run from 700 to 775 and none is in the DirectDraw table, so the
// order of lookup matters only for success.
const result_name direct3d_result_names[] = {
	{0, "D3D_OK"},
	{direct_draw_result(700), "D3DERR_BADMAJORVERSION"},
	{direct_draw_result(701), "D3DERR_BADMINORVERSION"},
	{direct_draw_result(705), "D3DERR_INVALID_DEVICE"},
	{direct_draw_result(706), "D3DERR_INITFAILED"},
	{direct_draw_result(707), "D3DERR_DEVICEAGGREGATED"},
	{direct_draw_result(710), "D3DERR_EXECUTE_CREATE_FAILED"},
	{direct_draw_result(711), "D3DERR_EXECUTE_DESTROY_FAILED"},
	{direct_draw_result(712), "D3DERR_EXECUTE_LOCK_FAILED"},
	{direct_draw_result(713), "D3DERR_EXECUTE_UNLOCK_FAILED"},
	{direct_draw_result(714), "D3DERR_EXECUTE_LOCKED"},
	{direct_draw_result(715), "D3DERR_EXECUTE_NOT_LOCKED"},
	{direct_draw_result(716), "D3DERR_EXECUTE_FAILED"},
	{direct_draw_result(717), "D3DERR_EXECUTE_CLIPPED_FAILED"},
	{direct_draw_result(720), "D3DERR_TEXTURE_NO_SUPPORT"},
	{direct_draw_result(721), "D3DERR_TEXTURE_CREATE_FAILED"},
	{direct_draw_result(722), "D3DERR_TEXTURE_DESTROY_FAILED"},
	{direct_draw_result(723), "D3DERR_TEXTURE_LOCK_FAILED"},
	{direct_draw_result(724), "D3DERR_TEXTURE_UNLOCK_FAILED"},
	{direct_draw_result(725), "D3DERR_TEXTURE_LOAD_FAILED"},
	{direct_draw_result(726), "D3DERR_TEXTURE_SWAP_FAILED"},
	{direct_draw_result(727), "D3DERR_TEXTURE_LOCKED"},
	{direct_draw_result(728), "D3DERR_TEXTURE_NOT_LOCKED"},
	{direct_draw_result(729), "D3DERR_TEXTURE_GETSURF_FAILED"},
	{direct_draw_result(730), "D3DERR_MATRIX_CREATE_FAILED"},
	{direct_draw_result(731), "D3DERR_MATRIX_DESTROY_FAILED"},
	{direct_draw_result(732), "D3DERR_MATRIX_SETDATA_FAILED"},
	{direct_draw_result(733), "D3DERR_MATRIX_GETDATA_FAILED"},
	{direct_draw_result(734), "D3DERR_SETVIEWPORTDATA_FAILED"},
	{direct_draw_result(735), "D3DERR_INVALIDCURRENTVIEWPORT"},
	{direct_draw_result(736), "D3DERR_INVALIDPRIMITIVETYPE"},
	{direct_draw_result(737), "D3DERR_INVALIDVERTEXTYPE"},
	{direct_draw_result(738), "D3DERR_TEXTURE_BADSIZE"},
	{direct_draw_result(739), "D3DERR_INVALIDRAMPTEXTURE"},
	{direct_draw_result(740), "D3DERR_MATERIAL_CREATE_FAILED"},
	{direct_draw_result(741), "D3DERR_MATERIAL_DESTROY_FAILED"},
	{direct_draw_result(742), "D3DERR_MATERIAL_SETDATA_FAILED"},
	{direct_draw_result(743), "D3DERR_MATERIAL_GETDATA_FAILED"},
	{direct_draw_result(744), "D3DERR_INVALIDPALETTE"},
	{direct_draw_result(745), "D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY"},
	{direct_draw_result(746), "D3DERR_ZBUFF_NEEDS_VIDEOMEMORY"},
	{direct_draw_result(747), "D3DERR_SURFACENOTINVIDMEM"},
	{direct_draw_result(750), "D3DERR_LIGHT_SET_FAILED"},
	{direct_draw_result(751), "D3DERR_LIGHTHASVIEWPORT"},
	{direct_draw_result(752), "D3DERR_LIGHTNOTINTHISVIEWPORT"},
	{direct_draw_result(760), "D3DERR_SCENE_IN_SCENE"},
	{direct_draw_result(761), "D3DERR_SCENE_NOT_IN_SCENE"},
	{direct_draw_result(762), "D3DERR_SCENE_BEGIN_FAILED"},
	{direct_draw_result(763), "D3DERR_SCENE_END_FAILED"},
	{direct_draw_result(770), "D3DERR_INBEGIN"},
	{direct_draw_result(771), "D3DERR_NOTINBEGIN"},
	{direct_draw_result(772), "D3DERR_NOVIEWPORTS"},
	{direct_draw_result(773), "D3DERR_VIEWPORTDATANOTSET"},
	{direct_draw_result(774), "D3DERR_VIEWPORTHASNODEVICE"},
	{direct_draw_result(775), "D3DERR_NOCURRENTVIEWPORT"},
};

// The entries written out in full are general system results outside facility 0x876, so they
// cannot go through direct_draw_result.
const result_name direct_draw_result_names[] = {
	{0, "DD_OK"},
	{0x80004001u, "DDERR_UNSUPPORTED"},
	{0x80004005u, "DDERR_GENERIC"},
	{0x800401F0u, "DDERR_NOTINITIALIZED"},
	{0x8007000Eu, "DDERR_OUTOFMEMORY"},
	{0x80070057u, "DDERR_INVALIDPARAMS"},
	{direct_draw_result(5), "DDERR_ALREADYINITIALIZED"},
	{direct_draw_result(10), "DDERR_CANNOTATTACHSURFACE"},
	{direct_draw_result(20), "DDERR_CANNOTDETACHSURFACE"},
	{direct_draw_result(40), "DDERR_CURRENTLYNOTAVAIL"},
	{direct_draw_result(55), "DDERR_EXCEPTION"},
	{direct_draw_result(90), "DDERR_HEIGHTALIGN"},
	{direct_draw_result(95), "DDERR_INCOMPATIBLEPRIMARY"},
	{direct_draw_result(100), "DDERR_INVALIDCAPS"},
	{direct_draw_result(110), "DDERR_INVALIDCLIPLIST"},
	{direct_draw_result(120), "DDERR_INVALIDMODE"},
	{direct_draw_result(130), "DDERR_INVALIDOBJECT"},
	{direct_draw_result(145), "DDERR_INVALIDPIXELFORMAT"},
	{direct_draw_result(150), "DDERR_INVALIDRECT"},
	{direct_draw_result(160), "DDERR_LOCKEDSURFACES"},
	{direct_draw_result(170), "DDERR_NO3D"},
	{direct_draw_result(180), "DDERR_NOALPHAHW"},
	{direct_draw_result(205), "DDERR_NOCLIPLIST"},
	{direct_draw_result(210), "DDERR_NOCOLORCONVHW"},
	{direct_draw_result(212), "DDERR_NOCOOPERATIVELEVELSET"},
	{direct_draw_result(215), "DDERR_NOCOLORKEY"},
	{direct_draw_result(220), "DDERR_NOCOLORKEYHW"},
	{direct_draw_result(222), "DDERR_NODIRECTDRAWSUPPORT"},
	{direct_draw_result(225), "DDERR_NOEXCLUSIVEMODE"},
	{direct_draw_result(230), "DDERR_NOFLIPHW"},
	{direct_draw_result(240), "DDERR_NOGDI"},
	{direct_draw_result(250), "DDERR_NOMIRRORHW"},
	{direct_draw_result(255), "DDERR_NOTFOUND"},
	{direct_draw_result(260), "DDERR_NOOVERLAYHW"},
	{direct_draw_result(280), "DDERR_NORASTEROPHW"},
	{direct_draw_result(290), "DDERR_NOROTATIONHW"},
	{direct_draw_result(310), "DDERR_NOSTRETCHHW"},
	{direct_draw_result(316), "DDERR_NOT4BITCOLOR"},
	{direct_draw_result(317), "DDERR_NOT4BITCOLORINDEX"},
	{direct_draw_result(320), "DDERR_NOT8BITCOLOR"},
	{direct_draw_result(330), "DDERR_NOTEXTUREHW"},
	{direct_draw_result(335), "DDERR_NOVSYNCHW"},
	{direct_draw_result(340), "DDERR_NOZBUFFERHW"},
	{direct_draw_result(350), "DDERR_NOZOVERLAYHW"},
	{direct_draw_result(360), "DDERR_OUTOFCAPS"},
	{direct_draw_result(380), "DDERR_OUTOFVIDEOMEMORY"},
	{direct_draw_result(382), "DDERR_OVERLAYCANTCLIP"},
	{direct_draw_result(384), "DDERR_OVERLAYCOLORKEYONLYONEACTIVE"},
	{direct_draw_result(387), "DDERR_PALETTEBUSY"},
	{direct_draw_result(400), "DDERR_COLORKEYNOTSET"},
	{direct_draw_result(410), "DDERR_SURFACEALREADYATTACHED"},
	{direct_draw_result(420), "DDERR_SURFACEALREADYDEPENDENT"},
	{direct_draw_result(430), "DDERR_SURFACEBUSY"},
	{direct_draw_result(435), "DDERR_CANTLOCKSURFACE"},
	{direct_draw_result(440), "DDERR_SURFACEISOBSCURED"},
	{direct_draw_result(450), "DDERR_SURFACELOST"},
	{direct_draw_result(460), "DDERR_SURFACENOTATTACHED"},
	{direct_draw_result(470), "DDERR_TOOBIGHEIGHT"},
	{direct_draw_result(480), "DDERR_TOOBIGSIZE"},
	{direct_draw_result(490), "DDERR_TOOBIGWIDTH"},
	{direct_draw_result(510), "DDERR_UNSUPPORTEDFORMAT"},
	{direct_draw_result(520), "DDERR_UNSUPPORTEDMASK"},
	{direct_draw_result(537), "DDERR_VERTICALBLANKINPROGRESS"},
	{direct_draw_result(540), "DDERR_WASSTILLDRAWING"},
	{direct_draw_result(560), "DDERR_XALIGN"},
	{direct_draw_result(561), "DDERR_INVALIDDIRECTDRAWGUID"},
	{direct_draw_result(562), "DDERR_DIRECTDRAWALREADYCREATED"},
	{direct_draw_result(563), "DDERR_NODIRECTDRAWHW"},
	{direct_draw_result(564), "DDERR_PRIMARYSURFACEALREADYEXISTS"},
	{direct_draw_result(565), "DDERR_NOEMULATION"},
	{direct_draw_result(566), "DDERR_REGIONTOOSMALL"},
	{direct_draw_result(567), "DDERR_CLIPPERISUSINGHWND"},
	{direct_draw_result(568), "DDERR_NOCLIPPERATTACHED"},
	{direct_draw_result(569), "DDERR_NOHWND"},
	{direct_draw_result(570), "DDERR_HWNDSUBCLASSED"},
	{direct_draw_result(571), "DDERR_HWNDALREADYSET"},
	{direct_draw_result(572), "DDERR_NOPALETTEATTACHED"},
	{direct_draw_result(573), "DDERR_NOPALETTEHW"},
	{direct_draw_result(574), "DDERR_BLTFASTCANTCLIP"},
	{direct_draw_result(575), "DDERR_NOBLTHW"},
	{direct_draw_result(576), "DDERR_NODDROPSHW"},
	{direct_draw_result(577), "DDERR_OVERLAYNOTVISIBLE"},
	{direct_draw_result(578), "DDERR_NOOVERLAYDEST"},
	{direct_draw_result(579), "DDERR_INVALIDPOSITION"},
	{direct_draw_result(580), "DDERR_NOTAOVERLAYSURFACE"},
	{direct_draw_result(581), "DDERR_EXCLUSIVEMODEALREADYSET"},
	{direct_draw_result(582), "DDERR_NOTFLIPPABLE"},
	{direct_draw_result(583), "DDERR_CANTDUPLICATE"},
	{direct_draw_result(584), "DDERR_NOTLOCKED"},
	{direct_draw_result(585), "DDERR_CANTCREATEDC"},
	{direct_draw_result(586), "DDERR_NODC"},
	{direct_draw_result(587), "DDERR_WRONGMODE"},
	{direct_draw_result(588), "DDERR_IMPLICITLYCREATED"},
	{direct_draw_result(589), "DDERR_NOTPALETTIZED"},
	{direct_draw_result(590), "DDERR_UNSUPPORTEDMODE"},
	{direct_draw_result(591), "DDERR_NOMIPMAPHW"},
	{direct_draw_result(592), "DDERR_INVALIDSURFACETYPE"},
	{direct_draw_result(600), "DDERR_NOOPTIMIZEHW"},
	{direct_draw_result(601), "DDERR_NOTLOADED"},
	{direct_draw_result(620), "DDERR_DCALREADYCREATED"},
	{direct_draw_result(630), "DDERR_NONONLOCALVIDMEM"},
	{direct_draw_result(640), "DDERR_CANTPAGELOCK"},
	{direct_draw_result(660), "DDERR_CANTPAGEUNLOCK"},
	{direct_draw_result(680), "DDERR_NOTPAGELOCKED"},
	{direct_draw_result(690), "DDERR_MOREDATA"},
	{direct_draw_result(695), "DDERR_VIDEONOTACTIVE"},
	{direct_draw_result(699), "DDERR_DEVICEDOESNTOWNSURFACE"},
};

// Searches from the front and returns the first match, or null when the code is not listed. The
// array is taken by reference so that its length comes from its type and new rows need no count to
// be updated.
template <size_t N> const char *find_result_name(const result_name (&names)[N], uint32_t code)
{
	for (const result_name &one : names)
		if (one.code == code) return one.name;
	return nullptr;
}
} // namespace

// Gives null for an unlisted code, which report_direct3d_error uses as its cue to try the
// DirectDraw names.
const char *direct3d_result_name(uint32_t result)
{
	return find_result_name(direct3d_result_names, result);
}

// Never returns null, so the result can go straight into a format string.
const char *direct_draw_result_name(uint32_t result)
{
	const char *name = find_result_name(direct_draw_result_names, result);
	return name ? name : "< unknown >";
}

// Prints the result under its Direct3D name, or hands it on as a DirectDraw error. For example,
// 0x887601C2 (code 450) is not in the first table and is printed as DDERR_SURFACELOST with the
// DirectDraw prefix. Zero is found in the first table and is printed as D3D_OK, so callers should
// test for failure themselves.
void report_direct3d_error(const char *routine, uint32_t result)
{
	if (const char *name = direct3d_result_name(result))
		print_debug_message("D3D error: %s - %s (0x%x)", routine, name, unsigned(result));
	else
		report_direct_draw_error(routine, result);
}

// The last stop for a result: a code in neither table is still printed, as unknown, with its
// hexadecimal value to look up.
void report_direct_draw_error(const char *routine, uint32_t result)
{
	print_debug_message("DirectDraw error: %s - %s (0x%x)", routine, direct_draw_result_name(result), unsigned(result));
}
