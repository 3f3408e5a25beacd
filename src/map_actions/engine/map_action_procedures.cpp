/*
 * Keeps a fixed array of rows that lead from an action's type to its procedure, or to the name of
 * what a waiting row needs. Both register functions append through add_entry, and lookups scan the
 * rows in order, so a row keeps its position until initialize_map_action_procedures empties the
 * table. The reported flags run beside the rows by position and are reset on their own, without
 * touching the rows. A hook table description shows the same rows to the program's general check.
 */
#include "map_actions/engine/map_action_procedures.h"

#include <algorithm>
#include <cstdio>

#include "cseries/formatting.h"
#include "platform/hook_tables.h"

namespace
{
struct map_action_procedures_globals_data
{
	// Rows 0 to count-1 are in use, and one position names a row in both arrays below.
	int32_t count;
	map_action_procedure_entry entries[MAXIMUM_MAP_ACTION_PROCEDURES];
	// The waiting rows a map has used, reported once each.
	bool reported[MAXIMUM_MAP_ACTION_PROCEDURES];
};

map_action_procedures_globals_data map_action_procedures_globals = {};

int32_t find_entry(tag type)
{
	const map_action_procedures_globals_data &g = map_action_procedures_globals;
	for (int32_t i = 0; i < g.count; ++i)
		if (g.entries[i].type == type) return i;
	return NONE;
}

bool add_entry(const map_action_procedure_entry &entry)
{
	map_action_procedures_globals_data &g = map_action_procedures_globals;
	// Refusing a second row for a type keeps the scan unambiguous: the row found is the only one.
	if (g.count >= MAXIMUM_MAP_ACTION_PROCEDURES || find_entry(entry.type) != NONE) return false;
	g.reported[g.count] = false;
	g.entries[g.count++] = entry;
	return true;
}

// The table joins the program's list of hook tables: a built row counts as
// installed, a waiting row as not, so the programs' check names every
// procedure still to come.
void describe_map_action_procedure_table(hook_entry_visitor visitor, void *context)
{
	const map_action_procedures_globals_data &g = map_action_procedures_globals;
	for (int32_t i = 0; i < g.count; ++i)
	{
		// Two types may share a procedure: the entry is "tag name".
		char entry[80];
		std::snprintf(entry, sizeof(entry), "%s %s", tag_to_string(g.entries[i].type), g.entries[i].name);
		visitor("map_action_procedures", entry, g.entries[i].procedure != nullptr, context);
	}
}

// The initialiser is run for its effect at static initialisation; the value itself is not read,
// hence the attribute.
[[maybe_unused]] const bool described = register_hook_table(describe_map_action_procedure_table);
} // namespace

void initialize_map_action_procedures(void)
{
	map_action_procedures_globals = {};
}

bool register_map_action_procedure(tag type, const char *name, map_action_procedure procedure)
{
	vassert(procedure, "procedure");
	return add_entry({type, name, procedure, nullptr});
}

bool register_waiting_map_action_procedure(tag type, const char *name, const char *waiting_for)
{
	vassert(waiting_for, "waiting_for");
	return add_entry({type, name, nullptr, waiting_for});
}

map_action_procedure get_map_action_procedure(tag type)
{
	const map_action_procedure_entry *entry = get_map_action_procedure_entry(type);
	return entry ? entry->procedure : nullptr;
}

// The pointer leads into the table itself, so the row it shows is blanked by the next
// initialize_map_action_procedures.
const map_action_procedure_entry *get_map_action_procedure_entry(tag type)
{
	int32_t position = find_entry(type);
	return position == NONE ? nullptr : &map_action_procedures_globals.entries[position];
}

int32_t get_map_action_procedure_count(void)
{
	return map_action_procedures_globals.count;
}

const map_action_procedure_entry *get_map_action_procedure_entry_at(int32_t position)
{
	if (position < 0 || position >= map_action_procedures_globals.count) return nullptr;
	return &map_action_procedures_globals.entries[position];
}

bool take_map_action_procedure_report(tag type)
{
	// A type without a row answers false, so a caller that also wants to report such types cannot
	// rely on this answer.
	int32_t position = find_entry(type);
	if (position == NONE || map_action_procedures_globals.reported[position]) return false;
	map_action_procedures_globals.reported[position] = true;
	return true;
}

void reset_map_action_procedure_reports(void)
{
	std::fill(
		std::begin(map_action_procedures_globals.reported), std::end(map_action_procedures_globals.reported), false);
}

void describe_map_action_procedures(map_action_procedure_visitor visitor, void *context)
{
	for (int32_t i = 0; i < map_action_procedures_globals.count; ++i)
		visitor(&map_action_procedures_globals.entries[i], context);
}
