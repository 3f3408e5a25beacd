#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "test_support.h"

namespace
{
class ErrorManager : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
	}
	void TearDown() override
	{
		clear_error();
	}

	// The log without its time-stamped first line.
	static std::string log_after_first_line()
	{
		std::string log = read_whole_file(LOG_FILE_NAME);
		return log.substr(log.find('\n') + 1);
	}
};
}

TEST_F(ErrorManager, FirstLineIsTimeStampedAndNamesTheSystem)
{
	std::string log = read_whole_file(LOG_FILE_NAME);
	std::regex first_line(
		"\\d\\d\\.\\d\\d\\.\\d{3} \\d\\d:\\d\\d:\\d\\d  scarwick External Debug running under Linux [^ ]+ -{46}\n");
	EXPECT_TRUE(std::regex_match(log, first_line)) << log;
}

TEST_F(ErrorManager, FirstLineNamesEachPlatform)
{
	struct
	{
		int16_t platform;
		const char *name;
	} cases[] = {{_platform_macos, "MacOS"}, {_platform_windows_95, "Win95"}, {_platform_windows_98, "Win98"},
		{_platform_windows_nt, "WinNT"}, {_platform_unknown, ""}};
	for (auto &test_case : cases)
	{
		sys_info.platform = test_case.platform;
		initialize_error_manager("scarwick");
		std::string expected =
			std::string(" scarwick External Debug running under ") + test_case.name + " " + std::string(46, '-') + "\n";
		std::string log = read_whole_file(LOG_FILE_NAME);
		EXPECT_EQ(log.substr(19), expected) << test_case.name;
	}
	get_system_version();
}

TEST_F(ErrorManager, LaterReportsAreLoggedUnderThePendingError)
{
	report_error(_error_file_system_read, "tag_files.cpp", 12, "couldn't read '%s'", "mesh");
	report_error(_error_data_missing, "mesh.cpp", 40, "no %d", 3);
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	EXPECT_EQ(log_after_first_line(),
		"Error: File system Read in tag_files.cpp, line #12: couldn't read 'mesh'\n\n"
		"Error: File system Read in mesh.cpp, line #40: no 3\n\n");
}

TEST_F(ErrorManager, ReportsWithoutModuleOrFormat)
{
	report_error(_error_data_corrupted, nullptr, -1, "plain %s", "text");
	report_error(_error_data_missing, "mesh.cpp", 1, nullptr);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	clear_error();
	report_error(_error_data_missing, "mesh.cpp", 1, nullptr);
	EXPECT_EQ(get_pending_error(), _error_data_missing);
	EXPECT_EQ(log_after_first_line(), "plain text\n");
}

TEST_F(ErrorManager, MessagesAreWrittenExactlyAsFormatted)
{
	report_error(_error_unknown, "x.cpp", 2, "%s", "100% done %d %s");
	log_message(nullptr, -1, "%s", "50%");
	log_message("y.cpp", 7, "value %d", 9);
	log_message("y.cpp", 7, nullptr);
	EXPECT_EQ(log_after_first_line(),
		"Error: Unknown in x.cpp, line #2: 100% done %d %s\n\n"
		"50%\n"
		"y.cpp, line #7: value 9\n");
	EXPECT_EQ(get_pending_error(), _error_unknown);
}

TEST_F(ErrorManager, AnAssertionReplacesThePendingErrorAndLogsHalt)
{
	EXPECT_EXIT(
		{
			report_error(_error_file_system_read, "tag_files.cpp", 12, "couldn't read");
			vassert(false, "broken");
		},
		testing::ExitedWithCode(255), "broken");
	std::string log = log_after_first_line();
	EXPECT_EQ(log.find("Error: File system Read in tag_files.cpp, line #12: couldn't read\n\n"), 0u) << log;
	EXPECT_NE(log.find("\nhalt in error_manager_test.cpp, line #"), std::string::npos) << log;
}

TEST_F(ErrorManager, WarningsWhileAnAssertionIsPendingArePauseLines)
{
	EXPECT_EXIT(
		{
			report_assertion_failure("first", "a.cpp", 1, true);
			report_assertion_failure("second", "b.cpp", 2, false);
			halt(-1);
		},
		testing::ExitedWithCode(255), "first");
	EXPECT_EQ(log_after_first_line(), "halt in a.cpp, line #1: first\n\npause in b.cpp, line #2: second\n\n");
}

TEST_F(ErrorManager, OutOfMemoryAndOutOfSyncEndTheProgramAtOnce)
{
	EXPECT_EXIT(
		report_error(_error_out_of_memory, "heap.cpp", 5, "no room for %d bytes", 64), testing::ExitedWithCode(8), "");
	EXPECT_EQ(log_after_first_line(), "Error: Out of Memory in heap.cpp, line #5: no room for 64 bytes\n\n");

	EXPECT_EXIT(report_error(_error_out_of_sync, "net.cpp", 6, "lost step"), testing::ExitedWithCode(17), "");
}

TEST_F(ErrorManager, HandleErrorClearsWhatCanBeRecoveredAndHaltsOnTheRest)
{
	EXPECT_FALSE(handle_error());
	report_error(_error_file_system_read, "a.cpp", 1, nullptr);
	EXPECT_TRUE(handle_error());
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_FALSE(handle_error());
	EXPECT_EQ(log_after_first_line(), "");

	EXPECT_EXIT(
		{
			report_assertion_failure("x", "a.cpp", 1, true);
			handle_error();
		},
		testing::ExitedWithCode(16), "");
}

TEST_F(ErrorManager, ReportingNothingIsAnAssertion)
{
	EXPECT_EXIT(report_error(_error_none, "a.cpp", 1, "x"), testing::ExitedWithCode(255), "code!=_error_none");
}

TEST(SystemVersion, ReadsMajorAndMinorFromTheRelease)
{
	struct
	{
		const char *name;
		const char *release;
		int16_t platform;
		float version;
	} cases[] = {
		{"Linux", "4.10.0-1", _platform_linux, 4.01f},
		{"Linux", "6.1.0-18-amd64", _platform_linux, 6.01f},
		{"Linux", "5.0", _platform_linux, 5.0f},
		{"Plan9", "4.0", _platform_unknown, 4.0f},
		{nullptr, nullptr, _platform_unknown, 0.0f},
	};
	for (auto &test_case : cases)
	{
		sys_info = {};
		set_system_version_from(test_case.name, test_case.release);
		EXPECT_EQ(sys_info.initialized, 1);
		EXPECT_EQ(sys_info.platform, test_case.platform);
		EXPECT_FLOAT_EQ(sys_info.version, test_case.version);
	}
	get_system_version();
	EXPECT_EQ(sys_info.platform, _platform_linux);
}

TEST_F(ErrorManager, TheTextOfTheErrorOutlivesItsHandlingUntilTheNextOne)
{
	EXPECT_STREQ(get_error_text(), "");
	report_error(_error_file_system_write, "mesh_file.cpp", 12, "couldn't write %s", "green hill");
	report_error(_error_file_system_write, "mesh_file.cpp", 13, "the disk is full");
	EXPECT_STREQ(get_error_text(), "couldn't write green hill\nthe disk is full\n");
	EXPECT_TRUE(handle_error());
	EXPECT_EQ(get_pending_error(), _error_none);
	// Whoever tells the user after the handling still finds what it said.
	EXPECT_STREQ(get_error_text(), "couldn't write green hill\nthe disk is full\n");
	report_error(_error_file_system_read, "tag_files.cpp", 7, "couldn't read river");
	EXPECT_STREQ(get_error_text(), "couldn't read river\n");
	// A fresh start forgets it.
	handle_error();
	initialize_error_manager("scarwick");
	EXPECT_STREQ(get_error_text(), "");
}
