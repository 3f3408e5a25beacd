/*
 * Forwards the simulation's console and colour requests to procedures held in one file-wide hook
 * record. Each forwarder tests its own entry before calling it, so a partly filled record works:
 * missing print hooks do nothing and missing queries answer false. The record is also registered
 * with the hook tables, where a visitor can go through its entries.
 */
#include "engine/simulation/simulation_interface.h"
#include "platform/hook_tables.h"

namespace
{
struct simulation_interface_globals_data
{
	simulation_interface_hooks hooks;
};

simulation_interface_globals_data simulation_interface_globals;
}

void install_simulation_interface_hooks(const simulation_interface_hooks *hooks)
{
	// The record is copied, so the caller's may be a temporary. Null stores an empty record, which
	// silences every forwarder at once.
	simulation_interface_globals.hooks = hooks ? *hooks : simulation_interface_hooks{};
}

bool simulation_console_is_initialized(void)
{
	const simulation_interface_hooks &hooks = simulation_interface_globals.hooks;
	// The entry is tested first; without it the call would go through a null pointer.
	return hooks.console_is_initialized && hooks.console_is_initialized();
}

void print_simulation_console_line(bool replace, const char *text)
{
	const simulation_interface_hooks &hooks = simulation_interface_globals.hooks;
	if (hooks.print_console_line) hooks.print_console_line(replace, text);
}

void add_simulation_console_line(bool replace, int16_t player_index, const char *text)
{
	const simulation_interface_hooks &hooks = simulation_interface_globals.hooks;
	if (hooks.add_console_line) hooks.add_console_line(replace, player_index, text);
}

bool get_simulation_interface_color(int16_t index, rgb_color *color)
{
	const simulation_interface_hooks &hooks = simulation_interface_globals.hooks;
	// Without a hook the colour is not written, so a caller must check the result before using it.
	return hooks.get_interface_color && hooks.get_interface_color(index, color);
}

namespace
{
// Names the entries one by one; a hook added to the record needs its own line here to be visited.
void describe_simulation_interface_hooks(hook_entry_visitor visitor, void *context)
{
	const simulation_interface_hooks &hooks = simulation_interface_globals.hooks;
	DESCRIBE_HOOK_ENTRY(visitor, context, "simulation_interface_hooks", hooks, console_is_initialized);
	DESCRIBE_HOOK_ENTRY(visitor, context, "simulation_interface_hooks", hooks, print_console_line);
	DESCRIBE_HOOK_ENTRY(visitor, context, "simulation_interface_hooks", hooks, add_console_line);
	DESCRIBE_HOOK_ENTRY(visitor, context, "simulation_interface_hooks", hooks, get_interface_color);
}

// Exists for its initializer, which registers the table during static initialization. Nothing in
// the file reads the value.
[[maybe_unused]] const bool simulation_interface_hooks_described =
	register_hook_table(describe_simulation_interface_hooks);
} // namespace
