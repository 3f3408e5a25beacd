// Ending the process, with and without the run-time's exit handling, the
// scheduling of its threads, and starting other programs: a program of ours
// and the desktop's handler of web addresses. Nothing here hands a text to a
// shell: every program is started with its arguments as they are.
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

// Starts the program file at the path as a process of its own, with the path
// as its only argument and this process's environment. 0, or the system's
// error number when it could not be started.
int platform_start_program(const char *path);

// Hands the address to the desktop's handler of web addresses (xdg-open, as
// its only argument). 0 when the handler was started, else the system's error
// number. The caller decides which addresses may go there.
int platform_open_web_page(const char *address);
// Tests record the addresses instead; null puts the desktop's handler back.
typedef int (*platform_web_page_opener)(const char *address);
void set_platform_web_page_opener(platform_web_page_opener opener);
