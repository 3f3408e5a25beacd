// Ending the process, with and without the run-time's exit handling.
#pragma once

// Flushes and closes open streams, then ends the process.
[[noreturn]] void platform_exit(int exit_code);
// Ends the process at once, without the run-time's exit handling.
[[noreturn]] void platform_exit_immediately(int exit_code);
