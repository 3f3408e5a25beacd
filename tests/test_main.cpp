// The tests' entry point. Every test process runs in a fresh temporary working
// folder, because the engine writes its log and data files to the working folder
// and ctest runs many test processes side by side.
//
// When one process runs many tests (the whole binary, shuffled and repeated, as
// the editor opens and closes many maps in one process), each test still starts
// in a fresh, empty folder of its own, so no test sees another's files; what
// remains shared between tests is the engine's state, which each module's
// dispose step must reset.
//
// Death tests re-run this binary for the dying statement; such a child works in
// its parent's folder, so the parent can read the log the child left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/interface/keyboard.h"
#include "test_support.h"
#ifndef SCARWICK_TESTS_WITHOUT_DRAWING
#include "world_drawing/world_drawing.h"
#endif

namespace
{
const char *const TEST_FOLDER_VARIABLE = "SCARWICK_TEST_FOLDER";
// The folder of the test process that started this one on one of its tests.
// Such a child may be killed, or end in the middle of what it shows, before
// it removes its own folder: made inside its parent's, it goes with that.
const char *const PARENT_PROCESS_FOLDER_VARIABLE = "SCARWICK_TEST_PARENT_FOLDER";

bool is_death_test_child(int argc, char **argv)
{
	for (int i = 1; i < argc; ++i)
		if (std::strstr(argv[i], "internal_run_death_test")) return true;
	return false;
}

// A new folder under the given one, or an empty path when it cannot be made.
std::filesystem::path make_temporary_folder(const std::filesystem::path &parent, const char *prefix)
{
	std::string folder = (parent / (std::string(prefix) + "-XXXXXX")).string();
	if (!mkdtemp(folder.data())) return {};
	return folder;
}

// Gives each test of a many-test run a fresh working folder, and makes it the
// folder that the test's death-test children work in.
class test_folder_listener : public testing::EmptyTestEventListener
{
  public:
	explicit test_folder_listener(std::filesystem::path process_folder) : process_folder(std::move(process_folder))
	{
	}

	// One test alone keeps the process's folder.
	void OnTestProgramStart(const testing::UnitTest &unit_test) override
	{
		many_tests = unit_test.test_to_run_count() > 1 || GTEST_FLAG_GET(repeat) != 1;
	}

	void OnTestStart(const testing::TestInfo &) override
	{
		if (!many_tests) return;
		test_folder = make_temporary_folder(process_folder, "test");
		if (test_folder.empty())
		{
			ADD_FAILURE() << "could not make a working folder for the test";
			return;
		}
		setenv(TEST_FOLDER_VARIABLE, test_folder.c_str(), 1);
		std::filesystem::current_path(test_folder);
	}

	void OnTestEnd(const testing::TestInfo &) override
	{
		if (test_folder.empty()) return;
		std::error_code ignored;
		std::filesystem::current_path(process_folder, ignored);
		setenv(TEST_FOLDER_VARIABLE, process_folder.c_str(), 1);
		std::filesystem::remove_all(test_folder, ignored);
		test_folder.clear();
	}

  private:
	bool many_tests = false;
	std::filesystem::path process_folder;
	std::filesystem::path test_folder;
};

// Fails the test that leaves behind state that no module's dispose step
// would reset before the next test: the input task (which would share the
// timer with the next test's) and what the test files register.
class leftover_state_listener : public testing::EmptyTestEventListener
{
	// A process of one test (a child program that another test starts among
	// them) has no next test to leave anything to.
	void OnTestProgramStart(const testing::UnitTest &unit_test) override
	{
		many_tests = unit_test.test_to_run_count() > 1 || GTEST_FLAG_GET(repeat) != 1;
	}

	void OnTestEnd(const testing::TestInfo &) override
	{
		if (!many_tests) return;
		EXPECT_FALSE(keyboard_task_installed()) << "the test left the input task running";
		// Only the test that left it fails, not every one after it.
		if (keyboard_task_installed()) dispose_keyboard();
		for (leftover_state_check check : leftover_state_checks())
		{
			std::string left = check();
			EXPECT_TRUE(left.empty()) << left;
		}
	}

  private:
	bool many_tests = false;
};
}

int main(int argc, char **argv)
{
	bool death_test_child = is_death_test_child(argc, argv);
	testing::InitGoogleTest(&argc, argv);
	// Threads may exist in the tests (the timer task), so death tests re-run the
	// test binary instead of forking the running process.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The renderer draws the world's effects through what the world drawing
	// puts in its hooks at the programs' start-up; the test program starts
	// the same way (the engine's drawing in the lifecycle, as the editor
	// installs it), and a test that replaces one puts the drawing back.
#ifndef SCARWICK_TESTS_WITHOUT_DRAWING
	install_engine_drawing();
	install_world_drawing_hooks();
#endif

	const char *parent_folder = std::getenv(TEST_FOLDER_VARIABLE);
	if (death_test_child && parent_folder)
	{
		std::filesystem::current_path(parent_folder);
		int result = RUN_ALL_TESTS();
		if (test_process_cleanup) test_process_cleanup();
		return result;
	}

	// A child running as another user cannot write in its parent's folder.
	std::filesystem::path folder;
	if (const char *parent_process_folder = std::getenv(PARENT_PROCESS_FOLDER_VARIABLE))
		folder = make_temporary_folder(parent_process_folder, "scarwick-test");
	if (folder.empty()) folder = make_temporary_folder(std::filesystem::temp_directory_path(), "scarwick-test");
	if (folder.empty()) return 2;
	setenv(PARENT_PROCESS_FOLDER_VARIABLE, folder.c_str(), 1);
	setenv(TEST_FOLDER_VARIABLE, folder.c_str(), 1);
	std::filesystem::current_path(folder);
	test_process_folder = folder;
	testing::UnitTest::GetInstance()->listeners().Append(new test_folder_listener(folder));
	testing::UnitTest::GetInstance()->listeners().Append(new leftover_state_listener);

	int result = RUN_ALL_TESTS();
	if (test_process_cleanup) test_process_cleanup();

	std::error_code ignored;
	std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
	std::filesystem::remove_all(folder, ignored);
	return result;
}
