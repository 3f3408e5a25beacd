/*
 * Runs the active screen: it settles on a device and mode, draws in software or through a hardware
 * back end, lends out the off-screen surface and presents it. initialize_screen comes first; a
 * frame is then locked, drawn, unlocked and passed to update_screen_window. active_screen holds
 * the choices other modules can read, while screen_globals privately tracks the lock, the running
 * back end and the frame times. A mode change that rebuilds the bitmap records needs the surface
 * unlocked. The last part serves the game window: start-up checks, suspension while the window is
 * away, and modifier keys.
 */
#include "engine/graphics/screen.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "engine/graphics/editor_services.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen_setup.h"
#include "engine/graphics/view.h"
#include "engine/services/shell_services.h"
#include "engine/data/game_data.h"
#include "engine/errors/system_version.h"
#include "platform/platform_files.h"
#include "platform/platform_input.h"
#include "platform/platform_keyboard.h"
#include "platform/platform_message_box.h"
#include "platform/platform_screen.h"
#include "platform/platform_time.h"

// NONE in both device_index and mode_index is a valid request: set_screen_mode takes it as the
// software screen.
screen_data active_screen = {
	.screen_initialized = 0,
	.flags = 0,
	.world_color_table = nullptr,
	.interface_color_table = nullptr,
	.visible_color_table = nullptr,
	.encoding = 0,
	.device_index = NONE,
	.mode_index = NONE,
	.brightness = NONE,
	.resolution_code = NONE,
	.rasterizer_code = NONE,
	.width = NONE,
	.height = NONE,
	.depth = NONE,
	.device = nullptr,
	.mode = nullptr,
	.offscreen_pixels_structure = nullptr,
	.screen_pixels_structure = nullptr,
	.prefs = nullptr,
};

namespace
{
// The hardware dispatch reads the active code where the screen keeps it, and
// routes on these fields of records it cannot see.
static_assert(offsetof(bitmap_definition, encoding) == HARDWARE_BITMAP_ENCODING_OFFSET);
static_assert(offsetof(screen_device, rasterizer_code) == HARDWARE_SCREEN_DEVICE_CODE_OFFSET);
static_assert(offsetof(view_data, screen) == HARDWARE_VIEW_SCREEN_OFFSET);
// The constant exists for its initializer, which hands over the address of the code during static
// initialization. Because the address is given and not the value, later changes to rasterizer_code
// need no new call.
[[maybe_unused]] const bool active_code_installed =
	(install_active_rasterizer_code(&active_screen.rasterizer_code), true);

struct resolution_data
{
	int16_t width;
	int16_t height;
};

// The position is the resolution code: 800 x 600 is code 1. get_resolution_code searches this
// table and get_resolution_dimensions indexes it.
const resolution_data supported_resolutions[NUMBER_OF_SUPPORTED_RESOLUTIONS] = {{640, 480}, {800, 600}, {1024, 768}};

struct screen_globals_data
{
	// Still true in the first change_screen_mode, which therefore skips the disposal step: nothing
	// has been allocated by then.
	bool first_mode_change = true;
	// Rows the two bitmap records were sized for.
	int16_t pixels_structure_rows = 0;
	// Set from lock_screen to unlock_screen, and only under the software rasterizer; one lock can
	// be held at a time.
	bitmap_definition *locked_bitmap = nullptr;
	// The hardware back end the screen started (NONE when it draws in software).
	int16_t running_hardware_code = NONE;

	int16_t debug_mode = 0;
	int16_t wireframe_mode = 0;
	// A ring: frame_index is the next slot to write, which holds the oldest frame once the ring is
	// full. frame_count stops at the ring's size.
	uint32_t frame_start_times[SCREEN_DEBUG_FRAME_RING_SIZE] = {};
	int32_t frame_game_times[SCREEN_DEBUG_FRAME_RING_SIZE] = {};
	int16_t frame_index = 0;
	int16_t frame_count = 0;
};

screen_globals_data screen_globals;

color_table *allocate_color_table(const char *name)
{
	void *table = new_checked_pointer_here(int32_t(sizeof(color_table)));
	// A failure is only reported here. The null goes back to initialize_screen, which gives up.
	if (!table)
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for %s", int(sizeof(color_table)), name);
	return static_cast<color_table *>(table);
}

void restart_frame_rate_ring(void)
{
	// The old times may stay in the ring, since no rate is worked out from them until enough new
	// frames have replaced them.
	screen_globals.frame_index = 0;
	screen_globals.frame_count = 0;
}

// A bitmap record the editor's screen layer fills: pixels owned elsewhere and
// a row table of `rows` slots.
bitmap_definition *new_screen_pixels_structure(int16_t rows)
{
	// The block holds what external_pixels_bitmap keeps ahead of its record, then the record's
	// fixed header, then 4 bytes for each row slot. The 417 rows of a 416-line screen take 1,668
	// bytes of table.
	int32_t size = int32_t(offsetof(external_pixels_bitmap, bitmap)) + BITMAP_HEADER_FIXED_SIZE + 4 * int32_t(rows);
	void *block = new_checked_pointer_here(size);
	if (!block) return nullptr;
	std::memset(block, 0, size_t(size));
	// The caller gets a pointer into the middle of the block, so it must be released through
	// dispose_screen_pixels_structure, which steps back to the start.
	return &static_cast<external_pixels_bitmap *>(block)->bitmap;
}

void dispose_screen_pixels_structure(bitmap_definition *bitmap)
{
	dispose_checked_pointer_here(reinterpret_cast<uint8_t *>(bitmap) - offsetof(external_pixels_bitmap, bitmap));
}

// A view of one rectangle of `bitmap`: its rows, evenly spaced, no table.
void build_sub_bitmap_view(external_pixels_bitmap *view, const bitmap_definition *bitmap, const rectangle2d *rectangle)
{
	// Right and bottom are exclusive, so they may equal the bitmap's width and height. An empty
	// rectangle passes as well.
	assertion(rectangle->left >= 0 && rectangle->top >= 0 && rectangle->left <= rectangle->right &&
		rectangle->top <= rectangle->bottom && rectangle->right <= bitmap->width && rectangle->bottom <= bitmap->height);
	std::memset(view, 0, sizeof(*view));
	// With a pixel_upshift of 1, a left edge of 320 starts the view 640 bytes into the top row.
	view->pixels = bitmap_row_address(bitmap, rectangle->top) + (ptrdiff_t(rectangle->left) << bitmap->pixel_upshift);
	bitmap_definition *record = &view->bitmap;
	record->width = int16_t(rectangle2d_width(rectangle));
	record->height = int16_t(rectangle2d_height(rectangle));
	// The parent's row length is kept although the view may be narrower, so that one step leads to
	// the same column of the next row.
	record->bytes_per_row = bitmap->bytes_per_row;
	// The flags are set afresh and not copied, so a pixel-doubled mark on the parent does not
	// reach the view.
	record->flags = _no_row_address_table_flag | _bitmap_external_pixels_flag;
	record->logical_bit_depth = bitmap->logical_bit_depth;
	record->pixel_upshift = bitmap->pixel_upshift;
	record->encoding = bitmap->encoding;
	record->row_offsets[0] = 0;
}

bool rectangles_of_equal_size(const rectangle2d *a, const rectangle2d *b)
{
	// A missing rectangle counts as unequal. Only the sizes are compared, not the positions.
	return a && b && rectangle2d_width(a) == rectangle2d_width(b) && rectangle2d_height(a) == rectangle2d_height(b);
}

bool rasterizer_is_software(void)
{
	return active_screen.rasterizer_code == _rasterizer_software;
}
}

// Start-up --------------------------------------------------------------------------

void initialize_screen(void)
{
	initialize_screen_bitmap();
	assertion(!active_screen.screen_initialized);

	void *prefs = new_checked_pointer_here(int32_t(sizeof(screen_parameters)));
	// This failure and those of the colour tables below return with screen_initialized still
	// unset, so functions that assert it will stop.
	if (!prefs)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for screen_prefs", int(sizeof(screen_parameters)));
		return;
	}
	std::memset(prefs, 0, sizeof(screen_parameters));
	active_screen.prefs = static_cast<screen_parameters *>(prefs);
	// The stored record names a device of the list, so the list comes first.
	add_software_screen_device();
	scan_hardware_rasterizer_devices();
	get_screen_preferences(active_screen.prefs);

	if (!(active_screen.world_color_table = allocate_color_table("world_color_table"))) return;
	if (!(active_screen.visible_color_table = allocate_color_table("visible_color_table"))) return;
	if (!(active_screen.interface_color_table = allocate_color_table("interface_color_table"))) return;
	// Only this table is cleared here; the mode change at the end fills the world table and copies
	// it over the visible one.
	std::memset(active_screen.interface_color_table, 0, sizeof(color_table));

	// The debug overlay draws with the interface's font and the renderer's
	// wireframe, so the layer that has both registers it (the engine's start-up).
	active_screen.screen_initialized = true;
	// Must follow the flag, which set_screen_mode asserts. The previous and current indexes are
	// the same here, but the first change builds the buffers regardless.
	change_screen_mode(active_screen.device_index, active_screen.mode_index);
}

// Copies the stored choices into active_screen without switching anything; change_screen_mode has
// to follow for a new device or mode to take effect.
void apply_screen_preferences(void)
{
	const screen_parameters *prefs = active_screen.prefs;
	assertion(prefs);
	active_screen.device_index = prefs->device_index;
	active_screen.mode_index = prefs->mode_index;
	uint32_t carried = _screen_high_resolution_flag | _screen_view_option_flag;
	// Only the two carried flags are taken from the preferences, whether set or clear there; the
	// other active flags keep their values.
	active_screen.flags = (active_screen.flags & ~carried) | (uint32_t(prefs->flags) & carried);
	active_screen.brightness = prefs->brightness;
}

// Modes -------------------------------------------------------------------------------

void set_screen_mode(int16_t device_index, int16_t mode_index)
{
	assertion(active_screen.screen_initialized);
	active_screen.device_index = device_index;
	active_screen.mode_index = mode_index;

	int16_t width = 640, height = 480;
	// The software request stands for 640 x 480, which gives it resolution code 0.
	if (device_index == NONE && mode_index == NONE)
	{
		active_screen.rasterizer_code = _rasterizer_software;
		active_screen.depth = SCREEN_DEPTH;
	}
	else
	{
		const screen_device *device = get_screen_device(device_index);
		assertion(mode_index >= 0 && mode_index < device->mode_count);
		const screen_mode *mode = &device->modes[mode_index];
		active_screen.rasterizer_code = device->rasterizer_code;
		width = mode->width;
		height = mode->height;
		active_screen.depth = mode->depth;
	}
	active_screen.width = width;
	active_screen.height = height;
	// Must be looked up before the size is overwritten below, as 640 x 416 is not in the table and
	// would give NONE. After a request for 800 x 600 the code is 1 while width and height read 640
	// and 416.
	active_screen.resolution_code = get_resolution_code(width, height);

	// Whatever was asked, the screen is the window's 640 x 416 16-bit surface;
	// only the resolution code remembers the mode asked for. A hardware device
	// whose back end this program offers (the game's Direct3D) draws that
	// surface's frame; any other device draws in software.
	const screen_device *chosen =
		device_index != NONE && mode_index != NONE ? get_screen_device(device_index) : nullptr;
	if (chosen && rasterizer_code_is_hardware(chosen->rasterizer_code) &&
		hardware_rasterizer_back_end_installed(chosen->rasterizer_code))
	{
		active_screen.rasterizer_code = chosen->rasterizer_code;
		active_screen.device = get_screen_device(device_index);
		active_screen.mode = &active_screen.device->modes[mode_index];
	}
	else
	{
		// The indexes fall back to NONE so that active_screen describes what really draws, and
		// later mode changes compare against that.
		active_screen.device_index = NONE;
		active_screen.mode_index = NONE;
		active_screen.rasterizer_code = _rasterizer_software;
	}
	active_screen.depth = SCREEN_DEPTH;
	active_screen.width = SCREEN_WIDTH;
	active_screen.height = SCREEN_HEIGHT;
}

void change_screen_mode(int16_t previous_device_index, int16_t previous_mode_index)
{
	// Saved before set_screen_mode overwrites them. The old indexes have to come in as arguments,
	// because the new ones are already in active_screen when this function is called.
	int16_t previous_rasterizer_code = active_screen.rasterizer_code;
	int16_t previous_resolution_code = active_screen.resolution_code;
	int16_t previous_depth = active_screen.depth;

	bool first = screen_globals.first_mode_change;
	// The first change switches both flags on, whatever they held before.
	if (first) active_screen.flags |= _screen_high_resolution_flag | _screen_view_option_flag;
	set_screen_mode(active_screen.device_index, active_screen.mode_index);

	bool build = first;
	if (first)
	{
		screen_globals.first_mode_change = false;
	}
	else
	{
		if (active_screen.rasterizer_code != previous_rasterizer_code)
		{
			select_rasterizer(active_screen.rasterizer_code);
			build = true;
		}
		// The resolution code is compared as well because the width and height end up the same for
		// each mode; it is what tells two software requests of different sizes apart.
		if (active_screen.device_index != previous_device_index || active_screen.mode_index != previous_mode_index ||
			active_screen.resolution_code != previous_resolution_code || active_screen.depth != previous_depth)
			build = true;
		if (build)
		{
			// The old records have to go first: allocate_screen_pixels_structures asserts that
			// both pointers are null.
			dispose_drawing_buffers();
			dispose_screen_pixels_structures();
		}
	}

	if (build)
	{
		prepare_for_screen_mode_change();
		int16_t result = allocate_drawing_buffers(active_screen.device_index, active_screen.mode_index);
		vassert(!result, bounded_sprintf(temporary_text, "allocate_drawing_buffers returned %d!", int(result)));
		allocate_screen_pixels_structures(active_screen.height);
	}
	// The hardware back end runs while the screen is on its device: it stops
	// when the screen leaves the device and starts when the screen arrives;
	// one that cannot start leaves the screen in software.
	const int16_t running = screen_globals.running_hardware_code;
	// Leaving a back end comes before starting another, so the two do not run together. A change
	// of mode on the same back end neither stops nor restarts it.
	if (running != NONE && running != active_screen.rasterizer_code)
	{
		const int16_t arriving = active_screen.rasterizer_code;
		// The hardware dispatch routes on the active code, so the old code is put back for the
		// length of the call; otherwise the shutdown would go to the arriving rasterizer.
		active_screen.rasterizer_code = running;
		dispose_hardware_rasterizer();
		active_screen.rasterizer_code = arriving;
		screen_globals.running_hardware_code = NONE;
	}
	if (rasterizer_code_is_hardware(active_screen.rasterizer_code) &&
		screen_globals.running_hardware_code != active_screen.rasterizer_code)
	{
		if (initialize_hardware_rasterizer())
			screen_globals.running_hardware_code = active_screen.rasterizer_code;
		else
		{
			log_message(__FILE_NAME__, __LINE__, "%s could not start; the screen draws in software",
				active_screen.device ? active_screen.device->name : "The hardware device");
			// Turns the request into the software one, with indexes of NONE. The bitmap records
			// built above still fit, since the screen's height is the same for both.
			set_screen_mode(NONE, NONE);
			select_rasterizer(active_screen.rasterizer_code);
			active_screen.device = nullptr;
			active_screen.mode = nullptr;
		}
	}

	// A mode change resets the world and visible tables to the gray ramp, so colours put there
	// earlier are lost.
	build_gray_color_table(active_screen.world_color_table);
	std::memcpy(active_screen.visible_color_table, active_screen.world_color_table, sizeof(color_table));
	// The rate then starts over and does not count the time the mode change took.
	restart_frame_rate_ring();

	const game_data *game = get_game_data();
	if (game && game->front_end_state == 2)
	{
		if (active_screen.device_index != NONE && active_screen.mode_index != NONE)
		{
			screen_device *device = get_screen_device(active_screen.device_index);
			screen_mode *mode = &device->modes[active_screen.mode_index];
			active_screen.device = device;
			active_screen.mode = mode;
			// A refresh rate of 0 is left out of the message.
			if (mode->refresh_rate)
				log_message(__FILE_NAME__, __LINE__, "Running %s at %d x %d, %d Hz, %d bit", device->name,
					int(mode->width), int(mode->height), int(mode->refresh_rate), int(mode->depth));
			else
				log_message(__FILE_NAME__, __LINE__, "Running %s at %d x %d, %d bit", device->name, int(mode->width),
					int(mode->height), int(mode->depth));
		}
	}
	else if (!rasterizer_code_is_hardware(active_screen.rasterizer_code))
	{
		// Under a hardware rasterizer the two pointers stay, as set_screen_mode has just pointed
		// them at the chosen device and mode.
		active_screen.device = nullptr;
		active_screen.mode = nullptr;
	}
}

// Rectangles ----------------------------------------------------------------------------

void get_screen_bounds(rectangle2d *bounds)
{
	assertion(active_screen.screen_initialized);
	// Right and bottom are exclusive here too: the result is 0, 0, 640, 416.
	set_rectangle2d(bounds, 0, 0, active_screen.width, active_screen.height);
}

void get_screen_rectangle(rectangle2d *rectangle)
{
	get_screen_bounds(rectangle);
}

void get_screen_window_bounds(rectangle2d *bounds)
{
	// Built from constants, so unlike get_screen_bounds it can be called before initialize_screen.
	set_rectangle2d(bounds, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

void set_screen_color_table(const color_table *table)
{
	// With no table, or an empty one, the ramps are removed instead of being built from nothing.
	if (!table || table->color_count <= 0)
	{
		set_platform_screen_color_ramps(nullptr);
		return;
	}
	const int32_t count = std::min<int32_t>(table->color_count, MAXIMUM_COLORS_PER_TABLE);
	platform_screen_color_ramps ramps;
	for (int32_t level = 0; level < PLATFORM_SCREEN_CHANNEL_LEVELS; ++level)
	{
		// Spreads the table evenly over the levels: level 0 takes the first entry and the last
		// level takes entry count - 1. A table of one colour gives that colour at each level.
		const rgb_color &entry = table->colors[level * (count - 1) / (PLATFORM_SCREEN_CHANNEL_LEVELS - 1)];
		// The shift keeps the top five bits, so 65,535 becomes 31, the largest value of a 5-bit
		// channel.
		ramps.levels[0][level] = uint8_t(entry.red >> 11);
		ramps.levels[1][level] = uint8_t(entry.green >> 11);
		ramps.levels[2][level] = uint8_t(entry.blue >> 11);
	}
	set_platform_screen_color_ramps(&ramps);
}

void get_world_view_bounds(rectangle2d *bounds)
{
	get_screen_rectangle(bounds);
}

void get_world_view_destination(rectangle2d *destination)
{
	rectangle2d screen;
	get_world_view_bounds(destination);
	get_screen_rectangle(&screen);
	int32_t width = rectangle2d_width(destination);
	int32_t height = rectangle2d_height(destination);
	// Makes the rectangle relative to the screen's corner. The screen starts at 0, 0, so nothing
	// moves at present.
	offset_rectangle2d(destination, int16_t(-screen.left), int16_t(-screen.top));
	// Without the high resolution flag the view is halved but keeps its bottom right corner: 640 x
	// 416 becomes 320 x 208 with left 320 and top 208.
	if (!(active_screen.flags & _screen_high_resolution_flag))
	{
		width /= 2;
		height /= 2;
	}
	destination->left = int16_t(destination->right - width);
	destination->top = int16_t(destination->bottom - height);
}

// Locking -------------------------------------------------------------------------------

bitmap_definition *lock_screen(bool flag, const rectangle2d *rectangle)
{
	assertion(!flag);
	// Under a hardware rasterizer there is no surface to lend, so callers have to expect null;
	// lock_screen_for_drawing covers both cases.
	if (!rasterizer_is_software()) return nullptr;
	assertion(!screen_globals.locked_bitmap);

	bitmap_definition *bitmap = get_screen_bitmap(false, rectangle);
	assertion(bitmap);
	// Has to come after get_screen_bitmap, which writes the flags anew on each call. The mark is
	// needed because the view then fills only a quarter of the surface.
	if (!(active_screen.flags & _screen_high_resolution_flag)) bitmap->flags |= _pixel_doubled_bitmap_flag;
	screen_globals.locked_bitmap = bitmap;
	return bitmap;
}

int16_t unlock_screen(bitmap_definition *bitmap)
{
	// Under a hardware rasterizer the bitmap is ignored, so the null that lock_screen returned may
	// be passed back.
	if (rasterizer_is_software())
	{
		assertion(screen_globals.locked_bitmap);
		assertion(bitmap == screen_globals.locked_bitmap);
		release_screen_bitmap(bitmap);
		screen_globals.locked_bitmap = nullptr;
	}
	return active_screen.rasterizer_code;
}

// Pairs with unlock_screen_for_drawing. Both choose their path from the current rasterizer code,
// so the rasterizer must not change between the two calls.
bitmap_definition *lock_screen_for_drawing(const rectangle2d *rectangle)
{
	// Under a hardware rasterizer the 2D layer draws into its back end's frame.
	if (!rasterizer_is_software()) return lock_hardware_screen(rectangle);
	return lock_screen(false, rectangle);
}

void unlock_screen_for_drawing(bitmap_definition *bitmap)
{
	if (!rasterizer_is_software())
	{
		unlock_hardware_screen();
		return;
	}
	unlock_screen(bitmap);
}

bool screen_is_locked(void)
{
	// Tells only of software locks; a lock taken through lock_hardware_screen does not show here.
	return screen_globals.locked_bitmap != nullptr;
}

// Presenting ------------------------------------------------------------------------------

void update_screen_window(bitmap_definition *source, bitmap_definition *destination,
	const rectangle2d *source_rectangle, const rectangle2d *destination_rectangle)
{
	// Under a hardware rasterizer the locks of its frame draw in the window's
	// surface: the frame is finished and that surface shown.
	if (!rasterizer_is_software()) swap_hardware_screen();
	// Follows the swap, so that the finished hardware frame is what gets shown.
	copy_to_screen_window(source, destination, source_rectangle, destination_rectangle);
}

void copy_to_screen_window(bitmap_definition *source, bitmap_definition *destination,
	const rectangle2d *source_rectangle, const rectangle2d *destination_rectangle)
{
	// Two different bitmaps go to the window. One bitmap given as both source and destination asks
	// for pixel doubling inside it, from the source rectangle to the destination rectangle.
	if (source != destination && rectangles_of_equal_size(source_rectangle, destination_rectangle))
	{
		copy_screen_bitmap_to_window(source, destination, source_rectangle, destination_rectangle);
	}
	else if (destination && destination == source)
	{
		assertion(source_rectangle && destination_rectangle);
		external_pixels_bitmap source_view, destination_view;
		build_sub_bitmap_view(&source_view, source, source_rectangle);
		build_sub_bitmap_view(&destination_view, destination, destination_rectangle);
		// Safe in place: the quarter is read ahead of the rows and columns
		// written over it.
		copy_bitmap_pixel_doubled(&source_view.bitmap, &destination_view.bitmap);
	}
	else
	{
		copy_screen_bitmap_to_window(source, destination, source_rectangle, destination_rectangle);
	}
	// Runs after each of the three cases, so the overhead window is redrawn along with the main
	// view.
	redraw_overhead_window();
}

void show_screen_windows(void)
{
	show_tool_windows();
}

void hide_screen_windows(void)
{
	hide_tool_windows();
}

// Resolutions -------------------------------------------------------------------------------

bool resolution_supported(int16_t width, int16_t height)
{
	// Rejects larger sizes at once; the rest still need an exact match in the table, so 800 x 600
	// passes and 640 x 416 does not.
	if (width > 1024 || height > 768) return false;
	return get_resolution_code(width, height) != NONE;
}

int16_t get_resolution_code(int16_t width, int16_t height)
{
	for (int16_t code = 0; code < NUMBER_OF_SUPPORTED_RESOLUTIONS; ++code)
		if (supported_resolutions[code].width == width && supported_resolutions[code].height == height) return code;
	// There is no nearest match: a size that is not listed gives NONE.
	return NONE;
}

void get_resolution_dimensions(int16_t resolution_code, int16_t *width, int16_t *height)
{
	assertion(resolution_code>=0 && resolution_code< NUMBER_OF_SUPPORTED_RESOLUTIONS);
	*width = supported_resolutions[resolution_code].width;
	*height = supported_resolutions[resolution_code].height;
}

// Colour tables and bitmap records ---------------------------------------------------------------

void build_gray_color_table(color_table *table)
{
	assertion(table);
	std::memset(table, 0, sizeof(*table));
	table->color_count = 32;
	table->unused0 = int32_t(machine_tick_count()); // the stamp
	for (int32_t i = 0; i < 32; ++i)
	{
		// Spreads 32 grays over the whole 16-bit range: entry 0 is 0, entry 16 is 33,824 and entry
		// 31 is 65,535.
		uint16_t level = uint16_t(i * 65535 / 31);
		set_rgb_color(&table->colors[i], level, level, level);
	}
}

void allocate_screen_pixels_structures(int16_t screen_height)
{
	assertion(!active_screen.screen_pixels_structure);
	assertion(!active_screen.offscreen_pixels_structure);
	// The upper bound leaves room for the extra row added next, which would not fit an int16_t at
	// INT16_MAX.
	assertion(screen_height >= 0 && screen_height < INT16_MAX);
	int16_t rows = int16_t(screen_height + 1);
	active_screen.screen_pixels_structure = new_screen_pixels_structure(rows);
	active_screen.offscreen_pixels_structure = new_screen_pixels_structure(rows);
	if (!active_screen.screen_pixels_structure || !active_screen.offscreen_pixels_structure)
		alert_user(_alert_quit, 131, 3, 0);
	screen_globals.pixels_structure_rows = rows;
}

void dispose_screen_pixels_structures(void)
{
	assertion(active_screen.screen_pixels_structure);
	assertion(active_screen.offscreen_pixels_structure);
	// Releasing the records during a lock would leave whoever is drawing with a pointer to freed
	// memory.
	assertion(!screen_globals.locked_bitmap);
	dispose_screen_pixels_structure(active_screen.screen_pixels_structure);
	dispose_screen_pixels_structure(active_screen.offscreen_pixels_structure);
	active_screen.screen_pixels_structure = nullptr;
	active_screen.offscreen_pixels_structure = nullptr;
	screen_globals.pixels_structure_rows = 0;
}

int16_t get_screen_pixels_structure_rows(void)
{
	return screen_globals.pixels_structure_rows;
}

// The debug overlay -----------------------------------------------------------------------------

void cycle_screen_debug_mode(void)
{
	// Steps through 0, 1, 2 and back to 0.
	screen_globals.debug_mode = int16_t((screen_globals.debug_mode + 1) % 3);
}

void cycle_wireframe_mode(void)
{
	screen_globals.wireframe_mode = int16_t((screen_globals.wireframe_mode + 1) % 3);
}

int16_t get_screen_debug_mode(void)
{
	return screen_globals.debug_mode;
}

int16_t get_wireframe_mode(void)
{
	return screen_globals.wireframe_mode;
}

void reset_screen_frame_rate(void)
{
	restart_frame_rate_ring();
}

const char *update_screen_frame_rate_text(uint32_t now, int32_t game_time, char text[TEMPORARY_TEXT_SIZE])
{
	int16_t index = screen_globals.frame_index;
	// The slot about to be overwritten holds the oldest start time. Until the ring has filled, the
	// value read may be left over or zero, and it is not used.
	uint32_t oldest = screen_globals.frame_start_times[index];
	screen_globals.frame_start_times[index] = now;
	screen_globals.frame_game_times[index] = game_time;
	screen_globals.frame_index = int16_t((index + 1) % SCREEN_DEBUG_FRAME_RING_SIZE);
	// The first calls after a restart only fill the ring and show dashes; the rate appears once
	// each slot holds a new time.
	if (screen_globals.frame_count < SCREEN_DEBUG_FRAME_RING_SIZE)
	{
		screen_globals.frame_count += 1;
		return bounded_sprintf(text, "--");
	}
	// The tick count wraps; twenty frames within one millisecond count as one.
	uint32_t elapsed = now - oldest;
	if (!elapsed) elapsed = 1;
	// The time covers one whole ring of frames. Twenty frames in 660 milliseconds give 20 x 1,000
	// / 660, shown as 30.30 fps.
	return bounded_sprintf(text, "%3.2f fps", double(SCREEN_DEBUG_FRAME_RING_SIZE) * 1000.0 / double(elapsed));
}

// The game window shell ---------------------------------------------------------------

namespace
{
struct game_window_globals_data
{
	// Kept apart from inactive because a network game may go on while its window is away: it is
	// then inactive without being suspended.
	bool suspended = false;
	bool inactive = false;
	// A network set-up runs while the window is away: other machines wait on it.
	bool keeps_running = false;
	game_window_input_hooks input = {nullptr, nullptr};
};

game_window_globals_data game_window_globals;

// Engine key codes of the keys get_modifier_keys reports.
enum : int16_t
{
	ESCAPE_KEY_CODE = 0,
	SHIFT_KEY_CODE = 57,
	CONTROL_KEY_CODE = 68,
	ALT_KEY_CODE = 70
};

bool modifier_down(int16_t key_code, int16_t right_hand_key)
{
	// Either hand's key counts. NONE marks a key without a right-hand twin, as escape is passed.
	return platform_key_is_down(key_code) || (right_hand_key != NONE && platform_key_is_down(right_hand_key));
}
}

display_requirements find_display_requirements(void)
{
	const uint8_t *pixels = get_platform_screen_pixels();
	display_requirements found;
	// A missing surface fails this check, and so does one that does not start on a 4-byte
	// boundary.
	found.window_surface = pixels && reinterpret_cast<uintptr_t>(pixels) % 4 == 0;
	found.surface_shown = platform_screen_is_shown();
	// This alone is not a failure; it only chooses between two messages when the surface is not
	// shown.
	found.older_system = sys_info.platform == _platform_windows_nt && sys_info.version < 5.0f;
	found.steady_clock = platform_has_steady_milliseconds();
	found.writable_working_folder = platform_folder_is_writable(".");
	return found;
}

// The first check that fails decides the message, so a missing surface hides any later problem.
// NONE means that nothing is missing.
int16_t missing_display_requirement(const display_requirements *found)
{
	if (!found->window_surface) return _string_display_library_missing;
	if (!found->surface_shown)
		return found->older_system ? _string_display_version_too_old_nt : _string_display_version_too_old;
	if (!found->steady_clock) return _string_steady_clock_missing;
	if (!found->writable_working_folder) return _string_working_folder_not_writable;
	return int16_t(NONE);
}

void install_game_window_input_hooks(const game_window_input_hooks *hooks)
{
	// The hooks are copied, so the caller's record need not outlive the call. Passing null removes
	// both.
	game_window_globals.input = hooks ? *hooks : game_window_input_hooks{nullptr, nullptr};
}

int16_t find_missing_display_requirement(void)
{
	display_requirements found = find_display_requirements();
	return missing_display_requirement(&found);
}

void check_display_installation(void)
{
	// Comes ahead of the checks because they read sys_info.
	get_system_version();
	int16_t missing = find_missing_display_requirement();
	// The normal way out. Past this point the program shows the message for the missing item and
	// halts.
	if (missing == NONE) return;
	char text[TEMPORARY_TEXT_SIZE];
	get_resource_string(text, 128, missing);
	show_platform_message_box(nullptr, text, nullptr, _message_box_icon_error);
	halt(1);
}

void pump_window_messages(void)
{
	pump_platform_window_messages();
}

bool game_window_suspended(void)
{
	return game_window_globals.suspended;
}

void set_game_window_keeps_running(bool keeps_running)
{
	game_window_globals.keeps_running = keeps_running;
	// Set while away: the suspension ends now.
	if (keeps_running && game_window_globals.suspended) set_game_window_inactive(game_window_globals.inactive);
}

bool game_window_inactive(void)
{
	return game_window_globals.inactive;
}

void set_game_window_inactive(bool inactive)
{
	// Recorded whatever the kind of game; only the suspension depends on the exceptions below.
	// These apply to going away alone, so coming back clears the suspension in each case.
	game_window_globals.inactive = inactive;
	game_data *game = get_game_data();
	// A network game, and its set-up, go on while the window is away.
	if (!(inactive && ((game && game->type == _game_type_network) || game_window_globals.keeps_running)))
		game_window_globals.suspended = inactive;
	// The flags are already set by now, but without a game the input hooks are not called.
	if (!game) return;
	bool suspended = game_window_globals.suspended;
	// Each hook is optional. The devices are told to pause when suspended, while the keyboard
	// queue takes the opposite value, as it is to be enabled.
	if (game_window_globals.input.pause_input_devices) game_window_globals.input.pause_input_devices(suspended);
	if (game_window_globals.input.set_keyboard_queue_enabled)
		game_window_globals.input.set_keyboard_queue_enabled(!suspended);
}

void handle_game_window_activation(bool active)
{
	// The arrow is restored only when the window comes back, ahead of the input hooks being told.
	if (active) set_default_cursor();
	set_game_window_inactive(!active);
}

void set_default_cursor(void)
{
	platform_set_arrow_cursor();
}

uint16_t get_modifier_keys(void)
{
	// Built from the keys down at the moment of the call; several bits can be set together, and 0
	// means none of the four is held.
	uint16_t modifiers = 0;
	if (modifier_down(CONTROL_KEY_CODE, _platform_right_control_key)) modifiers |= _modifier_control_key;
	if (modifier_down(SHIFT_KEY_CODE, _platform_right_shift_key)) modifiers |= _modifier_shift_key;
	if (modifier_down(ALT_KEY_CODE, _platform_right_alt_key)) modifiers |= _modifier_alt_key;
	if (modifier_down(ESCAPE_KEY_CODE, NONE)) modifiers |= _modifier_escape_key;
	return modifiers;
}

namespace
{
void describe_game_window_input_hooks(hook_entry_visitor visitor, void *context)
{
	// Visits the entries of the live record, so a later visit reflects hooks installed in the
	// meantime.
	DESCRIBE_HOOK_ENTRY(visitor, context, "game_window_input_hooks", game_window_globals.input, pause_input_devices);
	DESCRIBE_HOOK_ENTRY(
		visitor, context, "game_window_input_hooks", game_window_globals.input, set_keyboard_queue_enabled);
}

// Like active_code_installed above, this is here for its initializer, which registers the
// description during static initialization.
[[maybe_unused]] const bool game_window_input_hooks_described = register_hook_table(describe_game_window_input_hooks);
}
