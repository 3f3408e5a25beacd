// The hand-over to the arena program: offered only while one is configured,
// and started as it is, its path never read by a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/graphics/bitmap_text.h"
#include "platform/platform_arena.h"
#include "platform/platform_time.h"
#include "test_support.h"
#include "vorn_networking/vorn_ten_networking.h"

namespace
{
namespace fs = std::filesystem;

class ArenaLauncher : public testing::Test
{
  protected:
	void TearDown() override
	{
		unsetenv(ARENA_LAUNCHER_VARIABLE);
		tenLaunchSetSetupFinder(nullptr);
	}
};

TEST_F(ArenaLauncher, StartsTheConfiguredProgramAsItIsAndOnlyThen)
{
	// A folder whose name a shell would read as a second command.
	fs::path folder = fs::current_path() / "arena; touch injected";
	fs::create_directories(folder);
	fs::path program = folder / "arena program";
	std::ofstream(program) << "#!/bin/sh\necho started > \"$0.ran\"\n";
	fs::path not_a_program = folder / "readme";
	std::ofstream(not_a_program) << "not a program\n";
	ASSERT_EQ(chmod(program.c_str(), 0755), 0);

	const struct
	{
		std::string configured; // empty: none
		bool offered;
	} cases[] = {
		{"", false},
		{(folder / "missing").string(), false},
		{not_a_program.string(), false},
		{folder.string(), false},
		{program.string(), true},
	};
	tenLaunchSetSetupFinder(find_ten_setup_program);
	for (const auto &c : cases)
	{
		if (c.configured.empty())
			unsetenv(ARENA_LAUNCHER_VARIABLE);
		else
			setenv(ARENA_LAUNCHER_VARIABLE, c.configured.c_str(), 1);
		EXPECT_EQ(find_ten_setup_program()[0] != 0, c.offered) << c.configured;
		EXPECT_EQ(ten_is_offered(), c.offered && get_language_code() == 0) << c.configured;
		if (!c.offered) EXPECT_EQ(tenLaunchRun(), _arena_launcher_missing_error) << c.configured;
	}

	ASSERT_EQ(tenLaunchRun(), 0);
	fs::path mark = folder / "arena program.ran";
	uint32_t start = platform_tick_count();
	// The shell makes the file before it writes the line: wait for the line.
	while (read_whole_file(mark.c_str()) != "started\n" && platform_tick_count() - start < 5000)
		platform_sleep_milliseconds(10);
	EXPECT_EQ(read_whole_file(mark.c_str()), "started\n");
	EXPECT_FALSE(fs::exists("injected"));
	EXPECT_FALSE(fs::exists(folder / "injected"));
}
}
