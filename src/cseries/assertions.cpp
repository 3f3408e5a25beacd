#include "cseries/assertions.h"

#include <cstdarg>
#include <cstdio>

#include "cseries/formatting.h"
#include "cseries/core_hooks.h"
#include "platform/platform_message_box.h"
#include "platform/platform_process.h"

namespace
{
struct atexit_entry
{
	const char *module;
	int16_t line;
	exit_procedure procedure;
};

struct atexit_data
{
	int16_t count;
	atexit_entry entries[MAXIMUM_ATEXIT_FUNCTIONS];
};

struct cseries_globals
{
	atexit_data atexit;
	bool halting;
	bool debug_output;
	bool force_next_debug_message;
	system_message_callback before_system_message;
	system_message_callback after_system_message;
	bool cseries_flag = true;
};

cseries_globals globals;

// Windows shows a message box without a caption under this one.
const char *const DEFAULT_MESSAGE_CAPTION = "Error";
const char *const NO_REASON_GIVEN = "<no reason given>";
}

void report_assertion_failure(const char *reason, const char *module, int line, bool fatal)
{
	if (!reason) reason = NO_REASON_GIVEN;
	bool logged = core_error_reporting_ready();
	// The reason is logged verbatim: a "%" in it is never a directive.
	if (logged) report_core_error(fatal ? _error_assertion_failure : _error_warning, module, line, "%s", reason);
	if (fatal || !logged)
	{
		// Also say it where a person running the program sees it, and where
		// it still shows before the log exists.
		std::fprintf(
			stderr, "%s in %s, line #%d: %s\n", fatal ? "halt" : "warning", module ? module : "?", line, reason);
	}
}

void halt(int exit_code)
{
	if (globals.halting)
	{
		print_debug_message("exit() is not reentrant-> an atexit function must have asserted.  Getting out.");
		platform_exit_immediately(exit_code);
	}
	globals.halting = true;
	run_exit_procedures();
	// The exit procedures have closed what the program owns; the static
	// destructors a normal exit would run next can meet state the halt left
	// half changed, or a timer thread still running, and crash after the halt
	// message, so the process ends here.
	platform_exit_immediately(exit_code);
}

void register_exit_procedure(const char *module, int line, exit_procedure procedure)
{
	atexit_data &table = globals.atexit;
	// A module started again registers again: its procedure still runs once.
	for (int16_t index = 0; index < table.count; ++index)
		if (table.entries[index].procedure == procedure) return;
	vassert(table.count >= 0 && table.count + 1 < MAXIMUM_ATEXIT_FUNCTIONS,
		"atexit_data.count>=0 && atexit_data.count+1<MAXIMUM_ATEXIT_FUNCTIONS");
	table.entries[table.count] = {module, int16_t(line), procedure};
	++table.count;
}

void run_exit_procedures(void)
{
	for (int index = globals.atexit.count - 1; index >= 0; --index)
	{
		globals.atexit.entries[index].procedure();
	}
}

void set_debug_output(bool on)
{
	globals.debug_output = on;
	if (FILE *switch_file = std::fopen("debugger", "r"))
	{
		std::fclose(switch_file);
		globals.debug_output = true;
	}
}

bool debug_output_on(void)
{
	return globals.debug_output;
}

void force_next_debug_message(void)
{
	globals.force_next_debug_message = true;
}

int print_debug_message(const char *format, ...)
{
	if (!globals.debug_output && !globals.force_next_debug_message) return 0;

	char line[TEMPORARY_TEXT_SIZE + 1];
	va_list arguments;
	va_start(arguments, format);
	int length = bounded_vsprintf(line, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);
	line[length] = '\n';
	line[length + 1] = 0;
	write_core_log_line(line, false);
	globals.force_next_debug_message = false;
	return length;
}

bool toggle_cseries_flag(void)
{
	globals.cseries_flag = !globals.cseries_flag;
	return globals.cseries_flag;
}

int show_warning_message(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(temporary_text, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);
	return show_platform_message_box(
		main_window_handle, temporary_text, DEFAULT_MESSAGE_CAPTION, _message_box_icon_exclamation);
}

void show_system_message(const char *format, ...)
{
	char text[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(text, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);

	if (globals.before_system_message) globals.before_system_message();
	show_platform_message_box(nullptr, text, DEFAULT_MESSAGE_CAPTION, _message_box_icon_none);
	if (globals.after_system_message) globals.after_system_message();
}

void set_system_message_callbacks(system_message_callback before, system_message_callback after)
{
	globals.before_system_message = before;
	globals.after_system_message = after;
}

void alert_user(int16_t alert_type, int16_t string_list, int16_t string_index, int16_t error_number)
{
	(void)string_list;
	(void)string_index;
	(void)error_number;

	switch (alert_type)
	{
	case _alert_quit:
		// Marked as halting so that an exit procedure that asserts here cannot
		// start the exit procedures a second time.
		globals.halting = true;
		run_exit_procedures();
		platform_exit_immediately(-1);
	case _alert_continue: return;
	default: vhalt(nullptr);
	}
}
