// Ending the process, with and without the run-time's exit handling, and the
// scheduling of its threads.
#pragma once

#include <thread>

// Flushes and closes open streams, then ends the process.
[[noreturn]] void platform_exit(int exit_code);
// Ends the process at once, without the run-time's exit handling.
[[noreturn]] void platform_exit_immediately(int exit_code);

// Puts the thread at the lowest real-time level, which already runs ahead of
// every ordinary thread. 0 on success, else the system's error code (most
// accounts may not raise a thread's priority).
int platform_raise_thread_to_real_time(std::thread &thread);
