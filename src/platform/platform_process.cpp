#include "platform/platform_process.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void platform_exit(int exit_code)
{
	std::exit(exit_code);
}

void platform_exit_immediately(int exit_code)
{
	std::fflush(nullptr);
	_exit(exit_code);
}
