// Session packets: their wire bytes, the readers' bounds and the conversion
// between host and network order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expect_fatal.h"
#include "networking/network.h"
#include "networking/network_private.h"
#include "networking/packet_byteswap.h"
#include "networking/packet_construction.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
struct packet_buffer
{
	// Aligned for the header type because header() views these bytes as one.
	alignas(net_message_header) uint8_t bytes[MAXIMUM_NETWORK_PACKET_SIZE] = {};
	net_message_header *header()
	{
		return reinterpret_cast<net_message_header *>(bytes);
	}
};

int application_swaps = 0;
void count_application_swap(net_message_header *, bool)
{
	++application_swaps;
}

// Everything but the swapper is zero, which is enough for the conversion tests: they hand the game
// to the converter and use no queue or connection.
network_game game_with_swapper(void)
{
	network_game game = {};
	game.byteswap_function = count_application_swap;
	return game;
}
}

TEST(SessionPackets, AJoinRequestCarriesNamePasswordAndData)
{
	packet_buffer packet;
	std::vector<uint8_t> data(124, 0x5A);
	// 8 bytes of header, 2 for the name with its zero, 1 for the empty password and 124 of data
	// make 135.
	EXPECT_EQ(build_join_request_packet(packet.header(), NETWORK_SERVER_ADDRESS, "A", "", data.data(), 124), 135);
	EXPECT_EQ(packet.header()->what, 0x8000);
	EXPECT_EQ(packet.header()->to, NETWORK_SERVER_ADDRESS);
	EXPECT_STREQ(get_join_request_player_name(packet.header()), "A");
	EXPECT_STREQ(get_join_request_password(packet.header()), "");
	int32_t length = 0;
	const uint8_t *read = get_join_request_player_data(packet.header(), &length);
	ASSERT_NE(read, nullptr);
	EXPECT_EQ(length, 124);
	EXPECT_EQ(0, std::memcmp(read, data.data(), 124));
}

TEST(SessionPackets, ANewPlayerPacketFlagsItsAddressee)
{
	struct case_data
	{
		uint8_t destination;
		int16_t player;
		// 1 when the packet goes to the new player itself, 0 when it tells another player about
		// it. It is the second 16-bit word after the 8-byte header, at offset 10.
		int16_t flags;
	} cases[] = {{3, 3, 1}, {4, 3, 0}};
	for (const case_data &c : cases)
	{
		packet_buffer packet;
		uint8_t data[4] = {1, 2, 3, 4};
		build_new_player_packet(packet.header(), c.destination, c.player, "Quill", data, 4);
		EXPECT_EQ(get_network_packet_word(packet.header(), 8), c.player);
		EXPECT_EQ(get_network_packet_word(packet.header(), 10), c.flags);
		EXPECT_STREQ(get_new_player_name(packet.header()), "Quill");
		int32_t length;
		get_new_player_data(packet.header(), &length);
		EXPECT_EQ(length, 4);
	}
}

// Texts and data lengths come from a peer: a text must end inside the
// packet, and the data may not start beyond it.
TEST(SessionPackets, ReadersRefuseTextsThatRunPastThePacket)
{
	struct case_data
	{
		const char *what;
		std::vector<uint8_t> body;
		// Whether each reader should find its part. The parts lie one behind another, so a text
		// without an end also makes those after it unreadable.
		bool name, password, data;
	} cases[] = {
		{"a name without its end", {'a', 'b', 'c'}, false, false, false},
		{"a password without its end", {'a', 0, 'p', 'w'}, true, false, false},
		{"no data", {'a', 0, 0}, true, true, true},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.what);
		packet_buffer packet;
		// The buffer starts out zeroed, and a zero just behind the packet would end an unfinished
		// text by accident. With 'z' there, a reader gets a refusal right only by heeding the
		// packet's length.
		std::memset(packet.bytes, 'z', sizeof(packet.bytes));
		start_network_packet(packet.header(), NETWORK_SERVER_ADDRESS, _join_request_packet);
		append_network_packet_data(packet.header(), c.body.data(), int32_t(c.body.size()));
		EXPECT_EQ(get_join_request_player_name(packet.header()) != nullptr, c.name);
		EXPECT_EQ(get_join_request_password(packet.header()) != nullptr, c.password);
		// Neither of the expected results, so the reader has to write the length both ways: 0 with
		// a pointer for a packet without data, -1 with null for a packet it refuses.
		int32_t length = 99;
		EXPECT_EQ(get_join_request_player_data(packet.header(), &length) != nullptr, c.data);
		EXPECT_EQ(length, c.data ? 0 : -1);
	}
}

TEST(SessionPackets, ContentsLongerThanAPacketAreNotBuilt)
{
	packet_buffer packet;
	std::vector<uint8_t> data(MAXIMUM_NETWORK_PACKET_SIZE, 1);
	// Data as large as a whole packet leaves no room for the header. A builder reports contents it
	// cannot take with a length of 0.
	EXPECT_EQ(build_game_data_packet(packet.header(), 1, data.data(), int32_t(data.size())), 0);
	EXPECT_EQ(build_game_data_changed_packet(packet.header(), 1, data.data(), MAXIMUM_GAME_DATA_SIZE + 1), 0);
	EXPECT_EQ(build_game_data_changed_packet(packet.header(), 1, data.data(), MAXIMUM_GAME_DATA_SIZE), 8 + 480);
}

TEST(SessionPackets, ConversionSwapsTheTypesFixedFieldsAndLeavesTheDataAlone)
{
	struct case_data
	{
		const char *what;
		int type;
		// The offset at which swapping stops, counted from the start of the packet. The header
		// takes 8 bytes, so 10 means one 16-bit field after it, 12 means two and 8 means none.
		int32_t swapped_bytes;
	} cases[] = {
		{"player data changed", _player_data_changed_packet, 10},
		{"new player", _new_player_packet, 12},
		{"server deleted player", _server_deleted_player_packet, 10},
		{"join request", _join_request_packet, 8},
		{"disconnect", _disconnect_packet, 8},
	};
	network_game game = game_with_swapper();
	application_swaps = 0;
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.what);
		packet_buffer packet;
		start_network_packet(packet.header(), 2, int16_t(c.type));
		uint8_t body[20];
		// The values 0x10 to 0x23 are all different, so both a missing swap and a swap too many
		// show up.
		for (int i = 0; i < 20; ++i) body[i] = uint8_t(0x10 + i);
		append_network_packet_data(packet.header(), body, 20);
		// The packet as it stands in host order, 8 + 20 = 28 bytes, kept to compare with the wire
		// bytes and with the result of the conversion back.
		std::vector<uint8_t> host(packet.bytes, packet.bytes + 28);
		ASSERT_TRUE(byteswap_network_packet(&game, packet.header(), true));
		EXPECT_EQ(packet.bytes[0], 0x80);
		EXPECT_EQ(packet.bytes[1], uint8_t(c.type));
		EXPECT_EQ(packet.bytes[3], 28);
		// Expects the two bytes of each fixed field to change places, which holds on a
		// little-endian host.
		for (int32_t i = 8; i < c.swapped_bytes; i += 2)
		{
			EXPECT_EQ(packet.bytes[i], host[size_t(i) + 1]);
			EXPECT_EQ(packet.bytes[i + 1], host[size_t(i)]);
		}
		for (int32_t i = c.swapped_bytes; i < 28; ++i) EXPECT_EQ(packet.bytes[i], host[size_t(i)]);
		ASSERT_TRUE(byteswap_network_packet(&game, packet.header(), false));
		EXPECT_EQ(std::vector<uint8_t>(packet.bytes, packet.bytes + 28), host);
	}
	// Session packets must not reach the application's converter in either direction.
	EXPECT_EQ(application_swaps, 0);
}

TEST(SessionPackets, ApplicationPacketsAreConvertedByTheApplicationOnly)
{
	network_game game = game_with_swapper();
	packet_buffer packet;
	*packet.header() = {0x0012, 12, 1, 2, 0};
	application_swaps = 0;
	ASSERT_TRUE(byteswap_network_packet(&game, packet.header(), true));
	EXPECT_EQ(application_swaps, 1);
	// The counting swapper changes nothing, so an unchanged type shows that the session code did
	// not swap the header by itself.
	EXPECT_EQ(packet.header()->what, 0x0012);
}

TEST(SessionPackets, AnUnknownTypeFromTheWireIsNotConverted)
{
	network_game game = game_with_swapper();
	packet_buffer packet;
	packet.bytes[0] = 0x80, packet.bytes[1] = 0x09, packet.bytes[2] = 0, packet.bytes[3] = 8;
	// Refused before anything is converted: the type byte is still in its wire place afterwards.
	EXPECT_FALSE(byteswap_network_packet(&game, packet.header(), false));
	EXPECT_EQ(packet.bytes[1], 0x09);
	// A deleted-player packet too short for its player id.
	packet.bytes[1] = 0x05;
	// The length is still 8, while this type's fixed part runs to byte 10, as the table in the
	// conversion test shows.
	EXPECT_FALSE(byteswap_network_packet(&game, packet.header(), false));
	// The program's own packet of an unknown type is its fault.
	*packet.header() = {0x8009, 8, 0, 0, 0};
	// The same unknown type halts the program on the way out, where on the way in it gives a false
	// result: a peer may send anything, but this program builds its own packets.
	EXPECT_FATAL(byteswap_network_packet(&game, packet.header(), true), "type>=0 && type<NUMBER_OF_NETWORK_PACKETS");
}

namespace
{
int application_packets = 0;
void count_application_packet(net_message_header *)
{
	++application_packets;
}

// Converts the header of the application's types below 16, as a game's
// converter does; other types stay as they came.
void convert_known_types(net_message_header *packet, bool to_network)
{
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(packet);
	if (to_network || bytes[0] != 0 || bytes[1] >= 16) return;
	// Each field is put together from its own two bytes, so storing the type does not disturb the
	// bytes the length is read from.
	packet->what = uint16_t(bytes[0] << 8 | bytes[1]);
	packet->messageLen = uint16_t(bytes[2] << 8 | bytes[3]);
}

const char *no_message(int16_t)
{
	return "";
}

bool accept_any(const void *, int32_t, char *)
{
	return true;
}
} // namespace

// A peer's packet of a type the application does not know stays in wire
// order; read in host order its type (0x0480 → 0x8004) looks like a refused
// join and its length (768 → 3) like less than a header. It is dropped: the
// client still waits to join, and only the application's own packet arrives;
// the host's real refusal then ends the wait.
TEST(SessionPackets, AnApplicationPacketOfUnknownTypeNeverPassesForASessionPacket)
{
	// An earlier test in the same process may have initialized it already.
	if (!uber_initialized()) initialize_uber();
	network_game *game = new_network_game(_transport_net_module, 4096, 4096, count_application_packet,
		convert_known_types, 16, nullptr, no_message, accept_any);
	ASSERT_NE(game, nullptr);
	// The states are set by hand to place the client in the middle of a join with no host or
	// connection involved; the packets are written straight into its incoming queue.
	set_net_session_state(game, _net_up);
	set_client_state(game, _client_joining);
	std::vector<uint8_t> unknown(768, 0);
	unknown[0] = 0x04, unknown[1] = 0x80, unknown[2] = 0x03, unknown[3] = 0x00;
	const uint8_t known[8] = {0x00, 0x03, 0x00, 0x08, 0, 0, 0, 0};
	application_packets = 0;
	ASSERT_TRUE(write_network_queue(unknown.data(), int32_t(unknown.size()), &game->client_incoming));
	// Lies directly behind the unknown packet, so it is recognised only if exactly 768 bytes were
	// skipped, the length as the wire gives it.
	ASSERT_TRUE(write_network_queue(known, sizeof(known), &game->client_incoming));
	process_incoming_queues(game);
	EXPECT_EQ(game->client.state, _client_joining);
	EXPECT_EQ(application_packets, 1);
	// The host's real refusal still reaches the session.
	packet_buffer refusal;
	const int32_t length = build_join_request_denied_packet(refusal.header(), 1, "The game is full.");
	// The builder leaves host order, and the incoming queue holds wire bytes as a peer would send
	// them. The length was taken before this conversion.
	ASSERT_TRUE(byteswap_network_packet(game, refusal.header(), true));
	ASSERT_TRUE(write_network_queue(refusal.bytes, length, &game->client_incoming));
	process_incoming_queues(game);
	EXPECT_EQ(game->client.state, _client_refused);
	// Still 1: the refusal is handled by the session and not passed on to the application.
	EXPECT_EQ(application_packets, 1);
	// The state was raised by hand, so it is lowered by hand before the game is disposed of.
	set_net_session_state(game, _net_initialized);
	dispose_network_game(game);
}

TEST(SessionPackets, StatusPacketsCarryTheirLengths)
{
	packet_buffer packet;
	uint8_t data[5] = {9, 8, 7, 6, 5};
	// 12 bytes in front of the 5 bytes of data make 17. The game data packet below has 10 in
	// front, hence 15.
	EXPECT_EQ(build_player_data_changed_public(packet.header(), 1, 4, data, 5), 17);
	int16_t length;
	const uint8_t *read = get_player_data_changed_public_data(
		reinterpret_cast<player_data_changed_packet_public *>(packet.bytes), &length);
	EXPECT_EQ(length, 5);
	EXPECT_EQ(0, std::memcmp(read, data, 5));
	// The builder is given only a destination and a player, and fills in the server as the sender
	// itself.
	EXPECT_EQ(packet.header()->from, NETWORK_SERVER_ADDRESS);
	EXPECT_EQ(build_game_data_public(packet.header(), 1, data, 5), 15);
	get_game_data_public_data(reinterpret_cast<game_data_packet_public *>(packet.bytes), &length);
	EXPECT_EQ(length, 5);
}
