// Failing the file layer on purpose: a writer is run once to count the writes,
// syncs and renames it makes, then each of them can be made to fail in turn
// (through the platform's test hook), as a full disk or a failing device would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform_files.h"

struct file_fault_point
{
	platform_file_fault_operation operation;
	uint32_t call; // 1 is the first of the action's calls of that operation
	uint32_t of_calls; // how many the action makes
};

inline const char *file_fault_operation_name(platform_file_fault_operation operation)
{
	switch (operation)
	{
	case _platform_fault_write: return "write";
	case _platform_fault_sync: return "sync";
	case _platform_fault_rename: return "rename";
	default: return "?";
	}
}

inline std::string describe(const file_fault_point &point)
{
	return std::string(file_fault_operation_name(point.operation)) + " " + std::to_string(point.call) + " of " +
		std::to_string(point.of_calls);
}

// Runs the action and lists every call it made that can be made to fail.
inline std::vector<file_fault_point> count_file_fault_points(const std::function<void()> &action)
{
	uint32_t before[NUMBER_OF_PLATFORM_FAULT_OPERATIONS];
	for (int operation = 0; operation < NUMBER_OF_PLATFORM_FAULT_OPERATIONS; ++operation)
		before[operation] = platform_count_file_operations(platform_file_fault_operation(operation));
	action();
	std::vector<file_fault_point> points;
	for (int operation = 0; operation < NUMBER_OF_PLATFORM_FAULT_OPERATIONS; ++operation)
	{
		auto kind = platform_file_fault_operation(operation);
		uint32_t calls = platform_count_file_operations(kind) - before[operation];
		for (uint32_t call = 1; call <= calls; ++call) points.push_back({kind, call, calls});
	}
	return points;
}

// The point's call of the next action fails with the error.
inline void fail_file_operation(const file_fault_point &point, int16_t error = _platform_error_disk_full)
{
	platform_set_file_fault(point.operation, point.call, error);
}

inline void clear_file_faults(void)
{
	for (int operation = 0; operation < NUMBER_OF_PLATFORM_FAULT_OPERATIONS; ++operation)
		platform_set_file_fault(platform_file_fault_operation(operation), 0, 0);
}
