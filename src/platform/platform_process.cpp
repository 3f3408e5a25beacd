#include "platform/platform_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace
{
platform_web_page_opener web_page_opener = nullptr;

// posix_spawn runs no shell: the arguments reach the program as they are.
// A program written just before it is started can be briefly busy: a child
// that another thread forked meanwhile holds the writer's descriptor until it
// runs its own program. That passes within moments, so the start is retried.
int spawn(const char *program, char *const arguments[], bool search_path)
{
	int result = ETXTBSY;
	for (int attempt = 0; attempt < 50 && result == ETXTBSY; ++attempt)
	{
		if (attempt > 0) usleep(10000);
		pid_t process;
		result = search_path ? posix_spawnp(&process, program, nullptr, nullptr, arguments, environ)
							 : posix_spawn(&process, program, nullptr, nullptr, arguments, environ);
	}
	return result;
}
}

void platform_exit(int exit_code)
{
	std::exit(exit_code);
}

void platform_exit_immediately(int exit_code)
{
	std::fflush(nullptr);
	_exit(exit_code);
}

int platform_raise_thread_to_real_time(std::thread &thread)
{
	sched_param parameters{};
	parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
	return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameters);
}

int platform_start_program(const char *path)
{
	std::string program = path;
	char *arguments[] = {program.data(), nullptr};
	return spawn(program.c_str(), arguments, false);
}

int platform_open_web_page(const char *address)
{
	if (web_page_opener) return web_page_opener(address);
	std::string handler = "xdg-open";
	std::string argument = address;
	char *arguments[] = {handler.data(), argument.data(), nullptr};
	return spawn(handler.c_str(), arguments, true);
}

void set_platform_web_page_opener(platform_web_page_opener opener)
{
	web_page_opener = opener;
}
