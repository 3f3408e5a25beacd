#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cseries/cseries.h"
#include "cseries/timer_task.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "platform/platform_time.h"
#include "test_support.h"

namespace
{
// Waits for a condition another thread brings about, giving up after a
// generous real-time limit so that a fault fails the test instead of hanging it.
bool wait_until(const std::function<bool()> &condition)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > deadline) return false;
		std::this_thread::yield();
	}
	return true;
}

// A clock that moves only when the timer thread sleeps, when its callback
// stalls, or (when asked) each time the main thread reads it. What the thread
// does is recorded by the thread alone and read only after it has ended.
struct fake_timer_clock_record
{
	std::atomic<uint64_t> now;
	std::atomic<bool> advance_on_main_reads;
	std::thread::id main_thread;

	// Every read by the thread: its start, then one per pass.
	std::vector<uint64_t> thread_reads;
	std::vector<uint32_t> sleeps;
	std::vector<int> calls_per_pass;
	int calls;
	int call_limit;
	int stall_at_call;
};

fake_timer_clock_record fake_clock;

uint64_t fake_milliseconds(void)
{
	if (std::this_thread::get_id() == fake_clock.main_thread)
		return fake_clock.advance_on_main_reads ? fake_clock.now += 100 : fake_clock.now.load();
	fake_clock.thread_reads.push_back(fake_clock.now);
	return fake_clock.now;
}

void fake_sleep(uint32_t milliseconds)
{
	fake_clock.sleeps.push_back(milliseconds);
	// A yield lets a little time pass too.
	fake_clock.now += milliseconds == 0 ? 1 : milliseconds;
}

const timer_task_clock fake_timer_clock = {fake_milliseconds, fake_sleep};

bool recording_callback(void)
{
	size_t pass = fake_clock.thread_reads.size() - 2;
	if (fake_clock.calls_per_pass.size() <= pass) fake_clock.calls_per_pass.resize(pass + 1);
	++fake_clock.calls_per_pass[pass];
	++fake_clock.calls;
	if (fake_clock.calls == fake_clock.stall_at_call) fake_clock.now += 200;
	return fake_clock.calls < fake_clock.call_limit;
}

class TimerTask : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
		reset_fake_clock();
		set_timer_task_clock(&fake_timer_clock);
	}
	void TearDown() override
	{
		if (!timer_task_running()) set_timer_task_clock(nullptr);
		clear_error();
	}

	static void reset_fake_clock()
	{
		fake_clock.now = 1000;
		fake_clock.advance_on_main_reads = false;
		fake_clock.main_thread = std::this_thread::get_id();
		fake_clock.thread_reads.clear();
		fake_clock.sleeps.clear();
		fake_clock.calls_per_pass.clear();
		fake_clock.calls = 0;
		fake_clock.call_limit = 0;
		fake_clock.stall_at_call = 0;
	}

	// Runs a task on the fake clock until its callback has been called
	// call_limit times (then it returns false, which ends the thread).
	static void run_on_fake_clock(int16_t rate, int call_limit, int stall_at_call)
	{
		fake_clock.call_limit = call_limit;
		fake_clock.stall_at_call = stall_at_call;
		int32_t identifier = install_timer_task(rate, recording_callback);
		ASSERT_NE(identifier, NONE);
		ASSERT_TRUE(wait_until([] { return !timer_task_running(); }));
		// The thread ended on its own: the removal finds it gone at once.
		EXPECT_TRUE(timer_task_installed());
		EXPECT_EQ(remove_timer_task(identifier), 0u);
		EXPECT_FALSE(timer_task_installed());
	}

	// Every elapsed tick gives exactly one call: after each pass the calls
	// made equal elapsed × rate / 1000 (at least 1). The last pass may stop early.
	static void expect_calls_match_elapsed_ticks(uint64_t rate)
	{
		uint64_t start = fake_clock.thread_reads.at(0);
		uint64_t calls = 0;
		size_t passes = fake_clock.thread_reads.size() - 1;
		for (size_t pass = 0; pass < passes; ++pass)
		{
			if (pass < fake_clock.calls_per_pass.size()) calls += uint64_t(fake_clock.calls_per_pass[pass]);
			uint64_t elapsed = fake_clock.thread_reads[pass + 1] - start;
			uint64_t due = std::max<uint64_t>(1, elapsed * rate / 1000);
			if (pass + 1 < passes)
				EXPECT_EQ(calls, due) << "pass " << pass;
			else
				EXPECT_LE(calls, due) << "last pass";
		}
		EXPECT_EQ(calls, uint64_t(fake_clock.call_limit));
	}
};
}

TEST_F(TimerTask, FirstPassCallsOnceAndAStallIsCaughtUpInTheNextPass)
{
	const int STALLED_CALL = 10;
	run_on_fake_clock(30, 20, STALLED_CALL);

	// The first pass calls once though no time has passed.
	ASSERT_GE(fake_clock.thread_reads.size(), 2u);
	EXPECT_EQ(fake_clock.thread_reads[1], fake_clock.thread_reads[0]);
	EXPECT_EQ(fake_clock.calls_per_pass.at(0), 1);

	// The stalled call's pass made only that call; the next pass makes the six
	// calls the 200 ms stall missed, and its own.
	int calls = 0;
	size_t stalled_pass = 0;
	for (; calls < STALLED_CALL; ++stalled_pass) calls += fake_clock.calls_per_pass.at(stalled_pass);
	--stalled_pass;
	EXPECT_EQ(fake_clock.calls_per_pass.at(stalled_pass), 1);
	EXPECT_EQ(fake_clock.calls_per_pass.at(stalled_pass + 1), 6 + 1);

	expect_calls_match_elapsed_ticks(30);
	// 1000 / 30: every pass sleeps 33 ms.
	ASSERT_FALSE(fake_clock.sleeps.empty());
	for (uint32_t sleep : fake_clock.sleeps) EXPECT_EQ(sleep, 33u);
}

TEST_F(TimerTask, AboveTwoHundredCallsASecondPassesYieldInsteadOfSleeping)
{
	run_on_fake_clock(250, 12, 0);
	expect_calls_match_elapsed_ticks(250);
	ASSERT_FALSE(fake_clock.sleeps.empty());
	for (uint32_t sleep : fake_clock.sleeps) EXPECT_EQ(sleep, 0u);
}

namespace
{
struct blocking_callback_record
{
	std::mutex mutex;
	std::condition_variable changed;
	bool entered;
	bool released;
	int calls;
};

blocking_callback_record blocker;

// The first call stalls for a second, so the next pass has many calls to catch
// up; the second call hangs until the test releases it.
bool blocking_callback(void)
{
	std::unique_lock lock(blocker.mutex);
	if (++blocker.calls == 1)
	{
		fake_clock.now += 1000;
		return true;
	}
	blocker.entered = true;
	blocker.changed.notify_all();
	blocker.changed.wait(lock, [] { return blocker.released; });
	return true;
}

bool end_at_once(void)
{
	return false;
}
}

TEST_F(TimerTask, AThreadThatOutlivesItsRemovalIsNeverJoinedByASecondOne)
{
	blocker.entered = false;
	blocker.released = false;
	blocker.calls = 0;
	int32_t identifier = install_timer_task(30, blocking_callback);
	ASSERT_NE(identifier, NONE);
	{
		std::unique_lock lock(blocker.mutex);
		ASSERT_TRUE(blocker.changed.wait_for(lock, std::chrono::seconds(20), [] { return blocker.entered; }));
	}

	// The callback hangs past the 3-second limit: the removal gives up.
	fake_clock.advance_on_main_reads = true;
	EXPECT_GE(remove_timer_task(identifier), 3000u);
	EXPECT_FALSE(timer_task_installed());
	EXPECT_TRUE(timer_task_running());

	// A new task would share the record with the old thread: refused.
	EXPECT_EQ(install_timer_task(30, end_at_once), NONE);
	EXPECT_FALSE(timer_task_installed());
	std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find("Unable to properly terminate the thread."), std::string::npos) << log;
	EXPECT_NE(log.find("timer task was not installed"), std::string::npos) << log;

	// Released, the old thread makes none of the catch-up calls still due in
	// its pass after its stop request, and ends.
	{
		std::lock_guard lock(blocker.mutex);
		blocker.released = true;
	}
	blocker.changed.notify_all();
	ASSERT_TRUE(wait_until([] { return !timer_task_running(); }));
	EXPECT_EQ(blocker.calls, 2);

	// Now a task can be installed again.
	fake_clock.advance_on_main_reads = false;
	identifier = install_timer_task(30, end_at_once);
	EXPECT_NE(identifier, NONE);
	ASSERT_TRUE(wait_until([] { return !timer_task_running(); }));
	EXPECT_EQ(remove_timer_task(identifier), 0u);
}

TEST_F(TimerTask, ExitProcedureRemovesAnInstalledTaskAndIgnoresNone)
{
	install_timer_task(30, end_at_once);
	remove_installed_timer_task();
	EXPECT_FALSE(timer_task_installed());
	EXPECT_FALSE(timer_task_running());
	remove_installed_timer_task();
	EXPECT_FALSE(timer_task_installed());
}

namespace
{
bool keep_calling(void)
{
	return true;
}
}

TEST(TimerTaskDeathTest, InstallingTwiceOrRemovingNothingHalts)
{
	EXPECT_EXIT(
		{
			install_timer_task(30, keep_calling);
			install_timer_task(30, keep_calling);
		},
		testing::ExitedWithCode(255), "!private_thread_data.initialized");
	EXPECT_EXIT(remove_timer_task(0), testing::ExitedWithCode(255), "private_thread_data.initialized");
}

namespace
{
const int REAL_RUN_RATE = 100;
const int REAL_RUN_CALLS = 25;

struct real_run_record
{
	std::mutex mutex;
	std::condition_variable changed;
	uint64_t call_times[1000];
	int calls;
};

real_run_record real_run;

bool timed_callback(void)
{
	std::lock_guard lock(real_run.mutex);
	if (real_run.calls < int(number_of_elements(real_run.call_times)))
		real_run.call_times[real_run.calls] = platform_monotonic_milliseconds();
	++real_run.calls;
	real_run.changed.notify_all();
	return true;
}
}

TEST(TimerTaskRealClock, CallsAtTheAskedRate)
{
	real_run.calls = 0;
	set_timer_task_clock(nullptr);
	uint64_t installed_at = platform_monotonic_milliseconds();
	int32_t identifier = install_timer_task(REAL_RUN_RATE, timed_callback);
	ASSERT_NE(identifier, NONE);
	{
		std::unique_lock lock(real_run.mutex);
		ASSERT_TRUE(
			real_run.changed.wait_for(lock, std::chrono::seconds(20), [] { return real_run.calls >= REAL_RUN_CALLS; }));
	}
	EXPECT_LT(remove_timer_task(identifier), 3000u);
	EXPECT_FALSE(timer_task_running());

	// Call i comes once i ticks of 10 ms have passed since the thread began
	// (never early), and late by at most a generous scheduling margin.
	std::lock_guard lock(real_run.mutex);
	for (int call = 2; call <= REAL_RUN_CALLS; ++call)
	{
		uint64_t since_install = real_run.call_times[call - 1] - installed_at;
		uint64_t tick_time = uint64_t(call) * 1000 / REAL_RUN_RATE;
		EXPECT_GE(since_install, tick_time) << "call " << call;
		EXPECT_LE(since_install, tick_time + 1500) << "call " << call;
	}
}
