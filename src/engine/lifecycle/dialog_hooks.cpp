/*
 * Holds a table of two dialog callbacks and forwards the lifecycle's calls to them, skipping an
 * entry that is null.
 */
#include "engine/lifecycle/dialog_hooks.h"

#include "platform/hook_tables.h"

namespace
{
lifecycle_dialog_hooks dialog_hooks_globals = {};

void describe_lifecycle_dialog_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "lifecycle_dialog_hooks", dialog_hooks_globals, warn_about_open_dialogs);
	DESCRIBE_HOOK_ENTRY(visitor, context, "lifecycle_dialog_hooks", dialog_hooks_globals, get_dialog_overlap_rectangle);
}

// The bool exists for its initializer, which registers the table during static initialization.
[[maybe_unused]] const bool dialog_hooks_described = register_hook_table(describe_lifecycle_dialog_hooks);
} // namespace

void install_lifecycle_dialog_hooks(const lifecycle_dialog_hooks *hooks)
{
	// The table is copied, so the caller's struct need not outlive the call.
	dialog_hooks_globals = hooks ? *hooks : lifecycle_dialog_hooks{};
}

void warn_about_open_dialogs_at_dispose(void)
{
	if (dialog_hooks_globals.warn_about_open_dialogs) dialog_hooks_globals.warn_about_open_dialogs();
}

void get_lifecycle_dialog_overlap(const rectangle2d *screen_rectangle, rectangle2d *overlap)
{
	*overlap = rectangle2d{0, 0, 0, 0};
	// Without a hook the zeroes set above stand as the answer.
	if (dialog_hooks_globals.get_dialog_overlap_rectangle)
		dialog_hooks_globals.get_dialog_overlap_rectangle(screen_rectangle, overlap);
}
