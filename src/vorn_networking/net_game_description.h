// The net game description (the record is engine/lifecycle's): its builder,
// its checks and versions, and the "networking" preferences that remember
// the last one used with the local player. The host broadcasts it, joiners
// read it back and the lobby advertises it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "cseries/byte_swapping.h"
#include "engine/lifecycle/net_game_description_record.h"
#include "engine/lifecycle/new_game.h"

enum
{
	DEFAULT_NET_GAME_PORT = 3453,
	MAXIMUM_PLAYERS_PER_NET_GAME = 16
};

// Game option flags that network play sets or reads.
enum : uint32_t
{
	_net_game_option_teams_allowed_flag = 0x2,
	_net_game_option_accepted_flag = 0x4,
	_net_game_option_unit_trading_flag = 0x10,
	_net_game_option_veterans_flag = 0x20,
	_net_game_option_replay_flag = 0x40,
	_net_game_option_extra_sides_flag = 0x80,
	_net_game_option_2000_flag = 0x2000,
	_net_game_option_4000_flag = 0x4000,
	_net_game_option_uniform_teams_flag = 0x8000,
	// The host watches: its entry is not counted and forms no team.
	_net_game_option_host_watches_flag = 0x10000,
	// Bits 18-19 hold the description's version minus 2: these are version 3.
	_net_game_option_version_3_flag = 0x40000,
	_net_game_option_100000_flag = 0x100000,
	// Option flags from here up are not ours: the remembered record drops them.
	NET_GAME_OPTION_FLAGS_LIMIT = 0x200000
};

void byte_swap_net_game_description(net_game_description *description);

// Zero-fills the record and builds it from its parts; the map name is the
// title of the entry point whose map the parameters name. The password flag
// follows the password, whatever `flags` says.
net_game_description *build_net_game_description(net_game_description *description, const char *game_name,
	const char *password, const new_game_parameter_data *parameters, uint16_t port, uint16_t flags,
	uint8_t player_count);

// A description from outside (a peer, the lobby, the preferences): its texts
// are ended inside their fields. False, with error 10 reported, when it
// cannot describe a game: more players than a game holds, or a maximum of
// players above 16 (0 is a record that sets none).
bool check_net_game_description(net_game_description *description, const char *source);

int16_t get_net_game_description_version(const net_game_description *description);
// A game name needs at least one letter, digit or punctuation mark.
bool net_game_name_is_valid(const char *text);

// The "networking" preferences: the last description used, the local
// player, the transport and the plug-in list, remembered between runs.
enum
{
	NETWORKING_PREFERENCES_VERSION = 2,
	SIZEOF_NETWORKING_PREFERENCES = 1356
};
// The map a network game starts from when none is remembered.
inline constexpr tag DEFAULT_NET_GAME_MAP = four_cc("85gi");
// The map asked for, else the default one, else (game data without it) the
// first listed map that is not for one player only.
tag usable_net_game_map(tag map);

struct networking_preferences
{
	net_game_description description;
	new_player_data player;
	uint32_t protocol;
	int16_t reserved;
	int16_t plugin_count;
	uint8_t plugin_list[ENCODED_PLUGIN_LIST_SIZE];
};
static_assert(sizeof(networking_preferences) == SIZEOF_NETWORKING_PREFERENCES);
static_assert(offsetof(networking_preferences, player) == 712);
static_assert(offsetof(networking_preferences, protocol) == 836);
static_assert(offsetof(networking_preferences, plugin_count) == 842);
static_assert(offsetof(networking_preferences, plugin_list) == 844);

// The three records' descriptors inside one array of one.
inline constexpr auto networking_preferences_bs_data = []
{
	constexpr size_t description_length = std::size(net_game_description_bs_data);
	constexpr size_t player_length = std::size(new_player_data_bs_data);
	std::array<bs_data, 2 + description_length + player_length + 5> codes = {};
	size_t n = 0;
	codes[n++] = _bs_array_start;
	codes[n++] = 1;
	for (bs_data code : net_game_description_bs_data) codes[n++] = code;
	for (bs_data code : new_player_data_bs_data) codes[n++] = code;
	codes[n++] = _4byte;
	codes[n++] = _2byte;
	codes[n++] = _2byte;
	codes[n++] = ENCODED_PLUGIN_LIST_SIZE;
	codes[n++] = _bs_array_end;
	return codes;
}();

// Each output is optional. The remembered description comes back without
// its password, and with the default map when its own cannot be read; the
// plug-in list goes into the new game record's parameters. False when the
// preferences could not be loaded.
bool load_networking_preferences(
	net_game_description *description, new_player_data *player, new_game_data *new_game, uint32_t *protocol);
// Stores the given parts (the description without its password) and writes
// the preferences.
void save_networking_preferences(const net_game_description *description, const new_player_data *player,
	const new_game_data *new_game, const uint32_t *protocol);
void default_networking_preferences(void *block);
// Repairs the record in place as every load does; always accepts it.
bool validate_networking_preferences(void *block);
// Forgets the loaded record (the next use loads it again).
void dispose_networking_preferences(void);
