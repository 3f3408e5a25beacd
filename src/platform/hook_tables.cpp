#include "platform/hook_tables.h"

namespace
{
// Constant-initialised, so registrations made by other modules' static
// initializers find it ready whatever the order the linker chose.
struct hook_tables_globals_record
{
	hook_table_describer describers[MAXIMUM_HOOK_TABLES];
	size_t count;
};

constinit hook_tables_globals_record hook_tables_globals = {};
}

bool register_hook_table(hook_table_describer describe)
{
	for (size_t i = 0; i < hook_tables_globals.count; ++i)
		if (hook_tables_globals.describers[i] == describe) return true;
	if (hook_tables_globals.count >= MAXIMUM_HOOK_TABLES) return false;
	hook_tables_globals.describers[hook_tables_globals.count++] = describe;
	return true;
}

void describe_hook_tables(hook_entry_visitor visitor, void *context)
{
	for (size_t i = 0; i < hook_tables_globals.count; ++i) hook_tables_globals.describers[i](visitor, context);
}
