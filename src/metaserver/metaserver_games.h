// Games as the lobby carries them: the lobby game data a host advertises (its
// game parameters, data checksum, flags, player count, game and map names)
// and the game entries the room's game lists bring back, read into one
// record per game.
#pragma once

#include <cstdint>

#include "engine/lifecycle/new_game.h"
#include "metaserver_lib/common/metaserver_packets.h"

enum
{
	METASERVER_GAME_DATA_HEAD_SIZE = 568,
	METASERVER_GAME_NAME_LENGTH = 31,
	METASERVER_MAP_NAME_LENGTH = 63,
	// The room id rides in the parameters' short at this offset.
	METASERVER_GAME_ROOM_OFFSET = 40,
	_metaserver_game_has_password_flag = 0x2
};

struct metaserver_game
{
	new_game_parameter_data parameters; // host order
	int32_t data_checksum;
	int32_t value_704;
	uint16_t flags;
	int8_t player_count;
	char name[METASERVER_GAME_NAME_LENGTH + 1];
	char map_name[METASERVER_MAP_NAME_LENGTH + 1];
	// From the game entry.
	int32_t game_identifier;
	int32_t host_address;
	int16_t port;
	uint8_t verb;
	int16_t time_left;
	bool has_password;
};

// The lobby game data for a game in a room; its length (below 1024).
int32_t build_metaserver_game_data(
	uint8_t data[MAXIMUM_METASERVER_GAME_DATA_SIZE], const metaserver_game *game, int16_t room_id, bool has_password);
// A host of an older version sends the data checksum in its own version's
// terms: brought to this version's (its version's term out, ours in, and the
// patches it cannot have), a comparison with our tag data checksum tells
// whether the host has the same data. Used as it is from a host of this
// version or a newer one.
uint32_t adjust_metaserver_game_checksum(uint32_t checksum, int16_t host_version);
// Reads a game entry and its data (its checksum brought to this version's
// terms); false when the data does not hold a
// whole head and two terminated names of their limits.
bool read_metaserver_game_entry(
	const game_list_entry *entry, const uint8_t *data, int16_t length, metaserver_game *game);

// The game as the net game description the game protocol joins by (names,
// parameters, the host's address and port, the lobby's identifier, a
// placeholder password "a" when the game asks for one, so that a join asks
// the player). `description` is the 712-byte record.
void build_metaserver_game_description(const metaserver_game *game, void *description);
// The lobby's record of a game made here, from its description (the
// 712-byte record) and this machine's data checksum.
void build_metaserver_game_from_description(const void *description, uint32_t data_checksum, metaserver_game *game);
