/*
 * Checks the list of screen devices and the stored screen preferences that refer to it. Each test
 * starts with the software device alone in the list, so index 0 is that device and the next one
 * added gets index 1. A preference record names a device and a mode by index, so whether it is
 * kept depends on what the list holds at that moment.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/data/engine_tag_fixture.h"
#include "engine/data/preferences.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"

class ScreenSetupTest : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		// The list outlives a test, and a device left in it would shift the indexes used below.
		clear_screen_devices();
		add_software_screen_device();
	}
};

TEST_F(ScreenSetupTest, TheSoftwareDeviceOffersTheSupportedSixteenBitModes)
{
	ASSERT_EQ(get_screen_device_count(), 1);
	add_software_screen_device();
	EXPECT_EQ(get_screen_device_count(), 1) << "listed once";
	const screen_device *device = get_screen_device(0);
	EXPECT_STREQ(device->name, "Software");
	EXPECT_EQ(device->rasterizer_code, _rasterizer_software);
	ASSERT_EQ(device->mode_count, 3);
	EXPECT_EQ(device->modes[2].width, 1024);
	int16_t device_index, mode_index;
	get_default_screen_device(&device_index, &mode_index);
	EXPECT_EQ(device_index, 0);
	EXPECT_EQ(mode_index, 0);
	EXPECT_TRUE(screen_device_has_switchable_modes(0));
}

TEST_F(ScreenSetupTest, OnlySupportedSixteenBitModesAreTakenAndAFullDeviceStops)
{
	screen_device device = {};
	const display_mode_description thirty_two = {1024, 768, 32, 60}, too_large = {1280, 1024, 16, 60},
								   good = {800, 600, 16, 75};
	// True means that the listing may go on, not that the mode was taken: both of these are passed
	// over and the count stays 0.
	EXPECT_TRUE(add_software_display_mode(&thirty_two, &device));
	EXPECT_TRUE(add_software_display_mode(&too_large, &device));
	EXPECT_EQ(device.mode_count, 0);
	// Equal modes are not merged, so the same one can fill every place.
	for (int i = 0; i < MAXIMUM_MODES_PER_SCREEN_DEVICE; ++i) EXPECT_TRUE(add_software_display_mode(&good, &device));
	EXPECT_FALSE(add_software_display_mode(&good, &device)) << "the 65th stops";
	EXPECT_FALSE(add_software_display_mode(nullptr, &device));
	EXPECT_EQ(device.modes[0].refresh_rate, 75);
}

TEST_F(ScreenSetupTest, ABadRecordIsResetToTheDefaults)
{
	struct
	{
		int16_t device, mode, brightness;
		// Brightness is kept from 128 to 341, both ends included; the last three rows have a good
		// brightness but a device or mode outside the list.
		bool kept;
	} cases[] = {{0, 0, 128, true}, {0, 2, 341, true}, {0, 0, 342, false}, {0, 0, 127, false}, {1, 0, 256, false},
		{0, 3, 256, false}, {-1, 0, 256, false}};
	for (const auto &c : cases)
	{
		screen_parameters record = {0, c.device, c.mode, c.brightness, 0};
		EXPECT_EQ(validate_screen_preferences(&record), c.kept) << c.brightness << " " << c.mode;
		if (!c.kept)
		{
			EXPECT_EQ(record.brightness, DEFAULT_SCREEN_BRIGHTNESS);
			EXPECT_EQ(record.flags, 0x3);
			EXPECT_EQ(record.mode_index, 0);
		}
	}
}

TEST_F(ScreenSetupTest, TheRecordIsStoredAndReadBack)
{
	screen_parameters stored = {0x5, 0, 1, 300, 0};
	set_screen_preferences(&stored);
	screen_parameters read = {};
	get_screen_preferences(&read);
	EXPECT_EQ(read.flags, 0x5);
	EXPECT_EQ(read.mode_index, 1);
	EXPECT_EQ(read.brightness, 300);
	// The slider runs in half steps of brightness, and an odd value rounds down: 601 gives 300.
	EXPECT_EQ(brightness_to_slider_value(300), 600);
	EXPECT_EQ(slider_value_to_brightness(601), 300);
}

TEST_F(ScreenSetupTest, ADeviceWithoutAvailableModesIsNotSwitchable)
{
	screen_device device = *get_screen_device(0);
	// The modes stay in the list and are only flagged, so the device still counts three of them
	// but none can be chosen.
	for (int16_t i = 0; i < device.mode_count; ++i) device.modes[i].flags |= _screen_mode_unavailable_flag;
	std::strcpy(device.name, "Closed");
	add_screen_device(&device);
	EXPECT_FALSE(screen_device_has_switchable_modes(1));
	EXPECT_EQ(find_first_available_screen_mode(&device), NONE);
}
