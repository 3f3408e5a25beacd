// The table from an action's type to its procedure. It is empty after
// start-up: a program that plays maps fills it (register_game_map_action_procedures
// in map_actions/procedures), the editor leaves it empty, so no action runs
// while a map is edited. A row may also name a procedure that waits for its
// subsystem: the engine then says so once per map with a debug line and
// executes the action as a failure, as it does for a type without a row.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

// Takes the action's index, answers the result flags (map_action_engine.h).
typedef int32_t (*map_action_procedure)(int16_t index);

enum
{
	MAXIMUM_MAP_ACTION_PROCEDURES = 96
};

struct map_action_procedure_entry
{
	tag type;
	const char *name;
	map_action_procedure procedure; // NULL: waiting
	const char *waiting_for; // the subsystem a waiting row needs, else NULL
};

// Start-up: empties the table.
void initialize_map_action_procedures(void);
// False when the table is full or the type already has a row.
bool register_map_action_procedure(tag type, const char *name, map_action_procedure procedure);
bool register_waiting_map_action_procedure(tag type, const char *name, const char *waiting_for);
// The procedure registered for a type, or NULL (none, or waiting).
map_action_procedure get_map_action_procedure(tag type);
// The row of a type, or NULL.
const map_action_procedure_entry *get_map_action_procedure_entry(tag type);
int32_t get_map_action_procedure_count(void);
const map_action_procedure_entry *get_map_action_procedure_entry_at(int32_t position);
// A map that uses a waiting row says so once: true the first time a type is
// asked about since the last reset (each new map).
bool take_map_action_procedure_report(tag type);
void reset_map_action_procedure_reports(void);
// Calls the visitor with every row: its name and whether its procedure is built.
typedef void (*map_action_procedure_visitor)(const map_action_procedure_entry *entry, void *context);
void describe_map_action_procedures(map_action_procedure_visitor visitor, void *context);
