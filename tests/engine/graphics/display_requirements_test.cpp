// The start-up check of what the program draws and times with: which message
// each missing piece gives, that the probes of this machine see a window
// system that is not there and a working folder that takes no files, and
// that the check ends the program with its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cseries/cseries.h"
#include "cseries/system_utilities.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "platform/platform_screen.h"

namespace
{
void present_nowhere(const uint8_t *)
{
}

// A window system that shows the surface, for as long as the scope lasts.
struct shown_surface
{
	shown_surface()
	{
		platform_screen_hooks hooks{present_nowhere, nullptr, nullptr};
		set_platform_screen_hooks(&hooks);
	}
	~shown_surface()
	{
		set_platform_screen_hooks(nullptr);
	}
};

display_requirements everything_there(void)
{
	return display_requirements{true, true, false, true, true};
}
}

TEST(DisplayRequirements, EachMissingPieceGivesItsOwnMessage)
{
	struct
	{
		const char *name;
		void (*change)(display_requirements *);
		int16_t message;
	} cases[] = {
		{"everything there", [](display_requirements *) {}, int16_t(NONE)},
		{"no window surface", [](display_requirements *r) { r->window_surface = false; },
			_string_display_library_missing},
		{"no window shows it", [](display_requirements *r) { r->surface_shown = false; },
			_string_display_version_too_old},
		{"no window shows it on an older system",
			[](display_requirements *r)
			{
				r->surface_shown = false;
				r->older_system = true;
			},
			_string_display_version_too_old_nt},
		{"an older system that shows it", [](display_requirements *r) { r->older_system = true; }, int16_t(NONE)},
		{"no steady clock", [](display_requirements *r) { r->steady_clock = false; }, _string_steady_clock_missing},
		{"a working folder that takes no files", [](display_requirements *r) { r->writable_working_folder = false; },
			_string_working_folder_not_writable},
		{"the display before the clock",
			[](display_requirements *r)
			{
				r->surface_shown = false;
				r->steady_clock = false;
				r->writable_working_folder = false;
			},
			_string_display_version_too_old},
	};
	for (const auto &c : cases)
	{
		display_requirements found = everything_there();
		c.change(&found);
		EXPECT_EQ(missing_display_requirement(&found), c.message) << c.name;
	}
}

TEST(DisplayRequirements, MessagesSayWhatIsMissing)
{
	struct
	{
		int16_t message;
		const char *words;
	} cases[] = {
		{_string_display_library_missing, "window surface"},
		{_string_display_version_too_old, "no window shows"},
		{_string_display_version_too_old_nt, "this older system cannot show"},
		{_string_steady_clock_missing, "steady millisecond clock"},
		{_string_working_folder_not_writable, "working folder it can write to"},
	};
	for (const auto &c : cases)
	{
		char text[RESOURCE_STRING_BUFFER_SIZE];
		EXPECT_NE(std::string(get_resource_string(text, 128, c.message)).find(c.words), std::string::npos)
			<< c.message << ": " << text;
	}
}

TEST(DisplayRequirements, ThisMachinePassesOnceAWindowShowsTheSurface)
{
	get_system_version();
	EXPECT_EQ(find_missing_display_requirement(), _string_display_version_too_old);
	shown_surface shown;
	display_requirements found = find_display_requirements();
	EXPECT_TRUE(found.window_surface);
	EXPECT_TRUE(found.surface_shown);
	EXPECT_TRUE(found.steady_clock);
	EXPECT_TRUE(found.writable_working_folder);
	EXPECT_EQ(find_missing_display_requirement(), NONE);
}

TEST(DisplayRequirements, AWorkingFolderRemovedUnderTheProgramTakesNoFiles)
{
	// Even root, whom the system's permission answers always please, cannot
	// make a file in a folder that no longer exists.
	shown_surface shown;
	int previous = open(".", O_RDONLY | O_DIRECTORY);
	ASSERT_GE(previous, 0);
	char folder[] = "/tmp/scarwick-removed-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	ASSERT_EQ(chdir(folder), 0);
	ASSERT_EQ(rmdir(folder), 0);
	display_requirements found = find_display_requirements();
	int16_t missing = find_missing_display_requirement();
	ASSERT_EQ(fchdir(previous), 0);
	close(previous);
	EXPECT_FALSE(found.writable_working_folder);
	EXPECT_EQ(missing, _string_working_folder_not_writable);
}

TEST(DisplayRequirementsDeathTest, TheCheckEndsTheProgramWithItsMessage)
{
	get_system_version();
	EXPECT_EXIT(
		check_display_installation(), testing::ExitedWithCode(1), "no window shows the program's 16-bit surface");
	shown_surface shown;
	check_display_installation();
}
