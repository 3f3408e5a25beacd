// Display devices and their modes, and the screen preferences record. The
// software device is the one this build draws with: it is listed at start-up,
// before the preferences are read, with the resolutions the software
// rasterizer presents. The screen still ends in its fixed software mode
// whatever a device says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/preferences.h"

enum
{
	MAXIMUM_SCREEN_DEVICES = 16,
	MAXIMUM_MODES_PER_SCREEN_DEVICE = 64,
	SCREEN_DEVICE_NAME_SIZE = 66
};

enum : uint32_t
{
	_screen_mode_default_flag = 0x1,
	_screen_mode_unavailable_flag = 0x2
};

struct screen_mode
{
	uint32_t flags;
	int16_t width;
	int16_t height;
	int16_t depth;
	int16_t refresh_rate; // Hz, 0 when unknown
};

// Memory only.
struct screen_device
{
	int16_t rasterizer_code;
	char name[SCREEN_DEVICE_NAME_SIZE];
	void *device_data; // a hardware back end's, null for software
	int16_t mode_count;
	screen_mode modes[MAXIMUM_MODES_PER_SCREEN_DEVICE];
};

// The stored "screen preferences" record.
struct screen_parameters
{
	int32_t flags; // 0x1 high resolution, 0x2 view option, 0x4 hardware fog
	int16_t device_index;
	int16_t mode_index;
	int16_t brightness; // 128..341
	int16_t unused;
};
static_assert(sizeof(screen_parameters) == 12);
static_assert(offsetof(screen_parameters, brightness) == 8);

enum
{
	SCREEN_PREFERENCES_VERSION = 2,
	DEFAULT_SCREEN_BRIGHTNESS = 256,
	MINIMUM_SCREEN_BRIGHTNESS = 128,
	MAXIMUM_SCREEN_BRIGHTNESS = 341,
	SOFTWARE_SCREEN_DEPTH = 16
};

extern const bs_data screen_parameters_bs_data[];

// A display mode as the system offers it.
struct display_mode_description
{
	int16_t width;
	int16_t height;
	int16_t depth;
	int16_t refresh_rate;
};

// Lists the "Software" device when it is not listed yet.
void add_software_screen_device(void);
// Takes a mode into the device when it is 16-bit at a supported resolution;
// false stops the enumeration (a missing description or a full device).
bool add_software_display_mode(const display_mode_description *mode, screen_device *device);

// The stored record, loaded and saved through the preferences store.
preferences_definition *get_screen_preferences_definition(void);
void get_screen_preferences(screen_parameters *parameters);
void set_screen_preferences(const screen_parameters *parameters);
// Resets a record that names no listed device, an unavailable mode or a
// brightness outside 128..341 to the defaults, and then answers false.
bool validate_screen_preferences(void *record);
void set_default_screen_preferences(void *record);

bool screen_mode_available(const screen_device *device, int16_t mode_index);
int16_t find_first_available_screen_mode(const screen_device *device);
bool screen_device_has_switchable_modes(int16_t device_index);
// The first software device and its default mode; an empty list ends the program.
void get_default_screen_device(int16_t *device_index, int16_t *mode_index);
int16_t brightness_to_slider_value(int16_t brightness);
int16_t slider_value_to_brightness(int16_t value);

// Copied whole; a seventeenth device is dropped with a debug line.
void add_screen_device(const screen_device *device);
// Asserts the list is not empty and the index is inside it.
screen_device *get_screen_device(int16_t device_index);
int16_t get_screen_device_count(void);
// Empties the list (start-up and tests).
void clear_screen_devices(void);
