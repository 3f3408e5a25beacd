// How the test servers and clients in tools/ speak to the tests that run
// them: one line at a time, flushed at once, so that a test reading their
// output sees each line as it happens.
#pragma once

#include <cstdarg>
#include <cstdio>

inline void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void say(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	std::vprintf(format, arguments);
	va_end(arguments);
	std::printf("\n");
	std::fflush(stdout);
}
