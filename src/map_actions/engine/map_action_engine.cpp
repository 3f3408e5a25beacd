/*
 * Runs the scripted actions of a map. On game times that are multiples of the update period, a
 * pass walks the action table by index and triggers the active actions whose time has come. A
 * trigger checks the action's inhibitor and prerequisite lists, runs the procedure for its type,
 * and returns flags from which the pass reports success or failure and then deactivates or
 * reschedules the action. Those events apply further lists that activate or deactivate other
 * actions, so calls nest, and one globals structure holds the trigger stack and the marks that
 * stop cycles. Since a procedure or list may delete an action, pointers are looked up again after
 * such calls.
 */
#include "map_actions/engine/map_action_engine.h"

#include <algorithm>
#include <bitset>
#include <cstdarg>
#include <cstring>

#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/interface/console.h"
#include "engine/map/model_effects.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monster_state_effects.h"
#include "engine/simulation/world_effects/scenery.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/map_actions.h"

namespace
{
enum
{
	// Records one procedure may rebuild in one execution.
	MAXIMUM_REBUILT_RECORDS_PER_EXECUTION = 8,
	// Activations and deactivations reached through lists, one inside another.
	MAXIMUM_MAP_ACTION_LIST_NESTING = 64,
	// Counts the "### map action" prefix and the terminating null as well as the message; longer
	// text is cut.
	MAP_ACTION_LINE_SIZE = 256
};

// The console's text is Windows-1252: its single quotes stand around a name.
constexpr char NAME_OPENING_QUOTE = '\x91';
constexpr char NAME_CLOSING_QUOTE = '\x92';

struct map_action_engine_globals_data
{
	bool debugging;
	// Set by the first update that finds the map actions initialized, so the initially active ones
	// are activated once per map; only the initialization functions clear it.
	bool initial_activation_done;
	// Number of entries in use in the stack below; the innermost trigger sits at depth - 1.
	int16_t trigger_depth;
	int16_t trigger_stack[MAXIMUM_MAP_ACTION_TRIGGER_DEPTH];
	// An activation or a deactivation in progress: a list that names the same
	// action again (itself, or a cycle of actions) finds it already under way.
	std::bitset<MAXIMUM_MAP_ACTIONS_PER_MAP> activating;
	std::bitset<MAXIMUM_MAP_ACTIONS_PER_MAP> deactivating;
	int16_t list_nesting;
	// The action whose procedure runs now, and the state records it rebuilt.
	int16_t executing_index;
	// Belongs to the executing action only: a nested execution saves the count and the records,
	// starts from zero and puts them back.
	int16_t rebuilt_record_count;
	tag rebuilt_records[MAXIMUM_REBUILT_RECORDS_PER_EXECUTION];
	map_action_line_listener listener;
};

map_action_engine_globals_data map_action_engine_globals = {};

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

map_action *used_action(int16_t index)
{
	// The one gate from index to pointer: NONE and uninitialized map actions both give null. The
	// pointer holds only until something runs that may delete the action, so callers ask again
	// after lists and procedures.
	if (index == NONE || !map_actions_initialized()) return nullptr;
	return get_map_action_if_used(index);
}

// Lines ---------------------------------------------------------------------------

bool action_shows_debug_lines(int16_t index)
{
	if (map_action_engine_globals.debugging) return true;
	if (!used_action(index)) return false;
	map_action_parameter parameter;
	// Empty parameters are included, so a debug field without elements is enough to turn the lines
	// on for this one action.
	return find_map_action_parameter(
		&parameter, index, _map_action_iterator_include_empty_flag, MAP_ACTION_DEBUG_FIELD, _parameter_flag);
}

void format_map_action_line(char *line, int16_t index, const char *format, va_list arguments)
{
	int32_t used;
	if (used_action(index))
		used = std::snprintf(line, MAP_ACTION_LINE_SIZE, "### map action %c%s%c ", NAME_OPENING_QUOTE,
			get_map_action_name(index), NAME_CLOSING_QUOTE);
	else
		used = std::snprintf(line, MAP_ACTION_LINE_SIZE, "### ");
	// snprintf returns the length it wanted, or a negative number on error. The clamp keeps the
	// offset inside the buffer with at least one byte left: a prefix that wanted 300 characters
	// gives 255, and the call below then writes only the terminating null.
	used = std::clamp(used, 0, MAP_ACTION_LINE_SIZE - 1);
	std::vsnprintf(line + used, size_t(MAP_ACTION_LINE_SIZE - used), format, arguments);
}

void show_map_action_line(int16_t index, const char *line, bool to_debug_output)
{
	if (console_is_initialized()) add_console_line(false, int16_t(NONE), line);
	// The line goes through "%s" because a percent sign in an action's name or message would
	// otherwise be read as a format.
	if (to_debug_output) print_debug_message("%s", line);
	if (map_action_engine_globals.listener) map_action_engine_globals.listener(index, line);
}

// Lists -----------------------------------------------------------------------------

// Each list of the action itself (links not followed, empty ones skipped)
// in the order of its parameters, handed to `visit` with its field name.
template <typename visitor> void walk_action_lists(int16_t index, visitor visit)
{
	map_action_parameter_iterator iterator;
	new_map_action_parameter_iterator(
		&iterator, index, _map_action_iterator_no_links_flag, tag(NONE), _parameter_action_identifier);
	map_action_parameter parameter;
	while (map_action_parameter_iterator_next(&iterator, &parameter))
	{
		// The identifiers are copied to the stack first, since the visitor may run activations
		// that change the parameters they come from. Entries past the maximum list count are
		// dropped.
		int16_t identifiers[MAXIMUM_MAP_ACTION_LIST_COUNT];
		int32_t count = std::min<int32_t>(parameter.count, MAXIMUM_MAP_ACTION_LIST_COUNT);
		std::memcpy(identifiers, get_map_action_parameter_data(&parameter), size_t(count) * sizeof(int16_t));
		if (!visit(parameter.field_name, identifiers, count)) return;
	}
}

// Applies an event's lists of the action itself in the order of its
// parameters: those named `activating` activate, those named `deactivating`
// (NONE: none) deactivate.
void apply_own_lists(int16_t index, tag activating, tag deactivating = tag(NONE))
{
	walk_action_lists(index,
		[&](tag name, const int16_t *identifiers, int32_t count)
		{
			// The second test checks for NONE so that a parameter whose own name is NONE isn't
			// taken for a deactivation list when the caller gave none.
			if (name == activating)
				apply_to_map_action_list(activate_map_action, identifiers, count);
			else if (name == deactivating && deactivating != tag(NONE))
				apply_to_map_action_list(deactivate_map_action, identifiers, count);
			return true;
		});
}

void trigger_listed_map_action(int16_t index)
{
	// The result is dropped here, so an action triggered through a list gets no success or failure
	// report, no deactivation by its mode and no new trigger time from this call; those steps
	// belong to run_triggered_map_action.
	trigger_map_action(index);
}

// A list's activations and deactivations run inside one another; past a
// depth no sound script reaches, the rest of the chain is dropped.
bool enter_list_nesting(int16_t index)
{
	// A refusal skips only the lists: the activation or deactivation that asked still changes its
	// own action. Call leave_list_nesting only after a true result, or the count drifts.
	if (map_action_engine_globals.list_nesting >= MAXIMUM_MAP_ACTION_LIST_NESTING)
	{
		map_action_debug_message(index, "list nesting limit is #%d", int(MAXIMUM_MAP_ACTION_LIST_NESTING));
		return false;
	}
	map_action_engine_globals.list_nesting += 1;
	return true;
}

void leave_list_nesting(void)
{
	map_action_engine_globals.list_nesting -= 1;
}

// Trigger ---------------------------------------------------------------------------

bool action_is_on_trigger_stack(int16_t index)
{
	const map_action_engine_globals_data &g = map_action_engine_globals;
	return std::find(g.trigger_stack, g.trigger_stack + g.trigger_depth, index) != g.trigger_stack + g.trigger_depth;
}

enum trigger_refusal
{
	_trigger_allowed,
	_trigger_inhibited,
	_trigger_missing_prerequisites
};

trigger_refusal check_trigger_lists(int16_t index)
{
	// The first list that refuses ends the walk, so with both reasons present the order of the
	// parameters decides which one is reported. One succeeded action is enough to inhibit, and one
	// is enough to satisfy a prerequisite list; two separate prerequisite lists must each have
	// one. A prerequisite list that names no existing action refuses.
	trigger_refusal refusal = _trigger_allowed;
	walk_action_lists(index,
		[&](tag name, const int16_t *identifiers, int32_t count)
		{
			if (name == MAP_ACTION_INHIBITORS && map_action_list_succeeded(identifiers, count, false))
				refusal = _trigger_inhibited;
			if (name == MAP_ACTION_PREREQUISITES && !map_action_list_succeeded(identifiers, count, false))
				refusal = _trigger_missing_prerequisites;
			return refusal == _trigger_allowed;
		});
	return refusal;
}

void apply_accepted_trigger_lists(int16_t index)
{
	// Runs before the action's own procedure. Actions triggered here run to their end inside this
	// trigger, with the outer action still on the trigger stack, so they can't trigger it again.
	walk_action_lists(index,
		[&](tag name, const int16_t *identifiers, int32_t count)
		{
			if (name == MAP_ACTION_ACTIVATE_ON_EXECUTION || name == MAP_ACTION_ACTIVATE_ON_TRIGGER)
				apply_to_map_action_list(activate_map_action, identifiers, count);
			if (name == MAP_ACTION_TRIGGER_SIMULTANEOUSLY)
				apply_to_map_action_list(trigger_listed_map_action, identifiers, count);
			return true;
		});
}

// Update --------------------------------------------------------------------------

bool deactivated_by_mode(const map_action *action, int32_t result)
{
	// A refused trigger has a result of 0, so neither flag is set and only the on-trigger mode
	// stops the action; the execution modes let it try again later.
	bool executed = (result & _map_action_executed_flag) != 0;
	bool succeeded = (result & _map_action_execution_succeeded_flag) != 0;
	switch (action->deactivation_mode)
	{
	case _deactivate_on_trigger: return true;
	case _deactivate_on_execution: return executed;
	case _deactivate_on_successful_execution: return executed && succeeded;
	case _deactivate_never: return false;
	case _deactivate_on_failed_execution: return executed && !succeeded;
	default: return true;
	}
}

void run_triggered_map_action(int16_t index)
{
	// Success and failure are reported before the deactivation mode is looked at, so the lists of
	// those events run while the action is normally still active. With the mode for successful
	// execution, map_action_succeeded has already deactivated it, and the later call returns at
	// once.
	int32_t result = trigger_map_action(index);
	if (result & _map_action_executed_flag)
	{
		if (result & _map_action_execution_succeeded_flag)
			map_action_succeeded(index);
		else
			map_action_failed(index);
	}
	// The procedure or a list may have deleted the action.
	const map_action *action = used_action(index);
	if (!action) return;
	int16_t mode = action->deactivation_mode;
	if (mode < 0 || mode >= NUMBER_OF_MAP_ACTION_DEACTIVATION_MODES)
	{
		// The map's file says it: the action stops rather than the game.
		map_action_message(index, "has bad deactivation_mode #%d", int(mode));
		deactivate_map_action(index);
		return;
	}
	// The active flag is tested again because the lists may have deactivated the action by now;
	// scheduling is only for one that goes on.
	if ((result & _map_action_finished_flag) || deactivated_by_mode(action, result))
		deactivate_map_action(index);
	else if (action->flags & _map_action_active_flag)
		schedule_map_action_trigger(index, false);
}

void run_script(int32_t game_time)
{
	// Actions made or activated during the pass run in it when their index is higher.
	for (int16_t index = 0; index < get_map_action_count(); ++index)
	{
		// An action is due when its time is at or before now. One activated during the pass at an
		// index already passed waits for the next pass, even without a delay.
		const map_action *action = used_action(index);
		if (!action || !(action->flags & _map_action_active_flag) || action->next_trigger_time > game_time) continue;
		run_triggered_map_action(index);
	}
}

// Resolving tags ------------------------------------------------------------------

int32_t resolved_tag_element(int16_t type, int32_t value)
{
	// String lists and sounds get a fixed value whatever their tag; the other tag types get what
	// their loader returns, and unknown types keep their value.
	switch (type)
	{
	case _parameter_projectile_group_tag: return load_projectile_group_definition(tag(value));
	case _parameter_projectile_tag: return load_projectile_definition(tag(value));
	case _parameter_scenery_tag: return load_scenery_definition(tag(value));
	case _parameter_string_list_tag: return NONE;
	case _parameter_sound_tag: return 0;
	default: return value;
	}
}

bool is_tag_parameter_type(int16_t type)
{
	return type == _parameter_projectile_group_tag || type == _parameter_projectile_tag ||
		type == _parameter_scenery_tag || type == _parameter_string_list_tag || type == _parameter_sound_tag;
}

// Hooks of the layers below -------------------------------------------------------

void model_effect_succeeded(int32_t identifier)
{
	// The range test comes before the narrowing: 70000 cast to 16 bits would become 4464 and
	// report to an unrelated action.
	if (identifier >= INT16_MIN && identifier <= INT16_MAX) map_action_with_identifier_succeeded(int16_t(identifier));
}

void model_effect_had_error(int32_t identifier)
{
	if (identifier >= INT16_MIN && identifier <= INT16_MAX) map_action_with_identifier_had_error(int16_t(identifier));
}

// The one place the engine puts itself into the tables of the simulation and
// the world model that report back to the action that commanded them.
void install_map_action_engine_hooks(void)
{
	// Each table is copied, changed in the members that belong here and installed again, so hooks
	// already set by others stay in place.
	monster_movement_hooks movement = *get_monster_movement_state_hooks();
	movement.map_action_succeeded = map_action_with_identifier_succeeded;
	install_monster_movement_state_hooks(&movement);

	monster_ownership_hooks ownership = *get_monster_ownership_hooks();
	ownership.map_action_succeeded = map_action_with_identifier_succeeded;
	install_monster_ownership_hooks(&ownership);

	model_effect_procedures effects = *get_model_effect_procedures();
	effects.report_success = model_effect_succeeded;
	effects.report_error = model_effect_had_error;
	set_model_effect_procedures(&effects);
}
} // namespace

// Lifecycle -------------------------------------------------------------------------

void initialize_map_action_engine(void)
{
	map_action_engine_globals = {};
	// Zero is a valid action index, so the cleared structure alone would claim that action 0 is
	// executing.
	map_action_engine_globals.executing_index = int16_t(NONE);
	initialize_map_action_procedures();
	install_map_action_engine_hooks();
}

void initialize_map_action_engine_for_new_map(void)
{
	// The listener outlives a change of map; all the other state, the debugging switch included,
	// starts afresh.
	map_action_line_listener listener = map_action_engine_globals.listener;
	map_action_engine_globals = {};
	map_action_engine_globals.executing_index = int16_t(NONE);
	map_action_engine_globals.listener = listener;
	reset_map_action_procedure_reports();
}

void dispose_map_action_engine_for_map(void)
{
	// Drops only the marks of work in progress. The initial activation mark stays set, so
	// initialize_map_action_engine_for_new_map must run before the next map's updates.
	map_action_engine_globals.trigger_depth = 0;
	map_action_engine_globals.activating.reset();
	map_action_engine_globals.deactivating.reset();
	map_action_engine_globals.list_nesting = 0;
	map_action_engine_globals.executing_index = int16_t(NONE);
}

// Running ---------------------------------------------------------------------------

void update_map_actions(void)
{
	int32_t game_time = game()->game_time;
	if (game_time % MAP_ACTION_UPDATE_PERIOD != 0) return;
	// Comes before the script pass, so an initially active action without an initial delay gets
	// the current time as its trigger time and runs in this same update.
	if (map_actions_initialized() && !map_action_engine_globals.initial_activation_done)
	{
		activate_initially_active_map_actions();
		map_action_engine_globals.initial_activation_done = true;
	}
	// The groups are built and the old requests cleared before anything can ask for an attack;
	// run_attack_ai comes last so that it sees the requests added during this update.
	build_spatial_groups();
	reset_attack_ai_requests();
	if (game()->type == _game_type_local)
	{
		// Local games skip the script pass and request for one team per update in turn: with three
		// teams, successive updates take teams 0, 1, 2, 0. The test for a positive count also
		// guards the remainder against division by zero.
		int16_t team_count = get_team_count();
		if (team_count > 0)
			add_attack_ai_request_for_team(int16_t((game_time / MAP_ACTION_UPDATE_PERIOD) % team_count));
	}
	else if (map_actions_initialized())
	{
		run_script(game_time);
	}
	run_attack_ai();
}

bool delete_map_action_from_script(int16_t index)
{
	// With a stack of 4, 9, 2, actions 4 and 9 are refused, while 2, the innermost, may delete
	// itself because its callers look it up again. The lower limit of 0 keeps the search range
	// valid when no trigger is running.
	const map_action_engine_globals_data &g = map_action_engine_globals;
	if (!used_action(index)) return false;
	// Every entry but the innermost is a procedure still under way.
	if (std::find(g.trigger_stack, g.trigger_stack + std::max(g.trigger_depth - 1, 0), index) !=
		g.trigger_stack + std::max(g.trigger_depth - 1, 0))
	{
		map_action_debug_message(index, "can't be deleted while its trigger is in progress");
		return false;
	}
	delete_map_action(index);
	return true;
}

int32_t trigger_map_action(int16_t index)
{
	// Returns 0 for a missing action, a full stack, an action already being triggered, or a
	// refusal by its lists. None of these sets the executed flag, so the caller reports neither
	// success nor failure.
	if (!used_action(index)) return 0;
	map_action_engine_globals_data &g = map_action_engine_globals;
	if (g.trigger_depth >= MAXIMUM_MAP_ACTION_TRIGGER_DEPTH)
	{
		map_action_debug_message(index, "recursion limit is #%d", int(MAXIMUM_MAP_ACTION_TRIGGER_DEPTH));
		return 0;
	}
	if (action_is_on_trigger_stack(index))
	{
		map_action_debug_message(index, "no trigger recursion");
		return 0;
	}
	// There must be no return between this push and the pop at the end, or the action would count
	// as being triggered for good.
	g.trigger_stack[g.trigger_depth++] = index;

	int32_t result = 0;
	switch (check_trigger_lists(index))
	{
	case _trigger_allowed:
		apply_accepted_trigger_lists(index);
		// The executed flag is added even when no procedure was found and the call returned 0. The
		// script pass then sees an execution without success and applies the failure lists.
		result = execute_map_action(index) | _map_action_executed_flag;
		break;
	case _trigger_inhibited:
		map_action_debug_message(index, "inhibited");
		apply_own_lists(index, MAP_ACTION_ACTIVATE_IF_INHIBITED);
		break;
	case _trigger_missing_prerequisites:
		map_action_debug_message(index, "missing prerequisites");
		apply_own_lists(index, MAP_ACTION_ACTIVATE_IF_MISSING_PREREQUISITES);
		break;
	}

	g.trigger_depth -= 1;
	return result;
}

int32_t execute_map_action(int16_t index)
{
	const map_action *action = used_action(index);
	if (!action) return 0;
	tag type = action->type;
	if (type == tag(NONE))
	{
		map_action_debug_message(index, "can't execute NULL actions");
		return 0;
	}
	map_action_procedure procedure = get_map_action_procedure(type);
	if (!procedure)
	{
		const char *name = tag_to_string(type);
		const map_action_procedure_entry *entry = get_map_action_procedure_entry(type);
		if (entry && entry->waiting_for)
		{
			if (take_map_action_procedure_report(type))
				map_action_debug_message(
					index, "procedure '%s' of action tag '%s' waits for %s.", entry->name, name, entry->waiting_for);
		}
		else
		{
			map_action_debug_message(index, "couldn't locate action tag '%s'.", name);
		}
		return 0;
	}

	map_action_engine_globals_data &g = map_action_engine_globals;
	// A procedure may trigger another action, which comes back through here. Without saving and
	// restoring, the outer procedure would lose the note of its rebuilt records, and its next read
	// on a first execution would wipe them.
	int16_t outer_executing = g.executing_index;
	int16_t outer_rebuilt_count = g.rebuilt_record_count;
	tag outer_rebuilt[MAXIMUM_REBUILT_RECORDS_PER_EXECUTION];
	std::copy(std::begin(g.rebuilt_records), std::end(g.rebuilt_records), outer_rebuilt);
	g.executing_index = index;
	g.rebuilt_record_count = 0;

	// Both flags are cleared once the procedure returns, so a success it reported on itself while
	// running doesn't last. The succeeded flag comes back through map_action_succeeded, called by
	// the script pass or by a later report from the simulation. The first execution flag stays set
	// throughout the call because the state records depend on it.
	int32_t result = procedure(index);

	g.executing_index = outer_executing;
	g.rebuilt_record_count = outer_rebuilt_count;
	std::copy(std::begin(outer_rebuilt), std::end(outer_rebuilt), g.rebuilt_records);
	// The procedure may have deleted its own action.
	if (map_action *after = used_action(index))
		after->flags &= ~(_map_action_succeeded_flag | _map_action_first_execution_flag);
	return result;
}

void activate_map_action(int16_t index)
{
	map_action *action = used_action(index);
	if (!action || (action->flags & _map_action_active_flag)) return;
	if ((action->flags & _map_action_activates_only_once_flag) && (action->flags & _map_action_has_activated_flag))
		return;
	map_action_engine_globals_data &g = map_action_engine_globals;
	// In a cycle where A activates B and B activates A, the inner call for A ends here. B becomes
	// active first, then the outer call finishes A.
	if (g.activating.test(size_t(index))) return;
	if (enter_list_nesting(index))
	{
		g.activating.set(size_t(index));
		apply_own_lists(index, MAP_ACTION_ACTIVATE_ON_ACTIVATION, MAP_ACTION_DEACTIVATE_ON_ACTIVATION);
		g.activating.reset(size_t(index));
		leave_list_nesting();
	}
	action = used_action(index);
	if (!action) return;
	// Set after the lists, so while they run the action still counts as inactive and a list that
	// deactivates it has no effect.
	action->flags |= _map_action_active_flag | _map_action_has_activated_flag | _map_action_first_execution_flag;
	schedule_map_action_trigger(index, true);
}

void deactivate_map_action(int16_t index)
{
	map_action *action = used_action(index);
	if (!action || !(action->flags & _map_action_active_flag)) return;
	map_action_engine_globals_data &g = map_action_engine_globals;
	if (g.deactivating.test(size_t(index))) return;
	if (enter_list_nesting(index))
	{
		// The active flag stays on while the lists run, so a list that activates this same action
		// finds it active and does nothing; an action can't restart itself this way.
		g.deactivating.set(size_t(index));
		apply_own_lists(index, MAP_ACTION_ACTIVATE_ON_DEACTIVATION, MAP_ACTION_DEACTIVATE_ON_DEACTIVATION);
		g.deactivating.reset(size_t(index));
		leave_list_nesting();
	}
	if ((action = used_action(index))) action->flags &= ~_map_action_active_flag;
}

void map_action_succeeded(int16_t index)
{
	map_action *action = used_action(index);
	if (!action) return;
	map_action_debug_message(index, "succeeded");
	// Set before the lists, so an action triggered from now on already finds this one succeeded
	// among its prerequisites or inhibitors.
	action->flags |= _map_action_succeeded_flag;
	apply_own_lists(index, MAP_ACTION_ACTIVATE_ON_SUCCESS, MAP_ACTION_DEACTIVATE_ON_SUCCESS);
	action = used_action(index);
	// Needed here as well as in the script pass, because success may be reported by a simulation
	// hook long after the execution that began the work.
	if (action && action->deactivation_mode == _deactivate_on_successful_execution) deactivate_map_action(index);
}

void map_action_failed(int16_t index)
{
	map_action *action = used_action(index);
	if (!action) return;
	// Deactivation by mode after a failure is left to run_triggered_map_action; this only clears
	// the flag and applies the failure list.
	action->flags &= ~_map_action_succeeded_flag;
	apply_own_lists(index, MAP_ACTION_ACTIVATE_ON_FAILURE);
}

void map_action_had_error(int16_t index)
{
	// An error leaves the succeeded flag and the deactivation mode alone; only the lists can stop
	// the action.
	if (!used_action(index)) return;
	map_action_debug_message(index, "had an error");
	apply_own_lists(index, MAP_ACTION_ACTIVATE_ON_ERROR, MAP_ACTION_DEACTIVATE_ON_ERROR);
}

void schedule_map_action_trigger(int16_t index, bool first)
{
	map_action *action = used_action(index);
	if (!action) return;
	int64_t time = game()->game_time;
	// The two flags answer different calls: the first one counts only on activation, the second
	// only on repeats. Without a delay the time is the current one, so a repeating action is due
	// again at the next pass.
	bool now = first ? (action->flags & _map_action_no_initial_delay_flag) != 0
					 : (action->flags & _map_action_only_initial_delay_flag) != 0;
	if (!now)
	{
		int64_t spread = 0;
		// Scales the random number by the delta in 64 bits, so the product can't overflow: a draw
		// of 32768 with a delta of 60 gives 30. With a lower bound of 100 at game time 1000, the
		// trigger time is 1130, and the action runs in the first pass at or after it.
		if (action->trigger_time_delta >= 1) spread = (int64_t(global_random()) * action->trigger_time_delta) >> 16;
		time += int64_t(action->trigger_time_lower_bound) + spread;
	}
	// Bounds from the map's file may lie anywhere: the time stays a game time.
	action->next_trigger_time = int32_t(std::clamp<int64_t>(time, INT32_MIN, INT32_MAX));
}

void activate_initially_active_map_actions(void)
{
	if (!map_actions_initialized()) return;
	for (int16_t index = 0; index < get_map_action_count(); ++index)
	{
		const map_action *action = used_action(index);
		if (action && (action->flags & _map_action_initially_active_flag)) activate_map_action(index);
	}
}

void map_action_with_identifier_succeeded(int16_t identifier)
{
	// When the lookup gives NONE, used_action turns it into null and the report is ignored.
	if (map_actions_initialized()) map_action_succeeded(find_map_action_by_identifier(identifier));
}

void map_action_with_identifier_had_error(int16_t identifier)
{
	if (map_actions_initialized()) map_action_had_error(find_map_action_by_identifier(identifier));
}

// Lists -------------------------------------------------------------------------------

void apply_to_map_action_list(map_action_list_procedure procedure, const int16_t *identifiers, int32_t count)
{
	// The caller's identifiers may lie in a parameter block that a called procedure changes or
	// deletes, hence the copy. Each identifier is looked up only when its turn comes, and the
	// procedure must accept NONE. A negative count is treated as empty.
	int16_t copied[MAXIMUM_MAP_ACTION_LIST_COUNT];
	count = std::clamp<int32_t>(count, 0, MAXIMUM_MAP_ACTION_LIST_COUNT);
	if (count > 0) std::memcpy(copied, identifiers, size_t(count) * sizeof(int16_t));
	for (int32_t i = 0; i < count; ++i)
		procedure(map_actions_initialized() ? find_map_action_by_identifier(copied[i]) : int16_t(NONE));
}

bool apply_to_listed_map_actions(map_action_list_procedure procedure, int16_t index, tag field_name)
{
	if (!used_action(index)) return false;
	map_action_parameter parameter;
	// Without flags the search follows links and passes over empty lists, unlike the event lists
	// above, which belong to the action itself. True means that a list was found, not that any
	// procedure had an effect.
	if (!find_map_action_parameter(&parameter, index, 0, field_name, _parameter_action_identifier)) return false;
	int16_t identifiers[MAXIMUM_MAP_ACTION_LIST_COUNT];
	int32_t count = std::min<int32_t>(parameter.count, MAXIMUM_MAP_ACTION_LIST_COUNT);
	std::memcpy(identifiers, get_map_action_parameter_data(&parameter), size_t(count) * sizeof(int16_t));
	apply_to_map_action_list(procedure, identifiers, count);
	return true;
}

bool map_action_list_succeeded(const int16_t *identifiers, int32_t count, bool all)
{
	for (int32_t i = 0; i < count; ++i)
	{
		int16_t index = map_actions_initialized() ? find_map_action_by_identifier(identifiers[i]) : int16_t(NONE);
		const map_action *action = used_action(index);
		// Identifiers without an action are skipped. If none is left, the answer is the value of
		// `all`: true when all must have succeeded, false when one is enough.
		if (!action) continue;
		bool succeeded = (action->flags & _map_action_succeeded_flag) != 0;
		if (!all && succeeded) return true;
		if (all && !succeeded) return false;
	}
	return all;
}

void resolve_map_action_tag_parameters(void)
{
	// Overwrites each tag in place with its resolved value, so this must run once for a loaded set
	// of actions: a second run would take the results for tags and try to load them.
	if (!map_actions_initialized()) return;
	for (int16_t index = 0; index < get_map_action_count(); ++index)
	{
		const map_action *action = used_action(index);
		if (!action) continue;
		for (int16_t p = 0; p < action->parameter_count; ++p)
		{
			map_action_parameter parameter;
			get_map_action_parameter(&parameter, index, p);
			if (parameter.count <= 0 || !is_tag_parameter_type(parameter.type)) continue;
			uint8_t *elements = static_cast<uint8_t *>(get_map_action_parameter_data(&parameter));
			for (int16_t e = 0; e < parameter.count; ++e)
			{
				int32_t value;
				// Copied byte by byte in and out, so the elements need no 32-bit alignment inside
				// the parameter block.
				std::memcpy(&value, elements + int64_t(e) * sizeof(value), sizeof(value));
				value = resolved_tag_element(parameter.type, value);
				std::memcpy(elements + int64_t(e) * sizeof(value), &value, sizeof(value));
			}
			// Loading a definition may not touch the actions, but the block is read again.
			action = used_action(index);
			if (!action) break;
		}
	}
}

// Logging ---------------------------------------------------------------------------

void map_action_debug_message(int16_t index, const char *format, ...)
{
	// Tested before the formatting, so a hidden message costs no text work and doesn't reach the
	// listener either.
	if (!action_shows_debug_lines(index)) return;
	char line[MAP_ACTION_LINE_SIZE];
	va_list arguments;
	va_start(arguments, format);
	format_map_action_line(line, index, format, arguments);
	va_end(arguments);
	show_map_action_line(index, line, false);
}

void map_action_message(int16_t index, const char *format, ...)
{
	char line[MAP_ACTION_LINE_SIZE];
	va_list arguments;
	va_start(arguments, format);
	format_map_action_line(line, index, format, arguments);
	va_end(arguments);
	// Unlike a debug message, this line is shown whatever the debugging switch says, and goes to
	// the debug output too.
	show_map_action_line(index, line, true);
}

void set_map_action_debugging(int16_t mode)
{
	bool &debugging = map_action_engine_globals.debugging;
	switch (mode)
	{
	case _map_action_debugging_on: debugging = true; break;
	case _map_action_debugging_off: debugging = false; break;
	case _map_action_debugging_toggle: debugging = !debugging; break;
	default: break;
	}
	// Without an action, the line depends on the switch alone, so it appears only when debugging
	// has ended up on.
	map_action_debug_message(int16_t(NONE), "map action debugging on");
}

bool map_action_debugging_is_on(void)
{
	return map_action_engine_globals.debugging;
}

void set_map_action_line_listener(map_action_line_listener listener)
{
	map_action_engine_globals.listener = listener;
}

// State records -----------------------------------------------------------------------

namespace
{
// Whether the action under execution already rebuilt that record in this execution.
bool record_rebuilt_in_this_execution(int16_t index, tag field_name)
{
	const map_action_engine_globals_data &g = map_action_engine_globals;
	// Reads from outside the action's own execution never count as rebuilt, because the notes
	// belong to the executing action.
	if (g.executing_index != index) return false;
	return std::find(g.rebuilt_records, g.rebuilt_records + g.rebuilt_record_count, field_name) !=
		g.rebuilt_records + g.rebuilt_record_count;
}

void note_record_rebuilt(int16_t index, tag field_name)
{
	map_action_engine_globals_data &g = map_action_engine_globals;
	// Once the notes are full, a further record isn't noted, and each read of it during a first
	// execution starts it from zero again.
	if (g.executing_index != index || g.rebuilt_record_count >= MAXIMUM_REBUILT_RECORDS_PER_EXECUTION) return;
	g.rebuilt_records[g.rebuilt_record_count++] = field_name;
}
} // namespace

bool get_map_action_state_record(int16_t index, tag field_name, int32_t size, void *record)
{
	vassert(size > 0 && size <= MAXIMUM_MAP_ACTION_PARAMETERS_SIZE - SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER,
		"size>0 && size<=MAXIMUM_MAP_ACTION_PARAMETERS_SIZE-SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER");
	// True tells the caller that the record is new and all zero, also when the action doesn't
	// exist; false means the stored contents were copied.
	std::memset(record, 0, size_t(size));
	const map_action *action = used_action(index);
	if (!action) return true;
	map_action_parameter parameter;
	bool present = find_map_action_parameter(&parameter, index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, field_name, _parameter_string);
	// The first execution after an activation discards what the previous activation left. The flag
	// stays set until the procedure returns, so the note is what lets a second read in the same
	// execution return what was stored since the first.
	bool fresh_activation =
		(action->flags & _map_action_first_execution_flag) && !record_rebuilt_in_this_execution(index, field_name);
	// A stored record of another size counts as absent and is replaced by a zeroed one of the size
	// asked for.
	if (present && parameter.count == size && !fresh_activation)
	{
		std::memcpy(record, get_map_action_parameter_data(&parameter), size_t(size));
		return false;
	}
	set_map_action_state_record(index, field_name, size, record);
	note_record_rebuilt(index, field_name);
	return true;
}

bool set_map_action_state_record(int16_t index, tag field_name, int32_t size, const void *record)
{
	vassert(size > 0 && size <= MAXIMUM_MAP_ACTION_PARAMETERS_SIZE - SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER,
		"size>0 && size<=MAXIMUM_MAP_ACTION_PARAMETERS_SIZE-SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER");
	// Doesn't note the record as rebuilt: on a first execution, read it before writing, or the
	// next read clears what was written here.
	if (!used_action(index)) return false;
	map_action_parameter parameter;
	if (find_map_action_parameter(&parameter, index,
			_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, field_name,
			_parameter_string) &&
		parameter.count == size)
	{
		// With an equal size the bytes are replaced in place; only a missing record or one of
		// another size goes through set_map_action_parameter.
		std::memcpy(get_map_action_parameter_data(&parameter), record, size_t(size));
		return true;
	}
	return set_map_action_parameter(index, field_name, _parameter_string, int16_t(size), record);
}
