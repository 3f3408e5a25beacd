// Lobby packets: builders, the whole-packet conversion and the readers. Every
// walk over a packet's body is bounded by the packet's own length: a count,
// an entry or a data length that reaches past it refuses the packet, so a
// damaged or hostile stream never makes the conversion touch bytes beyond it.
#include "metaserver_lib/common/metaserver_packets.h"

#include <algorithm>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"

namespace
{
// Short names for the descriptor brackets. After a start comes a repeat count, then the fields,
// then an end, and a group may hold further groups. A plain number among the fields is a run of
// that many bytes with no order to swap.
constexpr bs_data S = _bs_array_start;
constexpr bs_data E = _bs_array_end;

const bs_data header_codes[] = {S, 1, _2byte, _2byte, _4byte, E};
const bs_data long_codes[] = {S, 1, _4byte, E};
const bs_data short_codes[] = {S, 1, _2byte, E};
const bs_data two_long_codes[] = {S, 2, _4byte, E};
const bs_data four_long_codes[] = {S, 4, _4byte, E};
const bs_data eight_short_codes[] = {S, 8, _2byte, E};
const bs_data two_short_codes[] = {S, 2, _2byte, E};
const bs_data user_login_codes[] = {S, 1, _4byte, _2byte, _2byte, METASERVER_ROOM_KEY_SIZE, E};
const bs_data room_entry_codes[] = {S, 1, _2byte, _2byte, _4byte, _2byte, _2byte, _2byte, S, 5, _2byte, E, E};
const bs_data player_entry_codes[] = {S, 1, _2byte, _2byte, _4byte, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte, E};
// The fields must add up to the entry size given to the conversion: 4+4+2+1+1+4+4+2+10 is 32.
const bs_data game_entry_codes[] = {S, 1, _4byte, _4byte, _2byte, 1, 1, _4byte, _4byte, _2byte, 10, E};
const bs_data room_login_codes[] = {S, 1, _4byte, _2byte, _2byte, E};
const bs_data update_info_codes[] = {S, 1, _4byte, _4byte, _2byte, _2byte, E};
const bs_data buddy_status_codes[] = {S, METASERVER_BUDDY_STATUS_ENTRIES, _4byte, 4, E};
const bs_data login_body_codes[] = {
	S, 1, _2byte, _2byte, _4byte, _4byte, _2byte, _2byte, 128, MAXIMUM_METASERVER_PLAYER_DATA_SIZE, _2byte, _2byte, E};
const bs_data start_game_codes[] = {S, 1, _4byte, 8, E};
const bs_data player_info_codes[] = {S, 1, _4byte, _4byte, _2byte, _2byte, S, 8, _2byte, E, S,
	NUMBER_OF_PLAYER_SCORE_RECORDS, S, 4, _2byte, E, _4byte, _4byte, S, 6, _2byte, E, _4byte, 16, E, _4byte, _4byte, S,
	NUMBER_OF_PLAYER_RANK_RECORDS, 32, S, 10, _4byte, E, E, E};
// The game value, the result's head, then its two tables of records.
const bs_data game_score_codes[] = {S, 1, _4byte, _2byte, _2byte, _4byte, _4byte, _4byte, _4byte, _2byte, _2byte, S, 16,
	_2byte, _2byte, _2byte, _2byte, _4byte, E, S, 16, _2byte, _2byte, S, 6, _4byte, E, E, E};

enum
{
	// The game value takes 4 bytes. The result behind it is a 24-byte head, 16 records of 12 bytes
	// and 16 records of 28 bytes: 24 + 192 + 448 = 664.
	GAME_SCORE_BODY_SIZE = 4 + 664,
	// The fixed size counts the 8-byte header, which is converted separately and is not covered by
	// the body's descriptor.
	PLAYER_INFO_BODY_SIZE = PLAYER_INFO_FIXED_SIZE - 8
};

// Selects how the conversion walks a body. The list layouts need code of their own because their
// extent depends on counts or lengths found in the packet.
enum packet_layout : uint8_t
{
	_layout_unknown,
	_layout_fixed, // a fixed body prefix converted by its descriptor
	_layout_room_list,
	_layout_dynamic_list,
	_layout_player_list,
	_layout_game_list,
	_layout_search_list,
	_layout_order_members
};

// For a fixed layout, size must equal what codes describe, because it serves both as the bounds
// check and as the size handed to the swap.
struct packet_layout_definition
{
	packet_layout layout;
	const bs_data *codes; // the fixed body prefix, none for the header alone
	int32_t size; // of that prefix
};

// Maps a packet type to its body's conversion. A type added to the protocol needs a case here, or
// the conversion refuses it in both directions. For fixed layouts only the prefix is listed: text
// or raw data behind it stays as it is.
packet_layout_definition layout_of(int16_t type)
{
	switch (type)
	{
	case _room_list_packet: return {_layout_room_list, nullptr, 0};
	case _dynamic_list_packet: return {_layout_dynamic_list, nullptr, 0};
	case _player_list_packet: return {_layout_player_list, nullptr, 0};
	case _game_list_packet:
	case _game_search_list_packet: return {_layout_game_list, nullptr, 0};
	case _player_search_list_packet:
	case _buddy_list_packet:
	case _order_list_packet: return {_layout_search_list, nullptr, 0};
	case _order_member_packet: return {_layout_order_members, nullptr, 0};
	case _data_chunk_packet:
	case _data_chunk_request_packet: return {_layout_fixed, four_long_codes, 16};
	case _player_info_packet: return {_layout_fixed, player_info_codes, PLAYER_INFO_BODY_SIZE};
	case _game_score_packet: return {_layout_fixed, game_score_codes, GAME_SCORE_BODY_SIZE};
	// These types have no multi-byte field that the conversion must swap, so just the header is
	// converted and a body of any length passes.
	case _server_text_packet:
	case _version_request_packet:
	case _user_server_packet_21:
	case _room_login_packet:
	case _logout_packet_102:
	case _set_player_data_packet:
	case _remove_game_packet:
	case _password_response_packet:
	case _enter_lobby_packet:
	case _game_starting_packet:
	case _player_search_packet:
	case _buddy_list_request_packet:
	case _order_list_request_packet:
	case _update_player_information_packet:
	case _data_packet:
	case _keepalive_packet: return {_layout_fixed, nullptr, 0};
	case _message_packet:
	case _url_packet:
	case _player_info_request_packet: return {_layout_fixed, long_codes, 4};
	case _password_challenge_packet:
	case _change_room_packet_106:
	case _player_mode_packet: return {_layout_fixed, short_codes, 2};
	case _user_successful_login_packet: return {_layout_fixed, user_login_codes, 40};
	case _set_player_data_from_metaserver_packet: return {_layout_fixed, player_entry_codes, 24};
	case _room_login_successful_packet: return {_layout_fixed, room_login_codes, 8};
	case _update_info_packet: return {_layout_fixed, update_info_codes, 12};
	case _buddy_status_packet: return {_layout_fixed, buddy_status_codes, 64};
	case _login_packet: return {_layout_fixed, login_body_codes, METASERVER_LOGIN_BODY_SIZE};
	case _create_game_packet: return {_layout_fixed, two_short_codes, 4};
	case _start_game_packet: return {_layout_fixed, start_game_codes, 12};
	case _version_control_packet: return {_layout_fixed, four_long_codes, 16};
	case _gs_query_packet: return {_layout_fixed, eight_short_codes, 16};
	case _buddy_list_update_packet:
	case _directed_data_packet: return {_layout_fixed, two_long_codes, 8};
	default: return {_layout_unknown, nullptr, 0};
	}
}

// Indexed directly by the message code, so the order of the texts is part of the protocol and a
// new one belongs at the end.
const char *const message_texts[NUMBER_OF_MESSAGE_TYPES] = {"Syntax error (unrecognized command).",
	"Login failed (Games not allowed at this time).", "Login failed (Invalid Game Version number).",
	"Login failed (Bad user or Password).", "User not logged in.", "Bad metaserver version.", "User already logged in!",
	"Unknown game type!", "User logged in.", "User logged out.", "Player not in a room!", "You already created a game!",
	"This account is already logged in!", "The desired room is full!", "Your account has been locked",
	"Corvelnet for your product has been shutdown"};

packet_header read_header(const void *packet)
{
	// Copying the header out, rather than casting the pointer, lets the packet start at any
	// address, even one not aligned for its fields.
	packet_header header;
	std::memcpy(&header, packet, sizeof(header));
	return header;
}

void write_header(void *packet, const packet_header &header)
{
	std::memcpy(packet, &header, sizeof(header));
}

int16_t read_short(const uint8_t *bytes)
{
	int16_t value;
	std::memcpy(&value, bytes, sizeof(value));
	return value;
}

int32_t read_long(const uint8_t *bytes)
{
	int32_t value;
	std::memcpy(&value, bytes, sizeof(value));
	return value;
}

int16_t swapped_short(int16_t value)
{
	// The unsigned casts keep a negative value's sign bits out of the right shift, and the outer
	// one drops what the left shift pushed above 16 bits: 0xFF01 becomes 0x01FF.
	return int16_t(uint16_t((uint16_t(value) >> 8) | (uint16_t(value) << 8)));
}

int32_t swapped_long(int32_t value)
{
	uint32_t v = uint32_t(value);
	// Each byte moves to its mirrored place, so 0x01020304 becomes 0x04030201. Working unsigned
	// keeps the shifts free of sign extension.
	return int32_t((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24));
}

// A field in host order, whichever order the bytes are in now.
int32_t host_long(const uint8_t *bytes, bool bytes_are_wire)
{
	return bytes_are_wire ? swapped_long(read_long(bytes)) : read_long(bytes);
}

int16_t host_short(const uint8_t *bytes, bool bytes_are_wire)
{
	return bytes_are_wire ? swapped_short(read_short(bytes)) : read_short(bytes);
}

// Converts `size` bytes at `offset` by `codes` when they lie inside the packet.
bool swap_field(uint8_t *bytes, int32_t offset, int32_t length, const bs_data *codes, int32_t size, int32_t count = 1)
{
	// The sum is taken in 64 bits so that a large count cannot wrap it past the check. On false no
	// byte has been touched.
	if (offset < 0 || int64_t(offset) + int64_t(size) * count > length) return false;
	byte_swap_data("lobby packet", bytes + offset, size, count, codes);
	return true;
}

bool refuse_packet(const char *format, int32_t value)
{
	// Records the error and returns false, so a caller can report and fail in one return
	// statement.
	report_error_here(_error_data_corrupted, format, value);
	return false;
}

// Lists of entries that each carry the length of the data behind them.
bool swap_entry_list(uint8_t *bytes, int32_t length, bool bytes_are_wire, const bs_data *codes, int32_t entry_size,
	int32_t length_offset, bool room_id_first)
{
	// Entries start right behind the 8-byte header. Each pass converts an optional room id and one
	// entry, then steps over the entry's data, which is left unconverted. An empty list has length
	// 8 and skips the loop. A refusal can come after earlier entries were converted, so a refused
	// packet may be in mixed order.
	int32_t offset = 8;
	while (offset < length)
	{
		if (room_id_first)
		{
			if (!swap_field(bytes, offset, length, long_codes, 4))
				return refuse_packet("bad length: %d", length - offset);
			offset += 4;
		}
		// The whole entry must lie inside the packet before its length field is read. This also
		// makes the swap below certain to succeed, which is why its result is not tested.
		if (int64_t(offset) + entry_size > length) return refuse_packet("bad length: %d", length - offset - entry_size);
		// Has to be read before the swap: afterwards the field is in the other order and the flag
		// would no longer describe it.
		int16_t data_length = host_short(bytes + offset + length_offset, bytes_are_wire);
		swap_field(bytes, offset, length, codes, entry_size);
		// A negative length would move the offset backwards, over bytes already converted.
		if (data_length < 0) return refuse_packet("bad entry data length: %d", data_length);
		offset += entry_size + data_length;
	}
	// The last entry's data must end exactly at the packet's end. With length 40, one entry at 8
	// of 24 bytes and a data length of 10 lead to offset 42, so the packet is refused.
	if (offset != length) return refuse_packet("bad length: %d", length - offset);
	return true;
}

int32_t finish(void *packet)
{
	// Every successful append updates the header's length, so the finished size is simply read
	// back.
	return read_header(packet).length;
}

bool append_text(void *packet, const char *text)
{
	return append_to_metaserver_packet(packet, text, int32_t(std::strlen(text)) + 1);
}

// Appends a text cut to `limit` characters, with its terminator.
bool append_text_cut(void *packet, const char *text, int32_t limit)
{
	// The count stops at the limit, so the packet receives at most limit + 1 bytes. The terminator
	// is added separately because a cut text has none at that point.
	int32_t count = bounded_strlen(text, limit);
	static const char terminator = 0;
	return append_to_metaserver_packet(packet, text, count) && append_to_metaserver_packet(packet, &terminator, 1);
}

bool append_short(void *packet, int16_t value)
{
	// Values go in as host order. The builders never swap; byte_swap_metaserver_packet does that
	// for the whole packet later.
	return append_to_metaserver_packet(packet, &value, sizeof(value));
}

bool append_long(void *packet, int32_t value)
{
	return append_to_metaserver_packet(packet, &value, sizeof(value));
}

bool packet_is(const void *packet, int16_t type)
{
	return read_header(packet).type == type;
}
}

const char *get_metaserver_message_text(int32_t code)
{
	vassert(code >= 0 && code < NUMBER_OF_MESSAGE_TYPES, "error_code>=0 && error_code<NUMBER_OF_MESSAGE_TYPES");
	return message_texts[code];
}

int16_t start_metaserver_packet(void *packet, int16_t type)
{
	// Starts the length at 8, the header alone, which already makes a complete packet for types
	// without a body. Appends rely on this header, so a builder has to call this first.
	write_header(packet, {uint16_t(PACKET_IDENTIFIER), type, int32_t(sizeof(packet_header))});
	return int16_t(sizeof(packet_header));
}

// Adds bytes at the packet's current end and moves the end. The header's length is the only record
// of that end, so the packet must still be in host order.
bool append_to_metaserver_packet(void *packet, const void *data, int32_t count)
{
	packet_header header = read_header(packet);
	vassert(header.packet_identifier == PACKET_IDENTIFIER, "header->packet_identifier==PACKET_IDENTIFIER");
	assertion(count >= 0 && header.length >= int32_t(sizeof(packet_header)));
	// Tested before anything is copied, so a refused append leaves the packet as it was and it can
	// still be sent.
	if (int64_t(header.length) + count > MAXIMUM_METASERVER_PACKET_LENGTH) return false;
	// Skipping the copy for a zero count allows a null data pointer there, which memcpy itself
	// does not permit.
	if (count) std::memcpy(static_cast<uint8_t *>(packet) + header.length, data, size_t(count));
	header.length += count;
	// The header was changed in a local copy, so without this the next append would overwrite the
	// bytes just added.
	write_header(packet, header);
	return true;
}

int32_t get_metaserver_packet_length(const void *packet)
{
	return read_header(packet).length;
}

// Converts header and body in place. The type and length that steer the walk must be read in host
// order, so the header is swapped before reading on the way in and after reading on the way out. A
// refusal after that point leaves the header already swapped, so the packet must not be passed in
// again as if untouched.
bool byte_swap_metaserver_packet(void *packet, int32_t available, int16_t direction)
{
	uint8_t *bytes = static_cast<uint8_t *>(packet);
	bool to_host = direction == _metaserver_to_host;
	if (available < int32_t(sizeof(packet_header))) return refuse_packet("packet of %d bytes", available);
	if (to_host) byte_swap_data("lobby packet header", bytes, 8, 1, header_codes);
	packet_header header = read_header(packet);
	if (!to_host) byte_swap_data("lobby packet header", bytes, 8, 1, header_codes);
	int32_t length = header.length;
	// From here on the packet's own length is the bound, and this check ties it to the bytes
	// really held. Bytes beyond it, such as the start of a following packet, are not touched.
	if (length < int32_t(sizeof(packet_header)) || length > available)
		return refuse_packet("bad packet length: %d", length);
	// Whatever follows concerns the body in the order it is in now.
	bool body_is_wire = to_host;

	packet_layout_definition definition = layout_of(header.type);
	switch (definition.layout)
	{
	case _layout_unknown: return refuse_packet("What is packet type 0x%x?", uint16_t(header.type));
	case _layout_fixed:
		// The packet may be longer than the prefix but not shorter: a type with a 16-byte prefix
		// needs a length of at least 24.
		if (definition.codes && !swap_field(bytes, 8, length, definition.codes, definition.size))
			return refuse_packet("packet too short: %d", length);
		return true;
	case _layout_room_list:
	case _layout_dynamic_list:
	{
		bool rooms = definition.layout == _layout_room_list;
		int32_t head_size = rooms ? 8 : 12;
		int32_t entry_size = rooms ? 24 : 4;
		// The body has no count field, so the number of entries comes from the length and has to
		// divide evenly. A room list of 56 bytes holds (56 - 8) / 24 = 2 rooms, while one of 50
		// bytes leaves a remainder of 18 and is refused.
		if (length < head_size || (length - head_size) % entry_size != 0)
			return refuse_packet("%d: header_size+(elem_count*dynamic_entry_size)==packet_length", length);
		// A dynamic list has one long, the game value, between the header and its ids, hence the
		// head of 12.
		if (!rooms) swap_field(bytes, 8, length, long_codes, 4);
		int32_t count = (length - head_size) / entry_size;
		if (count) swap_field(bytes, head_size, length, rooms ? room_entry_codes : long_codes, entry_size, count);
		return true;
	}
	case _layout_player_list:
		return swap_entry_list(bytes, length, body_is_wire, player_entry_codes, 24,
			offsetof(player_list_entry, player_data_length), false);
	case _layout_game_list:
		return swap_entry_list(
			bytes, length, body_is_wire, game_entry_codes, 32, offsetof(game_list_entry, game_data_length), false);
	case _layout_search_list:
		return swap_entry_list(
			bytes, length, body_is_wire, player_entry_codes, 24, offsetof(player_list_entry, player_data_length), true);
	case _layout_order_members:
	{
		if (length < 12) return refuse_packet("packet too short: %d", length);
		// Taken before the next line swaps the same four bytes, like the data length in the entry
		// lists.
		int32_t count = host_long(bytes + 8, body_is_wire);
		swap_field(bytes, 8, length, long_codes, 4);
		// The count comes from the packet, so it is checked against both the fixed maximum and the
		// length: 3 members need 12 + 3 * 8 = 36 bytes. Bytes behind the last member are tolerated
		// here, unlike in the other lists.
		if (count < 0 || count > MAXIMUM_ORDER_MEMBERS || 12 + int64_t(count) * 8 > length)
			return refuse_packet("bad order member count: %d", count);
		if (count) swap_field(bytes, 12, length, two_long_codes, 8, count);
		return true;
	}
	}
	return false;
}

int32_t build_login_packet(void *packet, const metaserver_login_body *body)
{
	start_metaserver_packet(packet, _login_packet);
	// The body is copied as it lies in memory, so the structure must match login_body_codes field
	// for field.
	append_to_metaserver_packet(packet, body, sizeof(*body));
	return finish(packet);
}

int32_t build_room_login_packet(void *packet, const uint8_t room_key[METASERVER_ROOM_KEY_SIZE], const char *user_name)
{
	start_metaserver_packet(packet, _room_login_packet);
	append_to_metaserver_packet(packet, room_key, METASERVER_ROOM_KEY_SIZE);
	// At most 31 characters and a terminator, so the name takes no more than 32 bytes behind the
	// key.
	append_text_cut(packet, user_name, 31);
	return finish(packet);
}

int32_t build_set_player_data_packet(void *packet, const void *data, int32_t length)
{
	assertion(length >= 0 && length <= MAXIMUM_METASERVER_PLAYER_DATA_SIZE);
	start_metaserver_packet(packet, _set_player_data_packet);
	// No length field is stored: the data's size is the packet's length less the 8-byte header.
	append_to_metaserver_packet(packet, data, length);
	return finish(packet);
}

int32_t build_create_game_packet(void *packet, int16_t port, int16_t flag, const void *game_data, int32_t length)
{
	vassert(length >= 0 && length < MAXIMUM_METASERVER_GAME_DATA_SIZE,
		"length>=0 && length<MAXIMUM_METASERVER_GAME_DATA_SIZE");
	start_metaserver_packet(packet, _create_game_packet);
	// The two shorts are the prefix that the conversion swaps. The game data behind them is sent
	// byte for byte, so any order inside it is the caller's concern.
	append_short(packet, port);
	append_short(packet, flag);
	append_to_metaserver_packet(packet, game_data, length);
	return finish(packet);
}

int32_t build_empty_packet(void *packet, int16_t type)
{
	return start_metaserver_packet(packet, type);
}

int32_t build_player_mode_packet(void *packet, bool in_game)
{
	start_metaserver_packet(packet, _player_mode_packet);
	append_short(packet, in_game ? 1 : 0);
	return finish(packet);
}

int32_t build_password_response_packet(void *packet, const uint8_t reply[METASERVER_CHALLENGE_SIZE])
{
	start_metaserver_packet(packet, _password_response_packet);
	append_to_metaserver_packet(packet, reply, METASERVER_CHALLENGE_SIZE);
	return finish(packet);
}

int32_t build_dynamic_list_packet(void *packet, int32_t game_value, const int32_t *user_ids, int32_t count)
{
	start_metaserver_packet(packet, _dynamic_list_packet);
	append_long(packet, game_value);
	// The receiver gets no count and derives it from the length: three ids give 8 + 4 + 12 = 24
	// bytes.
	for (int32_t i = 0; i < count; ++i) append_long(packet, user_ids[i]);
	return finish(packet);
}

int32_t build_game_score_packet(void *packet, int32_t game_value, const void *post_game_result)
{
	start_metaserver_packet(packet, _game_score_packet);
	append_long(packet, game_value);
	// The caller must supply a full 664-byte result in host order, laid out as game_score_codes
	// describes after the game value.
	append_to_metaserver_packet(packet, post_game_result, GAME_SCORE_BODY_SIZE - 4);
	return finish(packet);
}

int32_t build_start_game_packet(void *packet, int32_t time_limit)
{
	static const uint8_t zero[8] = {};
	start_metaserver_packet(packet, _start_game_packet);
	append_long(packet, time_limit);
	// Fills the body to the 12 bytes that the type's layout requires; without them the conversion
	// would refuse the packet as too short.
	append_to_metaserver_packet(packet, zero, sizeof(zero));
	return finish(packet);
}

int32_t build_version_control_packet(void *packet, int32_t patch_number, int32_t program_version)
{
	start_metaserver_packet(packet, _version_control_packet);
	append_long(packet, 1);
	append_long(packet, 2);
	append_long(packet, patch_number);
	append_long(packet, program_version);
	return finish(packet);
}

int32_t build_gs_query_packet(void *packet, const int16_t shorts[8], const char *game_name, const char *map_name)
{
	start_metaserver_packet(packet, _gs_query_packet);
	// The eight shorts form the converted prefix, and the two texts follow as bytes. The second
	// text has no fixed place: it starts behind the first one's terminator.
	append_to_metaserver_packet(packet, shorts, 8 * sizeof(int16_t));
	append_text_cut(packet, game_name, 31);
	append_text_cut(packet, map_name, 63);
	return finish(packet);
}

int32_t build_player_search_packet(void *packet, const char *name)
{
	vassert(name, "string");
	start_metaserver_packet(packet, _player_search_packet);
	append_text_cut(packet, name, 31);
	return finish(packet);
}

int32_t build_buddy_list_update_packet(void *packet, int32_t player_id, int32_t value)
{
	start_metaserver_packet(packet, _buddy_list_update_packet);
	append_long(packet, player_id);
	append_long(packet, value);
	return finish(packet);
}

int32_t build_player_info_request_packet(void *packet, int32_t player_id)
{
	start_metaserver_packet(packet, _player_info_request_packet);
	append_long(packet, player_id);
	return finish(packet);
}

int32_t build_update_player_information_packet(void *packet, const char *const texts[4])
{
	// The four texts share one budget, terminators included: the first text
	// that does not fit is cut so that it and empty texts after it fit.
	int32_t limits[4];
	// The limits are settled before anything is appended, because the room for one text depends on
	// the terminators of those after it. With a budget of 20 and lengths 5, 20, 3 and 2, the first
	// keeps 5 characters (6 bytes used), the second is cut to 20 - 6 - 2 - 1 = 11 (18 used), and
	// the last two become empty, which uses exactly 20.
	int32_t used = 0;
	int32_t cut_at = 4;
	for (int32_t i = 0; i < 4; ++i)
	{
		int32_t size = int32_t(std::strlen(texts[i])) + 1;
		int32_t remaining_empty = 4 - i - 1;
		// Holds for one text at most: once cut_at is set, later texts take the other branch and
		// get limit 0. Because each earlier text left a byte for every one after it, the cut limit
		// cannot fall below zero if the budget covers four terminators.
		if (cut_at == 4 && used + size + remaining_empty > PLAYER_INFORMATION_TEXT_BUDGET)
		{
			cut_at = i;
			limits[i] = PLAYER_INFORMATION_TEXT_BUDGET - used - remaining_empty - 1;
		}
		else
			limits[i] = cut_at < i ? 0 : size - 1;
		used += limits[i] + 1;
	}
	start_metaserver_packet(packet, _update_player_information_packet);
	for (int32_t i = 0; i < 4; ++i) append_text_cut(packet, texts[i], limits[i]);
	return finish(packet);
}

int32_t build_data_packet(void *packet, const void *data, int32_t length)
{
	start_metaserver_packet(packet, _data_packet);
	// Zero tells the caller that the data did not fit and there is nothing to send. A packet that
	// was built is at least 8 bytes long, so the two cannot be confused.
	if (!append_to_metaserver_packet(packet, data, length)) return 0;
	return finish(packet);
}

int32_t build_directed_data_packet(void *packet, int32_t player_id, int32_t value, const void *data, int32_t length)
{
	start_metaserver_packet(packet, _directed_data_packet);
	append_long(packet, player_id);
	append_long(packet, value);
	// The player id and value always fit behind a fresh header, so only the variable data needs
	// its result tested. As in build_data_packet, 0 means it did not fit.
	if (!append_to_metaserver_packet(packet, data, length)) return 0;
	return finish(packet);
}

bool add_room_list_entry(void *packet, const room_list_entry *entry)
{
	// The entry is stored in host order behind the earlier ones. The packet must have been started
	// as a room list, whose entries carry no data of their own.
	return append_to_metaserver_packet(packet, entry, sizeof(*entry));
}

bool add_player_list_entry(void *packet, const player_list_entry *entry, const void *data, int16_t length)
{
	player_list_entry stored = *entry;
	// The length argument replaces whatever the caller's entry holds, in a copy, so the stored
	// field agrees with the bytes that follow. The conversion and the readers step through the
	// list by this field.
	stored.player_data_length = length;
	// Entry and data are checked as one sum before either is appended. Otherwise an entry could go
	// in without its data, and the list would no longer parse. On false the packet still holds the
	// earlier entries intact and can be sent.
	return int64_t(get_metaserver_packet_length(packet)) + sizeof(stored) + length <=
		MAXIMUM_METASERVER_PACKET_LENGTH &&
		append_to_metaserver_packet(packet, &stored, sizeof(stored)) &&
		append_to_metaserver_packet(packet, data, length);
}

bool add_game_list_entry(void *packet, const game_list_entry *entry, const void *data, int16_t length)
{
	game_list_entry stored = *entry;
	stored.game_data_length = length;
	// The same joint check as for players, with the 32-byte game entry.
	return int64_t(get_metaserver_packet_length(packet)) + sizeof(stored) + length <=
		MAXIMUM_METASERVER_PACKET_LENGTH &&
		append_to_metaserver_packet(packet, &stored, sizeof(stored)) &&
		append_to_metaserver_packet(packet, data, length);
}

bool add_player_search_list_entry(
	void *packet, int32_t room_id, const player_list_entry *entry, const void *data, int16_t length)
{
	// The room id is part of the sum, because an id appended without its entry would leave four
	// stray bytes that make the conversion refuse the whole list.
	return int64_t(get_metaserver_packet_length(packet)) + 4 + sizeof(*entry) + length <=
		MAXIMUM_METASERVER_PACKET_LENGTH &&
		append_long(packet, room_id) && add_player_list_entry(packet, entry, data, length);
}

int32_t build_message_packet(void *packet, int32_t code)
{
	// Looked up first, so a code outside the table is caught before the packet is begun.
	const char *text = get_metaserver_message_text(code);
	start_metaserver_packet(packet, _message_packet);
	append_long(packet, code);
	append_text(packet, text);
	return finish(packet);
}

int32_t build_password_challenge_packet(
	void *packet, int16_t authentication_type, const uint8_t challenge[METASERVER_CHALLENGE_SIZE])
{
	start_metaserver_packet(packet, _password_challenge_packet);
	// Only this short is converted; the challenge bytes behind it travel unchanged.
	append_short(packet, authentication_type);
	append_to_metaserver_packet(packet, challenge, METASERVER_CHALLENGE_SIZE);
	return finish(packet);
}

int32_t build_user_successful_login_packet(
	void *packet, int32_t user_id, int16_t order_identifier, const uint8_t room_key[METASERVER_ROOM_KEY_SIZE])
{
	start_metaserver_packet(packet, _user_successful_login_packet);
	append_long(packet, user_id);
	append_short(packet, order_identifier);
	// The identifier is written twice because the layout has two shorts here. With the id and the
	// key this makes the 40 bytes the conversion demands.
	append_short(packet, order_identifier);
	append_to_metaserver_packet(packet, room_key, METASERVER_ROOM_KEY_SIZE);
	return finish(packet);
}

int32_t build_set_player_data_from_metaserver_packet(
	void *packet, const player_list_entry *entry, const void *data, int16_t length)
{
	start_metaserver_packet(packet, _set_player_data_from_metaserver_packet);
	// The body has the form of a player list with a single entry, which lets
	// get_set_player_data_entry read it with the list walker.
	add_player_list_entry(packet, entry, data, length);
	return finish(packet);
}

int32_t build_room_login_successful_packet(void *packet, int32_t player_id, int16_t room_value)
{
	// The fields are given in the structure's order, with the last short set to zero, which makes
	// up the 8 bytes of the layout.
	room_login_successful_data data = {player_id, room_value, 0};
	start_metaserver_packet(packet, _room_login_successful_packet);
	append_to_metaserver_packet(packet, &data, sizeof(data));
	return finish(packet);
}

int32_t build_server_text_packet(void *packet, const char *text)
{
	start_metaserver_packet(packet, _server_text_packet);
	append_text_cut(packet, text, 1023);
	return finish(packet);
}

int32_t build_url_packet(void *packet, int32_t value, const char *message, const char *address)
{
	start_metaserver_packet(packet, _url_packet);
	append_long(packet, value);
	// The two texts lie back to back with no lengths, so a reader finds the address by the
	// message's terminator. An empty message still takes one byte.
	append_text_cut(packet, message, 1023);
	append_text_cut(packet, address, 255);
	return finish(packet);
}

int32_t build_buddy_status_packet(void *packet, const buddy_status_entry entries[METASERVER_BUDDY_STATUS_ENTRIES])
{
	start_metaserver_packet(packet, _buddy_status_packet);
	append_to_metaserver_packet(packet, entries, METASERVER_BUDDY_STATUS_ENTRIES * sizeof(buddy_status_entry));
	return finish(packet);
}

int32_t build_order_member_packet(void *packet, int32_t count, const order_member_entry *members)
{
	assertion(count >= 0 && count <= MAXIMUM_ORDER_MEMBERS);
	start_metaserver_packet(packet, _order_member_packet);
	append_long(packet, count);
	// The conversion rejects a count that the length cannot hold, so exactly count members must
	// stand behind the long just written. A count of zero leaves a valid packet of 12 bytes.
	append_to_metaserver_packet(packet, members, count * int32_t(sizeof(order_member_entry)));
	return finish(packet);
}

int32_t build_update_info_packet(void *packet, int32_t total_size, int32_t address, int16_t port)
{
	start_metaserver_packet(packet, _update_info_packet);
	append_long(packet, total_size);
	append_long(packet, address);
	append_short(packet, port);
	// The short of zero completes the 12-byte body; its place in update_info_codes has to be
	// filled.
	append_short(packet, 0);
	return finish(packet);
}

bool get_room_list_entry(const void *packet, int32_t index, room_list_entry *entry)
{
	packet_header header = read_header(packet);
	if (header.type != _room_list_packet || index < 0) return false;
	// Entries have a fixed size, so the index leads straight to one: index 2 starts at 8 + 2 * 24
	// = 56 and needs a packet of at least 80 bytes. The 64-bit product keeps a huge index from
	// wrapping into range.
	int64_t offset = 8 + int64_t(index) * int64_t(sizeof(room_list_entry));
	if (offset + int64_t(sizeof(room_list_entry)) > header.length) return false;
	std::memcpy(entry, static_cast<const uint8_t *>(packet) + offset, sizeof(*entry));
	return true;
}

namespace
{
// Walks a list of entries with data to the n-th; false past the end.
bool find_list_entry(const void *packet, int32_t index, bool room_id_first, int32_t entry_size, int32_t length_offset,
	int32_t *room_id, void *entry, const uint8_t **data, int16_t *length)
{
	// Entries vary in size, so each call walks from the first one. The packet must already be in
	// host order. A caller lists all entries by raising the index from 0 until the result is
	// false.
	const uint8_t *bytes = static_cast<const uint8_t *>(packet);
	int32_t packet_length = read_header(packet).length;
	int64_t offset = 8;
	// The condition does not change during the loop: it just turns a negative index away.
	// Otherwise the walk ends at the wanted entry or at the first one that does not fit.
	for (int32_t i = 0; index >= 0; ++i)
	{
		int32_t head = room_id_first ? 4 : 0;
		if (offset + head + entry_size > packet_length) return false;
		int16_t data_length = read_short(bytes + offset + head + length_offset);
		// Checked for skipped entries as well, since the step to the next one depends on this
		// length.
		if (data_length < 0 || offset + head + entry_size + data_length > packet_length) return false;
		if (i == index)
		{
			// A list without room ids reports NONE to a caller that asks for one. The entry itself
			// is copied out, but data points into the packet and lasts no longer than its buffer.
			if (room_id) *room_id = room_id_first ? read_long(bytes + offset) : NONE;
			std::memcpy(entry, bytes + offset + head, size_t(entry_size));
			*data = bytes + offset + head + entry_size;
			*length = data_length;
			return true;
		}
		// An entry at offset 8 with 24 fixed bytes and 10 of data puts the next one at 42, or at
		// 46 when a room id leads it.
		offset += head + entry_size + data_length;
	}
	return false;
}
}

bool get_player_list_entry(
	const void *packet, int32_t index, player_list_entry *entry, const uint8_t **data, int16_t *length)
{
	if (!packet_is(packet, _player_list_packet)) return false;
	// The size and the length field's offset must match those used in the conversion, or reader
	// and converter would step differently.
	return find_list_entry(
		packet, index, false, 24, offsetof(player_list_entry, player_data_length), nullptr, entry, data, length);
}

bool get_game_list_entry(
	const void *packet, int32_t index, game_list_entry *entry, const uint8_t **data, int16_t *length)
{
	// Both game lists share one layout, so one reader serves them.
	if (!packet_is(packet, _game_list_packet) && !packet_is(packet, _game_search_list_packet)) return false;
	return find_list_entry(
		packet, index, false, 32, offsetof(game_list_entry, game_data_length), nullptr, entry, data, length);
}

bool get_player_search_list_entry(const void *packet, int32_t index, int32_t *room_id, player_list_entry *entry,
	const uint8_t **data, int16_t *length)
{
	// These three types share the layout in which a room id precedes each player entry.
	if (!packet_is(packet, _player_search_list_packet) && !packet_is(packet, _buddy_list_packet) &&
		!packet_is(packet, _order_list_packet))
		return false;
	return find_list_entry(
		packet, index, true, 24, offsetof(player_list_entry, player_data_length), room_id, entry, data, length);
}

bool get_set_player_data_entry(const void *packet, player_list_entry *entry, const uint8_t **data, int16_t *length)
{
	if (!packet_is(packet, _set_player_data_from_metaserver_packet)) return false;
	packet_header header = read_header(packet);
	// The body is a single entry, read as index 0 of a list. The type was tested above because the
	// walker does not look at it.
	if (!find_list_entry(
			packet, 0, false, 24, offsetof(player_list_entry, player_data_length), nullptr, entry, data, length))
		return false;
	// The walker only ensures that the data lies inside the packet. This adds the limit on player
	// data, for callers that copy it into a buffer of that size.
	if (*length > MAXIMUM_METASERVER_PLAYER_DATA_SIZE) return false;
	// The 32 is the 8-byte header and the 24-byte entry. Bytes left over behind the data cause a
	// warning, not a refusal.
	vwarn(header.length == 32 + *length, "header->length: %d offset: %d player_aux: %d");
	return true;
}

int32_t metaserver_packet_text_end(const void *packet, int32_t offset)
{
	int32_t length = read_header(packet).length;
	// An offset equal to the length is refused, so the result of one call can be passed to the
	// next: after the last text it yields NONE.
	if (offset < 8 || offset >= length) return NONE;
	const uint8_t *bytes = static_cast<const uint8_t *>(packet);
	// The search stops at the packet's end. For the text abc at offset 12 the terminator is at 15
	// and the result is 16, where a following text would start.
	const void *end = std::memchr(bytes + offset, 0, size_t(length - offset));
	return end ? int32_t(static_cast<const uint8_t *>(end) - bytes) + 1 : NONE;
}

bool get_message_packet(const void *packet, int32_t *code, const char **text)
{
	if (!packet_is(packet, _message_packet) || read_header(packet).length < 12) return false;
	const uint8_t *bytes = static_cast<const uint8_t *>(packet);
	*code = read_long(bytes + 8);
	// The code has been stored by now, so on false the caller must not take it as valid. The text
	// pointer is set only after its terminator was found, so it can be used as a plain string
	// while the packet's buffer lives.
	if (metaserver_packet_text_end(packet, 12) == NONE) return false;
	*text = reinterpret_cast<const char *>(bytes + 12);
	return true;
}

bool get_url_packet(const void *packet, int32_t *value, const char **message, const char **address)
{
	if (!packet_is(packet, _url_packet) || read_header(packet).length < 12) return false;
	const uint8_t *bytes = static_cast<const uint8_t *>(packet);
	int32_t second = metaserver_packet_text_end(packet, 12);
	// Both texts must end inside the packet before any output is written, so a failed call leaves
	// the caller's variables alone.
	if (second == NONE || metaserver_packet_text_end(packet, second) == NONE) return false;
	*value = read_long(bytes + 8);
	*message = reinterpret_cast<const char *>(bytes + 12);
	*address = reinterpret_cast<const char *>(bytes + second);
	return true;
}

bool get_server_text(const void *packet, const char **text)
{
	if (!packet_is(packet, _server_text_packet) || metaserver_packet_text_end(packet, 8) == NONE) return false;
	*text = static_cast<const char *>(packet) + 8;
	return true;
}

namespace
{
// The player information's texts in the packet's order.
struct player_info_text_field
{
	// The offset is into metaserver_player_info, not the packet, and the size includes the
	// terminator.
	size_t offset;
	int32_t size;
};
// Builder and reader both follow this table, so its order is the wire order and changing it breaks
// the exchange with the other side. The four free texts are rows of one array, hence the multiples
// of the row size.
const player_info_text_field player_info_text_fields[7] = {
	{offsetof(metaserver_player_info, title), PLAYER_INFO_TITLE_LENGTH + 1},
	{offsetof(metaserver_player_info, name), PLAYER_INFO_NAME_LENGTH + 1},
	{offsetof(metaserver_player_info, order_name), PLAYER_INFO_NAME_LENGTH + 1},
	{offsetof(metaserver_player_info, free_texts), PLAYER_INFO_FREE_TEXT_LENGTH + 1},
	{offsetof(metaserver_player_info, free_texts) + (PLAYER_INFO_FREE_TEXT_LENGTH + 1),
		PLAYER_INFO_FREE_TEXT_LENGTH + 1},
	{offsetof(metaserver_player_info, free_texts) + 2 * (PLAYER_INFO_FREE_TEXT_LENGTH + 1),
		PLAYER_INFO_FREE_TEXT_LENGTH + 1},
	{offsetof(metaserver_player_info, free_texts) + 3 * (PLAYER_INFO_FREE_TEXT_LENGTH + 1),
		PLAYER_INFO_FREE_TEXT_LENGTH + 1}};
} // namespace

int32_t build_player_info_packet(void *packet, const metaserver_player_info *info)
{
	start_metaserver_packet(packet, _player_info_packet);
	// The head begins with a packet header of its own. It is left out because
	// start_metaserver_packet has already written the real one, whose length the appends maintain.
	append_to_metaserver_packet(packet, reinterpret_cast<const uint8_t *>(&info->head) + sizeof(packet_header),
		int32_t(sizeof(info->head) - sizeof(packet_header)));
	for (const player_info_text_field &field : player_info_text_fields)
	{
		const char *text = reinterpret_cast<const char *>(info) + field.offset;
		// The scan stops one short of the field's size, so a field filled without a terminator is
		// not read past its end. The terminator is then appended separately.
		append_to_metaserver_packet(packet, text, int32_t(strnlen(text, size_t(field.size - 1))));
		append_to_metaserver_packet(packet, "", 1);
	}
	return finish(packet);
}

bool get_player_info_packet(const void *packet, metaserver_player_info *info)
{
	// The fixed part must be complete, since the whole head is copied out below without further
	// checks.
	if (!packet_is(packet, _player_info_packet) || read_header(packet).length < PLAYER_INFO_FIXED_SIZE) return false;
	*info = {};
	std::memcpy(&info->head, packet, sizeof(info->head));
	int32_t offset = PLAYER_INFO_FIXED_SIZE;
	for (const player_info_text_field &field : player_info_text_fields)
	{
		int32_t end = metaserver_packet_text_end(packet, offset);
		// All seven texts must be present, an empty one as a lone zero byte. A missing one fails
		// the call with the fields before it already filled in.
		if (end == NONE) return false;
		char *text = reinterpret_cast<char *>(info) + field.offset;
		const char *received = static_cast<const char *>(packet) + offset;
		// A text too long for its field is cut to size - 1. No terminator is copied because the
		// structure was zeroed above, so the byte after the text is already 0.
		std::memcpy(text, received, strnlen(received, size_t(field.size - 1)));
		// Moves on by the text's full length in the packet, not by the part that was kept, so a
		// cut text does not shift those after it.
		offset = end;
	}
	return true;
}

void metaserver_address_text(int32_t address, char *text)
{
	// Unsigned, so that an address with its top bit set does not extend its sign when shifted
	// down.
	uint32_t a = uint32_t(address);
	// The highest byte is printed first: 0x01020304 gives the numbers 1, 2, 3 and 4 in that order.
	// The caller's buffer must hold 16 bytes, enough for four three-digit numbers, three dots and
	// the terminator.
	bounded_sprintf_within(text, 16, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}
