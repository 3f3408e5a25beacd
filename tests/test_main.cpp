// The tests' entry point. Every test process runs in a fresh temporary working
// folder, because the engine writes its log and data files to the working folder
// and ctest runs many test processes side by side.
//
// Death tests re-run this binary for the dying statement; such a child works in
// its parent's folder, so the parent can read the log the child left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "test_support.h"

namespace
{
const char *const TEST_FOLDER_VARIABLE = "SCARWICK_TEST_FOLDER";

bool is_death_test_child(int argc, char **argv)
{
	for (int i = 1; i < argc; ++i)
		if (std::strstr(argv[i], "internal_run_death_test")) return true;
	return false;
}
}

int main(int argc, char **argv)
{
	bool death_test_child = is_death_test_child(argc, argv);
	testing::InitGoogleTest(&argc, argv);
	// Threads may exist in the tests (the timer task), so death tests re-run the
	// test binary instead of forking the running process.
	GTEST_FLAG_SET(death_test_style, "threadsafe");

	const char *parent_folder = std::getenv(TEST_FOLDER_VARIABLE);
	if (death_test_child && parent_folder)
	{
		std::filesystem::current_path(parent_folder);
		int result = RUN_ALL_TESTS();
	if (test_process_cleanup) test_process_cleanup();
		if (test_process_cleanup) test_process_cleanup();
		return result;
	}

	std::string folder = (std::filesystem::temp_directory_path() / "scarwick-test-XXXXXX").string();
	if (!mkdtemp(folder.data())) return 2;
	setenv(TEST_FOLDER_VARIABLE, folder.c_str(), 1);
	std::filesystem::current_path(folder);

	int result = RUN_ALL_TESTS();
	if (test_process_cleanup) test_process_cleanup();

	std::error_code ignored;
	std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
	std::filesystem::remove_all(folder, ignored);
	return result;
}
