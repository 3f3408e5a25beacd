// The one door between the engine and the hardware back ends. Global
// operations go to the back end of the screen's rasterizer code; drawing
// operations to the back end named by the destination's encoding, since under
// a hardware rasterizer the screen the 2D layer and the renderer draw on is a
// bitmap record without pixels whose encoding names its back end. The
// software rasterizer never comes here: code 0 is handled by the callers.
//
// The back ends sit far above this layer (they draw the renderer's frames),
// so each installs its operations here at start-up; a code whose back end is
// not installed halts like a code that has none. The records this layer
// routes on but cannot see (the bitmap, the screen device) are read at the
// offsets their owners pin against the constants below.
#pragma once

#include <cstddef>
#include <cstdint>

struct bitmap_definition;
struct dialog_rasterization;
struct font_character;
struct point2d;
struct rectangle2d;
struct screen_device;
struct surface_list;
struct view_data;

enum
{
	// The display device type of the software rasterizer (its rasterizer code).
	_software_display_device = 0
};

enum
{
	// Where the routing fields sit in their records (pinned by their owners).
	HARDWARE_BITMAP_ENCODING_OFFSET = 16,
	HARDWARE_SCREEN_DEVICE_CODE_OFFSET = 0,
	HARDWARE_VIEW_SCREEN_OFFSET = 0,
	NUMBER_OF_HARDWARE_RASTERIZER_CODES = 5
};

// Codes 1 to 4 are hardware (code 3 has no back end); encodings 5 to 8 are
// hardware screens (8 has no back end).
bool rasterizer_code_is_hardware(int16_t rasterizer_code);
bool bitmap_encoding_is_hardware(int16_t encoding);

// What a back end serves. Every entry is filled by the back end that installs
// the table.
struct hardware_rasterizer_back_end
{
	bool (*initialize)(void);
	void (*initialize_for_new_map)(void);
	void (*dispose)(void);
	void (*select_texture)(bitmap_definition *bitmap);
	bitmap_definition *(*get_screen_bitmap)(const rectangle2d *rectangle);
	bitmap_definition *(*lock_screen)(const rectangle2d *rectangle);
	void (*unlock_screen)(void);
	void (*swap_screen)(void);
	int32_t (*update_status_bar)(dialog_rasterization *bar);
	int32_t (*update_control_bar)(dialog_rasterization *bar);
	bool (*system_cursor_usable)(void);
	void (*copy_screen_to_bitmap)(const rectangle2d *rectangle, bitmap_definition *bitmap);
	void (*get_texture_format)(int16_t *bit_depth, int16_t *encoding);
	void *(*get_format_cache)(void);
	bool (*textures_must_be_square)(void);
	void (*begin_scene)(void);
	void (*end_scene)(void);
	bool (*suspended)(void);
	bool (*device_has_gamma_control)(const screen_device *device);
	bool (*device_has_fog)(const screen_device *device);

	void (*draw_character)(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
		int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height);
	void (*draw_line)(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to);
	void (*fill_rectangle)(
		bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom);
	void (*copy_bitmap)(bitmap_definition *destination, bitmap_definition *source, const uint16_t *shading_table,
		const rectangle2d *source_rectangle, const point2d *destination_point, uint16_t transparency);
	void (*fill_polygon)(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count);
	void (*render_view)(view_data *view, surface_list *surfaces);
};

// Start-up of the program that offers the back end; null takes it away.
void install_hardware_rasterizer_back_end(int16_t rasterizer_code, const hardware_rasterizer_back_end *back_end);
bool hardware_rasterizer_back_end_installed(int16_t rasterizer_code);

// What the layers above do around a hardware frame: the screen reads the
// active code, and the game's interface draws its two bars into their
// buffers and hands them to update_hardware_status_bar and
// update_hardware_control_bar, and says where each bar is while it is shown
// (the back ends draw the bars themselves).
struct hardware_rasterizer_hooks
{
	const int16_t *active_rasterizer_code;
	void (*upload_interface_bars)(void);
	bool (*get_status_bar_rectangle)(rectangle2d *rectangle);
	bool (*get_control_bar_rectangle)(rectangle2d *rectangle);
	void (*scan_devices)(void);
};
struct hardware_interface_bar_hooks
{
	void (*upload_interface_bars)(void);
	bool (*get_status_bar_rectangle)(rectangle2d *rectangle);
	bool (*get_control_bar_rectangle)(rectangle2d *rectangle);
};
// The screen installs the first, the game's interface the bars' hooks (null
// removes them).
void install_active_rasterizer_code(const int16_t *active_rasterizer_code);
void install_hardware_interface_bar_hooks(const hardware_interface_bar_hooks *hooks);
// Whether the game's bar is shown, and where (false without the game's
// interface).
bool get_hardware_status_bar_rectangle(rectangle2d *rectangle);
bool get_hardware_control_bar_rectangle(rectangle2d *rectangle);
// The back ends' device scans, which the screen's start-up runs after listing
// the software device (each adds the devices it can draw with), in the order
// they were installed; null takes every scan away.
void install_hardware_device_scan(void (*scan_devices)(void));
void scan_hardware_rasterizer_devices(void);

// Global operations, by the active rasterizer code.
bool initialize_hardware_rasterizer(void);
void initialize_hardware_rasterizer_for_new_map(void);
void dispose_hardware_rasterizer(void);
void select_hardware_texture(bitmap_definition *bitmap);
bitmap_definition *get_hardware_screen_bitmap(const rectangle2d *rectangle);
int16_t get_hardware_rasterizer_code(void);
// Null when the back end cannot lock; callers then draw nothing.
bitmap_definition *lock_hardware_screen(const rectangle2d *rectangle);
void unlock_hardware_screen(void);
void swap_hardware_screen(void);
int32_t update_hardware_status_bar(dialog_rasterization *bar);
int32_t update_hardware_control_bar(dialog_rasterization *bar);
bool hardware_system_cursor_usable(void);
void copy_hardware_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *bitmap);
void get_hardware_texture_format(int16_t *bit_depth, int16_t *encoding);
void *get_hardware_format_cache(int16_t rasterizer_code);
bool hardware_textures_must_be_square(void);
void begin_hardware_scene(void);
void end_hardware_scene(void);

// Device queries of the screen settings, by the device's own code.
bool screen_device_has_gamma_control(const screen_device *device);
bool screen_device_has_fog(const screen_device *device);

// Drawing operations, by the destination's encoding (5, 6 or 7).
void draw_hardware_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height);
void draw_hardware_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to);
void fill_hardware_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom);
void copy_bitmap_to_hardware(bitmap_definition *destination, bitmap_definition *source, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *destination_point, uint16_t transparency);
void fill_hardware_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count);
// Skips the frame while the back end is suspended; hands the interface bars
// over once after each initialisation; then the back end renders.
void render_view_in_hardware(view_data *view, surface_list *surfaces);
// Whether the bars were handed over since the last initialisation.
bool hardware_interface_was_uploaded(void);
