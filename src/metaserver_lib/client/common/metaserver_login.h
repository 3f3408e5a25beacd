// What the game tells the lobby about itself and its player, and what it
// remembers between runs: the lobby preferences ("Corvelnet"), the login
// record handed to the client library, the lobby player data made from the
// player's appearance, the answer to the server's password challenge and the
// game search query kept with the preferences.
//
// The password is never remembered: the preferences keep its field empty
// whatever the remember flag says (a scrambled copy would be the password in
// all but name), so the player types it at every log-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/simulation/players/players.h"
#include "metaserver_lib/common/metaserver_packets.h"

enum
{
	METASERVER_PREFERENCES_VERSION = 1,
	SIZEOF_STRUCT_METASERVER_PREFERENCES = 436,
	METASERVER_HOST_NAME_LENGTH = 256,
	METASERVER_USER_NAME_LENGTH = 32,
	METASERVER_PASSWORD_LENGTH = 16,
	// The byte the type 1 challenge answer pads the password with; the server
	// uses the same one.
	METASERVER_PASSWORD_FILLER = 0x2A,
	// The login record's description size: a whole net game description.
	METASERVER_DESCRIPTION_SIZE = 712,
	// Scoring types a search may ask for are below this.
	MAXIMUM_SEARCH_GAME_TYPES = 64
};

// Bits of the preferences' flags.
enum : int16_t
{
	_metaserver_use_lobby_flag = 0x1, // the player chose the lobby
	_metaserver_forget_user_id_flag = 0x2,
	_metaserver_remember_password_flag = 0x4, // never acted on: see above
	_metaserver_change_appearance_flag = 0x8
};

// Answer types of the password challenge. Type 0 sends the password itself
// and type 1 mixes it with the challenge; the server names the type and both
// are answered (servers speak them), type 1 being the stronger.
enum : int16_t
{
	_plain_password_authentication = 0,
	_mixed_password_authentication = 1
};

// The game search query, also the lobby's game-list preference record.
struct metaserver_game_search_query
{
	int16_t first; // NONE
	int16_t game_type; // scoring type, NONE for any
	int16_t first_filter;
	int16_t second_filter;
	int16_t fourth_filter;
	int16_t third_filter;
	int16_t fifth_filter;
	int16_t unused;
	char game_name[32];
	char map_name[64];
};
static_assert(sizeof(metaserver_game_search_query) == 112);
static_assert(offsetof(metaserver_game_search_query, game_name) == 16);

struct metaserver_preferences
{
	char host[METASERVER_HOST_NAME_LENGTH]; // "name" or "name:port"
	char user_name[METASERVER_USER_NAME_LENGTH];
	char password[METASERVER_PASSWORD_LENGTH]; // always empty
	uint8_t reserved[16];
	int16_t flags;
	int16_t last_room_id;
	int32_t user_id; // NONE for none
	int16_t search_game_type;
	int16_t search_filters[5];
	char search_game_name[32];
	char search_map_name[64];
};
static_assert(sizeof(metaserver_preferences) == SIZEOF_STRUCT_METASERVER_PREFERENCES);
static_assert(offsetof(metaserver_preferences, password) == 288 && offsetof(metaserver_preferences, flags) == 320);
static_assert(offsetof(metaserver_preferences, user_id) == 324);
static_assert(offsetof(metaserver_preferences, search_game_name) == 340);
static_assert(offsetof(metaserver_preferences, search_map_name) == 372);

// The login record (memory only).
struct login_data
{
	const char *game_identifier;
	int16_t version;
	const char *user_name;
	const char *password;
	const char *build_date;
	const char *build_time;
	int32_t reserved0;
	int16_t description_size;
	int32_t flags;
	int32_t remembered_user_id;
	int32_t reserved1;
	const void *player_data;
	int16_t player_data_size;
	int16_t language_code;
};

// The lobby player data's head (big-endian in the record); two texts follow.
struct metaserver_player_data_head
{
	uint8_t appearance_byte0;
	uint8_t appearance_byte2;
	int16_t state; // 0 in the lobby, 1 in a game
	rgb_color primary_color;
	rgb_color secondary_color;
	int16_t reserved[9];
};
static_assert(sizeof(metaserver_player_data_head) == 38);
static_assert(offsetof(metaserver_player_data_head, primary_color) == 4);
static_assert(offsetof(metaserver_player_data_head, secondary_color) == 12);

// The preferences definition (loaded and saved through the preferences store).
struct preferences_definition *get_metaserver_preferences_definition(void);
void set_metaserver_preferences_defaults(metaserver_preferences *preferences);

// Fills the login record for the player data and names (which must outlive
// it), stores the user name, hands out the host and the last room id; false
// when the preferences cannot be loaded.
bool build_metaserver_login_data(login_data *login, const void *player_data, int16_t player_data_size,
	const char *user_name, const char *password, char host[METASERVER_HOST_NAME_LENGTH], int16_t *last_room_id);
// Stores the room (unless NONE), the host (when given), the user id (unless
// the player chose not to have it remembered) and the search fields (when a
// query is given).
bool save_metaserver_state(
	int16_t room_id, const char *host, const metaserver_game_search_query *query, int32_t current_user_id);
// The user name and flags the preferences hold.
void get_stored_metaserver_user_name(char user_name[METASERVER_USER_NAME_LENGTH], int16_t *flags);
// Stores the log-in dialog's choices: the name, the lobby, and whether the
// player asked for the password to be remembered (the password itself never
// is).
void store_metaserver_log_in_choice(const char *user_name, bool remember_password);
// The search query the preferences hold (first field NONE).
bool get_stored_metaserver_search_query(metaserver_game_search_query *query);
// True when the query asks for anything: a game name, a map name or a game type.
bool metaserver_search_query_asks(const metaserver_game_search_query *query);

// Splits "name[:port]"; the lobby's port when none is given. False for an
// empty name or a port outside 1..65535.
bool parse_metaserver_host(const char *host, char name[METASERVER_HOST_NAME_LENGTH], uint16_t *port);

// The lobby player data for an appearance and a state; its length.
int32_t build_metaserver_player_data(
	uint8_t data[MAXIMUM_METASERVER_PLAYER_DATA_SIZE], const player_appearance_data *appearance, int16_t state);
// Reads lobby player data; false unless its length is exactly the head, both
// texts and their terminators.
bool read_metaserver_player_data(const void *data, int32_t length, player_appearance_data *appearance, int16_t *state);

// The 16-byte answer to a challenge. False (and a reply of zeros) for an
// unknown type.
bool build_metaserver_password_reply(const char *password, const uint8_t challenge[METASERVER_CHALLENGE_SIZE],
	uint8_t reply[METASERVER_CHALLENGE_SIZE], int16_t authentication_type);
