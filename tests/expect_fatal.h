// Checking a fatal assertion: the statement runs in a child process, which must
// end with exit code -1 (255) after reporting "halt in <module>, line #<n>:
// <reason>" on the standard error stream. The reason pattern runs to the end of
// its line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#define EXPECT_FATAL(statement, reason_pattern) \
	EXPECT_EXIT(statement, testing::ExitedWithCode(255), \
		std::string("halt in [a-z0-9_]+\\.cpp, line #[0-9]+: ") + (reason_pattern) + "\n")
