#include "platform/platform_dialog_controls.h"
#include "platform/hook_tables.h"

namespace
{
// Without a window system no dialog has controls: only the class query and
// the runner answer, and they say "missing" and "unknown template".
const char *headless_get_item_class_name(void *, int16_t)
{
	return nullptr;
}

int16_t headless_run_modal_dialog(int16_t, platform_dialog_initializer, void *)
{
	return -1;
}

platform_dialog_control_hooks make_headless_dialog_control_hooks(void)
{
	platform_dialog_control_hooks hooks = {};
	hooks.get_item_class_name = headless_get_item_class_name;
	hooks.run_modal_dialog = headless_run_modal_dialog;
	return hooks;
}

const platform_dialog_control_hooks headless_dialog_control_hooks = make_headless_dialog_control_hooks();

struct platform_dialog_control_globals_data
{
	const platform_dialog_control_hooks *hooks;
};

platform_dialog_control_globals_data platform_dialog_control_globals = {&headless_dialog_control_hooks};
}

const platform_dialog_control_hooks *get_platform_dialog_control_hooks(void)
{
	return platform_dialog_control_globals.hooks;
}

void set_platform_dialog_control_hooks(const platform_dialog_control_hooks *hooks)
{
	platform_dialog_control_globals.hooks = hooks ? hooks : &headless_dialog_control_hooks;
}

namespace
{
// The window system installs the controls as one table.
void describe_platform_dialog_control_hooks(hook_entry_visitor visitor, void *context)
{
	visitor("platform_dialog_control_hooks", "controls",
		platform_dialog_control_globals.hooks != &headless_dialog_control_hooks, context);
}

[[maybe_unused]] const bool dialog_control_hooks_described =
	register_hook_table(describe_platform_dialog_control_hooks);
}
