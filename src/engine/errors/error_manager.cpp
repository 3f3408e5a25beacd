/*
 * Keeps at most one pending error and a text log, both held in one heap block that the functions
 * here reach through globals. A report settles the pending code, writes a line to the log and adds
 * its message to the collection; handle_error later moves that collection to handled and clears
 * the pending code. Fatal codes end in halt, at the report or in handle_error.
 * initialize_error_manager has to come first, once sys_info is filled: report_error and
 * handle_error assert that the block exists, while the logging and query calls do nothing or
 * return empty values without it.
 */
#include "engine/errors/error_manager.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cseries/core_hooks.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/system_version.h"

namespace
{
struct error_manager_globals
{
	// Set by the first report and kept until cleared; only a fatal code replaces one already
	// pending.
	error_code pending;
	uint32_t flag;
	bool in_handler;
	// Excludes the terminator and stays below ERROR_COLLECTION_SIZE, so it fits 16 bits.
	int16_t collected_length;
	char collected[ERROR_COLLECTION_SIZE];
	// What the last handled error said, for whoever tells the user after it.
	char handled[ERROR_COLLECTION_SIZE];
	// Null while closed or after a failed open; write_to_log then drops its text.
	FILE *log;
	// Why the log could not be created (errno), 0 while it is open.
	int log_failure;
};

error_manager_globals *globals;

// How the core library's assertions and debug lines reach this module.
void report_core_library_error(error_code code, const char *module, int line, const char *text)
{
	// Passing the text through "%s" keeps percent signs in it from being read as conversions.
	report_error(code, module, line, "%s", text);
}

// Indexed by error_code, so the order has to follow the enumeration.
const char *const error_names[NUMBER_OF_ERROR_CODES] = {
	"None",
	"Unknown",
	"User Quit or Cancel",
	"File system Read",
	"File system Write",
	"File system Open",
	"File system Create",
	"File system General",
	"Out of Memory",
	"Data Version Mismatch",
	"Data Corrupted",
	"Data Missing",
	"Data Mismatch",
	"Array Full",
	"Fatal Recursion",
	"Array Out of Bounds",
	"Assertion Failure",
	"Out of Sync",
	"Warning",
};

// A log line holds a formatted message of up to 255 characters plus the module
// and line in front of it.
enum
{
	LOG_LINE_SIZE = 1024
};

bool is_fatal_error(error_code code)
{
	return code == _error_out_of_memory || code == _error_assertion_failure || code == _error_out_of_sync;
}

void open_log_file(const char *program_name)
{
	// Cleared first so that a stale value is not taken for the reason; EIO stands in when fopen
	// fails without setting errno.
	errno = 0;
	globals->log = std::fopen(LOG_FILE_NAME, "w");
	globals->log_failure = globals->log ? 0 : (errno ? errno : EIO);

	char first_line[LOG_LINE_SIZE];
	std::snprintf(first_line, sizeof(first_line),
		"%s External Debug running under %s ----------------------------------------------\n", program_name,
		get_system_name());
	write_to_log(first_line, true);
}

void collect_message(const char *message, int length)
{
	// The strict comparison leaves room for the terminator: with 1000 characters collected, 23
	// more fit and 24 do not. A message that does not fit is left out whole, though a shorter one
	// may still be added later.
	if (globals->collected_length + length < ERROR_COLLECTION_SIZE)
	{
		std::memcpy(globals->collected + globals->collected_length, message, size_t(length) + 1);
		globals->collected_length = int16_t(globals->collected_length + length);
	}
}
}

void initialize_error_manager(const char *program_name)
{
	if (globals)
	{
		// A second start in the same process begins a fresh log.
		close_error_log();
	}
	else
	{
		// Allocated on the first start only, so the exit procedure and the hooks are also
		// registered once.
		globals = static_cast<error_manager_globals *>(new_checked_pointer_here(sizeof(error_manager_globals)));
		if (!globals) halt(-1);
		std::memset(globals, 0, sizeof(*globals));
		register_exit_procedure_here(close_error_log);
		core_library_hooks hooks = {};
		hooks.report_error = report_core_library_error;
		hooks.write_to_log = write_to_log;
		install_core_library_hooks(&hooks);
	}

	// The first log line names the system, which get_system_name reads from sys_info.
	assertion(sys_info.initialized);
	open_log_file(program_name);
	clear_error();
	globals->handled[0] = 0;
}

void close_error_log(void)
{
	if (globals && globals->log)
	{
		std::fclose(globals->log);
		// Makes a second close harmless and turns later writes into no-ops.
		globals->log = nullptr;
	}
}

bool error_log_is_open(void)
{
	return globals && globals->log;
}

const char *get_error_log_failure_text(void)
{
	return globals && globals->log_failure ? std::strerror(globals->log_failure) : "";
}

const char *get_error_text(void)
{
	if (!globals) return "";
	return globals->pending != _error_none ? globals->collected : globals->handled;
}

bool error_manager_initialized(void)
{
	return globals != nullptr;
}

void report_error(error_code code, const char *module, int line, const char *format, ...)
{
	vassert(globals, "globals");
	assertion(code!=_error_none);
	vassert(code > 0 && code < NUMBER_OF_ERROR_CODES, "code>0 && code<NUMBER_OF_ERROR_CODES");

	bool fatal = is_fatal_error(code);
	// A later nonfatal report leaves the first code pending, yet its message is still logged and
	// collected.
	if (globals->pending == _error_none || fatal) globals->pending = code;

	if (format)
	{
		char message[TEMPORARY_TEXT_SIZE + 1];
		va_list arguments;
		va_start(arguments, format);
		int length = bounded_vsprintf(message, BOUNDED_SPRINTF_LIMIT, format, arguments);
		va_end(arguments);
		// The newline separates messages in the collection; it is why this buffer is one byte
		// longer than the one in log_message.
		message[length++] = '\n';
		message[length] = 0;

		char log_line[LOG_LINE_SIZE];
		if (!module)
		{
			std::snprintf(log_line, sizeof(log_line), "%s", message);
		}
		else if (globals->pending == _error_assertion_failure)
		{
			std::snprintf(log_line, sizeof(log_line), "%s in %s, line #%d: %s\n", fatal ? "halt" : "pause", module,
				line, message);
		}
		else
		{
			// The name is the pending error's, which may not be the one reported.
			std::snprintf(log_line, sizeof(log_line), "Error: %s in %s, line #%d: %s\n", error_names[globals->pending],
				module, line, message);
		}
		write_to_log(log_line, false);
		collect_message(message, length);
	}

	// An assertion failure returns to the caller and stays pending; handle_error halts on it.
	if (fatal && globals->pending != _error_assertion_failure) halt(globals->pending);
}

void log_message(const char *module, int line, const char *format, ...)
{
	if (!format) return;

	char message[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(message, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);

	char log_line[LOG_LINE_SIZE];
	if (module)
	{
		std::snprintf(log_line, sizeof(log_line), "%s, line #%d: %s\n", module, line, message);
	}
	else
	{
		std::snprintf(log_line, sizeof(log_line), "%s\n", message);
	}
	write_to_log(log_line, false);
}

bool handle_error(void)
{
	vassert(globals, "globals");
	if (globals->pending == _error_none) return false;
	if (globals->in_handler)
	{
		print_debug_message("no recursive calls to handle_error()");
		return false;
	}

	globals->in_handler = true;
	if (is_fatal_error(globals->pending)) halt(globals->pending);
	// Has to precede clear_error, which empties the collection; get_error_text reads this copy
	// once nothing is pending.
	std::memcpy(globals->handled, globals->collected, sizeof(globals->handled));
	clear_error();
	globals->in_handler = false;
	return true;
}

void clear_error(void)
{
	if (!globals) return;
	globals->pending = _error_none;
	globals->collected_length = 0;
	globals->collected[0] = 0;
}

void write_to_log(const char *text, bool time_stamp)
{
	if (!globals || !globals->log) return;

	if (time_stamp)
	{
		std::time_t now = std::time(nullptr);
		std::tm local;
		localtime_r(&now, &local);
		// The year is printed as years since 1900, so 2001 shows as "101".
		std::fprintf(globals->log, "%02d.%02d.%02d %02d:%02d:%02d  ", local.tm_mon + 1, local.tm_mday, local.tm_year,
			local.tm_hour, local.tm_min, local.tm_sec);
	}
	std::fputs(text, globals->log);
	// Flushed after each write so that the log is complete up to the last line if the program
	// stops abruptly.
	std::fflush(globals->log);
}

void set_error_manager_flag(uint32_t value)
{
	if (globals) globals->flag = value;
}

error_code get_pending_error(void)
{
	return globals ? globals->pending : error_code(_error_none);
}

const char *get_error_name(error_code code)
{
	return code >= 0 && code < NUMBER_OF_ERROR_CODES ? error_names[code] : "";
}
