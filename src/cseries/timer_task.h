// One background thread that calls a procedure at a fixed rate, whatever the
// main thread is doing. The input module polls the devices through it.
#pragma once

#include <cstdint>

// Called on the timer thread; returns false to end the task.
typedef bool (*timer_task_procedure)(void);

// Starts the thread calling the procedure rate times a second and returns the
// task's identifier. Only one task can exist at a time. Returns NONE (with a
// warning) while a thread an earlier removal gave up on is still running.
int32_t install_timer_task(int16_t rate, timer_task_procedure procedure);
// Asks the thread to stop and waits at most 3000 ms for it; returns the
// milliseconds waited. The identifier is not used.
uint32_t remove_timer_task(int32_t task_identifier);
// An exit procedure: removes the task when one is installed.
void remove_installed_timer_task(void);

bool timer_task_installed(void);
// True while the thread exists, from its creation until it has ended.
bool timer_task_running(void);

// The clock and sleep the thread and the removal use. Replaced only by tests
// (which drive the task with a clock of their own), and only while no thread runs.
struct timer_task_clock
{
	uint64_t (*milliseconds)(void);
	// 0 means yield the rest of the time slice.
	void (*sleep)(uint32_t milliseconds);
};

// Null restores the real clock.
void set_timer_task_clock(const timer_task_clock *clock);
