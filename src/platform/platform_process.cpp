#include "platform/platform_process.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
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

int platform_raise_thread_to_real_time(std::thread &thread)
{
	sched_param parameters{};
	parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
	return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameters);
}
