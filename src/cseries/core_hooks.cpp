/*
 * Lets this library call error reporting, logging, idle work and file type filters that other code
 * supplies as function pointers. One shared table holds them: installing fills it, and each
 * wrapper tests its entry first, so a call made before installation does nothing or returns false.
 * The table is also registered with a procedure that describes its entries to a visitor.
 */
#include "cseries/core_hooks.h"
#include "platform/hook_tables.h"

#include <cstdarg>

#include "cseries/formatting.h"

void *main_window_handle = nullptr;
void *module_instance_handle = nullptr;

namespace
{
core_library_hooks core_hooks_globals = {};
}

void install_core_library_hooks(const core_library_hooks *hooks)
{
	// A null entry keeps the hook already installed, so hooks can arrive over several calls, but
	// none can be removed this way.
	if (hooks->report_error) core_hooks_globals.report_error = hooks->report_error;
	if (hooks->write_to_log) core_hooks_globals.write_to_log = hooks->write_to_log;
	if (hooks->idle_system_tasks) core_hooks_globals.idle_system_tasks = hooks->idle_system_tasks;
	if (hooks->get_file_type_filter) core_hooks_globals.get_file_type_filter = hooks->get_file_type_filter;
}

bool core_error_reporting_ready(void)
{
	return core_hooks_globals.report_error != nullptr;
}

void report_core_error(error_code code, const char *module, int line, const char *format, ...)
{
	if (!core_hooks_globals.report_error) return;
	char text[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(text, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);
	// The hook gets finished text in a local buffer, so the pointer is valid only during the call.
	core_hooks_globals.report_error(code, module, line, text);
}

void write_core_log_line(const char *text, bool time_stamp)
{
	if (core_hooks_globals.write_to_log) core_hooks_globals.write_to_log(text, time_stamp);
}

void run_idle_system_tasks(void)
{
	if (core_hooks_globals.idle_system_tasks) core_hooks_globals.idle_system_tasks();
}

bool get_core_file_type_filter(tag file_type, char *filter, char *extension)
{
	// On false, `filter` and `extension` are left unwritten.
	if (!core_hooks_globals.get_file_type_filter) return false;
	core_hooks_globals.get_file_type_filter(file_type, filter, extension);
	return true;
}

namespace
{
void describe_core_library_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "core_library_hooks", core_hooks_globals, report_error);
	DESCRIBE_HOOK_ENTRY(visitor, context, "core_library_hooks", core_hooks_globals, write_to_log);
	DESCRIBE_HOOK_ENTRY(visitor, context, "core_library_hooks", core_hooks_globals, idle_system_tasks);
	DESCRIBE_HOOK_ENTRY(visitor, context, "core_library_hooks", core_hooks_globals, get_file_type_filter);
}

// Exists for its initializer, which registers the description during static initialization.
[[maybe_unused]] const bool core_hooks_described = register_hook_table(describe_core_library_hooks);
}
