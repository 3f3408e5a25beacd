// The room table.
#include "metaserver/metaserver_rooms.h"

#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "metaserver_lib/client/common/metaserver_client.h"

namespace
{
struct metaserver_room
{
	int32_t address;
	int16_t port;
	int16_t first_value;
	int16_t second_value;
	int16_t kind;
	uint8_t unused[4];
};

struct metaserver_room_globals_data
{
	// Indexed by room id. A null slot means no such room; any other slot owns its separately
	// allocated room.
	metaserver_room **room_array;
	// Stays 0 without a table, so the loops over the rooms then do nothing.
	int16_t capacity;
	int16_t room_value;
	// Set by adding and removing, cleared by metaserver_rooms_changed when it is read.
	bool rooms_changed;
	bool restricted;
};

metaserver_room_globals_data metaserver_room_globals;

metaserver_room *room_at(int16_t room_id)
{
	if (!metaserver_room_globals.room_array || room_id < 0 || room_id >= metaserver_room_globals.capacity)
		return nullptr;
	return metaserver_room_globals.room_array[room_id];
}
}

void initialize_metaserver_rooms(void)
{
	// A second set-up without a disposal between would lose the first table and its rooms.
	vassert(!metaserver_room_globals.room_array, "!metaserver_room_globals.room_array");
	metaserver_room_globals.room_array =
		static_cast<metaserver_room **>(new_checked_pointer_here(MAXIMUM_METASERVER_ROOMS * sizeof(metaserver_room *)));
	if (metaserver_room_globals.room_array)
	{
		// The slots must start null, since lookup, adding and removal all take a non-null slot for
		// a live room.
		std::memset(metaserver_room_globals.room_array, 0, MAXIMUM_METASERVER_ROOMS * sizeof(metaserver_room *));
		metaserver_room_globals.capacity = MAXIMUM_METASERVER_ROOMS;
	}
	else
		metaserver_room_globals.capacity = 0;
}

void dispose_metaserver_rooms(void)
{
	if (!metaserver_room_globals.room_array) return;
	// The rooms go first: removal finds them through the table and its capacity, both gone after
	// the next two lines.
	remove_every_metaserver_room();
	dispose_and_clear_pointer(metaserver_room_globals.room_array);
	metaserver_room_globals.capacity = 0;
}

bool add_metaserver_room(
	int16_t room_id, int16_t first_value, int16_t second_value, int32_t address, int16_t port, int16_t kind)
{
	if (!metaserver_room_globals.room_array || room_id < 0 || room_id >= metaserver_room_globals.capacity)
	{
		log_message(SOURCE_MODULE, __LINE__, "room id out of range: %d not in [0, %d)", int(room_id),
			int(metaserver_room_globals.capacity));
		return false;
	}
	metaserver_room *room = metaserver_room_globals.room_array[room_id];
	// A room announced again keeps its allocation and only has its fields overwritten.
	if (!room)
	{
		room = static_cast<metaserver_room *>(new_checked_pointer_here(sizeof(metaserver_room)));
		if (!room)
		{
			print_debug_message("Failure adding room>");
			return false;
		}
		std::memset(room, 0, sizeof(*room));
		metaserver_room_globals.room_array[room_id] = room;
	}
	room->address = address;
	room->port = port;
	room->first_value = first_value;
	room->second_value = second_value;
	room->kind = kind;
	metaserver_room_globals.rooms_changed = true;
	return true;
}

void remove_metaserver_room(int16_t room_id)
{
	if (metaserver_room *room = room_at(room_id))
	{
		dispose_checked_pointer_here(room);
		metaserver_room_globals.room_array[room_id] = nullptr;
		metaserver_room_globals.rooms_changed = true;
	}
}

void remove_every_metaserver_room(void)
{
	// Empty slots are passed over, so clearing an already empty table does not mark it as changed.
	for (int16_t i = 0; i < metaserver_room_globals.capacity; ++i) remove_metaserver_room(i);
}

bool metaserver_room_exists(int16_t room_id)
{
	return room_at(room_id) != nullptr;
}

bool get_metaserver_room_info(
	int16_t room_id, int16_t *first_value, int16_t *second_value, int32_t *address, int16_t *port, int16_t *kind)
{
	const metaserver_room *room = room_at(room_id);
	if (!room) return false;
	// Each output is optional; a null pointer skips that field.
	if (first_value) *first_value = room->first_value;
	if (second_value) *second_value = room->second_value;
	if (address) *address = room->address;
	if (port) *port = room->port;
	if (kind) *kind = room->kind;
	return true;
}

int16_t next_metaserver_room(int16_t room_id, int16_t direction)
{
	int32_t capacity = metaserver_room_globals.capacity;
	int32_t start = room_id == NONE ? 0 : room_id;
	// Counting up to the capacity itself brings the search back to the start last, so a lone room
	// is its own next room. From NONE with direction +1, slot 1 is tried first and slot 0 last.
	for (int32_t i = 1; i <= capacity; ++i)
	{
		// Adding the capacity before the second modulo corrects C++'s negative remainders: with
		// 128 slots, one step down from 0 gives -1, then 127, and one step up from 127 gives 0.
		int16_t candidate = int16_t(((start + i * direction) % capacity + capacity) % capacity);
		if (metaserver_room_exists(candidate)) return candidate;
	}
	return NONE;
}

int16_t count_metaserver_rooms(void)
{
	int16_t count = 0;
	for (int16_t i = 0; i < metaserver_room_globals.capacity; ++i)
		if (metaserver_room_exists(i)) ++count;
	return count;
}

int16_t get_metaserver_room_table_size(void)
{
	return metaserver_room_globals.capacity;
}

int16_t get_metaserver_room_limit(void)
{
	return METASERVER_ROOM_LIMIT;
}

void set_metaserver_room_value(int16_t value)
{
	metaserver_room_globals.room_value = value;
}

int16_t get_metaserver_room_value(void)
{
	return metaserver_room_globals.room_value;
}

bool metaserver_rooms_changed(void)
{
	bool changed = metaserver_room_globals.rooms_changed;
	// Reading consumes the flag, so one change is reported to one caller only.
	metaserver_room_globals.rooms_changed = false;
	return changed;
}

int16_t join_metaserver_room(int16_t room_id, int16_t direction)
{
	// Cleared before the first attempt, so a search that reaches no room leaves it false.
	set_restricted_metaserver_room(false);
	int16_t candidate = room_id;
	// With a direction of +1 or -1 this ends: each pass joins a room, drops an unreachable one, or
	// steps from an empty slot to an existing room. With rooms 3 and 7, a failed move into 3
	// removes it and goes on to 7.
	while (count_metaserver_rooms() > 0)
	{
		if (metaserver_room_exists(candidate))
		{
			// Copied, so that the kind can still be read after the move, whatever happens to the
			// table's entry meanwhile.
			metaserver_room room = *room_at(candidate);
			if (change_metaserver_room(room.address, room.port))
			{
				set_restricted_metaserver_room(room.kind == _restricted_metaserver_room);
				return candidate;
			}
			// Removed before the search goes on, or the wrapping search could return the same
			// unreachable room again.
			remove_metaserver_room(candidate);
		}
		candidate = next_metaserver_room(candidate, direction);
		if (candidate == NONE) break;
	}
	return NONE;
}

bool in_restricted_metaserver_room(void)
{
	return metaserver_room_globals.restricted;
}

void set_restricted_metaserver_room(bool restricted)
{
	metaserver_room_globals.restricted = restricted;
}
