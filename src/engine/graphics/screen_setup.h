// Display devices and their modes, and the screen preferences record. Only the
// list itself lives here so far: nothing scans for devices, and the screen
// always ends in its fixed software mode whatever a device says.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Copied whole; a seventeenth device is dropped with a debug line.
void add_screen_device(const screen_device *device);
// Asserts the list is not empty and the index is inside it.
screen_device *get_screen_device(int16_t device_index);
int16_t get_screen_device_count(void);
// Empties the list (start-up and tests).
void clear_screen_devices(void);
