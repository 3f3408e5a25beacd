/*
 * Filters the local player's input and commands while one sniff is armed. start_sniff fills the
 * shared globals, and the type range then decides which filter acts: 50 to 55 for input snapshots,
 * 100 to 162 for commands. Both filters end in note_match for what was expected and in remind,
 * when one is due, for the rest. The engine is told through the action's identifier, looked up
 * anew each time. Commands are decoded in a private buffer, so initialize_sniffing must have run
 * before a command sniff can let a command match.
 */
#include "map_actions/engine/sniffing.h"

#include <algorithm>
#include <cstring>

#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/services/action_flags.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "platform/hook_tables.h"

namespace
{
struct sniffing_globals_data
{
	int32_t flags;
	int16_t action_identifier;
	int16_t type;
	int32_t next_reminder_time;
	int32_t reminder_delay;
	// The upper part of a random addition to reminder_delay; below 1 there is no addition.
	int32_t reminder_delay_delta;
	// A private copy of the command looked at: decoding converts in place.
	command_buffer *command_header;
	sniffing_overhead_map_query overhead_map_is_open;
};

sniffing_globals_data sniffing_globals = {0, int16_t(NONE), _sniff_disarmed, 0, 0, 0, nullptr, nullptr};

int32_t game_time(void)
{
	const game_data *game = get_game_data();
	return game ? game->game_time : 0;
}

// The identifier is kept instead of an index, so an action deleted meanwhile gives NONE, which the
// engine's calls take as "do nothing".
int16_t sniffed_action_index(void)
{
	if (!map_actions_initialized()) return int16_t(NONE);
	return find_map_action_by_identifier(sniffing_globals.action_identifier);
}

// The expected input or command came: the action hears of it once.
void note_match(void)
{
	sniffing_globals_data &g = sniffing_globals;
	// The matched flag outlives the match, so a repeated match passes without a second success;
	// start_sniff clears it for the next sniff.
	if (!(g.flags & _sniff_matched_flag)) map_action_succeeded(sniffed_action_index());
	if (g.flags & _sniff_clears_after_match_flag) g.type = _sniff_disarmed;
	// Only the reminders end here. Unless the sniff also clears after a match, it stays armed and
	// goes on swallowing whatever is not expected.
	if (!(g.flags & _sniff_reminds_after_match_flag)) g.flags &= ~_sniff_reminders_on_flag;
	g.flags |= _sniff_matched_flag;
}

void remind(void)
{
	sniffing_globals_data &g = sniffing_globals;
	map_action_had_error(sniffed_action_index());
	int64_t spread = 0;
	// Scales the random value by 65536: a value of 32768 with a delta of 100 adds 50 ticks. The
	// product is taken in 64 bits because a large delta would overflow 32.
	if (g.reminder_delay_delta >= 1) spread = (int64_t(global_random()) * g.reminder_delay_delta) >> 16;
	int64_t next = int64_t(game_time()) + g.reminder_delay + spread;
	// A sum beyond 32 bits stops at the limit instead of wrapping to a time long past, which would
	// make every check find a reminder due.
	g.next_reminder_time = int32_t(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
}

// Input ------------------------------------------------------------------------------

bool entry_has_flag(const action_queue_entry *entry, int16_t flag)
{
	return test_action_flag(entry, flag);
}

// Decides whether a snapshot holds anything to judge. One that does not is left alone, so idle
// snapshots neither remind nor get blanked.
bool is_player_input(const action_queue_entry *entry)
{
	for (int16_t flag = 0; flag < NUMBER_OF_OBSERVER_ACTION_FLAGS; ++flag)
		if (entry_has_flag(entry, flag)) return true;
	if (entry_has_flag(entry, OVERHEAD_MAP_ACTION_FLAG) || entry_has_flag(entry, OVERHEAD_MAP_ACTION_FLAG + 1))
		return true;
	// Key codes 0 to 15 do not count by themselves; other negative codes than NONE do.
	return entry->key_code != NONE && (entry->key_code < 0 || entry->key_code > 15);
}

bool input_is_expected(const action_queue_entry *entry, int16_t type)
{
	if (type == FIRST_INPUT_SNIFF_TYPE) return entry_has_flag(entry, OVERHEAD_MAP_ACTION_FLAG);
	// Each type after the first covers a pair of neighbouring flags: type 51 gives flags 0 and 1,
	// type 55 gives 8 and 9.
	int16_t first = int16_t(2 * (type - FIRST_INPUT_SNIFF_TYPE - 1));
	return entry_has_flag(entry, first) || entry_has_flag(entry, int16_t(first + 1));
}

void blank_entry(action_queue_entry *entry)
{
	std::memset(entry, 0, sizeof(*entry));
	// Zero would read as a real character or key code, so these two fields need NONE after the
	// clearing.
	entry->character = int16_t(NONE);
	entry->key_code = int16_t(NONE);
}

// Commands ---------------------------------------------------------------------------

struct sniffed_command
{
	int8_t verb;
	int16_t general_type;
	int16_t movement_flags;
	int16_t formation_index;
	int16_t target_flags;
	int16_t aggressor_count, target_count;
	int16_t aggressors[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t targets[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
};

bool decode_identifier_list(command_cursor *cursor, int16_t *identifiers, int16_t *count)
{
	const void *elements = decode_command_array(cursor, count, 2, identifier_bs_data);
	if (!elements) return false;
	*count = std::clamp<int16_t>(*count, 0, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND);
	// The count was cut to the array's size just above, so a longer list in the record cannot
	// write past the output.
	std::memcpy(identifiers, elements, size_t(*count) * sizeof(int16_t));
	return true;
}

// Reads the fields the sniff types look at from the private copy; false for a
// record whose fields do not fit it.
bool decode_sniffed_command(command_header *record, sniffed_command *out)
{
	*out = {};
	out->verb = record->verb;
	command_cursor cursor;
	switch (record->verb)
	{
	case _general_command:
	{
		begin_command_decoding(&cursor, record, _general_command);
		const auto *data =
			static_cast<const general_command_data *>(decode_command_data(&cursor, 4, general_command_data_bs_data));
		if (!data) return false;
		out->general_type = data->type;
		return true;
	}
	case _movement_command:
	{
		begin_command_decoding(&cursor, record, _movement_command);
		const auto *data =
			static_cast<const movement_command_data *>(decode_command_data(&cursor, 8, movement_command_data_bs_data));
		if (!data) return false;
		out->movement_flags = data->flags;
		out->formation_index = data->formation_index;
		return true;
	}
	case _target_command:
	{
		// The cursor moves on with each decode, so flags, aggressors and targets must be read in
		// exactly this order.
		begin_command_decoding(&cursor, record, _target_command);
		const auto *flags = static_cast<const int16_t *>(decode_command_data(&cursor, 2, flags_command_data_bs_data));
		if (!flags) return false;
		out->target_flags = *flags;
		return decode_identifier_list(&cursor, out->aggressors, &out->aggressor_count) &&
			decode_identifier_list(&cursor, out->targets, &out->target_count);
	}
	// The remaining verbs are matched by the verb alone and need no fields.
	default: return true;
	}
}

// Aggressors and targets compared over the shorter list.
bool aggressors_are_targets(const sniffed_command *command)
{
	// Aggressors 3, 5 and targets 3, 5, 9 compare equal, as only two pairs are looked at; an empty
	// list on either side also counts as equal.
	int16_t count = std::min(command->aggressor_count, command->target_count);
	return std::equal(command->aggressors, command->aggressors + count, command->targets);
}

bool command_is_expected(const sniffed_command *command, int16_t type)
{
	bool general = command->verb == _general_command;
	bool movement = command->verb == _movement_command;
	bool target = command->verb == _target_command;
	bool special_attack = target && (command->target_flags & _target_sets_0x800000_flag);
	bool formation = movement && (command->movement_flags & _movement_in_formation_flag);
	switch (type)
	{
	case 100:
	case 101:
	case 102:
	case 103:
	// Type 102, for example, expects a general command whose own type is 2.
	case 104: return general && command->general_type == type - 100;
	case 105: return movement;
	case 106: return target;
	case 107: return command->verb == _attack_location_command;
	case 108: return command->verb == _pick_up_command;
	case 109: return target || movement || (general && command->general_type == _general_command_stop);
	case 150: return special_attack && aggressors_are_targets(command);
	case 151: return special_attack && !aggressors_are_targets(command);
	case 152: return special_attack;
	case 160: return formation && command->formation_index == 2;
	case 161: return formation && command->formation_index == 8;
	case 162: return formation;
	// A number inside the command range without a case, such as 120, matches nothing, so every
	// command it judges is dropped.
	default: return false;
	}
}

void describe_sniffing_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "sniffing_overhead_map_query", sniffing_globals, overhead_map_is_open);
}

[[maybe_unused]] const bool described = register_hook_table(describe_sniffing_hooks);
} // namespace

void initialize_sniffing(void)
{
	sniffing_globals.type = _sniff_disarmed;
	// A repeated call disarms but keeps the buffer it already has.
	if (sniffing_globals.command_header) return;
	sniffing_globals.command_header = static_cast<command_buffer *>(new_checked_pointer_here(sizeof(command_buffer)));
	if (!sniffing_globals.command_header)
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for command header", int(sizeof(command_buffer)));
}

void dispose_sniffing(void)
{
	if (sniffing_globals.command_header) dispose_and_clear_pointer(sniffing_globals.command_header);
	sniffing_globals.type = _sniff_disarmed;
}

void stop_sniff(void)
{
	// The other fields may keep old values, since nothing reads them while the type is disarmed.
	sniffing_globals.type = _sniff_disarmed;
	sniffing_globals.flags = 0;
}

int32_t start_sniff(const sniff_definition *definition)
{
	// Answered before any global is written, so asking about the map leaves an armed sniff in
	// place.
	if (definition->type == _sniff_overhead_map_query)
		return sniffing_globals.overhead_map_is_open && sniffing_globals.overhead_map_is_open();
	sniffing_globals_data &g = sniffing_globals;
	// The matched flag is run-time state: one set in the definition is masked out, or the action
	// would never hear of its success.
	g.flags = (definition->flags & ~_sniff_matched_flag) | _sniff_reminders_on_flag;
	g.action_identifier = definition->action_identifier;
	g.type = definition->type;
	g.reminder_delay = definition->reminder_delay;
	g.reminder_delay_delta = definition->reminder_delay_delta;
	int64_t first = int64_t(game_time()) + definition->first_reminder_delay;
	g.next_reminder_time = int32_t(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
	return 0;
}

int16_t get_sniff_type(void)
{
	return sniffing_globals.type;
}

void sniff_player_input(action_queue_entry *entry)
{
	sniffing_globals_data &g = sniffing_globals;
	if (g.type < FIRST_INPUT_SNIFF_TYPE || g.type > LAST_INPUT_SNIFF_TYPE) return;
	if (!is_player_input(entry)) return;
	if (input_is_expected(entry, g.type))
	{
		note_match();
		return;
	}
	// The comparison is strict: a reminder set for tick 100 comes at tick 101 at the earliest. The
	// snapshot is blanked whether or not one is due.
	if ((g.flags & _sniff_reminders_on_flag) && g.next_reminder_time < game_time()) remind();
	blank_entry(entry);
}

bool sniff_command(const command_header *command)
{
	sniffing_globals_data &g = sniffing_globals;
	if (g.type < FIRST_COMMAND_SNIFF_TYPE || g.type > LAST_COMMAND_SNIFF_TYPE) return true;
	// Without the private buffer no command can be judged, so an armed command sniff drops them
	// all.
	if (!g.command_header) return false;
	// The size is the record's own claim, so it is checked before it sets the length of the copy.
	if (command->size < COMMAND_HEADER_SIZE || command->size > MAXIMUM_COMMAND_SIZE) return false;
	std::memcpy(g.command_header->bytes, command, command->size);
	command_header *copy = g.command_header->header();
	// These two verbs pass unjudged, so they neither match nor cause a reminder.
	if (copy->verb == _null_command || copy->verb == _sync_command) return true;
	sniffed_command decoded;
	if (decode_sniffed_command(copy, &decoded) && command_is_expected(&decoded, g.type))
	{
		note_match();
		return true;
	}
	// Here a next time of NONE also counts as due, which the input filter does not do. A command
	// that fails to decode arrives here too and is treated as unexpected.
	if ((g.flags & _sniff_reminders_on_flag) && (g.next_reminder_time == NONE || g.next_reminder_time < game_time()))
		remind();
	return false;
}

void install_sniffing_overhead_map_query(sniffing_overhead_map_query query)
{
	sniffing_globals.overhead_map_is_open = query;
}
