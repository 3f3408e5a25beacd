// Command records from peers and recordings: whatever bytes arrive, the
// receiving check refuses them through the error manager or queues a record
// that the dispatcher decodes field by field and executes or drops; nothing
// reads past the record, loops or halts. Each input is one record as it
// travels (big-endian, header included), claimed by the player in its header.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monsters.h"
#include "fuzz_support.h"

namespace
{
void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	initialize_fuzz_engine();
	initialize_world_math();
	initialize_game_data();
	initialize_command_queues();
	initialize_formations();
	initialize_formations_for_new_game();
	// A seed mismatch stops a game that is still in step; this one is past
	// that, so sync records are compared and nothing more.
	get_game_data()->flags.fetch_or(_game_out_of_sync_flag);
}

void add_record(const char *name, command_buffer *buffer, uint8_t player)
{
	buffer->header()->player_index = player;
	buffer->header()->time = 3;
	uint16_t size = buffer->header()->size;
	byte_swap_command_header(buffer->header());
	add_fuzz_seed(name, buffer->bytes, size);
}
}

void write_fuzz_seeds(void)
{
	command_buffer buffer;
	command_cursor cursor;
	const int16_t identifiers[3] = {10000, 10001, 10002};

	begin_command_encoding(&cursor, &buffer, _movement_command);
	movement_command_data movement = {0x18, 4, 0x4000, 0};
	encode_command_data(&cursor, sizeof(movement), &movement, movement_command_data_bs_data);
	encode_command_array(&cursor, 3, 2, identifiers, identifier_bs_data);
	const world_point2d waypoints[2] = {{1000, 2000}, {3000, 4000}};
	encode_command_array(&cursor, 2, sizeof(world_point2d), waypoints, waypoint_bs_data);
	add_record("movement", &buffer, 0);

	begin_command_encoding(&cursor, &buffer, _rename_command);
	int16_t flags = 0;
	encode_command_data(&cursor, 2, &flags, flags_command_data_bs_data);
	encode_command_array(&cursor, 1, 2, identifiers, identifier_bs_data);
	encode_command_string(&cursor, "Hereward", MONSTER_NAME_LENGTH);
	add_record("rename", &buffer, 1);

	begin_command_encoding(&cursor, &buffer, _formation_data_command);
	encode_command_data(
		&cursor, sizeof(formation_definition), get_default_formation_definition(), formation_definition_bs_data);
	add_record("formation data", &buffer, 0);

	begin_command_encoding(&cursor, &buffer, _sketch_command);
	encode_command_data(&cursor, 2, &flags, flags_command_data_bs_data);
	encode_command_array(&cursor, 3, 2, identifiers, sketch_point_bs_data);
	add_record("sketch", &buffer, 0);

	begin_command_encoding(&cursor, &buffer, _target_command);
	encode_command_data(&cursor, 2, &flags, flags_command_data_bs_data);
	encode_command_array(&cursor, 2, 2, identifiers, identifier_bs_data);
	encode_command_array(&cursor, 1, 2, identifiers + 2, identifier_bs_data);
	add_record("target", &buffer, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size > MAXIMUM_COMMAND_SIZE + 16) return 0;
	start_engine();
	initialize_command_queues_for_new_map();
	// The claimed player is the sender: the check against the connection is
	// the transport's; here the record must survive on its own.
	uint8_t sender = size >= COMMAND_HEADER_SIZE ? bytes[3] : 0;
	clear_error();
	if (queue_incoming_command_from(int16_t(int8_t(sender)), bytes, int32_t(size)))
	{
		command_buffer copy;
		std::memcpy(copy.bytes, bytes, size);
		byte_swap_command_header(copy.header());
		command_is_well_formed(copy.header());
		execute_due_commands(copy.header()->time);
		command_buffer left;
		if (dequeue_incoming_command(COMMAND_ANY_TIME, &left)) std::abort();
	}
	clear_error();
	dispose_command_queues_for_map();
	return 0;
}
