/*
 * Turns orders into compact records and carries those records out on the simulation's units,
 * players and teams. Issuing functions encode a record and either queue it outgoing or, for an
 * issuer other than the player, execute it at once. Records that have come due are drawn from the
 * incoming queue once their tick arrives, decoded field by field, and acted on only when the whole
 * record passes. Verbs that order units first turn identifiers into live unit indices and drop
 * those the issuer may not steer. Decoding converts a record in place, so anyone who needs its
 * encoded form must take it beforehand. The debug switch, the listener and the shell's callbacks
 * live in one shared block.
 */
#include "engine/simulation/units/monster_commands.h"

#include <algorithm>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/simulation/simulation_interface.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_state_effects.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	// A unit in this action takes no orders.
	UNCOMMANDABLE_MONSTER_ACTION = 14,
	// Four times the 512 units that scatter_monsters counts per mesh step.
	SCATTER_DISTANCE = 2048,
	// Two bytes per value over what the header leaves. The flags word shares that space, so a
	// record that fits holds fewer values than this.
	MAXIMUM_UNIT_ADJUSTMENT_VALUES = (MAXIMUM_COMMAND_SIZE - COMMAND_HEADER_SIZE) / 2
};

// Labels for the debug line, indexed by general type, so the order must follow that enumeration.
// execute_general indexes the table without a check of its own and relies on decode_command having
// refused types outside it.
const char *const general_command_names[NUMBER_OF_GENERAL_COMMAND_TYPES] = {
	"stop", "scatter", "retreat", "special ability", "stand ground", "taunt", ""};

struct monster_commands_globals
{
	bool debug;
	// One listener at a time, called by execute_due_commands; null means nobody listens.
	executed_command_listener listener;
	// Held by value. Each callback may be null and is tested on its own before it is called.
	command_shell_hooks shell;
};
// Zero-initialised with static storage, so debug starts off and no listener is set until one is
// installed.
monster_commands_globals monster_commands;

void describe_executed_command_listener(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "executed_command_listener", monster_commands, listener);
}

// The constant exists for its initialiser, which registers the table during static initialisation,
// before main runs.
[[maybe_unused]] const bool executed_command_listener_described =
	register_hook_table(describe_executed_command_listener);

// Every field of one record, in host order, checked against its verb's limits.
struct decoded_command
{
	// Copied before the payload is decoded; the executors read verb, player and time from here and
	// not from the record.
	command_header header;
	// A copy of the flags from whichever data block the verb uses, so that flags_within can test
	// them the same way. It stays zero for verbs that carry none.
	int16_t flags;
	sync_command_data sync;
	general_command_data general;
	movement_command_data movement;
	attack_location_command_data attack_location;
	pick_up_command_data pick_up;
	rotation_command_data rotation;
	detach_command_data detach;
	ally_command_data ally;
	preset_selection_command_data preset;
	formation_definition formation;
	// How many entries of identifiers are filled; the rest are zero.
	int16_t identifier_count;
	int16_t identifiers[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t target_count;
	int16_t target_identifiers[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t waypoint_count;
	world_point2d waypoints[MAXIMUM_WAYPOINTS_PER_MONSTER];
	// Shared by rename and chat, with one byte more for the terminator. It is sized for chat, so
	// MONSTER_NAME_LENGTH must not grow past the chat limit.
	char text[MAXIMUM_CHAT_COMMAND_LENGTH + 1];
	// For unit adjustments the number of values, for sketches the number of points, at two bytes
	// each.
	int16_t value_count;
	// Must remain the last field: decode_command clears the struct only up to here, so entries
	// from value_count onwards are indeterminate.
	int16_t values[MAXIMUM_UNIT_ADJUSTMENT_VALUES];
};

// Returns false in every case, so a check can report and leave in one statement. The player byte
// is printed signed: 0xFF shows as -1.
bool refuse(const command_header *record, const char *reason)
{
	report_error_here(_error_data_corrupted, "command (#%d,#%d,#%d) @%p refused: %s", int(record->size),
		int(record->verb), int(int8_t(record->player_index)), static_cast<const void *>(record), reason);
	return false;
}

// Steps the cursor over one fixed block and copies it out of the record. T must be trivially
// copyable and have the size its descriptor describes. When the block does not fit, out is left as
// it was.
template <typename T> bool decode_data(command_cursor *cursor, T *out, const bs_data *descriptor)
{
	const void *field = decode_command_data(cursor, int16_t(sizeof(T)), descriptor);
	if (!field) return false;
	std::memcpy(out, field, sizeof(T));
	return true;
}

bool decode_flags(command_cursor *cursor, int16_t *flags)
{
	return decode_data(cursor, flags, flags_command_data_bs_data);
}

// An array of 16-bit values of `minimum`..`maximum` elements.
bool decode_values(command_cursor *cursor, int16_t *out, int16_t *count, int16_t minimum, int16_t maximum)
{
	const void *elements = decode_command_array(cursor, count, 2, identifier_bs_data);
	if (!elements) return false;
	// The count comes from the record while out has a fixed capacity, so the range is tested
	// before the copy. A minimum of zero or more also rules out negative counts, which would
	// become huge once converted to size_t.
	if (*count < minimum || *count > maximum)
	{
		report_error_here(
			_error_data_corrupted, "%d values where %d..%d are allowed", int(*count), int(minimum), int(maximum));
		return false;
	}
	std::memcpy(out, elements, size_t(*count) * 2);
	return true;
}

// At least one unit is required, so an order naming nobody is refused. Verbs that accept an empty
// list call decode_values themselves with a minimum of 0.
bool decode_identifiers(command_cursor *cursor, int16_t *out, int16_t *count)
{
	return decode_values(cursor, out, count, 1, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND);
}

// True when no bit lies outside the allowed set. With allowed 0x3, flags 0x5 leave 0x4 and fail,
// while 0x2 leaves nothing and passes.
bool flags_within(const decoded_command *command, int16_t allowed)
{
	return (command->flags & ~allowed) == 0;
}

// Decodes the whole record in place (it converts the fields) and checks every
// field; false, with error 10, at the first one that fails.
bool decode_command(command_header *record, decoded_command *out)
{
	// Clearing the fields first lets the cases below read flags and indices even after a failed
	// decode: they see zeros, not stack contents. The values array is skipped because its count
	// says how much of it is filled.
	std::memset(out, 0, offsetof(decoded_command, values));
	out->header = *record;
	if (!command_header_is_valid(record)) return refuse(record, "bad verb, size or time");
	command_cursor cursor;
	begin_command_decoding(&cursor, record, record->verb);
	// Both results are gathered in the switch and judged after it. Range checks that need decoded
	// data return directly, and only when decoded is still true.
	bool decoded = true;
	bool flags_ok = true;
	switch (record->verb)
	{
	// These verbs have no payload; the header says it all.
	case _null_command:
	case _player_departure_command: break;
	case _sync_command:
		decoded = decode_data(&cursor, &out->sync, sync_command_data_bs_data);
		out->flags = out->sync.flags;
		flags_ok = flags_within(out, _command_sync_flags);
		break;
	case _general_command:
		decoded = decode_data(&cursor, &out->general, general_command_data_bs_data) &&
			decode_identifiers(&cursor, out->identifiers, &out->identifier_count);
		out->flags = out->general.flags;
		flags_ok = flags_within(out, _command_general_flags);
		// execute_general uses the type as an index into the name table, so it must be in range
		// before the record is accepted.
		if (decoded && (out->general.type < 0 || out->general.type >= NUMBER_OF_GENERAL_COMMAND_TYPES))
			return refuse(record, "unknown general type");
		break;
	case _movement_command:
	{
		decoded = decode_data(&cursor, &out->movement, movement_command_data_bs_data) &&
			decode_identifiers(&cursor, out->identifiers, &out->identifier_count);
		// The array is first located in the record and copied only after its count has been
		// checked against the room in out->waypoints. When an earlier field has failed, the cursor
		// is not advanced further.
		const void *waypoints = decoded
			? decode_command_array(&cursor, &out->waypoint_count, int16_t(sizeof(world_point2d)), waypoint_bs_data)
			: nullptr;
		decoded = decoded && waypoints;
		if (decoded && (out->waypoint_count < 0 || out->waypoint_count > MAXIMUM_WAYPOINTS_PER_MONSTER))
			return refuse(record, "waypoint_count>=0 && waypoint_count<=MAXIMUM_WAYPOINTS_PER_MONSTER");
		if (decoded) std::memcpy(out->waypoints, waypoints, size_t(out->waypoint_count) * sizeof(world_point2d));
		out->flags = out->movement.flags;
		flags_ok = flags_within(out, _command_movement_flags);
		const int16_t flags = out->movement.flags;
		bool closes = (flags & _movement_returns_to_centre_flag) != 0;
		// An empty path is accepted in two cases: the move returns to the centre, or it has a
		// final facing and is not in formation. So zero waypoints with only the facing flag pass,
		// but adding the formation flag gets the record refused.
		if (decoded && !closes && out->waypoint_count == 0 &&
			(!(flags & _movement_has_final_facing_flag) || (flags & _movement_in_formation_flag)))
			return refuse(record, "waypoint_count>0");
		break;
	}
	// Two lists follow the flags, attackers first and then targets, and each needs at least one
	// entry.
	case _target_command:
		decoded = decode_flags(&cursor, &out->flags) &&
			decode_identifiers(&cursor, out->identifiers, &out->identifier_count) &&
			decode_identifiers(&cursor, out->target_identifiers, &out->target_count);
		flags_ok = flags_within(out, _command_target_flags);
		break;
	case _attack_location_command:
		decoded = decode_data(&cursor, &out->attack_location, attack_location_command_data_bs_data) &&
			decode_identifiers(&cursor, out->identifiers, &out->identifier_count);
		out->flags = out->attack_location.flags;
		flags_ok = flags_within(out, _command_attack_location_flags);
		break;
	case _pick_up_command:
		decoded = decode_data(&cursor, &out->pick_up, pick_up_command_data_bs_data) &&
			decode_identifiers(&cursor, out->identifiers, &out->identifier_count);
		out->flags = out->pick_up.flags;
		flags_ok = flags_within(out, _command_pick_up_flags);
		break;
	case _rename_command:
	{
		decoded =
			decode_flags(&cursor, &out->flags) && decode_identifiers(&cursor, out->identifiers, &out->identifier_count);
		// The string is bounded by the name length, not by the larger chat length of the buffer it
		// lands in.
		const char *name = decoded ? decode_command_string(&cursor, MONSTER_NAME_LENGTH) : nullptr;
		decoded = decoded && name;
		if (decoded) std::memcpy(out->text, name, std::strlen(name) + 1);
		flags_ok = flags_within(out, _command_rename_flags);
		break;
	}
	case _rotation_command:
		decoded = decode_data(&cursor, &out->rotation, rotation_command_data_bs_data) &&
			decode_identifiers(&cursor, out->identifiers, &out->identifier_count);
		out->flags = out->rotation.flags;
		flags_ok = flags_within(out, _command_rotation_flags);
		break;
	case _chat_command:
	{
		decoded = decode_flags(&cursor, &out->flags);
		const char *text = decoded ? decode_command_string(&cursor, MAXIMUM_CHAT_COMMAND_LENGTH) : nullptr;
		decoded = decoded && text;
		if (decoded) std::memcpy(out->text, text, std::strlen(text) + 1);
		flags_ok = flags_within(out, _command_chat_flags);
		break;
	}
	case _detach_command:
		// Detach data is read with the general command's descriptor, and preset data below
		// likewise. The structs must keep the same size and field layout for that to work.
		decoded = decode_data(&cursor, &out->detach, general_command_data_bs_data) &&
			decode_identifiers(&cursor, out->identifiers, &out->identifier_count);
		out->flags = out->detach.flags;
		flags_ok = flags_within(out, _command_detach_flags);
		// Tested against the players of the running game, because the index goes straight to
		// change_monster_owner. The same bytes can therefore pass in one game and be refused in
		// another.
		if (decoded && (out->detach.player_index < 0 || out->detach.player_index >= get_player_count()))
			return refuse(record, "the receiving player is not a player of the game");
		break;
	case _unit_adjustment_command:
		decoded = decode_flags(&cursor, &out->flags) &&
			decode_values(&cursor, out->values, &out->value_count, 0, MAXIMUM_UNIT_ADJUSTMENT_VALUES);
		flags_ok = flags_within(out, _command_unit_adjustment_flags);
		break;
	case _sketch_command:
		decoded = decode_flags(&cursor, &out->flags);
		if (decoded)
		{
			const void *points = decode_command_array(&cursor, &out->value_count, 2, sketch_point_bs_data);
			decoded = points && out->value_count <= MAXIMUM_POINTS_PER_SKETCH_COMMAND;
			if (decoded) std::memcpy(out->values, points, size_t(out->value_count) * 2);
		}
		flags_ok = flags_within(out, _command_sketch_flags);
		break;
	case _ally_command:
		decoded = decode_data(&cursor, &out->ally, ally_command_data_bs_data);
		out->flags = out->ally.flags;
		flags_ok = flags_within(out, _command_ally_flags);
		for (int16_t team : out->ally.team_indices)
			if (decoded && (team < 0 || team >= MAXIMUM_TEAMS_PER_MAP)) return refuse(record, "team out of range");
		break;
	case _preset_selection_command:
		// An empty identifier list is valid here, unlike in the verbs that give orders.
		decoded = decode_data(&cursor, &out->preset, general_command_data_bs_data) &&
			decode_values(
				&cursor, out->identifiers, &out->identifier_count, 0, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND);
		out->flags = out->preset.flags;
		flags_ok = flags_within(out, _command_preset_selection_flags);
		break;
	// A formation has no flags word, so the flags check below passes by default and the validity
	// of the values is tested as a whole.
	case _formation_data_command:
		decoded = decode_data(&cursor, &out->formation, formation_definition_bs_data);
		if (decoded && !formation_definition_is_valid(&out->formation))
			return refuse(record, "a formation value is out of range");
		break;
	default: return refuse(record, "unknown verb");
	}
	// A failed decode is reported ahead of bad flags, since after it the flags may be only the
	// zeros set at the start.
	if (!decoded) return refuse(record, "a field does not fit the record");
	if (!flags_ok) return refuse(record, "flags outside the verb's set");
	return true;
}

game_data *game(void)
{
	return get_game_data();
}

// Translates the byte in the header to an index or NONE. Other bytes are sign-extended, so 200
// becomes -56, an index that team_of_player answers with NONE.
int16_t record_player(const command_header *record)
{
	return record->player_index == COMMAND_NO_PLAYER ? int16_t(NONE) : int16_t(int8_t(record->player_index));
}

// Accepts any index, including NONE, and answers NONE for those outside the game. Callers can thus
// pass the result of record_player without testing it.
int16_t team_of_player(int16_t player_index)
{
	if (player_index < 0 || player_index >= get_player_count()) return int16_t(NONE);
	return get_player_data(player_index)->team_index;
}

// Gives null for NONE or an index past the teams of the game, so callers test a pointer instead of
// a range.
team_data *team_if_present(int16_t team_index)
{
	return team_index >= 0 && team_index < get_team_count() ? get_team_data(team_index) : nullptr;
}

// Prints only in a replay, with debug on and a console present. The time is written in
// hexadecimal: tick 300 appears as 012c.
void log_monster_command(const command_header *record, const int16_t *units, int16_t count, const char *label)
{
	if (!monster_commands.debug || game()->type != _game_type_playback || !simulation_console_is_initialized()) return;
	for (int16_t i = 0; i < count; ++i)
	{
		const object_data *object = get_monster_object(get_monster_data(units[i]));
		// The first selected unit is enough: one line is printed for the record and the loop ends,
		// however many of its units are selected. Following one unit in a replay thus shows just
		// the orders that reach it.
		if (object && (object->flags & _object_selected_flag))
		{
			char line[TEMPORARY_TEXT_SIZE];
			bounded_sprintf(line, "%04x #%d #%d #%02d %s", unsigned(record->time), int(int8_t(record->player_index)),
				int(record->verb), int(record->size), label);
			add_simulation_console_line(false, int16_t(NONE), line);
			return;
		}
	}
}

// The common steps of the verbs that name units: identifiers to live units,
// the units the issuer may steer, the debug line.
int16_t prepare_units(const decoded_command *command, const int16_t *identifiers, int16_t identifier_count,
	int16_t *units, int16_t issuer, const char *label)
{
	// The returned count replaces identifier_count from here on. The filter then packs the
	// remaining units at the front of the same array, so entries past the final count must not be
	// read.
	int16_t count = translate_monster_identifiers_to_indices(identifiers, units, identifier_count);
	count = filter_commanded_monsters(&command->header, count, units, issuer);
	log_monster_command(&command->header, units, count, label);
	return count;
}

// Stop, stand ground and special ability: exactly one switch is on.
void apply_general_halt_command(const int16_t *units, int16_t count, int16_t type)
{
	for (int16_t i = 0; i < count; ++i)
	{
		monster_data *monster = get_monster_data(units[i]);
		// Set for all three types; the bits below tell them apart.
		monster->flags |= _monster_stop_requested_flag;
		// Each bit is set for its own type and cleared for the other two, so a new order cancels
		// the last one. A unit stopped earlier (0x400000) that now gets the special ability loses
		// that bit and gains 0x800000.
		monster->flags = (type == _general_command_stop) ? monster->flags | _monster_flag_0x400000
														 : monster->flags & ~uint32_t(_monster_flag_0x400000);
		const monster_definition *definition = monster->monster_definition_index >= 0
			? get_monster_definition(monster->monster_definition_index)
			: nullptr;
		// Holding position is touched only for units of class 0 with a definition; for others the
		// flag keeps whatever value it had.
		if (definition && definition->monster_class == 0)
			monster->flags = (type == _general_command_stand_ground)
				? monster->flags | _monster_holds_position_flag
				: monster->flags & ~uint32_t(_monster_holds_position_flag);
		monster->flags = (type == _general_command_special_ability)
			? monster->flags | _monster_flag_0x800000
			: monster->flags & ~uint32_t(_monster_flag_0x800000);
	}
}

// Sends each unit 2048 units outward from its present position, along the line from the group's
// centre through the unit. The centre is taken once, before any unit gets its waypoint.
void scatter_monsters(const int16_t *units, int16_t count)
{
	world_point2d centre;
	compute_monster_group_center(count, units, &centre);
	// The far edges in world units at 512 per mesh step: a mesh 65 wide gives 64 * 512 = 32768.
	int32_t right = (get_mesh_width() - 1) * 512, bottom = (get_mesh_height() - 1) * 512;
	for (int16_t i = 0; i < count; ++i)
	{
		world_point2d position = get_monster_position(get_monster_data(units[i]));
		angle direction = arctangent(position.x - centre.x, position.y - centre.y);
		// Cosine and sine are fixed-point with 14 fraction bits, so 16384 stands for 1. A cosine
		// of 8192 gives 8192 * 2048 >> 14 = 1024, half the distance.
		world_point2d destination = {position.x + ((cosine(direction) * SCATTER_DISTANCE) >> 14),
			position.y + ((sine(direction) * SCATTER_DISTANCE) >> 14)};
		// A destination beyond the edge is pulled back onto it, each axis by itself. The inner max
		// keeps the upper bound from falling below 0, since std::clamp is undefined when its
		// bounds are reversed.
		destination.x = std::clamp(destination.x, 0, std::max(0, right));
		destination.y = std::clamp(destination.y, 0, std::max(0, bottom));
		set_monster_waypoints(units[i], 1, &destination, 0, direction);
	}
}

void pause_monsters(const int16_t *units, int16_t count)
{
	for (int16_t i = 0; i < count; ++i)
	{
		// A pause is a celebration of 30..49 loops (units held, drained, dying or
		// knocked down are left alone).
		start_monster_celebration(units[i]);
	}
}

// Each unit that something pushes falls back one waypoint, facing away.
void retreat_monsters(const int16_t *units, int16_t count)
{
	for (int16_t i = 0; i < count; ++i)
	{
		world_point2d point;
		uint16_t facing;
		// The point and facing are read only on success; a unit without a retreat point gets no
		// new waypoints.
		if (compute_monster_retreat_point(units[i], nullptr, &point, &facing))
			set_monster_waypoints(units[i], 1, &point, 0, angle(facing));
	}
}

// Compares the sender's random seed with the local one. Simulations in step have made the same
// draws and hold the same seed, so a difference shows that they have parted.
void execute_sync(const decoded_command *command)
{
	game_data *data = game();
	// Seeds can be compared only when taken at the same verification. A record from verification
	// 900 says nothing once the local game has moved on to 930, so it is ignored.
	if (command->sync.verification_time != data->last_synchronization_verification_time) return;
	if (command->sync.random_seed == data->random_seed) return;
	// The flag is not cleared here, so a game already known to be out of sync is not reported
	// again at each further check.
	if (data->flags.load() & _game_out_of_sync_flag) return;
	data->flags.fetch_or(_game_out_of_sync_flag);
	if (data->type == _game_type_playback)
	{
		// A recording that no longer plays to its own seeds is damaged or
		// not this game's: the replay ends there, the program goes on.
		report_error_here(_error_data_mismatch,
			"the replay is out of sync: random seeds at t==#%d do not match (0x%x!=0x%x)", int(data->game_time),
			unsigned(command->sync.random_seed), unsigned(data->random_seed));
		return;
	}
	report_error_here(_error_out_of_sync, "random seeds at t==#%d do not match (0x%x!=0x%x)", int(data->game_time),
		unsigned(command->sync.random_seed), unsigned(data->random_seed));
}

void execute_general(const decoded_command *command, int16_t issuer)
{
	// Sized for the largest list decode_identifiers lets through; prepare_units never returns more
	// than it was given.
	int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t type = command->general.type;
	int16_t count = prepare_units(
		command, command->identifiers, command->identifier_count, units, issuer, general_command_names[type]);
	// No default is needed, because decode_command has already refused types outside the
	// enumeration.
	switch (type)
	{
	case _general_command_stop:
	case _general_command_special_ability:
	case _general_command_stand_ground: apply_general_halt_command(units, count, type); break;
	case _general_command_scatter: scatter_monsters(units, count); break;
	case _general_command_retreat: retreat_monsters(units, count); break;
	case _general_command_taunt:
		for (int16_t i = 0; i < count; ++i) start_monster_taunt(units[i]);
		break;
	case _general_command_pause: pause_monsters(units, count); break;
	}
}

void execute_rename(const decoded_command *command, int16_t issuer)
{
	int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t count = prepare_units(command, command->identifiers, command->identifier_count, units, issuer, "rename");
	for (int16_t i = 0; i < count; ++i)
	{
		monster_data *monster = get_monster_data(units[i]);
		// The old name is wiped first, as the copy below brings no terminator. Writing "Bo" over
		// "Alaric" without this would leave "Boaric".
		std::memset(monster->name, 0, sizeof(monster->name));
		std::memcpy(monster->name, command->text, std::min(std::strlen(command->text), size_t(MONSTER_NAME_LENGTH)));
		// Marks the name as changed for the display; the simulation itself does nothing more with
		// it here.
		monster->display_dirty_flags |= _monster_name_changed_flag;
	}
}

// Takes a player out of the game and passes the units to a teammate. The record must name a real
// player: execute_command drops records without one, and execute_due_commands checks the index
// against the player count.
void execute_departure(const decoded_command *command)
{
	int16_t departing = record_player(&command->header);
	player_data *player = get_player_data(departing);
	team_data *team = team_if_present(player->team_index);
	// A player who has already left has no team any more, so a second departure record ends here
	// without effect.
	if (!team) return;
	// The captain inherits unless it is the captain who leaves. Then the teammate with the lowest
	// index who still takes part does: if captain 0 leaves players 2 and 3, and 2 takes no part,
	// the heir is 3.
	int16_t heir = team->captain;
	if (heir == departing)
	{
		heir = int16_t(NONE);
		for (int16_t other = 0; other < get_player_count() && heir == NONE; ++other)
		{
			const player_data *candidate = get_player_data(other);
			if (other != departing && candidate->team_index == player->team_index &&
				!(candidate->flags & _player_takes_no_part_flag))
				heir = other;
		}
	}
	// Nobody is left to take the units over, so the whole team goes.
	if (heir == NONE)
	{
		eliminate_team(player->team_index);
	}
	else
	{
		data_array *units = get_monster_data_array();
		// Walks every slot of the unit array, since ownership is recorded only in the units
		// themselves; free slots come back null and are passed over.
		for (int16_t i = 0; i < units->count; ++i)
		{
			const monster_data *monster = get_monster_data_if_used(i);
			if (monster && monster->owner_player_index == departing) change_monster_owner(i, heir, false);
		}
		if (team->captain == departing) team->captain = heir;
		team->member_count = int16_t(team->member_count - 1);
	}
	// These come last because the search for an heir and the elimination above still read the
	// player's team index.
	player->flags |= _player_takes_no_part_flag;
	player->team_index = int16_t(NONE);
}

void execute_chat(const decoded_command *command)
{
	int16_t sender = record_player(&command->header);
	int16_t local_team = team_of_player(get_local_player_index());
	// A team message is hidden from players of other teams, and also when the sender has no team,
	// as NONE differs from the local team. A local player without a team reads everything.
	if ((command->flags & _chat_to_team_only_flag) && local_team != NONE && team_of_player(sender) != local_team)
		return;
	if (simulation_console_is_initialized()) add_simulation_console_line(false, sender, command->text);
}

// Only a team's captain places the team's units.
void execute_unit_adjustment(const decoded_command *command)
{
	// The decoder accepts an empty list of values, so place_team_monsters can be called with a
	// count of 0.
	int16_t sender = record_player(&command->header);
	int16_t team_index = team_of_player(sender);
	const team_data *team = team_if_present(team_index);
	if (!team || team->captain != sender) return;
	place_team_monsters(team_index, command->value_count, command->values);
}

void execute_formation_data(const decoded_command *command)
{
	int16_t player = record_player(&command->header);
	if (player != NONE) set_player_formation_data(player, &command->formation);
}

// A sketch is seen by the sender's team (by everybody when the local player
// has no team); the sender drew its own as it made it.
void execute_sketch(const decoded_command *command)
{
	int16_t sender = record_player(&command->header);
	int16_t local = get_local_player_index();
	if (sender == local) return;
	int16_t local_team = team_of_player(local);
	if (local_team != NONE && team_of_player(sender) != local_team) return;
	// The hooks are tested one by one, so a shell may install only some of them. Points are handed
	// over first, then the map is opened, and clearing comes last.
	const command_shell_hooks &shell = monster_commands.shell;
	if (shell.add_overhead_map_sketch_points)
	{
		// The hook takes points as raw bytes, two for each, so the 16-bit entries are copied byte
		// for byte without any conversion.
		uint8_t points[MAXIMUM_POINTS_PER_SKETCH_COMMAND * 2];
		std::memcpy(points, command->values, size_t(command->value_count) * 2);
		shell.add_overhead_map_sketch_points(sender, command->value_count, points);
	}
	if ((command->flags & _sketch_opens_overhead_map_flag) && shell.open_overhead_map) shell.open_overhead_map();
	if ((command->flags & _sketch_clears_flag) && shell.clear_overhead_map_sketch) shell.clear_overhead_map_sketch();
}

// Presets are the local player's own: only its replayed records restore them.
void execute_preset_selection(const decoded_command *command)
{
	const game_data *data = game();
	if (data->type != _game_type_playback || record_player(&command->header) != get_local_player_index()) return;
	// Passes on the identifiers from the record, not unit indices; prepare_units and its ownership
	// filter are not involved.
	if (monster_commands.shell.set_selection_preset)
		monster_commands.shell.set_selection_preset(
			command->preset.preset_index, command->identifier_count, command->identifiers);
}

// Executes a record whose fields are checked.
void execute_decoded(const decoded_command *command, int16_t issuer)
{
	switch (command->header.verb)
	{
	case _null_command: break;
	case _sync_command: execute_sync(command); break;
	case _general_command: execute_general(command, issuer); break;
	case _movement_command:
	{
		int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
		int16_t count =
			prepare_units(command, command->identifiers, command->identifier_count, units, issuer, "movement");
		order_monsters_to_move(&command->movement, record_player(&command->header), units, count, command->waypoints,
			command->waypoint_count);
		break;
	}
	case _target_command:
	{
		int16_t aggressors[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND], targets[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
		int16_t aggressor_count =
			prepare_units(command, command->identifiers, command->identifier_count, aggressors, issuer, "attack");
		// Targets are only translated, not filtered: the ownership rules apply to the units that
		// attack, and targets normally belong to someone else.
		int16_t target_count =
			translate_monster_identifiers_to_indices(command->target_identifiers, targets, command->target_count);
		target_command_data data = {command->flags};
		order_monsters_to_target(&data, aggressors, aggressor_count, targets, target_count);
		break;
	}
	case _attack_location_command:
	{
		int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
		int16_t count =
			prepare_units(command, command->identifiers, command->identifier_count, units, issuer, "attack location");
		order_monsters_to_attack_location(&command->attack_location, units, count);
		break;
	}
	case _pick_up_command:
	{
		int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
		int16_t count =
			prepare_units(command, command->identifiers, command->identifier_count, units, issuer, "pick up");
		order_monsters_to_pick_up(&command->pick_up, units, count);
		break;
	}
	case _rename_command: execute_rename(command, issuer); break;
	case _rotation_command:
	{
		int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
		int16_t count =
			prepare_units(command, command->identifiers, command->identifier_count, units, issuer, "rotation");
		order_monsters_to_rotate(&command->rotation, units, count);
		break;
	}
	case _player_departure_command: execute_departure(command); break;
	case _chat_command: execute_chat(command); break;
	case _detach_command:
	{
		int16_t units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
		int16_t count =
			prepare_units(command, command->identifiers, command->identifier_count, units, issuer, "detach");
		// The receiving index has been range-checked in decoding, and units holds only those the
		// issuer may steer.
		for (int16_t i = 0; i < count; ++i) change_monster_owner(units[i], command->detach.player_index, false);
		break;
	}
	case _unit_adjustment_command: execute_unit_adjustment(command); break;
	case _ally_command:
	{
		int16_t team = command->ally.team_indices[0], other = command->ally.team_indices[1];
		// The command toggles: allied teams part and others join, so the same record executed
		// twice brings back the first state.
		set_alliance(team, other, !teams_are_allied(team, other));
		break;
	}
	case _sketch_command: execute_sketch(command); break;
	case _preset_selection_command: execute_preset_selection(command); break;
	case _formation_data_command: execute_formation_data(command); break;
	}
}

// Verbs whose executors act on the record's own player instead of a filtered unit list.
// execute_command drops them when the record names no player. A new verb that calls record_player
// to find whom to change belongs here.
bool acts_for_player(int8_t verb)
{
	switch (verb)
	{
	case _player_departure_command:
	case _chat_command:
	case _unit_adjustment_command:
	case _sketch_command:
	case _preset_selection_command:
	case _formation_data_command: return true;
	default: return false;
	}
}

// Verbs that execute_due_commands holds back during the placement phase. Rename and detach are not
// listed, though they name units too, so they still run then.
bool names_units_in_planning(int8_t verb)
{
	switch (verb)
	{
	case _general_command:
	case _movement_command:
	case _target_command:
	case _attack_location_command:
	case _pick_up_command:
	case _rotation_command: return true;
	default: return false;
	}
}

// Queues a built record outgoing (a player's order) or executes it at once.
bool dispatch(command_header *record, int16_t issuer)
{
	// A player's order changes nothing yet: it is carried out when its record comes due. The
	// result tells whether it was queued; for other issuers true is returned even if execution
	// refused the record.
	if (issuer == PLAYER_COMMAND_ISSUER) return queue_outgoing_command(record);
	execute_command(record, issuer);
	return true;
}

// A wrong count from a caller in the program is a programming error and is asserted. A wrong count
// in a decoded record is data, which decode_values refuses and reports.
void check_count(int16_t count, int16_t minimum, int16_t maximum)
{
	vassert(count >= minimum && count <= maximum, "count>=minimum && count<=maximum");
}

// Callers hold unit indices, but records carry identifiers, which prepare_units translates back on
// execution. At least one unit is required, matching the decoder's minimum.
void encode_units(command_cursor *cursor, int16_t count, const int16_t *units)
{
	check_count(count, 1, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND);
	int16_t identifiers[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	translate_monster_indices_to_identifiers(units, identifiers, count);
	encode_command_array(cursor, count, 2, identifiers, identifier_bs_data);
}
}

// Builders ---------------------------------------------------------------------------

command_header *build_null_command(command_buffer *buffer)
{
	command_cursor cursor;
	begin_command_encoding(&cursor, buffer, _null_command);
	buffer->header()->time = game()->local_time.load();
	return buffer->header();
}

command_header *build_player_departure_command(command_buffer *buffer, int16_t player_index)
{
	command_cursor cursor;
	begin_command_encoding(&cursor, buffer, _player_departure_command);
	// Stored in one byte and read back signed by record_player, so indices from 0 to 127 survive
	// the trip.
	buffer->header()->player_index = uint8_t(player_index);
	buffer->header()->time = game()->local_time.load();
	return buffer->header();
}

command_header *build_sync_command(command_buffer *buffer)
{
	const game_data *data = game();
	// Needs a verification to have taken place already; a negative time means there is no seed to
	// compare against.
	vassert(data->last_synchronization_verification_time >= 0, "game->last_synchronization_verification_time>=0");
	command_cursor cursor;
	begin_command_encoding(&cursor, buffer, _sync_command);
	// Filled by position, so the order of the struct's fields matters. execute_sync compares the
	// last two, the seed and its verification time.
	sync_command_data sync = {0, 0, data->random_seed, data->last_synchronization_verification_time};
	encode_command_data(&cursor, sizeof(sync), &sync, sync_command_data_bs_data);
	return buffer->header();
}

bool issue_sync_command(void)
{
	command_buffer buffer;
	return queue_outgoing_command(build_sync_command(&buffer));
}

// The flags must equal the verb's set exactly, which is stricter than the decoder's test. As in
// the other issuing functions, fields must be encoded in the order decode_command reads them:
// data, then units.
bool issue_general_command(int16_t issuer, const general_command_data *data, int16_t count, const int16_t *units)
{
	assertion(data->flags == _command_general_flags && data->type >= 0 && data->type < NUMBER_OF_GENERAL_COMMAND_TYPES);
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _general_command);
	encode_command_data(&cursor, sizeof(*data), data, general_command_data_bs_data);
	encode_units(&cursor, count, units);
	return dispatch(buffer.header(), issuer);
}

bool issue_movement_command(int16_t issuer, const movement_command_data *data, int16_t count, const int16_t *units,
	int16_t waypoint_count, const world_point2d *waypoints)
{
	vassert(!(data->flags & ~_command_movement_flags), "!(command->flags&~_command_movement_flags)");
	// Zero passes here, but the decoder takes an empty path only with the flags it allows for
	// that, so the caller must set them to match.
	check_count(waypoint_count, 0, MAXIMUM_WAYPOINTS_PER_MONSTER);
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _movement_command);
	encode_command_data(&cursor, sizeof(*data), data, movement_command_data_bs_data);
	encode_units(&cursor, count, units);
	encode_command_array(&cursor, waypoint_count, sizeof(world_point2d), waypoints, waypoint_bs_data);
	return dispatch(buffer.header(), issuer);
}

bool issue_target_command(int16_t issuer, const target_command_data *data, int16_t aggressor_count,
	const int16_t *aggressors, int16_t target_count, const int16_t *targets)
{
	assertion(!(data->flags & ~_command_target_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _target_command);
	// The struct is written with the descriptor of a lone flags word, so it must stay a single
	// 16-bit field; execute_decoded rebuilds it from the flags alone.
	encode_command_data(&cursor, sizeof(*data), data, flags_command_data_bs_data);
	encode_units(&cursor, aggressor_count, aggressors);
	encode_units(&cursor, target_count, targets);
	return dispatch(buffer.header(), issuer);
}

bool issue_attack_location_command(
	int16_t issuer, const attack_location_command_data *data, int16_t count, const int16_t *units)
{
	assertion(!(data->flags & ~_command_attack_location_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _attack_location_command);
	encode_command_data(&cursor, sizeof(*data), data, attack_location_command_data_bs_data);
	encode_units(&cursor, count, units);
	return dispatch(buffer.header(), issuer);
}

bool issue_pick_up_command(int16_t issuer, const pick_up_command_data *data, int16_t count, const int16_t *units)
{
	assertion(!(data->flags & ~_command_pick_up_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _pick_up_command);
	encode_command_data(&cursor, sizeof(*data), data, pick_up_command_data_bs_data);
	encode_units(&cursor, count, units);
	return dispatch(buffer.header(), issuer);
}

bool issue_rename_command(int16_t issuer, int16_t flags, int16_t count, const int16_t *units, const char *name)
{
	assertion(!(flags & ~_command_rename_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _rename_command);
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	encode_units(&cursor, count, units);
	// The string comes after the units, as the decoder reads it, and has the same length limit on
	// both sides.
	encode_command_string(&cursor, name, MONSTER_NAME_LENGTH);
	return dispatch(buffer.header(), issuer);
}

bool issue_rotation_command(int16_t issuer, const rotation_command_data *data, int16_t count, const int16_t *units)
{
	assertion(!(data->flags & ~_command_rotation_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _rotation_command);
	encode_command_data(&cursor, sizeof(*data), data, rotation_command_data_bs_data);
	encode_units(&cursor, count, units);
	return dispatch(buffer.header(), issuer);
}

// Takes no issuer and always queues: a chat line needs a sender, and execute_command drops one
// without a player.
bool issue_chat_command(int16_t flags, const char *text)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _chat_command);
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	encode_command_string(&cursor, text, MAXIMUM_CHAT_COMMAND_LENGTH);
	return queue_outgoing_command(buffer.header());
}

bool issue_detach_command(int16_t issuer, const detach_command_data *data, int16_t count, const int16_t *units)
{
	assertion(!(data->flags & ~_command_detach_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _detach_command);
	// Uses the general command's descriptor, as the decoder does; changing one side alone would
	// break the other.
	encode_command_data(&cursor, sizeof(*data), data, general_command_data_bs_data);
	encode_units(&cursor, count, units);
	return dispatch(buffer.header(), issuer);
}

bool issue_unit_adjustment_command(int16_t flags, int16_t count, const int16_t *values)
{
	assertion(!(flags & ~_command_unit_adjustment_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _unit_adjustment_command);
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	// The values are plain 16-bit words, so the identifier descriptor serves for them although
	// they need not be identifiers.
	encode_command_array(&cursor, count, 2, values, identifier_bs_data);
	return queue_outgoing_command(buffer.header());
}

bool issue_sketch_command(int16_t flags, int16_t point_count, const int16_t *points)
{
	// Counts points, not bytes or coordinates; each point is a single 16-bit element.
	check_count(point_count, 0, MAXIMUM_POINTS_PER_SKETCH_COMMAND);
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _sketch_command);
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	encode_command_array(&cursor, point_count, 2, points, sketch_point_bs_data);
	return queue_outgoing_command(buffer.header());
}

bool issue_ally_command(int16_t issuer, const ally_command_data *data)
{
	assertion(!(data->flags & ~_command_ally_flags));
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _ally_command);
	encode_command_data(&cursor, sizeof(*data), data, ally_command_data_bs_data);
	return dispatch(buffer.header(), issuer);
}

// Takes identifiers and not unit indices, so the list is encoded directly without encode_units. It
// may also be empty, which encode_units would not allow.
bool issue_preset_selection_command(
	const preset_selection_command_data *data, int16_t count, const int16_t *identifiers)
{
	assertion(!(data->flags & ~_command_preset_selection_flags));
	check_count(count, 0, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND);
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _preset_selection_command);
	encode_command_data(&cursor, sizeof(*data), data, general_command_data_bs_data);
	encode_command_array(&cursor, count, 2, identifiers, identifier_bs_data);
	return queue_outgoing_command(buffer.header());
}

bool issue_formation_data_command(int16_t issuer, const formation_definition *definition)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _formation_data_command);
	encode_command_data(&cursor, sizeof(*definition), definition, formation_definition_bs_data);
	return dispatch(buffer.header(), issuer);
}

// Execution --------------------------------------------------------------------------

bool command_is_well_formed(const command_header *record)
{
	// The header is checked before the copy because its size field decides how many bytes are
	// copied.
	if (!command_header_is_valid(record)) return refuse(record, "bad verb, size or time");
	// Decoding converts the fields in place, so the test runs on a copy and the caller's record
	// can still be sent or executed.
	command_buffer copy;
	std::memcpy(copy.bytes, record, record->size);
	decoded_command command;
	return decode_command(copy.header(), &command);
}

// Decodes and carries out one record, or does nothing if the decoder refuses it. The record's
// fields are converted in the process, so it must not be decoded or executed a second time.
void execute_command(command_header *record, int16_t issuer)
{
	decoded_command command;
	if (!decode_command(record, &command)) return;
	if (acts_for_player(record->verb) && record->player_index == COMMAND_NO_PLAYER) return;
	execute_decoded(&command, issuer);
}

void execute_due_commands(int32_t game_time)
{
	command_buffer buffer;
	// One tick may have several records due; they are executed one after another in the order the
	// queue gives them. Skipping one does not end the loop.
	while (dequeue_incoming_command(game_time, &buffer))
	{
		command_header *record = buffer.header();
		game_data *data = game();
		// A record must run on exactly its own tick. Running it late would give a different result
		// than elsewhere, so the game is marked out of sync and the record is dropped.
		if (record->time != game_time)
		{
			data->flags.fetch_or(_game_out_of_sync_flag);
			report_error_here(_error_out_of_sync, "command @%p (#%d,#%d) at t==#%d stale at t==#%d",
				static_cast<void *>(record), int(record->verb), int(int8_t(record->player_index)), int(record->time),
				int(game_time));
			continue;
		}
		int16_t player = int16_t(int8_t(record->player_index));
		// Records naming no player are let through, since some verbs need none. Because this test
		// and the one above come before the listener, the records they reject are never handed to
		// it.
		if (record->player_index != COMMAND_NO_PLAYER && (player < 0 || player >= get_player_count()))
		{
			report_error_here(
				_error_warning, "#%d is not a valid player_index: %p", int(player), static_cast<void *>(record));
			continue;
		}
		// The recorder keeps the record as it came due, before decoding
		// converts its fields: played back, it comes due at the same tick.
		if (monster_commands.listener) monster_commands.listener(record);
		// Comes after the listener, so orders held back in placement are still passed to it. A
		// replay in the same phase drops them by this same test.
		if (data->game_phase == _game_phase_placement && names_units_in_planning(record->verb)) continue;
		execute_command(record, PLAYER_COMMAND_ISSUER);
	}
}

// Packs the units the issuer may command at the front of the array, keeping their order, and
// returns how many there are. It also changes the units it looks at, so it is more than a query.
int16_t filter_commanded_monsters(const command_header *record, int16_t count, int16_t *units, int16_t issuer)
{
	int16_t player = record_player(record);
	int16_t captain_team = int16_t(NONE);
	if (issuer == PLAYER_COMMAND_ISSUER)
	{
		int16_t team = team_of_player(player);
		const team_data *team_record = team_if_present(team);
		// A captain may steer every unit of the team; other players only the units they own.
		if (team_record && team_record->captain == player) captain_team = team;
	}
	else
		vassert(player == NONE, "header->player_index==NONE");
	int16_t kept = 0;
	for (int16_t i = 0; i < count; ++i)
	{
		monster_data *monster = get_monster_data(units[i]);
		bool keep = true;
		if (issuer == PLAYER_COMMAND_ISSUER)
		{
			// If player 2 is captain of team 1, both that player's own units and any unit on team
			// 1 count as owned. A record without a player owns nothing, so a player issuer then
			// keeps no units.
			bool owned = player != NONE &&
				(monster->owner_player_index == player ||
					(captain_team != NONE && monster->team_index == captain_team));
			keep = !(monster->flags & _monster_is_uncontrollable_flag) && owned &&
				monster->action != UNCOMMANDABLE_MONSTER_ACTION;
			// Set before the test for routed and confused units, so a unit that passed the
			// ownership test is marked even if it is dropped just below.
			if (keep) monster->flags |= _monster_is_player_commanded_flag;
		}
		// Applies to every issuer, unlike the ownership and control tests above.
		if (monster->extra_flags & (_monster_is_routed_flag | _monster_is_confused_flag)) keep = false;
		// Written to dropped units as well, so it records who last addressed the unit, not whose
		// order it obeys.
		monster->map_action_identifier = issuer;
		// kept never runs ahead of i, so no unread entry is overwritten. With units 5, 8, 9 and 8
		// routed, the array becomes 5, 9, 9 and the result is 2.
		if (keep) units[kept++] = units[i];
	}
	return kept;
}

// Replaces any earlier listener; passing null stops the calls.
void install_executed_command_listener(executed_command_listener listener)
{
	monster_commands.listener = listener;
}

// The switch is flipped even without a console; only the message depends on one.
void toggle_monster_command_debug(void)
{
	monster_commands.debug = !monster_commands.debug;
	if (simulation_console_is_initialized())
	{
		char line[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(line, "monster command debug %s", monster_commands.debug ? "ON" : "OFF");
		add_simulation_console_line(false, int16_t(NONE), line);
	}
}

bool monster_command_debug_is_on(void)
{
	return monster_commands.debug;
}

// The table is copied, so the caller's struct need not outlive the call. Null resets all hooks at
// once, and a new table replaces the old one whole, including entries it leaves null.
void install_command_shell_hooks(const command_shell_hooks *hooks)
{
	monster_commands.shell = hooks ? *hooks : command_shell_hooks{};
}

namespace
{
// Names each callback for the hook table visitor. A hook added to command_shell_hooks needs a line
// here too, or the visitor will not see it.
void describe_command_shell_hooks(hook_entry_visitor visitor, void *context)
{
	const command_shell_hooks &hooks = monster_commands.shell;
	DESCRIBE_HOOK_ENTRY(visitor, context, "command_shell_hooks", hooks, add_overhead_map_sketch_points);
	DESCRIBE_HOOK_ENTRY(visitor, context, "command_shell_hooks", hooks, open_overhead_map);
	DESCRIBE_HOOK_ENTRY(visitor, context, "command_shell_hooks", hooks, clear_overhead_map_sketch);
	DESCRIBE_HOOK_ENTRY(visitor, context, "command_shell_hooks", hooks, set_selection_preset);
}

[[maybe_unused]] const bool command_shell_hooks_described = register_hook_table(describe_command_shell_hooks);
} // namespace
