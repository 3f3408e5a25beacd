/*
 * Keeps a private copy of the network start-up table and calls through it. Installing replaces the
 * copy whole, and the forwarder tests the entry first, so start-up may call it with nothing
 * installed.
 */
#include "engine/lifecycle/lifecycle_network_hooks.h"

#include "platform/hook_tables.h"

namespace
{
struct lifecycle_network_hooks_globals_data
{
	lifecycle_network_hooks hooks = {};
};

lifecycle_network_hooks_globals_data lifecycle_network_hooks_globals;

void describe_lifecycle_network_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "lifecycle_network_hooks";
	const lifecycle_network_hooks &hooks = lifecycle_network_hooks_globals.hooks;
	DESCRIBE_HOOK_ENTRY(visitor, context, table, hooks, initialize_network);
}

[[maybe_unused]] const bool lifecycle_network_hooks_described = register_hook_table(describe_lifecycle_network_hooks);
} // namespace

void install_lifecycle_network_hooks(const lifecycle_network_hooks *hooks)
{
	// Copied by value, so the caller's table need not outlive this call.
	lifecycle_network_hooks_globals.hooks = hooks ? *hooks : lifecycle_network_hooks{};
}

void initialize_network_when_linked(void)
{
	if (lifecycle_network_hooks_globals.hooks.initialize_network)
		lifecycle_network_hooks_globals.hooks.initialize_network();
}
