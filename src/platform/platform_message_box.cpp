/*
 * Sends each message through one hook pointer, which starts as a function that prints to standard
 * error and is never null, so the call needs no check.
 */
#include "platform/platform_message_box.h"
#include "platform/hook_tables.h"

#include <cstdio>

namespace
{
int show_message_on_standard_error(void *owner, const char *text, const char *caption, int icon)
{
	(void)owner;
	(void)icon;
	// Passing null to %s is undefined, so missing strings print as empty ones.
	std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
	std::fflush(stderr);
	// There is no one to wait for, so it answers at once as if OK had been chosen.
	return _message_box_ok;
}

struct platform_message_box_globals
{
	platform_message_box_hook hook = show_message_on_standard_error;
};

platform_message_box_globals globals;
}

int show_platform_message_box(void *owner, const char *text, const char *caption, int icon)
{
	return globals.hook(owner, text, caption, icon);
}

void set_platform_message_box_hook(platform_message_box_hook hook)
{
	globals.hook = hook ? hook : show_message_on_standard_error;
}

namespace
{
void describe_platform_message_box_hook(hook_entry_visitor visitor, void *context)
{
	visitor("platform_message_box_hook", "show_message_box", globals.hook != show_message_on_standard_error, context);
}

[[maybe_unused]] const bool message_box_hook_described = register_hook_table(describe_platform_message_box_hook);
}
