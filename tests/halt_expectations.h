// Checking halts: the dying statement runs in a child process that first starts
// error reporting; a fatal assertion ends it with exit code -1 (255) after
// writing its report to the log in the working folder, which the child shares
// with its parent.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "engine/error_manager.h"
#include "engine/system_version.h"
#include "test_support.h"

inline void start_error_reporting(void)
{
	get_system_version();
	initialize_error_manager("scarwick_tests");
}

inline bool log_matches(const std::string &pattern)
{
	return std::regex_search(read_whole_file(LOG_FILE_NAME), std::regex(pattern));
}

#define EXPECT_HALTS_WITH_LOG_AND_CODE(statement, exit_code, pattern) \
	do \
	{ \
		std::remove(LOG_FILE_NAME); \
		EXPECT_EXIT( \
			{ \
				start_error_reporting(); \
				statement; \
			}, \
			testing::ExitedWithCode(exit_code), ""); \
		EXPECT_TRUE(log_matches(pattern)) << "expected /" << (pattern) << "/ in the log:\n" \
										  << read_whole_file(LOG_FILE_NAME); \
	} while (0)

// A fatal assertion: exit code -1 and the pattern in the log.
#define EXPECT_HALTS_WITH_LOG(statement, pattern) EXPECT_HALTS_WITH_LOG_AND_CODE(statement, 255, pattern)
