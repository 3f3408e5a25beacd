/*
 * Keeps a fixed table of screen devices with their modes, and loads, checks and saves the record
 * that selects a device, a mode and a brightness. Adding the software device fills the table; the
 * record then refers to devices and modes by index into it. The validator and the defaults both
 * read the table, so devices must be added before either runs.
 */
#include "engine/graphics/screen_setup.h"

#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"

const bs_data screen_parameters_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, 2, _bs_array_end};

namespace
{
// Entries below device_count are in use, packed from index 0.
struct screen_setup_globals_data
{
	int16_t device_count;
	screen_device devices[MAXIMUM_SCREEN_DEVICES];
};

screen_setup_globals_data screen_setup_globals;

// The two callbacks receive the record as an untyped pointer and cast it to screen_parameters, so
// the size given here must stay that of the structure.
preferences_definition screen_preferences = {"screen preferences", int32_t(sizeof(screen_parameters)),
	SCREEN_PREFERENCES_VERSION, set_default_screen_preferences, validate_screen_preferences, screen_parameters_bs_data,
	PREFERENCES_VERSION_CODE};

// The resolutions the software rasterizer presents, in the order they are offered.
const display_mode_description software_display_modes[] = {
	{640, 480, SOFTWARE_SCREEN_DEPTH, 0}, {800, 600, SOFTWARE_SCREEN_DEPTH, 0}, {1024, 768, SOFTWARE_SCREEN_DEPTH, 0}};
}

void add_software_screen_device(void)
{
	// A software device already in the table ends the call, so calling again adds no duplicate.
	for (int16_t i = 0; i < screen_setup_globals.device_count; ++i)
		if (screen_setup_globals.devices[i].rasterizer_code == _rasterizer_software) return;
	print_debug_message("Scanning for software devices...");
	screen_device device = {};
	device.rasterizer_code = _rasterizer_software;
	std::strcpy(device.name, "Software");
	// A false result means the device's mode list is full; a mode that is merely skipped returns
	// true and the loop goes on.
	for (const display_mode_description &mode : software_display_modes)
		if (!add_software_display_mode(&mode, &device)) break;
	if (device.mode_count > 0)
	{
		// The first mode accepted becomes the default: 640 x 480, or 800 x 600 if that one was
		// skipped. The flag must be set before the device is added, because adding copies it.
		device.modes[0].flags |= _screen_mode_default_flag;
		add_screen_device(&device);
	}
	print_debug_message("\tFound %d to use", device.mode_count > 0 ? 1 : 0);
}

bool add_software_display_mode(const display_mode_description *mode, screen_device *device)
{
	if (!mode || device->mode_count >= MAXIMUM_MODES_PER_SCREEN_DEVICE) return false;
	// Passes over a mode the screen can't present, without telling the caller to stop.
	if (mode->depth != SOFTWARE_SCREEN_DEPTH || !resolution_supported(mode->width, mode->height) ||
		get_resolution_code(mode->width, mode->height) == NONE)
		return true;
	device->modes[device->mode_count++] = {0, mode->width, mode->height, mode->depth, mode->refresh_rate};
	return true;
}

preferences_definition *get_screen_preferences_definition(void)
{
	return &screen_preferences;
}

void get_screen_preferences(screen_parameters *parameters)
{
	vassert(screen_preferences.size == sizeof(screen_parameters),
		"screen_preferences.size==sizeof(struct screen_parameters)");
	const void *record = load_preferences(&screen_preferences);
	// When nothing loads, the caller's parameters stay as they were.
	if (!record) return;
	std::memcpy(parameters, record, sizeof(*parameters));
	dispose_preferences(&screen_preferences);
}

void set_screen_preferences(const screen_parameters *parameters)
{
	void *record = load_preferences(&screen_preferences);
	if (!record) return;
	// Saving takes only the definition, so the new values must be in the loaded record first.
	std::memcpy(record, parameters, sizeof(*parameters));
	save_preferences(&screen_preferences);
	dispose_preferences(&screen_preferences);
}

bool validate_screen_preferences(void *record)
{
	auto *parameters = static_cast<screen_parameters *>(record);
	// The order matters: the device index is range-checked before it indexes the table. With one
	// device, index 1 fails here and the later tests don't run.
	bool valid = parameters->device_index >= 0 && parameters->device_index < screen_setup_globals.device_count &&
		screen_mode_available(&screen_setup_globals.devices[parameters->device_index], parameters->mode_index) &&
		parameters->brightness >= MINIMUM_SCREEN_BRIGHTNESS && parameters->brightness <= MAXIMUM_SCREEN_BRIGHTNESS;
	// A bad record is replaced whole by the defaults, yet the result is still false.
	if (!valid) set_default_screen_preferences(record);
	return valid;
}

void set_default_screen_preferences(void *record)
{
	auto *parameters = static_cast<screen_parameters *>(record);
	std::memset(parameters, 0, sizeof(*parameters));
	int16_t device_index, mode_index;
	get_default_screen_device(&device_index, &mode_index);
	const screen_device *device = get_screen_device(device_index);
	// The default mode may be flagged unavailable; the first available one replaces it, or NONE if
	// the device has none.
	if (!screen_mode_available(device, mode_index)) mode_index = find_first_available_screen_mode(device);
	parameters->device_index = device_index;
	parameters->mode_index = mode_index;
	parameters->flags = _screen_high_resolution_flag | 0x2;
	parameters->brightness = DEFAULT_SCREEN_BRIGHTNESS;
}

bool screen_mode_available(const screen_device *device, int16_t mode_index)
{
	return mode_index >= 0 && mode_index < device->mode_count &&
		!(device->modes[mode_index].flags & _screen_mode_unavailable_flag);
}

int16_t find_first_available_screen_mode(const screen_device *device)
{
	for (int16_t i = 0; i < device->mode_count; ++i)
		if (screen_mode_available(device, i)) return i;
	return int16_t(NONE);
}

bool screen_device_has_switchable_modes(int16_t device_index)
{
	const screen_device *device = get_screen_device(device_index);
	if (find_first_available_screen_mode(device) != NONE) return true;
	log_message(nullptr, 0, "Couldn't find any switchable modes for %s", device->name);
	return false;
}

// Prefers the software device and the mode flagged as default, falling back to index 0 for each.
// It doesn't test whether the mode is available; the caller must.
void get_default_screen_device(int16_t *device_index, int16_t *mode_index)
{
	if (screen_setup_globals.device_count == 0) alert_user(0, 131, 4, 0);
	*device_index = 0;
	for (int16_t i = 0; i < screen_setup_globals.device_count; ++i)
		if (screen_setup_globals.devices[i].rasterizer_code == _rasterizer_software)
		{
			*device_index = i;
			break;
		}
	const screen_device *device = &screen_setup_globals.devices[*device_index];
	*mode_index = 0;
	for (int16_t i = 0; i < device->mode_count; ++i)
		if (device->modes[i].flags & _screen_mode_default_flag)
		{
			*mode_index = i;
			break;
		}
}

int16_t brightness_to_slider_value(int16_t brightness)
{
	return int16_t(brightness * 2);
}

int16_t slider_value_to_brightness(int16_t value)
{
	// Halving drops the remainder: slider 7 gives brightness 3, which maps back to 6.
	return int16_t(value / 2);
}

void add_screen_device(const screen_device *device)
{
	assertion(device);
	if (screen_setup_globals.device_count >= MAXIMUM_SCREEN_DEVICES)
	{
		print_debug_message("Found too many screen devices!");
		return;
	}
	// Stores a copy, so the caller's device may be a local.
	screen_setup_globals.devices[screen_setup_globals.device_count++] = *device;
}

screen_device *get_screen_device(int16_t device_index)
{
	vassert(screen_setup_globals.device_count > 0, "No devices found!");
	assertion(device_index >= 0 && device_index < screen_setup_globals.device_count);
	// Points into the table itself, so the entry changes under the holder if devices are cleared
	// and added again.
	return &screen_setup_globals.devices[device_index];
}

int16_t get_screen_device_count(void)
{
	return screen_setup_globals.device_count;
}

void clear_screen_devices(void)
{
	screen_setup_globals.device_count = 0;
}
