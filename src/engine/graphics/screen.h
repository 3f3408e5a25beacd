// The screen: which device, mode and rasterizer are in use, its size and
// depth, its colour tables, and the bitmap records through which the engine
// draws into it. The module never touches the display: the editor's screen
// layer (engine/editor_services) supplies the pixels and shows them. Whatever
// device or mode is asked for, the screen runs in software at 640 x 416 with
// 16-bit 5-5-5 pixels, the size of the editor's window surface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/formatting.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"

struct screen_device;
struct screen_mode;
struct screen_parameters;

enum : uint32_t
{
	// The world view is drawn at full size; clear, it is drawn at half size
	// and pixel-doubled.
	_screen_high_resolution_flag = 0x1,
	// The view keeps the observer's flag 0x1.
	_screen_view_option_flag = 0x2
};

enum : int16_t
{
	_rasterizer_software = 0,
	_rasterizer_rendition = 1,
	_rasterizer_direct3d = 2,
	_rasterizer_3dfx = 4
};

enum
{
	NUMBER_OF_SUPPORTED_RESOLUTIONS = 3,
	SCREEN_WIDTH = 640,
	SCREEN_HEIGHT = 416,
	SCREEN_DEPTH = 16,
	SCREEN_DEBUG_FRAME_RING_SIZE = 20
};

// Memory only.
struct screen_data
{
	int32_t screen_initialized;
	uint32_t flags;
	color_table *world_color_table; // a gray ramp, rebuilt at every mode change
	color_table *interface_color_table; // allocated only
	color_table *visible_color_table; // a copy of the world table
	int16_t encoding;
	int16_t device_index; // NONE: the software default
	int16_t mode_index;
	int16_t brightness;
	int16_t resolution_code; // of the mode asked for, or NONE
	int16_t rasterizer_code;
	int16_t width, height, depth;
	screen_device *device;
	screen_mode *mode;
	// Filled by the editor's screen layer with its window surface.
	bitmap_definition *offscreen_pixels_structure;
	bitmap_definition *screen_pixels_structure;
	screen_parameters *prefs;
};

extern screen_data active_screen;

void initialize_screen(void);
void apply_screen_preferences(void);
void set_screen_mode(int16_t device_index, int16_t mode_index);
// The new device and mode are already in active_screen.
void change_screen_mode(int16_t previous_device_index, int16_t previous_mode_index);

void get_screen_bounds(rectangle2d *bounds);
void get_screen_rectangle(rectangle2d *rectangle);
void get_world_view_bounds(rectangle2d *bounds);
// (0, 0, screen width, screen height): the window's drawing surface.
void get_screen_window_bounds(rectangle2d *bounds);
// Takes each colour table a fade computes: its entries spread over the 32
// levels of every channel of the 5-5-5 surface, as ramps the window's present
// applies (a table of 32 entries gives one entry per level). Null, or an
// empty table, shows the surface as drawn.
void set_screen_color_table(const color_table *table);
// The whole screen at high resolution, else its lower-right quarter, which is
// doubled in place to fill the screen.
void get_world_view_destination(rectangle2d *destination);

// One lock at a time, released by the matching unlock.
bitmap_definition *lock_screen(bool flag, const rectangle2d *rectangle);
int16_t unlock_screen(bitmap_definition *bitmap);
bitmap_definition *lock_screen_for_drawing(const rectangle2d *rectangle);
void unlock_screen_for_drawing(bitmap_definition *bitmap);
bool screen_is_locked(void);

void update_screen_window(bitmap_definition *source, bitmap_definition *destination,
	const rectangle2d *source_rectangle, const rectangle2d *destination_rectangle);
// Null bitmaps: the frame goes to the window. One bitmap as both: the source
// rectangle is pixel-doubled into the destination rectangle in place.
void copy_to_screen_window(bitmap_definition *source, bitmap_definition *destination,
	const rectangle2d *source_rectangle, const rectangle2d *destination_rectangle);
void show_screen_windows(void);
void hide_screen_windows(void);

bool resolution_supported(int16_t width, int16_t height);
int16_t get_resolution_code(int16_t width, int16_t height);
void get_resolution_dimensions(int16_t resolution_code, int16_t *width, int16_t *height);

void build_gray_color_table(color_table *table);

void allocate_screen_pixels_structures(int16_t screen_height);
void dispose_screen_pixels_structures(void);
// Rows the screen's bitmap records have room for in their row tables.
int16_t get_screen_pixels_structure_rows(void);

// The debug overlay's modes, each stepping through 0..2.
void cycle_screen_debug_mode(void);
void cycle_wireframe_mode(void);
int16_t get_screen_debug_mode(void);
int16_t get_wireframe_mode(void);
// The frame-rate line of debug mode 1 for a frame started at `now`
// (milliseconds): "--" until the ring of 20 frames is full, then "%3.2f fps".
// Debug mode 0 starts the ring of frames again.
void reset_screen_frame_rate(void);
const char *update_screen_frame_rate_text(uint32_t now, int32_t game_time, char text[TEMPORARY_TEXT_SIZE]);

// The game window shell ---------------------------------------------------------------

// Modifier bits of get_modifier_keys.
enum : uint16_t
{
	_modifier_alt_key = 0x100,
	_modifier_shift_key = 0x200,
	_modifier_escape_key = 0x800,
	_modifier_control_key = 0x1000
};

// What the input layer does when the window goes away and comes back; it
// installs these at start-up (the screen sits below it).
struct game_window_input_hooks
{
	void (*pause_input_devices)(bool paused);
	void (*set_keyboard_queue_enabled)(bool enabled);
};
void install_game_window_input_hooks(const game_window_input_hooks *hooks);

// What the start-up check looks for on this machine.
struct display_requirements
{
	bool window_surface; // the surface the world is drawn into
	bool surface_shown; // a window system shows it
	bool older_system; // a system before the 5.0 versions, which says so in its message
	bool steady_clock; // a monotonic millisecond clock
	bool writable_working_folder; // the log and the local tags are written there
};
display_requirements find_display_requirements(void);
// The message (a string of list 128) for the first requirement missing, or
// NONE: 22 without a window surface, 23 (24 on an older system) when no
// window shows it, 36 without a steady clock, 37 when the working folder
// takes no files.
int16_t missing_display_requirement(const display_requirements *found);

// Start-up: checks that this machine has what the program draws and times
// with; otherwise shows the missing piece's message and ends the program with 1.
void check_display_installation(void);
// The reason the check would fail here, or NONE.
int16_t find_missing_display_requirement(void);

void pump_window_messages(void);
bool game_window_suspended(void);
bool game_window_inactive(void);
// Going inactive suspends input (paused devices, no queueing) except in a
// network game, which keeps running; coming back resumes it.
void set_game_window_inactive(bool inactive);
// While set (the network set-up runs), going inactive suspends nothing.
void set_game_window_keeps_running(bool keeps_running);
// The window system's activation of the game window.
void handle_game_window_activation(bool active);
void set_default_cursor(void);
uint16_t get_modifier_keys(void);
