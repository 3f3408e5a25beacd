// The hook tables of the lower layers, listed.
//
// A lower layer that must call upward owns a small hook table that a higher
// layer installs at start-up. Each owner registers one procedure that tells,
// entry by entry, whether its table is installed; a program (or its test) can
// then list every entry of every table and see which are still empty. The
// registry sits in the lowest layer so that every layer's tables can join it.
#pragma once

#include <cstddef>

// One entry of one table: its table's and its own name, and whether it is
// installed (a default that merely stands in counts as not installed).
typedef void (*hook_entry_visitor)(const char *table, const char *entry, bool installed, void *context);
typedef void (*hook_table_describer)(hook_entry_visitor visitor, void *context);

enum
{
	MAXIMUM_HOOK_TABLES = 128
};

// Called once per owner, from a namespace-scope initializer of its module:
// `[[maybe_unused]] const bool described = register_hook_table(describe_x_hooks);`
// A describer registered twice is kept once. False when the registry is full.
bool register_hook_table(hook_table_describer describe);
// Every entry of every registered table, table by table in registration order.
void describe_hook_tables(hook_entry_visitor visitor, void *context);

// The usual line of a describer: an entry that is a pointer, installed when set.
#define DESCRIBE_HOOK_ENTRY(visitor, context, table, hooks, entry) \
	(visitor)((table), #entry, (hooks).entry != nullptr, (context))
