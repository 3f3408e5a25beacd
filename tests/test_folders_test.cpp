// The tests' working folders: every test starts in an empty folder of its own,
// whether it runs alone or with the whole binary in one process, and the
// children its death tests start work in that same folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
const char *const CHILD_FILE = "left by the child";

void leave_a_file_and_exit(void)
{
	std::ofstream(CHILD_FILE) << "written in the death test's child\n";
	std::_Exit(0);
}
}

TEST(TestFolders, EachTestStartsEmptyAndSharesItsFolderWithItsDeathTestChildren)
{
	// Run twice in one process (or after another test), this sees any file an
	// earlier test left behind.
	EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
	EXPECT_EXIT(leave_a_file_and_exit(), testing::ExitedWithCode(0), "");
	EXPECT_TRUE(std::filesystem::exists(CHILD_FILE));
}
