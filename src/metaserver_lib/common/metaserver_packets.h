// The lobby protocol: every message between the game and the lobby's room
// servers is one packet, an 8-byte header (identifier, type, whole length)
// and a body laid out by its type, big-endian on the wire. This module fixes
// the records, builds packets in a caller's buffer and converts whole packets
// between host and wire order. A packet from the server is outside data: the
// conversion and every reader check each length and count against the
// packet's own length before touching a byte, and refuse what does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"

enum : int32_t
{
	PACKET_IDENTIFIER = 0xDEAD,
	NUMBER_OF_METASERVER_PACKETS = 203,
	// Every packet is built in, and received into, a buffer of this size; a
	// received packet longer than the buffer less one byte is refused.
	METASERVER_PACKET_BUFFER_SIZE = 16384,
	MAXIMUM_METASERVER_PACKET_LENGTH = METASERVER_PACKET_BUFFER_SIZE - 1,
	MAXIMUM_METASERVER_PLAYER_DATA_SIZE = 128,
	MAXIMUM_METASERVER_GAME_DATA_SIZE = 1024,
	NUMBER_OF_MESSAGE_TYPES = 16,
	METASERVER_ROOM_KEY_SIZE = 32,
	METASERVER_CHALLENGE_SIZE = 16,
	METASERVER_LOGIN_BODY_SIZE = 276,
	METASERVER_BUDDY_STATUS_ENTRIES = 8,
	MAXIMUM_ORDER_MEMBERS = 50,
	PLAYER_INFORMATION_TEXT_BUDGET = 432,
	METASERVER_PORT = 6321
};

enum metaserver_packet_type : int16_t
{
	// server to client
	_room_list_packet = 0,
	_player_list_packet,
	_game_list_packet,
	_message_packet,
	_url_packet,
	_data_chunk_packet,
	_password_challenge_packet,
	_user_successful_login_packet,
	_set_player_data_from_metaserver_packet,
	_room_login_successful_packet,
	_server_text_packet,
	_unused_server_packet_11,
	_version_request_packet,
	_game_search_list_packet,
	_player_search_list_packet,
	_buddy_list_packet,
	_order_list_packet,
	_player_info_packet,
	_update_info_packet,
	_buddy_status_packet,
	_order_member_packet,
	_user_server_packet_21,
	// client to server
	_login_packet = 100,
	_room_login_packet,
	_logout_packet_102,
	_set_player_data_packet,
	_create_game_packet,
	_remove_game_packet,
	_change_room_packet_106,
	_player_mode_packet,
	_data_chunk_request_packet,
	_password_response_packet,
	_enter_lobby_packet,
	_dynamic_list_packet,
	_game_score_packet,
	_game_starting_packet,
	_start_game_packet,
	_version_control_packet,
	_gs_query_packet,
	_player_search_packet,
	_buddy_list_request_packet,
	_order_list_request_packet,
	_buddy_list_update_packet,
	_player_info_request_packet,
	_update_player_information_packet,
	// both ways
	_data_packet = 200,
	_directed_data_packet,
	_keepalive_packet
};

// The codes of `_message_packet`.
enum : int32_t
{
	_syntax_error_message = 0,
	_login_failed_games_not_allowed,
	_login_failed_bad_version,
	_login_failed_bad_user_or_password,
	_user_not_logged_in,
	_bad_metaserver_version,
	_user_already_logged_in,
	_unknown_game_type,
	_user_logged_in,
	_user_logged_out,
	_player_not_in_a_room,
	_you_already_created_a_game,
	_account_already_logged_in,
	_room_full,
	_account_locked,
	_service_shut_down
};

enum
{
	_metaserver_to_host = 0, // a received packet
	_metaserver_to_wire = 1 // an outgoing packet
};

struct packet_header
{
	uint16_t packet_identifier;
	int16_t type;
	int32_t length; // of the whole packet, header included
};
static_assert(sizeof(packet_header) == 8);
static_assert(offsetof(packet_header, type) == 2 && offsetof(packet_header, length) == 4);

struct room_list_entry
{
	int16_t room_id;
	int16_t first_value;
	int32_t address; // IPv4, the first part of the dotted form most significant
	int16_t port;
	int16_t second_value;
	int16_t kind; // 1 restricted
	int16_t unused[5];
};
static_assert(sizeof(room_list_entry) == 24);
static_assert(offsetof(room_list_entry, address) == 4 && offsetof(room_list_entry, kind) == 12);

enum : int16_t
{
	_player_list_add_or_replace = 0,
	_player_list_delete = 1,
	_player_list_change = 2
};

struct player_list_entry
{
	int16_t verb;
	int16_t flags; // bit 0 the row is drawn marked, bit 2 appearance value 800
	int32_t unused0;
	int32_t player_id;
	int32_t list_value;
	int16_t appearance_value;
	int16_t player_data_length; // of the `player_aux_data` behind the entry
	int16_t order_identifier;
	int16_t unused1;
};
static_assert(sizeof(player_list_entry) == 24);
static_assert(offsetof(player_list_entry, player_id) == 8 && offsetof(player_list_entry, player_data_length) == 18);

struct game_list_entry
{
	int32_t game_identifier;
	int32_t host_address;
	int16_t game_port;
	uint8_t verb; // 0 add, 1 delete, 2 change
	uint8_t unused0;
	int32_t time_value; // its low 16 bits go to the description's bytes 710 and 711
	int32_t unused1;
	int16_t game_data_length;
	uint8_t unused2[2];
	uint8_t unused3[8];
};
static_assert(sizeof(game_list_entry) == 32);
static_assert(offsetof(game_list_entry, time_value) == 12 && offsetof(game_list_entry, game_data_length) == 20);

struct data_chunk_identifier
{
	int32_t values[3];
	int32_t length;
};
static_assert(sizeof(data_chunk_identifier) == 16);

struct room_login_successful_data
{
	int32_t player_id;
	int16_t room_value;
	int16_t zero;
};
static_assert(sizeof(room_login_successful_data) == 8);

// The body of `_login_packet` (after the header).
struct metaserver_login_body
{
	int16_t zero0;
	int16_t version;
	int32_t flags;
	int32_t remembered_user_id;
	int16_t one;
	int16_t player_data_size;
	char game_identifier[32];
	char build_date[32];
	char build_time[32];
	char user_name[32];
	uint8_t player_data[MAXIMUM_METASERVER_PLAYER_DATA_SIZE];
	int16_t language_code;
	int16_t zero1;
};
static_assert(sizeof(metaserver_login_body) == METASERVER_LOGIN_BODY_SIZE);
static_assert(offsetof(metaserver_login_body, remembered_user_id) == 8);
static_assert(offsetof(metaserver_login_body, game_identifier) == 16);
static_assert(offsetof(metaserver_login_body, user_name) == 112);
static_assert(offsetof(metaserver_login_body, player_data) == 144);
static_assert(offsetof(metaserver_login_body, language_code) == 272);

struct buddy_status_entry
{
	int32_t player_id;
	uint8_t state;
	uint8_t unused[3];
};
static_assert(sizeof(buddy_status_entry) == 8);

struct order_member_entry
{
	int32_t player_id;
	int32_t active;
};
static_assert(sizeof(order_member_entry) == 8);

// The fixed part of `_player_info_packet`, header included; seven texts follow.
struct player_score_record
{
	int16_t shorts0[4];
	int32_t longs0[2];
	int16_t shorts1[6];
	int32_t long1;
	uint8_t raw[16];
};
static_assert(sizeof(player_score_record) == 48);

struct player_rank_record
{
	char title[32];
	int32_t values[10];
};
static_assert(sizeof(player_rank_record) == 72);

enum
{
	NUMBER_OF_PLAYER_SCORE_RECORDS = 36,
	NUMBER_OF_PLAYER_RANK_RECORDS = 36,
	PLAYER_INFO_FIXED_SIZE = 4364
};

struct player_info_packet_head
{
	packet_header header;
	int32_t player_id;
	int32_t kept;
	int16_t in_order;
	int16_t icon_value;
	int16_t primary_color[4];
	int16_t secondary_color[4];
	player_score_record scores[NUMBER_OF_PLAYER_SCORE_RECORDS];
	int32_t first_rank;
	int32_t second_rank;
	player_rank_record ranks[NUMBER_OF_PLAYER_RANK_RECORDS];
};
static_assert(sizeof(player_info_packet_head) == PLAYER_INFO_FIXED_SIZE);
static_assert(offsetof(player_info_packet_head, scores) == 36);
static_assert(offsetof(player_info_packet_head, first_rank) == 1764);
static_assert(offsetof(player_info_packet_head, ranks) == 1772);

// A player's information as the lobby keeps it: the packet's fixed part in
// host order and its seven texts, each cut to its field.
enum
{
	PLAYER_INFO_TITLE_LENGTH = 15,
	PLAYER_INFO_NAME_LENGTH = 31,
	PLAYER_INFO_FREE_TEXT_LENGTH = 255,
	NUMBER_OF_PLAYER_INFO_FREE_TEXTS = 4
};
struct metaserver_player_info
{
	player_info_packet_head head;
	char title[PLAYER_INFO_TITLE_LENGTH + 1];
	char name[PLAYER_INFO_NAME_LENGTH + 1];
	char order_name[PLAYER_INFO_NAME_LENGTH + 1];
	char free_texts[NUMBER_OF_PLAYER_INFO_FREE_TEXTS][PLAYER_INFO_FREE_TEXT_LENGTH + 1];
};

// The text of each message code, as the server sends it.
const char *get_metaserver_message_text(int32_t code);

// Builders. Each returns the packet's length; the buffer holds
// METASERVER_PACKET_BUFFER_SIZE bytes.
int16_t start_metaserver_packet(void *packet, int16_t type);
// Adds bytes at the packet's end; false (nothing added) when they would not
// fit the buffer.
bool append_to_metaserver_packet(void *packet, const void *data, int32_t count);
int32_t get_metaserver_packet_length(const void *packet);

// Converts a whole packet in place between host and wire order. A received
// packet (direction _metaserver_to_host) must already be known to hold
// `length` bytes, its header's length; any field, count or entry that does
// not fit that length refuses the packet (false, reported through the error
// manager) and the body is then not to be used.
bool byte_swap_metaserver_packet(void *packet, int32_t available, int16_t direction);

// Client packets.
int32_t build_login_packet(void *packet, const metaserver_login_body *body);
int32_t build_room_login_packet(void *packet, const uint8_t room_key[METASERVER_ROOM_KEY_SIZE], const char *user_name);
int32_t build_set_player_data_packet(void *packet, const void *data, int32_t length);
int32_t build_create_game_packet(void *packet, int16_t port, int16_t flag, const void *game_data, int32_t length);
int32_t build_empty_packet(void *packet, int16_t type);
int32_t build_player_mode_packet(void *packet, bool in_game);
int32_t build_password_response_packet(void *packet, const uint8_t reply[METASERVER_CHALLENGE_SIZE]);
int32_t build_dynamic_list_packet(void *packet, int32_t game_value, const int32_t *user_ids, int32_t count);
int32_t build_game_score_packet(void *packet, int32_t game_value, const void *post_game_result);
int32_t build_start_game_packet(void *packet, int32_t time_limit);
int32_t build_version_control_packet(void *packet, int32_t patch_number, int32_t program_version);
int32_t build_gs_query_packet(void *packet, const int16_t shorts[8], const char *game_name, const char *map_name);
int32_t build_player_search_packet(void *packet, const char *name);
int32_t build_buddy_list_update_packet(void *packet, int32_t player_id, int32_t value);
int32_t build_player_info_request_packet(void *packet, int32_t player_id);
int32_t build_update_player_information_packet(void *packet, const char *const texts[4]);
int32_t build_data_packet(void *packet, const void *data, int32_t length);
int32_t build_directed_data_packet(void *packet, int32_t player_id, int32_t value, const void *data, int32_t length);

// Server packets: a list packet is started with `start_metaserver_packet`
// and its entries added one at a time.
bool add_room_list_entry(void *packet, const room_list_entry *entry);
bool add_player_list_entry(void *packet, const player_list_entry *entry, const void *data, int16_t length);
bool add_game_list_entry(void *packet, const game_list_entry *entry, const void *data, int16_t length);
bool add_player_search_list_entry(
	void *packet, int32_t room_id, const player_list_entry *entry, const void *data, int16_t length);
int32_t build_message_packet(void *packet, int32_t code);
int32_t build_password_challenge_packet(
	void *packet, int16_t authentication_type, const uint8_t challenge[METASERVER_CHALLENGE_SIZE]);
int32_t build_user_successful_login_packet(
	void *packet, int32_t user_id, int16_t order_identifier, const uint8_t room_key[METASERVER_ROOM_KEY_SIZE]);
int32_t build_set_player_data_from_metaserver_packet(
	void *packet, const player_list_entry *entry, const void *data, int16_t length);
int32_t build_room_login_successful_packet(void *packet, int32_t player_id, int16_t room_value);
int32_t build_server_text_packet(void *packet, const char *text);
int32_t build_url_packet(void *packet, int32_t value, const char *message, const char *address);
int32_t build_buddy_status_packet(void *packet, const buddy_status_entry entries[METASERVER_BUDDY_STATUS_ENTRIES]);
int32_t build_order_member_packet(void *packet, int32_t count, const order_member_entry *members);
int32_t build_update_info_packet(void *packet, int32_t total_size, int32_t address, int16_t port);
// The fixed part from `info` (its header is ignored) and the seven texts.
int32_t build_player_info_packet(void *packet, const metaserver_player_info *info);

// Readers of a received packet in host order; each checks the packet's type
// and that what it hands out lies inside the packet.
bool get_room_list_entry(const void *packet, int32_t index, room_list_entry *entry);
// The n-th entry with its player data (a pointer into the packet); false past
// the end or when the packet is not of the kind.
bool get_player_list_entry(
	const void *packet, int32_t index, player_list_entry *entry, const uint8_t **data, int16_t *length);
bool get_game_list_entry(
	const void *packet, int32_t index, game_list_entry *entry, const uint8_t **data, int16_t *length);
bool get_player_search_list_entry(const void *packet, int32_t index, int32_t *room_id, player_list_entry *entry,
	const uint8_t **data, int16_t *length);
bool get_set_player_data_entry(const void *packet, player_list_entry *entry, const uint8_t **data, int16_t *length);
// The message code and its text (the text ends inside the packet).
bool get_message_packet(const void *packet, int32_t *code, const char **text);
bool get_url_packet(const void *packet, int32_t *value, const char **message, const char **address);
bool get_server_text(const void *packet, const char **text);
// False when the packet is not a player information or its seven texts do
// not all end inside it.
bool get_player_info_packet(const void *packet, metaserver_player_info *info);

// The texts of a packet body: the zero-terminated text at `offset`, which
// must end inside the packet; its end offset (behind the terminator) or NONE.
int32_t metaserver_packet_text_end(const void *packet, int32_t offset);

// "%d.%d.%d.%d", most significant byte first; `text` holds 16 bytes.
void metaserver_address_text(int32_t address, char *text);
