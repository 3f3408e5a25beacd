// The window surface the world is drawn into: one 640 x 416 buffer of 16-bit
// 5-5-5 pixels owned by this layer, and the hooks that show it. The editor's
// window shell installs real hooks at start-up (a QImage of Format_RGB555 over
// these pixels, the overhead window's repaint, showing its windows); without
// them presenting only counts frames, which is what headless runs and tests use.
#pragma once

#include <cstdint>

enum
{
	PLATFORM_SCREEN_WIDTH = 640,
	PLATFORM_SCREEN_HEIGHT = 416,
	PLATFORM_SCREEN_BYTES_PER_ROW = 2 * PLATFORM_SCREEN_WIDTH
};

struct platform_screen_hooks
{
	// Shows the whole surface (rows PLATFORM_SCREEN_BYTES_PER_ROW apart).
	void (*present)(const uint8_t *pixels);
	void (*redraw_overhead_window)(void);
	void (*set_windows_visible)(bool visible);
};

// Four-byte aligned, zeroed at program start; lives as long as the program.
uint8_t *get_platform_screen_pixels(void);
// Null hooks fall back to the headless defaults.
void set_platform_screen_hooks(const platform_screen_hooks *hooks);
// True once a window system shows the surface (a present hook is installed).
bool platform_screen_is_shown(void);

void present_platform_screen(void);
void redraw_platform_overhead_window(void);
void set_platform_screen_windows_visible(bool visible);

// What has reached the window so far (every call counts, hooked or not).
struct platform_screen_counts
{
	uint32_t presented_frames;
	uint32_t overhead_redraws;
	bool windows_visible;
};
platform_screen_counts get_platform_screen_counts(void);

// The colour ramps a fade asks for: for each of red, green and blue, the
// 5-bit level each 5-bit level of the surface is shown at. The surface's
// pixels are left as drawn; the window system's present applies the ramps.
enum
{
	PLATFORM_SCREEN_CHANNEL_LEVELS = 32
};
struct platform_screen_color_ramps
{
	uint8_t levels[3][PLATFORM_SCREEN_CHANNEL_LEVELS];
};
// Null restores the identity (every level shown as it is).
void set_platform_screen_color_ramps(const platform_screen_color_ramps *ramps);
// False while the ramps are the identity; else fills `ramps`.
bool get_platform_screen_color_ramps(platform_screen_color_ramps *ramps);

// The window system's message pump: handles every pending event and returns.
// The editor's window shell installs it; headless there is nothing to pump.
typedef void (*platform_message_pump_procedure)(void);
void set_platform_message_pump(platform_message_pump_procedure pump);
void pump_platform_window_messages(void);
