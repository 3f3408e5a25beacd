// The map action engine: runs a map's script. Every 32 ticks of a played map
// it triggers each active action whose time has come (inhibitors,
// prerequisites and a trigger depth of 4 checked), executes the procedure its
// type names, and applies what the procedure reports: success or failure,
// the lists of other actions to activate or deactivate, and the action's own
// deactivation mode. The actions' data lives below, in map_actions/; this
// layer sits above the simulation, whose units the procedures drive.
//
// Every operation taking an action index takes NONE as "do nothing".
//
// For procedure writers:
// - A procedure takes its action's index and answers the result flags below
//   (0x2 succeeded, 0x4 finished); 0x1 is the engine's own.
// - What it must remember between executions lives in a string parameter of
//   its own action, named '#...' ('#glo', '#sta', '#cst'), read through
//   get_map_action_state_record and written back with
//   set_map_action_state_record. Such a record comes from the map's file: it
//   is outside data. The helper never hands back a record of another size,
//   but the values inside are the file's: every procedure range-checks each
//   count and index it reads from its record before it uses it. A record
//   holds values only (counts, indices, identifiers, times), never a pointer.
// - Configuration errors go to map_action_message (always shown), progress to
//   map_action_debug_message.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	// The script runs on ticks that are a multiple of this.
	MAP_ACTION_UPDATE_PERIOD = 32,
	MAXIMUM_MAP_ACTION_TRIGGER_DEPTH = 4,
	// The most identifiers one list is applied to.
	MAXIMUM_MAP_ACTION_LIST_COUNT = 30
};

// Procedure results, and what trigger_map_action hands on.
enum : int32_t
{
	_map_action_executed_flag = 0x1, // the trigger was accepted and the procedure called
	_map_action_execution_succeeded_flag = 0x2,
	_map_action_finished_flag = 0x4 // deactivate now, whatever the deactivation mode
};

// The outcome lists: action_identifier parameters of the action itself.
inline constexpr tag MAP_ACTION_ACTIVATE_ON_ACTIVATION = four_cc("acoa");
inline constexpr tag MAP_ACTION_DEACTIVATE_ON_ACTIVATION = four_cc("deoa");
inline constexpr tag MAP_ACTION_ACTIVATE_ON_DEACTIVATION = four_cc("acod");
inline constexpr tag MAP_ACTION_DEACTIVATE_ON_DEACTIVATION = four_cc("deod");
inline constexpr tag MAP_ACTION_INHIBITORS = four_cc("inhi");
inline constexpr tag MAP_ACTION_PREREQUISITES = four_cc("prer");
inline constexpr tag MAP_ACTION_ACTIVATE_ON_EXECUTION = four_cc("acoe");
inline constexpr tag MAP_ACTION_ACTIVATE_ON_TRIGGER = four_cc("acot");
inline constexpr tag MAP_ACTION_TRIGGER_SIMULTANEOUSLY = four_cc("trsi");
inline constexpr tag MAP_ACTION_ACTIVATE_IF_INHIBITED = four_cc("acin");
inline constexpr tag MAP_ACTION_ACTIVATE_IF_MISSING_PREREQUISITES = four_cc("acmp");
inline constexpr tag MAP_ACTION_ACTIVATE_ON_SUCCESS = four_cc("acos");
inline constexpr tag MAP_ACTION_DEACTIVATE_ON_SUCCESS = four_cc("deos");
inline constexpr tag MAP_ACTION_ACTIVATE_ON_FAILURE = four_cc("acof");
inline constexpr tag MAP_ACTION_ACTIVATE_ON_ERROR = four_cc("acer");
inline constexpr tag MAP_ACTION_DEACTIVATE_ON_ERROR = four_cc("deer");
// A flag parameter that shows the action's debug lines whatever the switch.
inline constexpr tag MAP_ACTION_DEBUG_FIELD = four_cc("debg");

typedef void (*map_action_list_procedure)(int16_t index);

// Lifecycle -----------------------------------------------------------------------

// Start-up: the procedure table's start-up hook, and the engine's calls into
// the simulation's and the world model's hook tables.
void initialize_map_action_engine(void);
// Debugging off, the initial activation pending, no trigger in progress.
void initialize_map_action_engine_for_new_map(void);
void dispose_map_action_engine_for_map(void);

// Running -------------------------------------------------------------------------

// Once per game tick of a played map; acts on multiples of 32 only.
void update_map_actions(void);
// The result flags; 0 when the trigger was refused.
int32_t trigger_map_action(int16_t index);
// A script's deletion of an action: refused, with a debug line, while a
// trigger further out is running that action, whose procedure reads its own
// record again once the inner trigger returns. The innermost (the procedure
// that asks) may delete itself. True when the action was deleted.
bool delete_map_action_from_script(int16_t index);
// The procedure's result; 0 for a NULL action or a type without a procedure.
int32_t execute_map_action(int16_t index);
void activate_map_action(int16_t index);
void deactivate_map_action(int16_t index);
void map_action_succeeded(int16_t index);
void map_action_failed(int16_t index);
void map_action_had_error(int16_t index);
void schedule_map_action_trigger(int16_t index, bool first);
void activate_initially_active_map_actions(void);
// The same, for callers that hold an action's identifier (units, model
// effects); an identifier that names no action does nothing.
void map_action_with_identifier_succeeded(int16_t identifier);
void map_action_with_identifier_had_error(int16_t identifier);

// Lists ---------------------------------------------------------------------------

// Calls the procedure with the index of each identifier (NONE for one that
// names no action), in order; at most 30, a longer list is cut. The
// identifiers are copied first, so the procedure may change parameter blocks.
void apply_to_map_action_list(map_action_list_procedure procedure, const int16_t *identifiers, int32_t count);
// True when the action (links followed) has a non-empty action_identifier
// parameter of that name; its list is then applied.
bool apply_to_listed_map_actions(map_action_list_procedure procedure, int16_t index, tag field_name);
// With `all` false: whether any listed action has succeeded; with `all` true:
// whether every listed action has (true for an empty list). Identifiers that
// name no action are skipped.
bool map_action_list_succeeded(const int16_t *identifiers, int32_t count, bool all);

// Rewrites the tag parameters of every action into definition indices; the
// stored form can no longer be built afterwards.
void resolve_map_action_tag_parameters(void);

// Logging -------------------------------------------------------------------------

// "### map action 'name' text" to the message console, shown while debugging
// is on or when the action has a 'debg' flag parameter.
void map_action_debug_message(int16_t index, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same line, always shown, to the console and the debug output.
void map_action_message(int16_t index, const char *format, ...) __attribute__((format(printf, 2, 3)));
enum map_action_debugging_mode : int16_t
{
	_map_action_debugging_on,
	_map_action_debugging_off,
	_map_action_debugging_toggle
};
void set_map_action_debugging(int16_t mode);
bool map_action_debugging_is_on(void);
// Where the loggers' lines go besides the console (tests read them); NULL
// for none.
typedef void (*map_action_line_listener)(int16_t index, const char *line);
void set_map_action_line_listener(map_action_line_listener listener);

// State records -------------------------------------------------------------------

// Copies the action's state record `field_name` (a string parameter of the
// action itself) into `record`, `size` bytes. The record is rebuilt (zeroed,
// written back at once, and true returned) when the parameter is missing,
// when its length is not `size`, or when the action's `first_execution` is
// set (once per execution: reading the record again in the same execution
// gives what was written since). False when it was read as stored. When no
// record of that size can be written (parameter buffer full) the zeroed
// record is still handed back, so the procedure works from a fresh state.
bool get_map_action_state_record(int16_t index, tag field_name, int32_t size, void *record);
// Writes the record back; false when the parameter buffer cannot take it.
bool set_map_action_state_record(int16_t index, tag field_name, int32_t size, const void *record);
