// The error manager: one pending error for the whole program, and the log file.
#pragma once

#include <cstdint>

#include "cseries/error_codes.h"

enum
{
	ERROR_COLLECTION_SIZE = 1024
};

#define LOG_FILE_NAME "vorn_log.txt"

void initialize_error_manager(const char *program_name);
void close_error_log(void);
// Whether the last start of the error manager could create the log in the
// working folder, and the system's reason when it could not (empty else).
bool error_log_is_open(void);
const char *get_error_log_failure_text(void);

// Updates the pending error and logs the report; does not return for out of
// memory and out of sync.
void report_error(error_code code, const char *module, int line, const char *format, ...)
	__attribute__((format(printf, 4, 5)));
void log_message(const char *module, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool handle_error(void);
void clear_error(void);
void write_to_log(const char *text, bool time_stamp);
void set_error_manager_flag(uint32_t value);

error_code get_pending_error(void);
const char *get_error_name(error_code code);
bool error_manager_initialized(void);
// The messages of the pending error, or without one those of the last error
// handled (empty when there were none).
const char *get_error_text(void);

// Reports under the caller's module and line.
#define report_error_here(code, ...) report_error((code), __FILE_NAME__, __LINE__, __VA_ARGS__)
