// The failure convention: assertions, halting, exit procedures, debug output
// and message boxes.
#pragma once

#include <cstdint>

// The source module a report names: the file's name without its folders.
#define SOURCE_MODULE __FILE_NAME__

enum
{
	// The game's own modules register up to eighteen (every hardware device
	// a player tries adds its own): room for them all and the tests' few.
	MAXIMUM_ATEXIT_FUNCTIONS = 32
};

typedef void (*exit_procedure)(void);
typedef void (*system_message_callback)(void);

// Reports through the error manager (code 16 when fatal, 18 otherwise) and
// returns; the fatal assertion forms halt afterwards.
void report_assertion_failure(const char *reason, const char *module, int line, bool fatal);

[[noreturn]] void halt(int exit_code);
void register_exit_procedure(const char *module, int line, exit_procedure procedure);
void run_exit_procedures(void);

void set_debug_output(bool on);
bool debug_output_on(void);
void force_next_debug_message(void);
int print_debug_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool toggle_cseries_flag(void);

int show_warning_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void show_system_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void set_system_message_callbacks(system_message_callback before, system_message_callback after);

enum
{
	_alert_quit = 0,
	_alert_continue = 1
};
void alert_user(int16_t alert_type, int16_t string_list, int16_t string_index, int16_t error_number);

// Fatal assertion: reports the reason (the condition's text) and halts with -1.
#define assertion(expr) ((expr) ? (void)0 : (report_assertion_failure(#expr, SOURCE_MODULE, __LINE__, true), halt(-1)))
// Fatal assertion with a reason of the caller's (a formatted message or null).
#define vassert(expr, reason) \
	((expr) ? (void)0 : (report_assertion_failure((reason), SOURCE_MODULE, __LINE__, true), halt(-1)))
// An unconditional fatal assertion.
#define vhalt(reason) (report_assertion_failure((reason), SOURCE_MODULE, __LINE__, true), halt(-1))
// Warning-level assertions: reported, and execution goes on.
#define warning_assertion(expr) ((expr) ? (void)0 : report_assertion_failure(#expr, SOURCE_MODULE, __LINE__, false))
#define vwarn(expr, reason) ((expr) ? (void)0 : report_assertion_failure((reason), SOURCE_MODULE, __LINE__, false))

// Registers an exit procedure under the caller's module and line.
#define register_exit_procedure_here(procedure) register_exit_procedure(SOURCE_MODULE, __LINE__, (procedure))
