// Lobby game data and game entries.
#include "metaserver/metaserver_games.h"

#include <cstring>

#include "cseries/byte_swapping.h"
#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/services/network_services.h"
#include "tag_files/tag_files.h"
#include "vorn_networking/net_game_description.h"

namespace
{
// The checksum, the long at 560 and the flags behind the parameters.
const bs_data game_data_tail_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _2byte, 2, _bs_array_end};

// The 12 bytes that follow the parameters on the wire. The last two fields are single bytes and
// need no swapping.
struct game_data_tail
{
	int32_t data_checksum;
	int32_t value_704;
	uint16_t flags;
	int8_t player_count;
	uint8_t reserved;
};
static_assert(sizeof(game_data_tail) == 12);
// Parameters and tail are copied back to back and the game's name starts at
// METASERVER_GAME_DATA_HEAD_SIZE, so a change in either size must be matched there.
static_assert(sizeof(new_game_parameter_data) + sizeof(game_data_tail) == METASERVER_GAME_DATA_HEAD_SIZE);
}

int32_t build_metaserver_game_data(
	uint8_t data[MAXIMUM_METASERVER_GAME_DATA_SIZE], const metaserver_game *game, int16_t room_id, bool has_password)
{
	// Worked on as a copy, because the room id and the byte swap would otherwise alter the
	// caller's game.
	new_game_parameter_data parameters = game->parameters;
	// The room id goes in before the swap, while the parameters are still in host order.
	std::memcpy(reinterpret_cast<uint8_t *>(&parameters) + METASERVER_GAME_ROOM_OFFSET, &room_id, sizeof(room_id));
	byte_swap_new_game_parameter_data(&parameters);
	// The password flag follows the has_password argument alone: it is cleared when that is false,
	// even if game->flags has it set.
	game_data_tail tail = {game->data_checksum, game->value_704,
		uint16_t(has_password ? game->flags | _metaserver_game_has_password_flag
							  : game->flags & ~_metaserver_game_has_password_flag),
		game->player_count, 0};
	byte_swap_data("lobby game data", &tail, sizeof(tail), 1, game_data_tail_bs_data);
	std::memcpy(data, &parameters, sizeof(parameters));
	std::memcpy(data + sizeof(parameters), &tail, sizeof(tail));
	int32_t length = METASERVER_GAME_DATA_HEAD_SIZE;
	int32_t name_length = bounded_strlen(game->name, METASERVER_GAME_NAME_LENGTH);
	int32_t map_length = bounded_strlen(game->map_name, METASERVER_MAP_NAME_LENGTH);
	std::memcpy(data + length, game->name, size_t(name_length));
	data[length + name_length] = 0;
	length += name_length + 1;
	std::memcpy(data + length, game->map_name, size_t(map_length));
	data[length + map_length] = 0;
	length += map_length + 1;
	// The limit is strict, as in read_metaserver_game_entry, which refuses a length equal to the
	// maximum.
	vassert(length >= 0 && length < MAXIMUM_METASERVER_GAME_DATA_SIZE,
		"length>=0 && length<MAXIMUM_METASERVER_GAME_DATA_SIZE");
	return length;
}

// Every check on the bytes comes before *game is reset, so a refused entry leaves the caller's
// game untouched. The address, port, verb and time come from the list entry, the rest from the
// data.
bool read_metaserver_game_entry(
	const game_list_entry *entry, const uint8_t *data, int16_t length, metaserver_game *game)
{
	if (!data || length < METASERVER_GAME_DATA_HEAD_SIZE + 2 || length >= MAXIMUM_METASERVER_GAME_DATA_SIZE)
		return false;
	const char *name = reinterpret_cast<const char *>(data + METASERVER_GAME_DATA_HEAD_SIZE);
	const char *end = reinterpret_cast<const char *>(data + length);
	const char *name_end = static_cast<const char *>(std::memchr(name, 0, size_t(end - name)));
	// An overlong name is refused here, not cut as the builder does. The last test demands at
	// least one byte after the terminator for the map name.
	if (!name_end || name_end - name > METASERVER_GAME_NAME_LENGTH || name_end + 1 >= end) return false;
	const char *map = name_end + 1;
	const char *map_end = static_cast<const char *>(std::memchr(map, 0, size_t(end - map)));
	if (!map_end || map_end - map > METASERVER_MAP_NAME_LENGTH) return false;
	*game = {};
	std::memcpy(&game->parameters, data, sizeof(game->parameters));
	byte_swap_new_game_parameter_data(&game->parameters);
	game_data_tail tail;
	std::memcpy(&tail, data + sizeof(game->parameters), sizeof(tail));
	byte_swap_data("lobby game data", &tail, sizeof(tail), 1, game_data_tail_bs_data);
	// The parameters must already be swapped, since the host's patch level is taken from their
	// option flags.
	game->data_checksum = int32_t(adjust_metaserver_game_checksum(
		uint32_t(tail.data_checksum), patch_level_from_options(game->parameters.option_flags)));
	game->value_704 = tail.value_704;
	game->flags = tail.flags;
	game->player_count = tail.player_count;
	game->has_password = tail.flags & _metaserver_game_has_password_flag;
	// No terminator is copied; the reset of *game has left zeros behind the text.
	std::memcpy(game->name, name, size_t(name_end - name));
	std::memcpy(game->map_name, map, size_t(map_end - map));
	game->game_identifier = entry->game_identifier;
	game->host_address = entry->host_address;
	game->port = entry->game_port;
	game->verb = entry->verb;
	// Only the low 16 bits count, read as signed: 0x00010005 gives 5 and 0x0000FFFF gives -1.
	game->time_left = int16_t(entry->time_value & 0xFFFF);
	return true;
}

// Makes the checksum of an older host comparable with one made by this version. With host 3 and
// local 5, the version terms of 3 and 5 are exchanged and the checksums of patches 4 and 5 are
// mixed in. An equal or newer host's checksum is returned unchanged.
uint32_t adjust_metaserver_game_checksum(uint32_t checksum, int16_t host_version)
{
	const int16_t local_version = int16_t(get_net_game_version());
	if (host_version >= local_version) return checksum;
	// The host's seed names its own version and its data lacks the patches
	// that came after it: both are put into this version's terms.
	checksum ^= get_tag_data_checksum_version_term(uint16_t(host_version));
	// XOR undoes itself, so the line above takes the host's term out and this one puts the local
	// term in.
	checksum ^= get_tag_data_checksum_version_term(uint16_t(local_version));
	// Without open tag files only the version terms are exchanged.
	if (tag_files_is_open())
		for (int16_t patch = int16_t(host_version + 1); patch <= local_version; ++patch)
			checksum ^= get_plugin_checksum(uint16_t(patch));
	return checksum;
}

void build_metaserver_game_description(const metaserver_game *game, void *record)
{
	net_game_description description = {};
	bounded_sprintf(description.game_name, "%s", game->name);
	bounded_sprintf(description.map_name, "%s", game->map_name);
	// A lobby game carries only the flag, not the password. Any non-empty text marks the
	// description as protected, which is what build_metaserver_game_from_description tests.
	if (game->flags & _metaserver_game_has_password_flag) bounded_sprintf(description.password, "%s", "a");
	description.parameters = game->parameters;
	description.host_address = uint32_t(game->host_address);
	description.port = uint16_t(game->port);
	description.flags = game->flags;
	description.lobby_game_identifier = game->game_identifier;
	description.data_checksum = uint32_t(game->data_checksum);
	description.lobby_value = game->value_704;
	description.player_count = uint8_t(game->player_count);
	description.time_left = game->time_left;
	// Copied as bytes, so the record needs room for a whole net_game_description but no particular
	// alignment.
	std::memcpy(record, &description, sizeof(description));
}

// Not a full inverse of build_metaserver_game_description: the checksum comes from the argument,
// the identifier becomes NONE, and the host address and time left keep their reset values.
void build_metaserver_game_from_description(const void *record, uint32_t data_checksum, metaserver_game *game)
{
	net_game_description description;
	std::memcpy(&description, record, sizeof(description));
	*game = {};
	game->parameters = description.parameters;
	game->data_checksum = int32_t(data_checksum);
	game->value_704 = description.lobby_value;
	game->flags = description.flags;
	game->player_count = int8_t(description.player_count);
	bounded_sprintf(game->name, "%.*s", METASERVER_GAME_NAME_LENGTH, description.game_name);
	bounded_sprintf(game->map_name, "%.*s", METASERVER_MAP_NAME_LENGTH, description.map_name);
	game->game_identifier = NONE;
	game->port = int16_t(description.port);
	// Taken from the password text, while flags is carried over as it is, so the two need not
	// agree.
	game->has_password = description.password[0] != 0;
}
