// The core library sits below the error manager, the game shell and the
// editor, yet reports to them: its assertions and debug lines go to the error
// manager's log, its waits run the shell's idle tasks, its file dialogs ask the
// shell for a type's filter and are owned by the editor's main window. Those
// layers install what they offer here at start-up; until they do, the core
// library goes on without them.
#pragma once

#include "cseries/cseries.h"
#include "cseries/error_codes.h"

struct core_library_hooks
{
	// Logs the report and updates the pending error; null while no error
	// manager runs.
	void (*report_error)(error_code code, const char *module, int line, const char *text);
	void (*write_to_log)(const char *text, bool time_stamp);
	void (*idle_system_tasks)(void);
	// Fills a file dialog's filter and default extension for a file type.
	void (*get_file_type_filter)(tag file_type, char *filter, char *extension);
};

// Installs the non-null members of `hooks`.
void install_core_library_hooks(const core_library_hooks *hooks);

bool core_error_reporting_ready(void);
// Formats and passes a report to the error manager when it runs.
void report_core_error(error_code code, const char *module, int line, const char *format, ...)
	__attribute__((format(printf, 4, 5)));
void write_core_log_line(const char *text, bool time_stamp);
void run_idle_system_tasks(void);
// False when no shell has said what the type's filter is.
bool get_core_file_type_filter(tag file_type, char *filter, char *extension);

#define report_core_error_here(code, ...) report_core_error((code), __FILE_NAME__, __LINE__, __VA_ARGS__)

// The editor's main frame window and the program's instance: the owners of the
// core library's message boxes and file dialogs. The editor sets them.
extern void *main_window_handle;
extern void *module_instance_handle;
