#include "platform/platform_time.h"

#include <chrono>
#include <ctime>
#include <thread>

uint64_t platform_monotonic_milliseconds(void)
{
	// steady_clock is CLOCK_MONOTONIC on Linux: it does not jump when the
	// user or NTP sets the wall clock.
	auto since_start = std::chrono::steady_clock::now().time_since_epoch();
	return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

bool platform_has_steady_milliseconds(void)
{
	timespec resolution{};
	if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return false;
	return resolution.tv_sec == 0 && resolution.tv_nsec <= 1000000;
}

uint32_t platform_tick_count(void)
{
	return uint32_t(platform_monotonic_milliseconds());
}

void platform_sleep_milliseconds(uint32_t milliseconds)
{
	if (milliseconds == 0)
		std::this_thread::yield();
	else
		std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
