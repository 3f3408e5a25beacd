/*
 * Sends engine calls through tables of function pointers that the back ends install at start-up.
 * One static record holds the tables, indexed by rasterizer code, beside the hooks of the screen
 * and the interface. Global operations read the active code through the screen's pointer; drawing
 * operations turn the destination bitmap's encoding into a code first. Both lookups halt when they
 * find no table, while the device queries answer without halting. The active code and its table
 * must therefore be in place before initialize_hardware_rasterizer, which also makes the next
 * rendered frame hand over the interface bars.
 */
#include "hardware/hardware_rasterizers.h"

#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "platform/hook_tables.h"

namespace
{
enum : int16_t
{
	_code_rendition = 1,
	_code_direct3d = 2,
	_code_3dfx = 4,
	_encoding_3dfx_screen = 5,
	_encoding_rendition_screen = 6,
	_encoding_direct3d_screen = 7
};

// Starts zeroed, and zero has a meaning throughout: a null table or hook is not installed, and a
// false flag means the interface bars are still to be handed over.
struct hardware_rasterizers_globals_data
{
	// Indexed by the rasterizer code itself. Slots 0 and 3 stay null, because the installer
	// asserts a code of 1, 2 or 4.
	const hardware_rasterizer_back_end *back_ends[NUMBER_OF_HARDWARE_RASTERIZER_CODES];
	hardware_rasterizer_hooks hooks;
	// Cleared by initialize_hardware_rasterizer and set by the first frame that is not suspended,
	// even when no upload hook is installed.
	bool hardware_interface_uploaded;
	// The scans of the back ends installed after the first.
	void (*more_scans[NUMBER_OF_HARDWARE_RASTERIZER_CODES])(void);
};
hardware_rasterizers_globals_data hardware_rasterizers_globals = {};

void describe_hardware_rasterizer_hooks(hook_entry_visitor visitor, void *context)
{
	const hardware_rasterizers_globals_data &g = hardware_rasterizers_globals;
	visitor("hardware_rasterizer_back_ends", "rendition", g.back_ends[_code_rendition] != nullptr, context);
	visitor("hardware_rasterizer_back_ends", "direct3d", g.back_ends[_code_direct3d] != nullptr, context);
	visitor("hardware_rasterizer_back_ends", "3dfx", g.back_ends[_code_3dfx] != nullptr, context);
	DESCRIBE_HOOK_ENTRY(visitor, context, "hardware_rasterizer_hooks", g.hooks, active_rasterizer_code);
	DESCRIBE_HOOK_ENTRY(visitor, context, "hardware_rasterizer_hooks", g.hooks, upload_interface_bars);
	DESCRIBE_HOOK_ENTRY(visitor, context, "hardware_rasterizer_hooks", g.hooks, get_status_bar_rectangle);
	DESCRIBE_HOOK_ENTRY(visitor, context, "hardware_rasterizer_hooks", g.hooks, get_control_bar_rectangle);
	DESCRIBE_HOOK_ENTRY(visitor, context, "hardware_rasterizer_hooks", g.hooks, scan_devices);
}
// The constant exists for its initialiser, which registers the description during static
// initialisation, without a call from start-up code.
[[maybe_unused]] const bool described = register_hook_table(describe_hardware_rasterizer_hooks);

// Reads through the installed pointer at every call, so a changed code counts from the next
// operation on. Without a pointer the answer is 0, the software code, on which back_end_of_code
// halts.
int16_t active_code(void)
{
	const int16_t *code = hardware_rasterizers_globals.hooks.active_rasterizer_code;
	return code ? *code : int16_t(0);
}

// The back end of a hardware code; codes without one (0, 3, or a back end
// this program does not offer) halt.
const hardware_rasterizer_back_end &back_end_of_code(int16_t code)
{
	const hardware_rasterizer_back_end *back_end = nullptr;
	// The code is compared before it serves as an index, so a value such as -1 or 7 ends in the
	// halt and reads nothing outside the array.
	if (code == _code_rendition || code == _code_direct3d || code == _code_3dfx)
		back_end = hardware_rasterizers_globals.back_ends[code];
	if (!back_end) vhalt("<no reason given>");
	return *back_end;
}

const hardware_rasterizer_back_end &active_back_end(void)
{
	return back_end_of_code(active_code());
}

// The back end of a hardware screen bitmap's encoding; other encodings halt.
const hardware_rasterizer_back_end &back_end_of_bitmap(const bitmap_definition *bitmap)
{
	assertion(bitmap);
	int16_t encoding;
	// The bitmap's type is only declared in this layer, so the two bytes are copied from their
	// offset; memcpy also makes no demand on alignment.
	std::memcpy(
		&encoding, reinterpret_cast<const uint8_t *>(bitmap) + HARDWARE_BITMAP_ENCODING_OFFSET, sizeof(encoding));
	// Encodings and codes are numbered independently: 5 gives code 4, 6 gives 1 and 7 gives 2. Any
	// other encoding, 8 included, leaves NONE and halts below.
	int16_t code = int16_t(NONE);
	switch (encoding)
	{
	case _encoding_3dfx_screen: code = _code_3dfx; break;
	case _encoding_rendition_screen: code = _code_rendition; break;
	case _encoding_direct3d_screen: code = _code_direct3d; break;
	}
	if (code == NONE) vhalt("<no reason given>");
	return back_end_of_code(code);
}

int16_t device_code(const screen_device *device)
{
	assertion(device);
	int16_t code;
	std::memcpy(&code, reinterpret_cast<const uint8_t *>(device) + HARDWARE_SCREEN_DEVICE_CODE_OFFSET, sizeof(code));
	return code;
}

// A device query for a code whose back end is not offered answers false.
const hardware_rasterizer_back_end *installed_back_end(int16_t code)
{
	// Takes any number, unlike back_end_of_code: -1 or 5 gives null before the array is read, and
	// a code with an empty slot gives that slot's null.
	if (code < 0 || code >= NUMBER_OF_HARDWARE_RASTERIZER_CODES) return nullptr;
	return hardware_rasterizers_globals.back_ends[code];
}
} // namespace

bool rasterizer_code_is_hardware(int16_t rasterizer_code)
{
	return rasterizer_code >= 1 && rasterizer_code <= 4;
}

bool bitmap_encoding_is_hardware(int16_t encoding)
{
	return encoding >= 5 && encoding <= 8;
}

// Keeps the pointer and copies nothing, so the table must outlive its installation. A second call
// for the same code replaces the earlier table.
void install_hardware_rasterizer_back_end(int16_t rasterizer_code, const hardware_rasterizer_back_end *back_end)
{
	assertion(rasterizer_code == _code_rendition || rasterizer_code == _code_direct3d || rasterizer_code == _code_3dfx);
	hardware_rasterizers_globals.back_ends[rasterizer_code] = back_end;
}

bool hardware_rasterizer_back_end_installed(int16_t rasterizer_code)
{
	return installed_back_end(rasterizer_code) != nullptr;
}

// Keeps the address, not the value, so the variable must stay alive while it is installed.
void install_active_rasterizer_code(const int16_t *active_rasterizer_code)
{
	hardware_rasterizers_globals.hooks.active_rasterizer_code = active_rasterizer_code;
}

void install_hardware_interface_bar_hooks(const hardware_interface_bar_hooks *hooks)
{
	// An all-null set stands in for a null argument, so the same assignments install and remove.
	// The members are copied, and the caller's structure may be temporary.
	const hardware_interface_bar_hooks none = {};
	if (!hooks) hooks = &none;
	hardware_rasterizer_hooks &installed = hardware_rasterizers_globals.hooks;
	installed.upload_interface_bars = hooks->upload_interface_bars;
	installed.get_status_bar_rectangle = hooks->get_status_bar_rectangle;
	installed.get_control_bar_rectangle = hooks->get_control_bar_rectangle;
}

// A missing hook ends the expression early: the answer is false and the rectangle stays unwritten.
// The control bar's query works the same way.
bool get_hardware_status_bar_rectangle(rectangle2d *rectangle)
{
	const hardware_rasterizer_hooks &hooks = hardware_rasterizers_globals.hooks;
	return hooks.get_status_bar_rectangle && hooks.get_status_bar_rectangle(rectangle);
}

bool get_hardware_control_bar_rectangle(rectangle2d *rectangle)
{
	const hardware_rasterizer_hooks &hooks = hardware_rasterizers_globals.hooks;
	return hooks.get_control_bar_rectangle && hooks.get_control_bar_rectangle(rectangle);
}

void install_hardware_device_scan(void (*scan_devices)(void))
{
	hardware_rasterizers_globals_data &g = hardware_rasterizers_globals;
	if (!scan_devices)
	{
		// The extra scans have to go together with the first one, since
		// scan_hardware_rasterizer_devices runs them even when the first is null.
		std::memset(g.more_scans, 0, sizeof(g.more_scans));
		g.hooks.scan_devices = nullptr;
		return;
	}
	// Each back end adds its scan, in the order the program installs them.
	if (!g.hooks.scan_devices || g.hooks.scan_devices == scan_devices)
	{
		// Storing the same scan again changes nothing, so a repeated installation does not make it
		// run twice.
		g.hooks.scan_devices = scan_devices;
		return;
	}
	// Slots fill from the front and are emptied only together, so no duplicate can follow the
	// first empty one. The first scan and these five slots hold six; a seventh different scan
	// halts.
	for (auto &slot : g.more_scans)
		if (!slot || slot == scan_devices)
		{
			slot = scan_devices;
			return;
		}
	vhalt("too many device scans");
}

void scan_hardware_rasterizer_devices(void)
{
	const hardware_rasterizers_globals_data &g = hardware_rasterizers_globals;
	if (g.hooks.scan_devices) g.hooks.scan_devices();
	for (auto scan : g.more_scans)
		if (scan) scan();
}

bool initialize_hardware_rasterizer(void)
{
	// Looked up first, so a code without a back end halts before any state changes. The flag is
	// then cleared whether or not the back end's initialize succeeds.
	const hardware_rasterizer_back_end &back_end = active_back_end();
	hardware_rasterizers_globals.hardware_interface_uploaded = false;
	return back_end.initialize();
}

void initialize_hardware_rasterizer_for_new_map(void)
{
	int16_t code = active_code();
	// Codes 0 and 3 return quietly here, where initialize_hardware_rasterizer would halt. Code 1,
	// 2 or 4 without an installed table still halts.
	if (!rasterizer_code_is_hardware(code) || code == 3) return;
	back_end_of_code(code).initialize_for_new_map();
}

void dispose_hardware_rasterizer(void)
{
	active_back_end().dispose();
}

void select_hardware_texture(bitmap_definition *bitmap)
{
	int16_t code = active_code();
	// Only the 3dfx table is asked. Under any other code, 0 included, the call does nothing.
	if (code == _code_3dfx) back_end_of_code(code).select_texture(bitmap);
}

bitmap_definition *get_hardware_screen_bitmap(const rectangle2d *rectangle)
{
	return active_back_end().get_screen_bitmap(rectangle);
}

int16_t get_hardware_rasterizer_code(void)
{
	int16_t code = active_code();
	// Only 0 is refused. The tables are not consulted, so 3 or a code without an installed back
	// end is returned as it is.
	if (code == 0) vhalt("<no reason given>");
	return code;
}

bitmap_definition *lock_hardware_screen(const rectangle2d *rectangle)
{
	return active_back_end().lock_screen(rectangle);
}

void unlock_hardware_screen(void)
{
	active_back_end().unlock_screen();
}

void swap_hardware_screen(void)
{
	active_back_end().swap_screen();
}

int32_t update_hardware_status_bar(dialog_rasterization *bar)
{
	return active_back_end().update_status_bar(bar);
}

int32_t update_hardware_control_bar(dialog_rasterization *bar)
{
	return active_back_end().update_control_bar(bar);
}

bool hardware_system_cursor_usable(void)
{
	// Fetched before the Rendition shortcut so that the lookup's check covers that case too: an
	// active code without a table halts.
	const hardware_rasterizer_back_end &back_end = active_back_end();
	// Rendition shows the system pointer without asking its board.
	if (active_code() == _code_rendition) return true;
	return back_end.system_cursor_usable();
}

void copy_hardware_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *bitmap)
{
	active_back_end().copy_screen_to_bitmap(rectangle, bitmap);
}

void get_hardware_texture_format(int16_t *bit_depth, int16_t *encoding)
{
	active_back_end().get_texture_format(bit_depth, encoding);
}

void *get_hardware_format_cache(int16_t rasterizer_code)
{
	// Works on the code passed in, not on the active one. Rendition and codes without an installed
	// table give null, so callers must test the result.
	if (rasterizer_code != _code_direct3d && rasterizer_code != _code_3dfx) return nullptr;
	const hardware_rasterizer_back_end *back_end = installed_back_end(rasterizer_code);
	return back_end ? back_end->get_format_cache() : nullptr;
}

bool hardware_textures_must_be_square(void)
{
	int16_t code = active_code();
	if (code != _code_direct3d) return false;
	return back_end_of_code(code).textures_must_be_square();
}

void begin_hardware_scene(void)
{
	int16_t code = active_code();
	// Scenes are passed on for Direct3D only. Begin and end each read the active code afresh, so
	// it must not change between the two calls.
	if (code == _code_direct3d) back_end_of_code(code).begin_scene();
}

void end_hardware_scene(void)
{
	int16_t code = active_code();
	if (code == _code_direct3d) back_end_of_code(code).end_scene();
}

bool screen_device_has_gamma_control(const screen_device *device)
{
	int16_t code = device_code(device);
	if (code != _code_direct3d && code != _code_3dfx) return false;
	// The device asked about need not belong to the active rasterizer, so a missing back end
	// answers false and does not halt.
	const hardware_rasterizer_back_end *back_end = installed_back_end(code);
	return back_end && back_end->device_has_gamma_control(device);
}

bool screen_device_has_fog(const screen_device *device)
{
	int16_t code = device_code(device);
	// Decided by the code alone: unlike the gamma query, this needs no installed 3dfx table.
	if (code == _code_3dfx) return true;
	if (code != _code_direct3d) return false;
	const hardware_rasterizer_back_end *back_end = installed_back_end(code);
	return back_end && back_end->device_has_fog(device);
}

void draw_hardware_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height)
{
	// The destination picks the table, and the active code has no say. The drawing operations
	// below take the same path.
	back_end_of_bitmap(destination)
		.draw_character(destination, character, color, x, y, u_offset, v_offset, width, height);
}

void draw_hardware_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to)
{
	back_end_of_bitmap(destination).draw_line(destination, color, from, to);
}

void fill_hardware_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom)
{
	back_end_of_bitmap(destination).fill_rectangle(destination, color, left, right, top, bottom);
}

void copy_bitmap_to_hardware(bitmap_definition *destination, bitmap_definition *source, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *destination_point, uint16_t transparency)
{
	back_end_of_bitmap(destination)
		.copy_bitmap(destination, source, shading_table, source_rectangle, destination_point, transparency);
}

void fill_hardware_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count)
{
	back_end_of_bitmap(destination).fill_polygon(destination, color, points, count);
}

void render_view_in_hardware(view_data *view, surface_list *surfaces)
{
	assertion(view);
	bitmap_definition *screen;
	// The view is only declared here, so the screen bitmap's pointer is copied out of its first
	// bytes. It must not be null, which back_end_of_bitmap asserts.
	std::memcpy(&screen, reinterpret_cast<const uint8_t *>(view) + HARDWARE_VIEW_SCREEN_OFFSET, sizeof(screen));
	const hardware_rasterizer_back_end &back_end = back_end_of_bitmap(screen);
	// The one entry tested before it is called: a table that leaves it null counts as never
	// suspended. Returning here leaves the flag alone, so the bars wait for the first frame that
	// is really rendered.
	if (back_end.suspended && back_end.suspended()) return;
	hardware_rasterizers_globals_data &g = hardware_rasterizers_globals;
	if (!g.hardware_interface_uploaded)
	{
		// The flag is set only after the hook returns, so a hook that rendered a view itself would
		// enter this branch again.
		if (g.hooks.upload_interface_bars) g.hooks.upload_interface_bars();
		g.hardware_interface_uploaded = true;
	}
	back_end.render_view(view, surfaces);
}

bool hardware_interface_was_uploaded(void)
{
	return hardware_rasterizers_globals.hardware_interface_uploaded;
}
