// The lobby's rooms, each served by a room server of its own: the table of
// rooms the server announced, the search for the next room and the move of
// the connection into a room. A room that cannot be reached leaves the
// table, so a later search skips it.
#pragma once

#include <cstdint>

enum
{
	MAXIMUM_METASERVER_ROOMS = 128,
	// A room whose first count reaches this is full.
	METASERVER_ROOM_LIMIT = 32
};

enum : int16_t
{
	_restricted_metaserver_room = 1
};

void initialize_metaserver_rooms(void);
void dispose_metaserver_rooms(void);
// Replaces the room's fields or adds the room; false for an id outside the
// table (the server's, so refused, not halted on) or without a table.
bool add_metaserver_room(
	int16_t room_id, int16_t first_value, int16_t second_value, int32_t address, int16_t port, int16_t kind);
void remove_metaserver_room(int16_t room_id);
void remove_every_metaserver_room(void);
bool metaserver_room_exists(int16_t room_id);
bool get_metaserver_room_info(
	int16_t room_id, int16_t *first_value, int16_t *second_value, int32_t *address, int16_t *port, int16_t *kind);
// The next room from `room_id` (NONE: from 0) in the direction (+1 or -1),
// wrapping; NONE when the table holds none.
int16_t next_metaserver_room(int16_t room_id, int16_t direction);
int16_t count_metaserver_rooms(void);
int16_t get_metaserver_room_table_size(void);
int16_t get_metaserver_room_limit(void);
void set_metaserver_room_value(int16_t value);
int16_t get_metaserver_room_value(void);
// True when the table changed since the last call.
bool metaserver_rooms_changed(void);

// Moves the connection into the room, or the next reachable one in the
// direction; the room joined or NONE. Unreachable rooms leave the table.
int16_t join_metaserver_room(int16_t room_id, int16_t direction);
bool in_restricted_metaserver_room(void);
void set_restricted_metaserver_room(bool restricted);
