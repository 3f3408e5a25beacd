// Lobby log-in data, the preferences and the challenge answer.
#include "metaserver_lib/client/common/metaserver_login.h"

#include <cstdlib>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/data/preferences.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "platform/platform_system.h"

namespace
{
// Keeps the lobby log-in settings in one preferences block and builds from it what a log-in needs.
// Each function that uses the block loads it, copies between it and the caller's buffers, saves it
// if it changed, and disposes it before returning, so no caller holds a pointer into it. The
// defaults and validation procedures are callbacks in the definition passed to the load. The
// player data and password reply functions stand apart from the block and turn an appearance or a
// password into bytes to send.
constexpr tag LOBBY_STRING_LIST = four_cc("inms");
enum
{
	_default_host_string = 11
};

const char *const GAME_IDENTIFIER = "VORN";
const char *const BUILD_DATE = "Aug 31 2001";
const char *const BUILD_TIME = "12:24:12";

constexpr bs_data S = _bs_array_start;
constexpr bs_data E = _bs_array_end;
// The struct as byte swapping sees it: 320 bytes of text and reserve passed over, flags,
// last_room_id, the 4-byte user_id, six 2-byte values (search_game_type and the five filters),
// then 96 bytes of search names. 320 + 2 + 2 + 4 + 12 + 96 = 436, the struct's size, so a field
// added or moved must change this table too.
const bs_data metaserver_preferences_bs_data[] = {S, 1,
	METASERVER_HOST_NAME_LENGTH + METASERVER_USER_NAME_LENGTH + METASERVER_PASSWORD_LENGTH + 16, _2byte, _2byte, _4byte,
	S, 6, _2byte, E, 96, E};
// The two appearance bytes are passed over, then come state, eight 2-byte values for both colors
// and nine for the reserve: 2 + 2 + 16 + 18 = 38 bytes.
const bs_data player_data_head_bs_data[] = {S, 1, 2, _2byte, S, 8, _2byte, E, S, 9, _2byte, E, E};

void set_default_host(char host[METASERVER_HOST_NAME_LENGTH])
{
	// Cleared first so that each early return below leaves an empty, terminated host.
	host[0] = 0;
	if (!string_lists_are_ready()) return;
	int32_t list = load_string_list(LOBBY_STRING_LIST);
	if (list == NONE) return;
	if (const char *text = get_string_from_list(list, _default_host_string))
		bounded_sprintf_within(host, METASERVER_HOST_NAME_LENGTH, "%s", text);
}

void set_system_user_name(char name[METASERVER_USER_NAME_LENGTH])
{
	if (!platform_get_user_name(name, METASERVER_USER_NAME_LENGTH)) name[0] = 0;
}

void default_metaserver_preferences(void *block)
{
	set_metaserver_preferences_defaults(static_cast<metaserver_preferences *>(block));
}

// Repairs the block in place and returns true whatever it found, so a bad field is replaced on its
// own and the others keep their values.
bool validate_metaserver_preferences(void *block)
{
	metaserver_preferences *preferences = static_cast<metaserver_preferences *>(block);
	// Without a zero inside the array, a later "%s" copy would read on into the next field.
	if (!std::memchr(preferences->host, 0, sizeof(preferences->host))) set_default_host(preferences->host);
	if (!std::memchr(preferences->user_name, 0, sizeof(preferences->user_name)))
		set_system_user_name(preferences->user_name);
	// A password stored by anything else is not kept.
	std::memset(preferences->password, 0, sizeof(preferences->password));
	// Four flag bits make 0 to 15 the whole range. Anything else falls back to 3, the lobby and
	// forget flags together, as in the defaults.
	if (preferences->flags < 0 || preferences->flags > 15) preferences->flags = 3;
	// The search fields as the search preferences dialog can set them: a
	// filter is 0, 1 or 2, a scoring type one of the list's or none.
	if (preferences->search_game_type < NONE || preferences->search_game_type >= MAXIMUM_SEARCH_GAME_TYPES)
		preferences->search_game_type = NONE;
	for (int16_t &filter : preferences->search_filters)
		if (filter < 0 || filter > 2) filter = 2;
	preferences->search_game_name[sizeof(preferences->search_game_name) - 1] = 0;
	preferences->search_map_name[sizeof(preferences->search_map_name) - 1] = 0;
	return true;
}

preferences_definition metaserver_preferences_definition = {"Corvelnet", SIZEOF_STRUCT_METASERVER_PREFERENCES,
	METASERVER_PREFERENCES_VERSION, default_metaserver_preferences, validate_metaserver_preferences,
	metaserver_preferences_bs_data, PREFERENCES_VERSION_CODE};

metaserver_preferences *load_metaserver_preferences(void)
{
	return static_cast<metaserver_preferences *>(load_preferences(&metaserver_preferences_definition));
}

void copy_text(char *destination, size_t size, const char *source)
{
	bounded_sprintf_within(destination, size, "%s", source ? source : "");
}
}

preferences_definition *get_metaserver_preferences_definition(void)
{
	return &metaserver_preferences_definition;
}

void set_metaserver_preferences_defaults(metaserver_preferences *preferences)
{
	// Zeroing covers the password, the reserve and the search names, which get no value of their
	// own below.
	std::memset(preferences, 0, sizeof(*preferences));
	set_default_host(preferences->host);
	set_system_user_name(preferences->user_name);
	preferences->flags = _metaserver_use_lobby_flag | _metaserver_forget_user_id_flag;
	preferences->last_room_id = 0;
	preferences->user_id = NONE;
	preferences->search_game_type = NONE;
	for (int16_t &filter : preferences->search_filters) filter = 2;
}

bool build_metaserver_login_data(login_data *login, const void *player_data, int16_t player_data_size,
	const char *user_name, const char *password, char host[METASERVER_HOST_NAME_LENGTH], int16_t *last_room_id)
{
	metaserver_preferences *preferences = load_metaserver_preferences();
	vassert(preferences, "metaserver_parameters");
	std::memset(login, 0, sizeof(*login));
	login->game_identifier = GAME_IDENTIFIER;
	login->version = 1;
	login->user_name = user_name;
	login->password = password;
	login->build_date = BUILD_DATE;
	login->build_time = BUILD_TIME;
	login->description_size = METASERVER_DESCRIPTION_SIZE;
	login->flags = (preferences->flags & _metaserver_change_appearance_flag) ? 1 : 0;
	// The forget flag gives NONE even when an id is stored, a stored NONE gives 0, and any other
	// id goes out unchanged.
	if (preferences->flags & _metaserver_forget_user_id_flag)
		login->remembered_user_id = NONE;
	else
		login->remembered_user_id = preferences->user_id == NONE ? 0 : preferences->user_id;
	login->player_data = player_data;
	login->player_data_size = player_data_size;
	login->language_code = int16_t(get_language_code());

	copy_text(preferences->user_name, sizeof(preferences->user_name), user_name);
	std::memset(preferences->password, 0, sizeof(preferences->password));
	// Copied out while the block is still loaded; preferences must not be used after
	// dispose_preferences.
	copy_text(host, METASERVER_HOST_NAME_LENGTH, preferences->host);
	*last_room_id = preferences->last_room_id;
	save_preferences(&metaserver_preferences_definition);
	dispose_preferences(&metaserver_preferences_definition);
	return true;
}

bool save_metaserver_state(
	int16_t room_id, const char *host, const metaserver_game_search_query *query, int32_t current_user_id)
{
	metaserver_preferences *preferences = load_metaserver_preferences();
	vassert(preferences, "metaserver_preferences");
	if (room_id != NONE) preferences->last_room_id = room_id;
	if (host) copy_text(preferences->host, sizeof(preferences->host), host);
	// With the forget flag set, the stored id is left as it was, not erased;
	// build_metaserver_login_data passes it over then.
	if (!(preferences->flags & _metaserver_forget_user_id_flag)) preferences->user_id = current_user_id;
	if (query)
	{
		preferences->search_game_type = query->game_type;
		preferences->search_filters[0] = query->first_filter;
		preferences->search_filters[1] = query->second_filter;
		// Matched by name, not by position: the query struct has fourth_filter ahead of
		// third_filter while the preferences keep counting order, so a block copy would swap the
		// two.
		preferences->search_filters[2] = query->third_filter;
		preferences->search_filters[3] = query->fourth_filter;
		preferences->search_filters[4] = query->fifth_filter;
		copy_text(preferences->search_game_name, sizeof(preferences->search_game_name), query->game_name);
		copy_text(preferences->search_map_name, sizeof(preferences->search_map_name), query->map_name);
	}
	save_preferences(&metaserver_preferences_definition);
	dispose_preferences(&metaserver_preferences_definition);
	return true;
}

void get_stored_metaserver_user_name(char user_name[METASERVER_USER_NAME_LENGTH], int16_t *flags)
{
	metaserver_preferences *preferences = load_metaserver_preferences();
	vassert(preferences, "metaserver_preferences");
	copy_text(user_name, METASERVER_USER_NAME_LENGTH, preferences->user_name);
	*flags = preferences->flags;
	dispose_preferences(&metaserver_preferences_definition);
}

void store_metaserver_log_in_choice(const char *user_name, bool remember_password)
{
	metaserver_preferences *preferences = load_metaserver_preferences();
	vassert(preferences, "metaserver_preferences");
	copy_text(preferences->user_name, sizeof(preferences->user_name), user_name);
	preferences->flags = int16_t(remember_password ? preferences->flags | _metaserver_remember_password_flag
												   : preferences->flags & ~_metaserver_remember_password_flag);
	preferences->flags |= _metaserver_use_lobby_flag;
	std::memset(preferences->password, 0, sizeof(preferences->password));
	save_preferences(&metaserver_preferences_definition);
	dispose_preferences(&metaserver_preferences_definition);
}

bool get_stored_metaserver_search_query(metaserver_game_search_query *query)
{
	metaserver_preferences *preferences = load_metaserver_preferences();
	vassert(preferences, "metaserver_preferences");
	std::memset(query, 0, sizeof(*query));
	query->first = NONE;
	query->game_type = preferences->search_game_type;
	query->first_filter = preferences->search_filters[0];
	query->second_filter = preferences->search_filters[1];
	query->third_filter = preferences->search_filters[2];
	query->fourth_filter = preferences->search_filters[3];
	query->fifth_filter = preferences->search_filters[4];
	copy_text(query->game_name, sizeof(query->game_name), preferences->search_game_name);
	copy_text(query->map_name, sizeof(query->map_name), preferences->search_map_name);
	dispose_preferences(&metaserver_preferences_definition);
	return true;
}

bool metaserver_search_query_asks(const metaserver_game_search_query *query)
{
	// The five filters do not count: a query that sets nothing but filters asks for nothing.
	return query->game_name[0] || query->map_name[0] || query->game_type != NONE;
}

bool parse_metaserver_host(const char *host, char name[METASERVER_HOST_NAME_LENGTH], uint16_t *port)
{
	copy_text(name, METASERVER_HOST_NAME_LENGTH, host);
	*port = METASERVER_PORT;
	// The last colon splits the text: "host:5000" becomes "host" and 5000. "host:", "host:80x" and
	// "host:70000" return false and leave name unsplit, so callers must check the result before
	// using it.
	if (char *colon = std::strrchr(name, ':'))
	{
		char *end = nullptr;
		long value = std::strtol(colon + 1, &end, 10);
		if (end == colon + 1 || *end || value < 1 || value > 65535) return false;
		*port = uint16_t(value);
		*colon = 0;
	}
	// ":5000" gets past the port check and is refused here, since cutting at the colon leaves an
	// empty name.
	return name[0] != 0;
}

int32_t build_metaserver_player_data(
	uint8_t data[MAXIMUM_METASERVER_PLAYER_DATA_SIZE], const player_appearance_data *appearance, int16_t state)
{
	metaserver_player_data_head head = {};
	// The low 8 bits alone travel: an icon_frame of 300 would arrive as 44.
	head.appearance_byte0 = uint8_t(appearance->icon_frame);
	head.appearance_byte2 = uint8_t(appearance->sort_order);
	head.state = state;
	head.primary_color = appearance->primary_color;
	head.secondary_color = appearance->secondary_color;
	byte_swap_data("lobby player data", &head, sizeof(head), 1, player_data_head_bs_data);
	int32_t name_length = bounded_strlen(appearance->name, PLAYER_NAME_LENGTH - 1);
	int32_t team_length = bounded_strlen(appearance->team_name, PLAYER_NAME_LENGTH - 1);
	// Head, both texts and a terminator for each: "Ann" and "Red" give 38 + 3 + 1 + 3 + 1 = 46.
	// The assertion comes before the first byte is written to data.
	int32_t length = int32_t(sizeof(head)) + name_length + 1 + team_length + 1;
	vassert(length <= MAXIMUM_METASERVER_PLAYER_DATA_SIZE, "length<=MAXIMUM_METASERVER_PLAYER_DATA_SIZE");
	std::memcpy(data, &head, sizeof(head));
	uint8_t *text = data + sizeof(head);
	std::memcpy(text, appearance->name, size_t(name_length));
	text[name_length] = 0;
	text += name_length + 1;
	std::memcpy(text, appearance->team_name, size_t(team_length));
	text[team_length] = 0;
	return length;
}

bool read_metaserver_player_data(const void *data, int32_t length, player_appearance_data *appearance, int16_t *state)
{
	// The shortest record is the head with two empty texts, 38 + 2 = 40 bytes. The outputs are
	// filled after the last check, so a false return leaves them untouched.
	if (!data || length < int32_t(sizeof(metaserver_player_data_head)) + 2 ||
		length > MAXIMUM_METASERVER_PLAYER_DATA_SIZE)
		return false;
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	const uint8_t *name = bytes + sizeof(metaserver_player_data_head);
	const uint8_t *end = bytes + length;
	const uint8_t *name_end = static_cast<const uint8_t *>(std::memchr(name, 0, size_t(end - name)));
	if (!name_end) return false;
	const uint8_t *team = name_end + 1;
	const uint8_t *team_end =
		team < end ? static_cast<const uint8_t *>(std::memchr(team, 0, size_t(end - team))) : nullptr;
	// The second terminator must be the last byte: with "Ann" and "Red" it sits at offset 45 of
	// 46. Trailing bytes make the record invalid.
	if (!team_end || team_end + 1 != end) return false;
	if (name_end - name >= PLAYER_NAME_LENGTH || team_end - team >= PLAYER_NAME_LENGTH) return false;
	metaserver_player_data_head head;
	// Copied to a local so that swapping does not change the caller's data and the 2-byte fields
	// are aligned.
	std::memcpy(&head, bytes, sizeof(head));
	byte_swap_data("lobby player data", &head, sizeof(head), 1, player_data_head_bs_data);
	// Also supplies the terminators of both texts, which are copied below without theirs.
	std::memset(appearance, 0, sizeof(*appearance));
	appearance->icon_frame = head.appearance_byte0;
	appearance->sort_order = head.appearance_byte2;
	appearance->primary_color = head.primary_color;
	appearance->secondary_color = head.secondary_color;
	std::memcpy(appearance->name, name, size_t(name_end - name));
	std::memcpy(appearance->team_name, team, size_t(team_end - team));
	*state = head.state;
	return true;
}

bool build_metaserver_password_reply(const char *password, const uint8_t challenge[METASERVER_CHALLENGE_SIZE],
	uint8_t reply[METASERVER_CHALLENGE_SIZE], int16_t authentication_type)
{
	std::memset(reply, 0, METASERVER_CHALLENGE_SIZE);
	const size_t size = METASERVER_CHALLENGE_SIZE;
	size_t length = bounded_strlen(password, METASERVER_CHALLENGE_SIZE);
	switch (authentication_type)
	{
	case _plain_password_authentication:
		// What the password is, as it stands: the server names this type,
		// and a server that does gets nothing better from us.
		std::memcpy(reply, password, length < size ? length : size);
		return true;
	case _mixed_password_authentication:
	{
		uint8_t pad[METASERVER_CHALLENGE_SIZE];
		std::memset(pad, METASERVER_PASSWORD_FILLER, sizeof(pad));
		// A password shorter than 16 takes its terminator along, so "abc" becomes 61 62 63 00 and
		// twelve filler bytes; one of 16 fills the pad without a terminator.
		std::memcpy(pad, password, length < size ? length + 1 : size);
		for (int i = 0; i < METASERVER_CHALLENGE_SIZE; ++i) reply[i] = pad[i] ^ challenge[i];
		// Runs upward in place, so byte i ends as the XOR of the mixed bytes 0 to i. Going
		// downward would give another answer.
		for (int i = 1; i < METASERVER_CHALLENGE_SIZE; ++i) reply[i] ^= reply[i - 1];
		for (int i = 1; i < METASERVER_CHALLENGE_SIZE; ++i)
		{
			// Uses the neighbour this loop has already changed. With reply[i] = 0xFF and reply[i -
			// 1] = 0x02 the product is -1 * 2 = -2, and ~(-2) = 1 is stored. Byte 0 keeps its
			// value.
			int32_t product = int32_t(int8_t(reply[i])) * int32_t(int8_t(reply[i - 1]));
			reply[i] = uint8_t(~product);
		}
		return true;
	}
	default: print_debug_message("Unknown authentication type: %d", authentication_type); return false;
	}
}
