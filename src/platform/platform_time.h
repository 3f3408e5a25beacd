// The monotonic clock and the thread pauses the engine's timing is built on.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary fixed point (the system's start on Linux),
// never going backwards; 64 bits, so it does not wrap.
uint64_t platform_monotonic_milliseconds(void);
// True when the system has a monotonic clock that counts milliseconds or finer.
bool platform_has_steady_milliseconds(void);
// The same clock as an unsigned 32-bit count, which wraps after about 49.7 days.
uint32_t platform_tick_count(void);

// Suspends the calling thread for at least the given milliseconds; 0 yields
// the rest of the time slice instead.
void platform_sleep_milliseconds(uint32_t milliseconds);
