#include "cseries/timer_task.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "cseries/cseries.h"
#include "platform/platform_time.h"
#include "platform/platform_process.h"

namespace
{
enum
{
	TIMER_TASK_STOP_TIMEOUT = 3000,
	// Sleeps shorter than this are too coarse to keep the rate: yield instead.
	MINIMUM_TIMER_TASK_SLEEP = 5
};

// Shared between the main thread and the timer thread. The thread reads the
// plain fields only after its creation, which orders them after install's writes.
struct private_thread_data_record
{
	std::atomic<bool> initialized;
	// Set from the thread's creation until the thread has ended, so that neither
	// a removal nor a new install can mistake a thread that has not started yet
	// for one that has finished.
	std::atomic<bool> running;
	// The thread's handle, kept only as a value: the thread is detached at once.
	uint64_t thread_handle;
	int32_t sleep_time;
	timer_task_procedure callback;
	uint32_t thread_identifier;
	std::atomic<bool> stop_request;
	int16_t rate;
};

struct timer_task_globals_record
{
	timer_task_clock clock;
	uint32_t next_thread_identifier;
};

void real_sleep(uint32_t milliseconds)
{
	platform_sleep_milliseconds(milliseconds);
}

const timer_task_clock real_clock = {platform_monotonic_milliseconds, real_sleep};

private_thread_data_record private_thread_data;
timer_task_globals_record timer_task_globals = {real_clock, 1};

void timer_task_thread(private_thread_data_record *thread_data, timer_task_clock clock)
{
	// A 64-bit clock and 64-bit products: a task can run for years without
	// the elapsed time or the call count wrapping.
	uint64_t start = clock.milliseconds();
	assertion(thread_data);

	thread_data->running.store(true, std::memory_order_release);
	uint64_t rate = uint64_t(thread_data->rate);
	uint32_t sleep_time = thread_data->sleep_time < MINIMUM_TIMER_TASK_SLEEP ? 0 : uint32_t(thread_data->sleep_time);
	timer_task_procedure callback = thread_data->callback;
	uint64_t calls_made = 0;

	while (!thread_data->stop_request.load(std::memory_order_acquire))
	{
		uint64_t elapsed = clock.milliseconds() - start;
		uint64_t calls_due = std::max<uint64_t>(1, elapsed * rate / 1000);
		bool keep_calling = true;
		// Catch up after a stall, but never past a stop request: the owner
		// of the callback may be going away.
		while (keep_calling && calls_made < calls_due && !thread_data->stop_request.load(std::memory_order_acquire))
		{
			++calls_made;
			keep_calling = callback();
		}
		if (!keep_calling || thread_data->stop_request.load(std::memory_order_acquire)) break;

		clock.sleep(sleep_time);
	}

	// The last touch of the record: after this a new task may reuse it.
	thread_data->running.store(false, std::memory_order_release);
}

// Time-critical priority: the lowest real-time level already runs ahead of every
// ordinary thread. Most accounts may not raise it, so that is only noted.
void raise_timer_thread_priority(std::thread &thread)
{
	int error = platform_raise_thread_to_real_time(thread);
	if (error != 0)
		print_debug_message("SetThreadPriority() failed with error %d; the timer thread keeps normal priority", error);
}
}

int32_t install_timer_task(int16_t rate, timer_task_procedure procedure)
{
	assertion(!private_thread_data.initialized);
	assertion(rate > 0 && procedure);

	// A thread that an earlier removal gave up waiting for still reads this
	// record; starting another on it would hand both the same words.
	if (private_thread_data.running.load(std::memory_order_acquire))
	{
		vwarn(false, "The previous timer thread is still running; the timer task was not installed.");
		return NONE;
	}

	private_thread_data.initialized = true;
	private_thread_data.callback = procedure;
	private_thread_data.stop_request.store(false, std::memory_order_release);
	private_thread_data.sleep_time = 1000 / rate;
	private_thread_data.rate = rate;
	private_thread_data.thread_identifier = timer_task_globals.next_thread_identifier++;
	if (timer_task_globals.next_thread_identifier > INT32_MAX) timer_task_globals.next_thread_identifier = 1;
	private_thread_data.running.store(true, std::memory_order_release);

	char message[TEMPORARY_TEXT_SIZE];
	std::thread thread;
	try
	{
		thread = std::thread(timer_task_thread, &private_thread_data, timer_task_globals.clock);
	}
	catch (const std::system_error &error)
	{
		vhalt(bounded_sprintf(message, "CreateThread() failed with error %d", error.code().value()));
	}

	raise_timer_thread_priority(thread);
	private_thread_data.thread_handle = uint64_t(thread.native_handle());
	try
	{
		thread.detach();
	}
	catch (const std::system_error &error)
	{
		vhalt(bounded_sprintf(message, "CloseHandle() for thread failed with error %d", error.code().value()));
	}

	return int32_t(private_thread_data.thread_identifier);
}

uint32_t remove_timer_task(int32_t)
{
	const timer_task_clock &clock = timer_task_globals.clock;
	uint64_t start = clock.milliseconds();
	assertion(private_thread_data.initialized);

	private_thread_data.initialized = false;
	private_thread_data.stop_request.store(true, std::memory_order_release);

	uint64_t waited;
	for (;;)
	{
		waited = clock.milliseconds() - start;
		if (!private_thread_data.running.load(std::memory_order_acquire) || waited >= TIMER_TASK_STOP_TIMEOUT) break;
		std::this_thread::yield();
	}

	vwarn(!private_thread_data.running.load(std::memory_order_acquire), "Unable to properly terminate the thread.");
	return uint32_t(waited);
}

void remove_installed_timer_task(void)
{
	if (private_thread_data.initialized) remove_timer_task(int32_t(private_thread_data.thread_identifier));
}

bool timer_task_installed(void)
{
	return private_thread_data.initialized;
}

bool timer_task_running(void)
{
	return private_thread_data.running.load(std::memory_order_acquire);
}

void set_timer_task_clock(const timer_task_clock *clock)
{
	assertion(!private_thread_data.running.load(std::memory_order_acquire));
	timer_task_globals.clock = clock ? *clock : real_clock;
}
