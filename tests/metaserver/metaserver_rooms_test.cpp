// The room table's search, the chat packet's wire form and the lobby game
// data's round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/data/game_data.h"
#include "engine/services/network_services.h"
#include "metaserver/metaserver_chat.h"
#include "metaserver/metaserver_games.h"
#include "metaserver/metaserver_rooms.h"

namespace
{
// Exercises the room table, the chat packet codec and the game data codec through their public
// functions. The room table is shared state, so the fixture starts it before each room test and
// disposes of it afterwards, and no room leaks into the next test. The chat and game tests need no
// set-up: each builds wire bytes in a local buffer, checks chosen offsets, reads the bytes back,
// then spoils or shortens them and expects a refusal.
class MetaserverRooms : public testing::Test
{
  protected:
	void SetUp() override
	{
		initialize_metaserver_rooms();
	}
	void TearDown() override
	{
		dispose_metaserver_rooms();
	}
};
}

TEST_F(MetaserverRooms, TheNextRoomWrapsInBothDirections)
{
	// The gaps between 3, 7 and 9 make the search step over empty slots instead of just adding the
	// direction to the room.
	for (int16_t room : {3, 7, 9}) ASSERT_TRUE(add_metaserver_room(room, 0, 0, 0x7F000001, 6322, 0));
	struct case_data
	{
		int16_t from;
		int16_t direction;
		int16_t next;
	} cases[] = {{7, 1, 9}, {9, 1, 3}, {3, -1, 9}, {NONE, 1, 3}, {9, -1, 7}};
	for (const case_data &c : cases)
		EXPECT_EQ(next_metaserver_room(c.from, c.direction), c.next) << c.from << " " << c.direction;
	EXPECT_EQ(count_metaserver_rooms(), 3);
	// Asking also clears the mark: the three additions give one true answer, and the next call is
	// false until the table changes again.
	EXPECT_TRUE(metaserver_rooms_changed());
	EXPECT_FALSE(metaserver_rooms_changed());
}

TEST_F(MetaserverRooms, FromNoRoomRoomOneIsTriedFirstAndRoomZeroLast)
{
	ASSERT_TRUE(add_metaserver_room(0, 0, 0, 1, 1, 0));
	// With room 0 alone the search still reaches it; once room 1 exists as well, the same call
	// stops there first.
	EXPECT_EQ(next_metaserver_room(NONE, 1), 0);
	ASSERT_TRUE(add_metaserver_room(1, 0, 0, 1, 1, 0));
	EXPECT_EQ(next_metaserver_room(NONE, 1), 1);
}

TEST_F(MetaserverRooms, RoomIdsOutsideTheTableAreRefused)
{
	// One below the first id, the first id past the table, and the largest value the type can
	// hold.
	for (int16_t room : {int16_t(-1), int16_t(MAXIMUM_METASERVER_ROOMS), int16_t(32767)})
	{
		EXPECT_FALSE(add_metaserver_room(room, 0, 0, 1, 1, 0)) << room;
		EXPECT_FALSE(metaserver_room_exists(room));
	}
	EXPECT_EQ(count_metaserver_rooms(), 0);
	// The table is empty here, so the search has to end with NONE instead of circling for ever.
	EXPECT_EQ(next_metaserver_room(5, 1), NONE);
}

TEST_F(MetaserverRooms, AnAddedRoomReplacesEveryField)
{
	ASSERT_TRUE(add_metaserver_room(4, 1, 2, 3, 4, 1));
	// Each value differs from the first call's, so a field left over from the old record would
	// show below.
	ASSERT_TRUE(add_metaserver_room(4, 5, 6, 7, 8, 0));
	int16_t first, second, port, kind;
	int32_t address;
	ASSERT_TRUE(get_metaserver_room_info(4, &first, &second, &address, &port, &kind));
	EXPECT_EQ(first, 5);
	EXPECT_EQ(second, 6);
	EXPECT_EQ(address, 7);
	EXPECT_EQ(port, 8);
	EXPECT_EQ(kind, 0);
	remove_metaserver_room(4);
	EXPECT_FALSE(get_metaserver_room_info(4, &first, &second, &address, &port, &kind));
}

TEST(MetaserverChat, TheHeadIsBigEndianAndTheColoursFourthFieldRaw)
{
	uint8_t packet[MAXIMUM_CHAT_PACKET_SIZE];
	rgb_color color = {0x0102, 0x0304, 0x0506, 0x0708};
	int32_t length = build_metaserver_chat_packet(packet, &color, true, 0x11223344, -1, "Ardent", "hello");
	// 24 bytes of head, then "Ardent" and "hello", each with its terminating zero.
	ASSERT_EQ(length, 24 + 7 + 6);
	// Type 0 and length 37 take two bytes each, then come three colour fields. The fourth colour
	// field, 0x0708, lies as 08 07, the memory order of a little-endian host. The flag for one
	// player follows at byte 12, and the two 32-bit values at 16 and 20.
	const uint8_t head[24] = {
		0, 0, 0, 37, 1, 2, 3, 4, 5, 6, 0x08, 0x07, 0, 1, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xFF, 0xFF};
	EXPECT_EQ(0, std::memcmp(packet, head, 24));
	metaserver_chat_line line;
	ASSERT_TRUE(read_metaserver_chat_packet(packet, length, &line));
	EXPECT_STREQ(line.name, "Ardent");
	EXPECT_STREQ(line.message, "hello");
	EXPECT_TRUE(line.to_one_player);
	EXPECT_EQ(line.color.flags, 0x0708);
	struct case_data
	{
		const char *name;
		int32_t offset;
		uint8_t value;
		int32_t length;
	} refused[] = {
		{"another type", 1, 1, length},
		{"a length past the bytes", 3, 38, length},
		{"cut before the message ends", 3, 37, length - 1},
		{"a message without its end", 36, 'x', length},
		{"only the head", 3, 24, length},
	};
	// Each case spoils one byte of a fresh copy or passes a shorter length. Offset 3 is the low
	// byte of the length field: 38 claims one byte more than was passed. Offset 36 is the zero
	// that ends "hello" (24 + 7 + 5).
	for (const case_data &c : refused)
	{
		uint8_t copy[MAXIMUM_CHAT_PACKET_SIZE];
		std::memcpy(copy, packet, sizeof(copy));
		copy[c.offset] = c.value;
		EXPECT_FALSE(read_metaserver_chat_packet(copy, c.length, &line)) << c.name;
	}
}

TEST(MetaserverGames, GameDataComesBackFromTheWireWithTheRoomAndPasswordFlag)
{
	metaserver_game game = {};
	game.parameters.type = 1;
	game.parameters.net_game_type = 4;
	game.parameters.time_limit = 9000;
	// A game of this version: its checksum is taken as it stands.
	game.parameters.option_flags = uint32_t(int(NET_GAME_VERSION) - int(MINIMUM_GAME_PATCH_LEVEL))
		<< GAME_OPTION_PATCH_LEVEL_SHIFT;
	game.data_checksum = int32_t(0xCAFEF00D);
	game.value_704 = 77;
	game.flags = 0x10;
	game.player_count = 3;
	std::strcpy(game.name, "Duel");
	std::strcpy(game.map_name, "Forest Heart");
	uint8_t data[MAXIMUM_METASERVER_GAME_DATA_SIZE];
	int32_t length = build_metaserver_game_data(data, &game, 6, true);
	// The names follow the 568 fixed bytes with their zeros: "Duel" takes 5 and "Forest Heart" 13.
	ASSERT_EQ(length, 568 + 5 + 13);
	EXPECT_EQ(data[556], 0xCA) << "the checksum is big-endian";
	// 0x10 from the game's flags with 0x02 added for the password argument.
	EXPECT_EQ(data[565], 0x12) << "flags with the password bit";
	EXPECT_EQ(data[566], 3);
	game_list_entry entry = {};
	entry.game_identifier = 42;
	entry.host_address = 0x7F000001;
	entry.game_port = 3453;
	entry.time_value = 0x7777FFFE;
	metaserver_game read;
	ASSERT_TRUE(read_metaserver_game_entry(&entry, data, int16_t(length), &read));
	EXPECT_EQ(read.parameters.net_game_type, 4);
	EXPECT_EQ(read.parameters.time_limit, 9000);
	EXPECT_EQ(read.data_checksum, int32_t(0xCAFEF00D));
	EXPECT_TRUE(read.has_password);
	EXPECT_EQ(read.player_count, 3);
	EXPECT_STREQ(read.name, "Duel");
	EXPECT_STREQ(read.map_name, "Forest Heart");
	EXPECT_EQ(read.game_identifier, 42);
	// Only the low half of time_value counts, read as signed: 0x7777FFFE gives 0xFFFE, which is
	// -2.
	EXPECT_EQ(read.time_left, -2);
	int16_t room;
	// The room lies inside the parameters at a byte offset, so it is copied out instead of read
	// through a cast pointer.
	std::memcpy(&room, reinterpret_cast<const uint8_t *>(&read.parameters) + METASERVER_GAME_ROOM_OFFSET, 2);
	EXPECT_EQ(room, 6);
	// One byte less drops only the zero that ends the map name, and that alone is enough for a
	// refusal.
	EXPECT_FALSE(read_metaserver_game_entry(&entry, data, int16_t(length - 1), &read)) << "the map name cut off";
	EXPECT_FALSE(read_metaserver_game_entry(&entry, data, 568, &read)) << "no names";
}
