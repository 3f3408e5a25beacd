// The error manager's codes, shared by every layer that reports errors,
// the core library included.
#pragma once

#include <cstdint>

typedef int16_t error_code;

enum : int16_t
{
	_error_none = 0,
	_error_unknown,
	_error_user_cancelled,
	_error_file_system_read,
	_error_file_system_write,
	_error_file_system_open,
	_error_file_system_create,
	_error_file_system_general,
	_error_out_of_memory,
	_error_data_version_mismatch,
	_error_data_corrupted,
	_error_data_missing,
	_error_data_mismatch,
	_error_array_full,
	_error_fatal_recursion,
	_error_array_out_of_bounds,
	_error_assertion_failure,
	_error_out_of_sync,
	_error_warning,
	NUMBER_OF_ERROR_CODES
};
