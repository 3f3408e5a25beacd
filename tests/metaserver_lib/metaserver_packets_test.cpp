// Lobby packets: wire bytes, the whole-packet conversion in both directions,
// the refusal of packets whose lengths and counts do not fit, and the readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "expect_fatal.h"
#include "metaserver_lib/common/metaserver_packets.h"

namespace
{
// Holds one packet in a buffer of full size and gives its length and content by the packet's own
// header. Builders fill it in host byte order, the conversion turns it to wire order and back in
// place, and the readers take fields out of the host form. The tests follow that path for every
// kind the table lists, then feed in damaged lengths, counts and texts. Refusals go through the
// error manager, so the fixture starts it first and tests clear the pending error after an
// expected failure.
struct lobby_packet
{
	// Aligned so that the packet structures can be used in place in the byte buffer.
	alignas(8) uint8_t bytes[METASERVER_PACKET_BUFFER_SIZE];
	lobby_packet()
	{
		// A known filler makes a write behind the packet's end visible, and it keeps unwritten
		// bytes from passing as zeros.
		std::memset(bytes, 0xA5, sizeof(bytes));
	}
	int32_t length() const
	{
		// Reads the header in host order, so it is only of use before a conversion to the wire or
		// after one back from it.
		return get_metaserver_packet_length(bytes);
	}
	std::vector<uint8_t> content() const
	{
		return std::vector<uint8_t>(bytes, bytes + length());
	}
};

// Puts the value together from single bytes, so the check does not depend on the host's byte order
// or on the code under test.
uint16_t wire_short(const uint8_t *bytes)
{
	return uint16_t((bytes[0] << 8) | bytes[1]);
}

uint32_t wire_long(const uint8_t *bytes)
{
	// The bytes are widened before the shift; as a signed int, a first byte of 0x80 or more would
	// not fit when shifted by 24.
	return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// Writes a big-endian 32-bit value.
void put_wire_long(uint8_t *bytes, uint32_t value)
{
	bytes[0] = uint8_t(value >> 24);
	bytes[1] = uint8_t(value >> 16);
	bytes[2] = uint8_t(value >> 8);
	bytes[3] = uint8_t(value);
}

void put_wire_short(uint8_t *bytes, uint16_t value)
{
	bytes[0] = uint8_t(value >> 8);
	bytes[1] = uint8_t(value);
}

// Only the id varies. The other fields hold fixed non-zero values, so a field that is skipped or
// swapped wrongly changes the result.
player_list_entry player_entry(int32_t id)
{
	player_list_entry entry = {};
	entry.verb = _player_list_change;
	entry.flags = 5;
	entry.player_id = id;
	entry.list_value = 0x01020304;
	entry.appearance_value = 800;
	entry.order_identifier = 7;
	return entry;
}

game_list_entry game_entry(int32_t id)
{
	game_list_entry entry = {};
	entry.game_identifier = id;
	entry.host_address = 0x7F000001;
	entry.game_port = 3453;
	entry.verb = 2;
	entry.time_value = 0x00012345;
	return entry;
}

// The table's lambdas capture nothing, so they convert to this plain pointer.
typedef void (*packet_builder)(lobby_packet &packet);

struct built_packet
{
	const char *name;
	packet_builder build;
};

const uint8_t key[METASERVER_ROOM_KEY_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// The elements not listed are zero; the array still has its full size, as the builders expect.
const uint8_t challenge[METASERVER_CHALLENGE_SIZE] = {0x10, 0x20, 0x30};

// One packet of every kind the builders make, the list packets with entries
// whose data lengths the conversion reads in one direction before and in the
// other after converting them.
const built_packet every_packet[] = {
	{"room list",
		[](lobby_packet &p)
		{
			// A list packet is started with its header alone, and each added entry then extends it
			// and its length.
			start_metaserver_packet(p.bytes, _room_list_packet);
			room_list_entry room = {3, 10, 0x7F000001, 6322, 20, 1, {}};
			add_room_list_entry(p.bytes, &room);
			room.room_id = 4;
			add_room_list_entry(p.bytes, &room);
		}},
	{"player list",
		[](lobby_packet &p)
		{
			start_metaserver_packet(p.bytes, _player_list_packet);
			player_list_entry entry = player_entry(42);
			uint8_t data[10] = {1, 2, 3};
			// Data of 10, 0 and 3 bytes puts the entries at uneven distances: the next one is
			// found only through the length of the one before, with no padding between them.
			add_player_list_entry(p.bytes, &entry, data, 10);
			entry.player_id = 43;
			add_player_list_entry(p.bytes, &entry, data, 0);
			add_player_list_entry(p.bytes, &entry, data, 3);
		}},
	{"game list",
		[](lobby_packet &p)
		{
			start_metaserver_packet(p.bytes, _game_list_packet);
			game_list_entry entry = game_entry(9);
			uint8_t data[600] = {9};
			add_game_list_entry(p.bytes, &entry, data, 600);
			add_game_list_entry(p.bytes, &entry, data, 1);
		}},
	{"buddy list",
		[](lobby_packet &p)
		{
			start_metaserver_packet(p.bytes, _buddy_list_packet);
			player_list_entry entry = player_entry(5);
			uint8_t data[4] = {1, 2, 3, 4};
			// Here a room number goes in front of each entry, 4 bytes that the plain player list
			// does not have.
			add_player_search_list_entry(p.bytes, 2, &entry, data, 4);
			add_player_search_list_entry(p.bytes, 3, &entry, data, 2);
		}},
	{"message", [](lobby_packet &p) { build_message_packet(p.bytes, _room_full); }},
	{"url", [](lobby_packet &p) { build_url_packet(p.bytes, 77, "Read this", "http://127.0.0.1/"); }},
	{"challenge", [](lobby_packet &p) { build_password_challenge_packet(p.bytes, 1, challenge); }},
	{"user login", [](lobby_packet &p) { build_user_successful_login_packet(p.bytes, 0x10203, 4, key); }},
	{"set player data from server",
		[](lobby_packet &p)
		{
			player_list_entry entry = player_entry(8);
			uint8_t data[50] = {3};
			build_set_player_data_from_metaserver_packet(p.bytes, &entry, data, 50);
		}},
	{"room login", [](lobby_packet &p) { build_room_login_successful_packet(p.bytes, 99, 12); }},
	{"server text", [](lobby_packet &p) { build_server_text_packet(p.bytes, "Welcome"); }},
	{"version request", [](lobby_packet &p) { build_empty_packet(p.bytes, _version_request_packet); }},
	{"update info", [](lobby_packet &p) { build_update_info_packet(p.bytes, 100000, 0x7F000001, 749); }},
	{"buddy status",
		[](lobby_packet &p)
		{
			// The packet has a fixed number of entries; the ones not listed are zero and travel
			// all the same.
			buddy_status_entry entries[METASERVER_BUDDY_STATUS_ENTRIES] = {{11, 2, {}}, {12, 1, {}}};
			build_buddy_status_packet(p.bytes, entries);
		}},
	{"order members",
		[](lobby_packet &p)
		{
			order_member_entry members[3] = {{1, 1}, {2, 0}, {3, 1}};
			build_order_member_packet(p.bytes, 3, members);
		}},
	{"login",
		[](lobby_packet &p)
		{
			metaserver_login_body body = {};
			body.version = 1;
			body.flags = 1;
			body.remembered_user_id = 0x0A0B0C0D;
			body.one = 1;
			body.player_data_size = 40;
			std::strcpy(body.user_name, "Ardent");
			body.language_code = 2;
			build_login_packet(p.bytes, &body);
		}},
	{"room login request", [](lobby_packet &p) { build_room_login_packet(p.bytes, key, "Ardent"); }},
	{"set player data",
		[](lobby_packet &p)
		{
			uint8_t data[40] = {1};
			build_set_player_data_packet(p.bytes, data, 40);
		}},
	{"create game",
		[](lobby_packet &p)
		{
			uint8_t data[600] = {1};
			build_create_game_packet(p.bytes, 3453, 1, data, 600);
		}},
	{"remove game", [](lobby_packet &p) { build_empty_packet(p.bytes, _remove_game_packet); }},
	{"player mode", [](lobby_packet &p) { build_player_mode_packet(p.bytes, true); }},
	{"password response", [](lobby_packet &p) { build_password_response_packet(p.bytes, challenge); }},
	{"enter lobby", [](lobby_packet &p) { build_empty_packet(p.bytes, _enter_lobby_packet); }},
	{"dynamic list",
		[](lobby_packet &p)
		{
			int32_t ids[3] = {4, 5, 6};
			build_dynamic_list_packet(p.bytes, 0x1234, ids, 3);
		}},
	{"game score",
		[](lobby_packet &p)
		{
			uint8_t result[664];
			// The pattern starts over at 256. Bytes that differ from their neighbours reveal a
			// swap that is not undone.
			for (int i = 0; i < 664; ++i) result[i] = uint8_t(i);
			build_game_score_packet(p.bytes, 5, result);
		}},
	{"start game", [](lobby_packet &p) { build_start_game_packet(p.bytes, -1); }},
	{"version control", [](lobby_packet &p) { build_version_control_packet(p.bytes, 3, 0x101); }},
	{"game search query",
		[](lobby_packet &p)
		{
			int16_t shorts[8] = {-1, 2, 2, 2, 2, 2, 2, 2};
			build_gs_query_packet(p.bytes, shorts, "duel", "Forest Heart");
		}},
	{"player search", [](lobby_packet &p) { build_player_search_packet(p.bytes, "Ardent"); }},
	{"buddy update", [](lobby_packet &p) { build_buddy_list_update_packet(p.bytes, 7, 1); }},
	{"player info request", [](lobby_packet &p) { build_player_info_request_packet(p.bytes, 7); }},
	{"update player information",
		[](lobby_packet &p)
		{
			const char *texts[4] = {"a", "bb", "ccc", "dddd"};
			build_update_player_information_packet(p.bytes, texts);
		}},
	{"data", [](lobby_packet &p) { build_data_packet(p.bytes, "hello", 6); }},
	{"directed data", [](lobby_packet &p) { build_directed_data_packet(p.bytes, 3, 1, "hi", 3); }},
	{"keep-alive", [](lobby_packet &p) { build_empty_packet(p.bytes, _keepalive_packet); }},
	{"player info",
		[](lobby_packet &p)
		{
			start_metaserver_packet(p.bytes, _player_info_packet);
			uint8_t fixed[PLAYER_INFO_FIXED_SIZE - 8];
			// Fills the fixed part behind the 8-byte header with a pattern in which neighbouring
			// bytes differ.
			for (size_t i = 0; i < sizeof(fixed); ++i) fixed[i] = uint8_t(i * 7);
			append_to_metaserver_packet(p.bytes, fixed, sizeof(fixed));
			// Seven texts in 22 bytes: "Lord", "Ardent" and "Order" take 18 with their zeros, and
			// four empty ones take a zero each. The last of those is the literal's own terminator.
			append_to_metaserver_packet(p.bytes, "Lord\0Ardent\0Order\0\0\0\0", 22);
		}},
};

// A refused packet reports its fault through the error manager, which every
// program that speaks to the lobby starts first.
class MetaserverPackets : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("lobby packets test");
	}

	void TearDown() override
	{
		// A pending error left by one test would otherwise still stand when the next one begins.
		clear_error();
	}
};
}

TEST_F(MetaserverPackets, EveryPacketComesBackFromTheWireAsItWasBuilt)
{
	for (const built_packet &one : every_packet)
	{
		SCOPED_TRACE(one.name);
		lobby_packet packet;
		one.build(packet);
		// Kept as the reference for the way back, and for the size: once the header is in wire
		// order, length() no longer gives a usable number.
		std::vector<uint8_t> host = packet.content();
		int16_t type;
		std::memcpy(&type, packet.bytes + 2, 2);
		ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, packet.length(), _metaserver_to_wire));
		EXPECT_EQ(wire_short(packet.bytes), PACKET_IDENTIFIER);
		EXPECT_EQ(wire_short(packet.bytes + 2), uint16_t(type));
		EXPECT_EQ(wire_long(packet.bytes + 4), host.size());
		EXPECT_EQ(packet.bytes[host.size()], 0xA5) << "nothing is written behind the packet";
		// The length must come from the saved copy here, since the one in the packet is big-endian
		// at this point.
		ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, int32_t(host.size()), _metaserver_to_host));
		EXPECT_EQ(packet.content(), host);
	}
}

TEST_F(MetaserverPackets, ListEntriesAndFixedFieldsAreBigEndianOnTheWire)
{
	lobby_packet packet;
	every_packet[1].build(packet); // the player list
	ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, packet.length(), _metaserver_to_wire));
	// First entry at 8: verb, flags, unused, id; its data length at 26.
	EXPECT_EQ(wire_short(packet.bytes + 8), _player_list_change);
	EXPECT_EQ(wire_long(packet.bytes + 16), 42u);
	EXPECT_EQ(wire_long(packet.bytes + 20), 0x01020304u);
	EXPECT_EQ(wire_short(packet.bytes + 26), 10);
	// The data is raw; the second entry follows it.
	EXPECT_EQ(packet.bytes[32], 1);
	// The first entry has 24 bytes of head from 8 and 10 of data from 32, so the second starts at
	// 42, and its id lies 8 bytes in.
	EXPECT_EQ(wire_long(packet.bytes + 42 + 8), 43u);

	lobby_packet login;
	// Entry 15 of the table is the login packet. The tests pick packets by position, so a new kind
	// placed earlier in the table would shift these numbers.
	every_packet[15].build(login);
	ASSERT_EQ(login.length(), 284);
	ASSERT_TRUE(byte_swap_metaserver_packet(login.bytes, login.length(), _metaserver_to_wire));
	EXPECT_EQ(wire_short(login.bytes + 10), 1);
	EXPECT_EQ(wire_long(login.bytes + 16), 0x0A0B0C0Du);
	EXPECT_EQ(wire_short(login.bytes + 20), 1);
	EXPECT_EQ(wire_short(login.bytes + 22), 40);
	EXPECT_STREQ(reinterpret_cast<const char *>(login.bytes + 120), "Ardent");
	EXPECT_EQ(wire_short(login.bytes + 280), 2);
}

TEST_F(MetaserverPackets, ARoomListIsWholeEntriesOrRefused)
{
	// A room entry takes 24 bytes after the 8-byte header, so 8, 32 and 128 are whole lists. 9, 31
	// and 33 leave part of an entry.
	struct case_data
	{
		int32_t length;
		bool accepted;
		int32_t rooms;
	} cases[] = {{8, true, 0}, {32, true, 1}, {8 + 24 * 5, true, 5}, {9, false, 0}, {31, false, 0}, {33, false, 0}};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.length);
		lobby_packet packet;
		// The packet is laid out by hand in wire order, since the builders could not make one of a
		// broken length.
		std::memset(packet.bytes, 0, size_t(c.length));
		put_wire_short(packet.bytes, PACKET_IDENTIFIER);
		put_wire_short(packet.bytes + 2, _room_list_packet);
		put_wire_long(packet.bytes + 4, uint32_t(c.length));
		// Numbers only the entries that fit whole, from 1 upwards, so the reader's index can be
		// told from the room id.
		for (int32_t i = 0; 8 + (i + 1) * 24 <= c.length; ++i)
			put_wire_short(packet.bytes + 8 + i * 24, uint16_t(i + 1));
		EXPECT_EQ(byte_swap_metaserver_packet(packet.bytes, c.length, _metaserver_to_host), c.accepted);
		clear_error();
		if (!c.accepted) continue;
		room_list_entry room;
		for (int32_t i = 0; i < c.rooms; ++i)
		{
			ASSERT_TRUE(get_room_list_entry(packet.bytes, i, &room));
			EXPECT_EQ(room.room_id, i + 1);
		}
		// The index one past the last entry ends a walk with false; this is how callers find the
		// end of the list.
		EXPECT_FALSE(get_room_list_entry(packet.bytes, c.rooms, &room));
	}
}

TEST_F(MetaserverPackets, AListWhoseLastEntryOverrunsThePacketIsRefusedWithTheRemainder)
{
	lobby_packet packet;
	start_metaserver_packet(packet.bytes, _player_list_packet);
	player_list_entry entry = player_entry(1);
	uint8_t data[10] = {};
	add_player_list_entry(packet.bytes, &entry, data, 10);
	ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, packet.length(), _metaserver_to_wire));
	// The packet ends 4 bytes before the entry's data does.
	int32_t cut = 8 + 24 + 10 - 4;
	// The header is shortened to match the 38 bytes passed on, so the plain length check is
	// satisfied and only the walk over the entries can find the fault. The entry would end at 42,
	// which leaves 38 - 42 = -4.
	put_wire_long(packet.bytes + 4, uint32_t(cut));
	EXPECT_FALSE(byte_swap_metaserver_packet(packet.bytes, cut, _metaserver_to_host));
	EXPECT_NE(std::string(get_error_text()).find("bad length: -4"), std::string::npos) << get_error_text();
	clear_error();
}

TEST_F(MetaserverPackets, PacketsThatDoNotFitTheirLayoutAreRefusedWithoutTouchingTheBytesBehind)
{
	struct case_data
	{
		const char *name;
		int16_t type;
		int32_t length;
		uint32_t count; // written as the first body long where it is a count
	} cases[] = {
		{"unknown 11", 11, 8, 0},
		{"unknown 22", 22, 8, 0},
		{"unknown 99", 99, 8, 0},
		{"unknown 123", 123, 8, 0},
		{"unknown 203", 203, 8, 0},
		{"negative type", -1, 8, 0},
		{"player info cut short", _player_info_packet, 100, 0},
		{"login cut short", _login_packet, 200, 0},
		{"user login cut short", _user_successful_login_packet, 20, 0},
		{"message without its code", _message_packet, 10, 0},
		{"order members over the limit", _order_member_packet, 12 + 51 * 8, 51},
		{"order members past the end", _order_member_packet, 12 + 2 * 8, 3},
		{"negative order member count", _order_member_packet, 12, 0xFFFFFFFF},
		{"dynamic list of a partial id", _dynamic_list_packet, 14, 0},
		{"search entry cut after its room", _player_search_list_packet, 8 + 4 + 10, 0},
		{"header length below the header", _keepalive_packet, 4, 0},
	};
	// The count cases go wrong in different ways: 51 members have all their bytes but exceed the
	// limit, 3 are claimed where 2 fit, and 0xFFFFFFFF is negative when read as signed. The search
	// entry has its 4-byte room but only 10 of the 24 bytes after it.
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		lobby_packet packet;
		// The header itself is 8 bytes even when its length field says 4, so at least that much is
		// written and passed on.
		int32_t stored_length = std::max(c.length, 8);
		std::memset(packet.bytes, 0, size_t(stored_length));
		put_wire_short(packet.bytes, PACKET_IDENTIFIER);
		put_wire_short(packet.bytes + 2, uint16_t(c.type));
		put_wire_long(packet.bytes + 4, uint32_t(c.length));
		// Below 12 bytes the count would lie partly behind the packet and disturb the area that is
		// to stay unchanged.
		if (c.length >= 12) put_wire_long(packet.bytes + 8, c.count);
		// The conversion works in place, so a count or length believed too early would swap bytes
		// out here.
		std::vector<uint8_t> behind(packet.bytes + stored_length, packet.bytes + stored_length + 5000);
		EXPECT_FALSE(byte_swap_metaserver_packet(packet.bytes, stored_length, _metaserver_to_host));
		EXPECT_NE(get_pending_error(), _error_none);
		clear_error();
		EXPECT_EQ(std::vector<uint8_t>(packet.bytes + stored_length, packet.bytes + stored_length + 5000), behind);
	}
}

TEST_F(MetaserverPackets, AHeaderLengthBeyondTheBytesReceivedIsRefused)
{
	lobby_packet packet;
	build_server_text_packet(packet.bytes, "hello");
	int32_t length = packet.length();
	ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, length, _metaserver_to_wire));
	// The header still states the full length while one byte fewer is said to have arrived.
	EXPECT_FALSE(byte_swap_metaserver_packet(packet.bytes, length - 1, _metaserver_to_host));
	clear_error();
}

TEST_F(MetaserverPackets, AnEmptySearchListConvertsNothingBehindTheHeader)
{
	lobby_packet packet;
	start_metaserver_packet(packet.bytes, _player_search_list_packet);
	ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, 8, _metaserver_to_wire));
	// An entry would begin with its room here. The filler proves that no first entry is assumed
	// when the body is empty.
	EXPECT_EQ(packet.bytes[8], 0xA5);
	ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, 8, _metaserver_to_host));
	int32_t room;
	player_list_entry entry;
	const uint8_t *data;
	int16_t length;
	EXPECT_FALSE(get_player_search_list_entry(packet.bytes, 0, &room, &entry, &data, &length));
}

TEST_F(MetaserverPackets, ReadersWalkEntriesAndTheirData)
{
	lobby_packet players;
	// The readers take the host form, which is what the builders leave, so no conversion comes in
	// between.
	every_packet[1].build(players);
	player_list_entry entry;
	const uint8_t *data;
	int16_t length;
	struct expected
	{
		int32_t id;
		int16_t length;
	} rows[] = {{42, 10}, {43, 0}, {43, 3}};
	for (int32_t i = 0; i < 3; ++i)
	{
		// Each call finds its entry by index and sets data and length for it. An entry without
		// data still counts as one and returns true with length 0.
		ASSERT_TRUE(get_player_list_entry(players.bytes, i, &entry, &data, &length));
		EXPECT_EQ(entry.player_id, rows[i].id);
		EXPECT_EQ(length, rows[i].length);
	}
	EXPECT_FALSE(get_player_list_entry(players.bytes, 3, &entry, &data, &length));
	game_list_entry game;
	EXPECT_FALSE(get_game_list_entry(players.bytes, 0, &game, &data, &length)) << "a player list is not a game list";

	lobby_packet buddies;
	every_packet[3].build(buddies);
	int32_t room;
	// The second entry is reached over the first one's room, head and 4 bytes of data, so a wrong
	// step would give neither room 3 nor length 2.
	ASSERT_TRUE(get_player_search_list_entry(buddies.bytes, 1, &room, &entry, &data, &length));
	EXPECT_EQ(room, 3);
	EXPECT_EQ(length, 2);
	EXPECT_EQ(data[1], 2);

	lobby_packet url;
	every_packet[5].build(url);
	int32_t value;
	const char *message;
	const char *address;
	ASSERT_TRUE(get_url_packet(url.bytes, &value, &message, &address));
	EXPECT_EQ(value, 77);
	EXPECT_STREQ(message, "Read this");
	EXPECT_STREQ(address, "http://127.0.0.1/");
}

TEST_F(MetaserverPackets, TextsThatDoNotEndInsideThePacketAreNotHandedOut)
{
	lobby_packet packet;
	start_metaserver_packet(packet.bytes, _message_packet);
	int32_t code = 3;
	append_to_metaserver_packet(packet.bytes, &code, 4);
	// Twelve letters without their zero: the text would run on into whatever lies behind the
	// packet, so the reader has to refuse it.
	append_to_metaserver_packet(packet.bytes, "unterminated", 12);
	int32_t read_code;
	const char *text;
	EXPECT_FALSE(get_message_packet(packet.bytes, &read_code, &text));
	// Appends a single zero byte. The same packet is now complete, which shows that the missing
	// end was the only fault.
	append_to_metaserver_packet(packet.bytes, "", 1);
	ASSERT_TRUE(get_message_packet(packet.bytes, &read_code, &text));
	EXPECT_EQ(read_code, 3);
	EXPECT_STREQ(text, "unterminated");

	lobby_packet server_text;
	start_metaserver_packet(server_text.bytes, _server_text_packet);
	EXPECT_FALSE(get_server_text(server_text.bytes, &text)) << "an empty body holds no text";
}

TEST_F(MetaserverPackets, SetPlayerDataRefusesMoreThanThePlayerDataLimit)
{
	lobby_packet packet;
	player_list_entry entry = player_entry(8);
	uint8_t data[200] = {};
	// The builder accepts 129 bytes without complaint; the limit of 128 is applied by the reader.
	// The second build starts the packet afresh in the same buffer.
	build_set_player_data_from_metaserver_packet(packet.bytes, &entry, data, 129);
	const uint8_t *read;
	int16_t length;
	EXPECT_FALSE(get_set_player_data_entry(packet.bytes, &entry, &read, &length));
	build_set_player_data_from_metaserver_packet(packet.bytes, &entry, data, 128);
	EXPECT_TRUE(get_set_player_data_entry(packet.bytes, &entry, &read, &length));
	EXPECT_EQ(length, 128);
}

TEST_F(MetaserverPackets, PlayerInformationTextsShareTheirBudget)
{
	std::string long_text(500, 'x');
	std::string hundred(100, 'y');
	std::string two_hundred(200, 'z');
	// Each text takes what it can and leaves the rest to the later ones, but a zero for each of
	// the four is kept back. In the cut cases the characters come to 428, for instance 200 + 100 +
	// 128 + 0, and with the four zeros to 432 bytes. A text that finds nothing left is sent empty,
	// not dropped.
	struct case_data
	{
		const char *name;
		const char *texts[4];
		size_t lengths[4];
	} cases[] = {
		{"first too long", {long_text.c_str(), "b", "c", "d"}, {428, 0, 0, 0}},
		{"second too long", {two_hundred.c_str(), long_text.c_str(), "c", "d"}, {200, 228, 0, 0}},
		{"third too long", {two_hundred.c_str(), hundred.c_str(), two_hundred.c_str(), "d"}, {200, 100, 128, 0}},
		{"fourth too long", {two_hundred.c_str(), hundred.c_str(), hundred.c_str(), hundred.c_str()},
			{200, 100, 100, 28}},
		{"all fit", {hundred.c_str(), hundred.c_str(), hundred.c_str(), hundred.c_str()}, {100, 100, 100, 100}},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		lobby_packet packet;
		int32_t length = build_update_player_information_packet(packet.bytes, c.texts);
		EXPECT_LE(length - 8, PLAYER_INFORMATION_TEXT_BUDGET);
		const char *text = reinterpret_cast<const char *>(packet.bytes + 8);
		for (int i = 0; i < 4; ++i)
		{
			EXPECT_EQ(std::strlen(text), c.lengths[i]) << i;
			EXPECT_EQ(0, std::strncmp(text, c.texts[i], c.lengths[i]));
			// Steps over the text and its zero to the next one.
			text += std::strlen(text) + 1;
		}
		// After four texts the walk has to stand exactly at the packet's end, so nothing is
		// missing and nothing follows them.
		EXPECT_EQ(text, reinterpret_cast<const char *>(packet.bytes + length));
	}
}

TEST_F(MetaserverPackets, AStartGamePacketEndsWithEightZeroBytes)
{
	lobby_packet packet;
	// 8 bytes of header, 4 for the value and 8 of zeros. The buffer was filled with 0xA5, so the
	// zeros must have been written by the builder.
	EXPECT_EQ(build_start_game_packet(packet.bytes, 600), 20);
	for (int i = 12; i < 20; ++i) EXPECT_EQ(packet.bytes[i], 0) << i;
}

TEST_F(MetaserverPackets, AMessageCarriesItsCodesText)
{
	lobby_packet packet;
	build_message_packet(packet.bytes, _login_failed_bad_user_or_password);
	int32_t code;
	const char *text;
	ASSERT_TRUE(get_message_packet(packet.bytes, &code, &text));
	EXPECT_EQ(code, 3);
	EXPECT_STREQ(text, "Login failed (Bad user or Password).");
	// The first code past the table. It stops the program by an assertion instead of giving a
	// packet with no text.
	EXPECT_FATAL(build_message_packet(packet.bytes, NUMBER_OF_MESSAGE_TYPES),
		"error_code>=0 && error_code<NUMBER_OF_MESSAGE_TYPES");
}

TEST_F(MetaserverPackets, AppendingStopsAtTheBufferAndRefusesAForeignBuffer)
{
	lobby_packet packet;
	start_metaserver_packet(packet.bytes, _data_packet);
	// Together with the 8-byte header this fills the packet to its exact maximum.
	std::vector<uint8_t> big(MAXIMUM_METASERVER_PACKET_LENGTH - 8, 1);
	EXPECT_TRUE(append_to_metaserver_packet(packet.bytes, big.data(), int32_t(big.size())));
	// A refused append must leave the length as it was, or the header would claim bytes that were
	// never copied.
	EXPECT_FALSE(append_to_metaserver_packet(packet.bytes, big.data(), 1));
	EXPECT_EQ(packet.length(), MAXIMUM_METASERVER_PACKET_LENGTH);
	lobby_packet foreign;
	// Without the identifier in its header the buffer was never started as a packet. That counts
	// as an error of the caller and halts, where a full buffer only returns false.
	std::memset(foreign.bytes, 0, 8);
	EXPECT_FATAL(append_to_metaserver_packet(foreign.bytes, "x", 1), "header->packet_identifier==PACKET_IDENTIFIER");
}

TEST_F(MetaserverPackets, AddressesAreWrittenMostSignificantByteFirst)
{
	// Room for the longest address, fifteen characters and the zero.
	char text[16];
	// 0xC0, 0xA8, 0x0A and 0x01 are 192, 168, 10 and 1. The cast is needed because the value
	// exceeds a signed 32-bit integer.
	metaserver_address_text(int32_t(0xC0A80A01), text);
	EXPECT_STREQ(text, "192.168.10.1");
	metaserver_address_text(0x7F000001, text);
	EXPECT_STREQ(text, "127.0.0.1");
}

namespace
{
// A player information packet by hand: the fixed part of `info`, then the texts.
void build_player_info_by_hand(
	lobby_packet &packet, const metaserver_player_info &info, const std::vector<std::string> &texts)
{
	start_metaserver_packet(packet.bytes, _player_info_packet);
	// The record's head begins with a packet header of its own. It is skipped, because the packet
	// has already been started with one whose length the appends keep up to date.
	append_to_metaserver_packet(packet.bytes, reinterpret_cast<const uint8_t *>(&info.head) + sizeof(packet_header),
		int32_t(sizeof(info.head) - sizeof(packet_header)));
	for (const std::string &text : texts)
		append_to_metaserver_packet(packet.bytes, text.c_str(), int32_t(text.size() + 1));
}
} // namespace

TEST_F(MetaserverPackets, PlayerInformationComesFromTheWireWithItsTextsCutToTheirFields)
{
	static metaserver_player_info sent;
	// A static keeps its contents between runs, so it is cleared before the fields are set.
	sent = {};
	sent.head.player_id = 1234;
	sent.head.in_order = 1;
	// Elements well inside the arrays are used, because an error in the size of one element adds
	// up and would show there.
	sent.head.scores[19].long1 = 777;
	sent.head.scores[35].shorts1[2] = -3;
	sent.head.second_rank = 42;
	std::strcpy(sent.head.ranks[35].title, "Marshal");
	sent.head.ranks[35].values[9] = 99;
	lobby_packet packet;
	// The reader expects seven texts in this order: title, name, order name and four free ones. An
	// empty text keeps its place, so the ones after it do not move up.
	build_player_info_by_hand(packet, sent,
		{"A title far longer than fifteen", "Ardent", "Wardens", "one", "", std::string(300, 'x'), "four"});
	ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, packet.length(), _metaserver_to_wire));
	EXPECT_EQ(wire_long(packet.bytes + 8), 1234u);
	ASSERT_TRUE(byte_swap_metaserver_packet(packet.bytes, packet.length(), _metaserver_to_host));

	static metaserver_player_info read;
	ASSERT_TRUE(get_player_info_packet(packet.bytes, &read));
	EXPECT_EQ(read.head.player_id, 1234);
	EXPECT_EQ(read.head.in_order, 1);
	EXPECT_EQ(read.head.scores[19].long1, 777);
	EXPECT_EQ(read.head.scores[35].shorts1[2], -3);
	EXPECT_EQ(read.head.second_rank, 42);
	EXPECT_STREQ(read.head.ranks[35].title, "Marshal");
	EXPECT_EQ(read.head.ranks[35].values[9], 99);
	// Cut to fifteen characters and a zero. The rest of the title is passed over, since "Ardent"
	// still arrives as the name.
	EXPECT_STREQ(read.title, "A title far lon");
	EXPECT_STREQ(read.name, "Ardent");
	EXPECT_STREQ(read.order_name, "Wardens");
	EXPECT_STREQ(read.free_texts[0], "one");
	EXPECT_STREQ(read.free_texts[1], "");
	// 300 letters come back as 255, which with the zero makes 256 bytes, and the text after it is
	// still found.
	EXPECT_EQ(std::string(read.free_texts[2]), std::string(255, 'x'));
	EXPECT_STREQ(read.free_texts[3], "four");

	// The server's own builder gives the same record back.
	lobby_packet rebuilt;
	// Built from the record as read, so the texts go out already cut and can come back without any
	// further loss.
	build_player_info_packet(rebuilt.bytes, &read);
	static metaserver_player_info again;
	ASSERT_TRUE(get_player_info_packet(rebuilt.bytes, &again));
	// All but the header, whose length counts the texts as sent.
	EXPECT_EQ(
		std::memcmp(reinterpret_cast<const uint8_t *>(&again) + sizeof(packet_header),
			reinterpret_cast<const uint8_t *>(&read) + sizeof(packet_header), sizeof(read) - sizeof(packet_header)),
		0);
}

TEST_F(MetaserverPackets, PlayerInformationWithoutAllItsTextsIsRefused)
{
	static metaserver_player_info info;
	info = {};
	const struct
	{
		const char *name;
		std::vector<std::string> texts;
		bool unterminated_tail;
	} cases[] = {
		{"six texts", {"t", "n", "o", "1", "2", "3"}, false},
		{"no texts", {}, false},
		{"the last text runs to the end", {"t", "n", "o", "1", "2", "3"}, true},
	};
	// Seven texts are needed and each must end with a zero. The first case has six. The last has
	// six and then "end" with no zero, so the seventh begins but does not finish inside the
	// packet.
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.name);
		lobby_packet packet;
		build_player_info_by_hand(packet, info, one.texts);
		if (one.unterminated_tail) append_to_metaserver_packet(packet.bytes, "end", 3);
		// One record is reused for all cases; only the refusal is checked, not what it holds
		// afterwards.
		static metaserver_player_info read;
		EXPECT_FALSE(get_player_info_packet(packet.bytes, &read));
	}
	// A fixed part cut short is not a player information at all.
	lobby_packet short_packet;
	start_metaserver_packet(short_packet.bytes, _player_info_packet);
	// Only the 4 bytes of the player id follow the header, so the length has to be checked before
	// the fixed part is copied.
	append_to_metaserver_packet(short_packet.bytes, &info.head.player_id, 4);
	static metaserver_player_info read;
	EXPECT_FALSE(get_player_info_packet(short_packet.bytes, &read));
	lobby_packet other;
	build_server_text_packet(other.bytes, "hello");
	// A sound packet of another type is refused too, so the reader checks the type itself and does
	// not rely on its caller.
	EXPECT_FALSE(get_player_info_packet(other.bytes, &read));
}
