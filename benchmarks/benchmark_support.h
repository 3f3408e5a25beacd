// What the benchmarks of one process share: the steps that end what a
// benchmark's set-up left running for the rest of the process (the input task,
// the toolkit's application), run by the benchmarks' entry point after the
// last benchmark, while everything static is still alive.
#pragma once

#include <vector>

typedef void (*benchmark_process_cleanup)(void);

inline std::vector<benchmark_process_cleanup> &benchmark_process_cleanups(void)
{
	static std::vector<benchmark_process_cleanup> cleanups;
	return cleanups;
}

// Registered once by the set-up that starts what it ends; run last first.
inline void register_benchmark_process_cleanup(benchmark_process_cleanup cleanup)
{
	benchmark_process_cleanups().push_back(cleanup);
}

// The benchmarks of one file share a set-up that stays in force between their
// runs (a tag store, an open map); the next file's set-up must first leave it.
// Makes `owner`'s set-up the one in force, leaving the one in force before it
// (through the `leave` that was given with that one); returns whether the
// owner's set-up was in force already, and if not, the caller sets up again.
typedef void (*benchmark_setup_leave)(void);

struct benchmark_setup_in_force
{
	const void *owner;
	benchmark_setup_leave leave;
};

inline benchmark_setup_in_force &current_benchmark_setup(void)
{
	static benchmark_setup_in_force current = {};
	return current;
}

inline bool enter_benchmark_setup(const void *owner, benchmark_setup_leave leave)
{
	benchmark_setup_in_force &current = current_benchmark_setup();
	if (current.owner == owner) return true;
	if (current.leave) current.leave();
	current = {owner, leave};
	return false;
}

// Run by the entry point after the last benchmark.
inline void leave_benchmark_setup(void)
{
	benchmark_setup_in_force &current = current_benchmark_setup();
	if (current.leave) current.leave();
	current = {};
}
