// The arena transport against an arena played by the test over a real
// loopback connection: the test listens, the session's arena client connects
// to it as a program the arena started, and the test reads the frames the
// client sends and writes the service's frames back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/simulation/players/players.h"
#include "networking/network.h"
#include "networking/ten.h"
#include "platform/platform_arena.h"
#include "platform/platform_time.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodules/tcp_ip/module.h"
#include "vorn_networking/vorn_ten_networking.h"

namespace
{
// One packet as the session handed it to the test, copied out so that a test can look at it after
// the callback has returned and the session has gone on.
struct delivered_packet
{
	uint16_t what;
	uint8_t from;
	// Stays NONE for packets that are not about a player entering or leaving.
	int16_t player_id; // of a status packet about a player
	std::string name;
	std::vector<uint8_t> bytes;
};
std::vector<delivered_packet> delivered;

// The session's packet callback, given to new_network_game in start_session. It runs inside the
// idle passes and appends to the shared list, so the order of entries is the order of delivery.
void record_packet(net_message_header *packet)
{
	delivered_packet entry = {packet->what, packet->from, NONE, "", {}};
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(packet);
	// The length in the header counts the header too: a test packet of 9 bytes is 8 of header and
	// 1 marker, so the copy's last byte is the marker.
	entry.bytes.assign(bytes, bytes + packet->messageLen);
	if (packet->what == _new_player_packet_public)
	{
		const new_player_packet_public *arrival = reinterpret_cast<const new_player_packet_public *>(packet);
		entry.player_id = arrival->player_id;
		entry.name = arrival->name;
	}
	else if (packet->what == _player_deleted_packet_public)
		entry.player_id = reinterpret_cast<const player_deleted_packet_public *>(packet)->player_id;
	delivered.push_back(entry);
}

// The test's packets: a header and bytes that need no swapping.
void swap_header(net_message_header *packet, bool)
{
	// Swapping two bytes is its own inverse, so one body serves both directions and the flag is
	// ignored: 0x0009 becomes 0x0900 and a second swap gives 0x0009 again.
	packet->what = uint16_t((packet->what >> 8) | (packet->what << 8));
	packet->messageLen = uint16_t((packet->messageLen >> 8) | (packet->messageLen << 8));
}

const char *message(int16_t)
{
	return "message";
}

// A frame the client sent, as read_frames took it from the stream. The fields begin after the kind
// byte, so a text in them starts with its two length bytes.
struct service_frame
{
	uint8_t kind;
	std::vector<uint8_t> fields;
};

// Builds a whole frame with the transport's own writer. The parts go in a fixed order, head bytes,
// then length-prefixed texts, then raw tail bytes, so a frame with another layout needs its own
// writer calls.
std::vector<uint8_t> frame_bytes(uint8_t kind, const std::vector<uint8_t> &head, const std::vector<std::string> &texts,
	const std::vector<uint8_t> &tail = {})
{
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, kind);
	for (uint8_t byte : head) put_arena_byte(&writer, byte);
	for (const std::string &text : texts) put_arena_text(&writer, text.c_str());
	put_arena_bytes(&writer, tail.data(), tail.size());
	size_t length = end_arena_frame(&writer);
	return std::vector<uint8_t>(buffer, buffer + length);
}

// An application packet of the test: type 1, the marker byte after the header.
std::vector<uint8_t> test_packet(uint8_t to, uint8_t from, uint8_t marker)
{
	// Already in network order, as it travels inside a frame: type 0x0001, length 0x0009,
	// receiver, sender, two zero bytes, marker. A packet handed to send_application_packet needs a
	// host-order header instead.
	return {0x00, 0x01, 0x00, 0x09, to, from, 0x00, 0x00, marker};
}

class ArenaTransport : public testing::Test
{
  protected:
	void SetUp() override
	{
		delivered.clear();
		get_system_version();
		initialize_error_manager("arena test");
		initialize_uber();
		ASSERT_EQ(ProtocolStartupModule(TCP_IP_MODULE_TYPE), 0);
		listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t size = sizeof(address);
		// The port in the address is zero, so the system picks a free one and test runs side by
		// side do not collide. getsockname below learns which it was.
		ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
		// Connections complete in this backlog before they are accepted, which lets the client
		// connect while this same thread is still inside new_network_game.
		ASSERT_EQ(::listen(listener, 2), 0);
		ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
		std::string service = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
		// The client finds its arena through the environment, so both variables must be set before
		// start_session creates the game.
		setenv(ARENA_SERVICE_VARIABLE, service.c_str(), 1);
		setenv(ARENA_TICKET_VARIABLE, "0", 1);
	}

	void TearDown() override
	{
		dispose_network_game(game);
		if (service >= 0) ::close(service);
		if (listener >= 0) ::close(listener);
		unsetenv(ARENA_SERVICE_VARIABLE);
		unsetenv(ARENA_TICKET_VARIABLE);
		// The game name is kept outside the session, so it would otherwise carry over into the
		// next test.
		set_ten_game_name("");
		release_uber();
	}

	// The session, connected to the test's arena, whose hello is read.
	void start_session(void)
	{
		game = new_network_game(_transport_ten_arena, 4096, 4096, record_packet, swap_header, NEW_PLAYER_DATA_SIZE,
			nullptr, message, nullptr);
		ASSERT_TRUE(game);
		// The listener blocks, so this waits for the client. The accepted socket does not block,
		// because read_frames must keep idling the session between reads.
		service = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
		ASSERT_GE(service, 0);
		// Each frame goes out as it is written, as an arena's would.
		int on = 1;
		setsockopt(service, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
		std::vector<service_frame> hello = read_frames(1);
		ASSERT_EQ(hello.size(), 1u);
		EXPECT_EQ(hello[0].kind, _arena_hello_frame);
		EXPECT_EQ(get_local_network_player_id(game), NONE);
	}

	void send_to_client(const std::vector<uint8_t> &bytes)
	{
		// A closed client makes this send fail with an error instead of raising SIGPIPE, which
		// would end the whole test program.
		ASSERT_EQ(::send(service, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
	}

	// Idle passes of the session until `count` frames reached the test's
	// arena, or a second passed.
	std::vector<service_frame> read_frames(size_t count)
	{
		// May return more than `count` frames, since each pass takes every whole frame that has
		// arrived. Asking for one frame more than expected makes it wait the full second, which is
		// how tests show that nothing else was sent.
		std::vector<service_frame> frames;
		uint32_t start = platform_tick_count();
		// The unsigned difference stays right when the tick counter wraps past zero.
		while (frames.size() < count && platform_tick_count() - start < 1000)
		{
			if (game) network_idle(game);
			uint8_t buffer[8192];
			ssize_t got = ::recv(service, buffer, sizeof(buffer), 0);
			if (got > 0) stream.insert(stream.end(), buffer, buffer + got);
			// TCP keeps no frame boundaries: one read can hold several frames or part of one. A
			// partial frame stays in `stream` for the next read, even across calls.
			for (;;)
			{
				arena_frame frame;
				size_t consumed = 0;
				if (arena_read_frame(stream.data(), stream.size(), &frame, &consumed) != _arena_frame_ready) break;
				frames.push_back({frame.kind, std::vector<uint8_t>(frame.fields, frame.fields + frame.length)});
				// `consumed` covers the length field and the body, 6 bytes for a frame whose
				// length says 2, so the next frame starts at the front of the stream.
				stream.erase(stream.begin(), stream.begin() + long(consumed));
			}
			platform_sleep_milliseconds(1);
		}
		return frames;
	}

	// Idle passes for a fifth of a second: what the arena wrote meanwhile
	// has arrived and been delivered.
	void idle(void)
	{
		// The client's own frames are not read here; they wait in the socket for the next
		// read_frames.
		uint32_t start = platform_tick_count();
		while (platform_tick_count() - start < 200)
		{
			network_idle(game);
			platform_sleep_milliseconds(1);
		}
	}

	int listener = -1;
	// -1 means not open. A test that closes the socket itself must set this back, or TearDown
	// would close the same number again.
	int service = -1;
	// Bytes received from the client that do not yet make a whole frame.
	std::vector<uint8_t> stream;
	network_game *game = nullptr;
};

TEST_F(ArenaTransport, PacketsQueuedBeforeTheGameStartGoOutInOrderAfterIt)
{
	start_session();
	const struct
	{
		uint8_t to;
		uint8_t kind; // what the arena gets
	} packets[] = {{255, _arena_broadcast_frame}, {3, _arena_send_frame}, {254, _arena_send_frame}};
	// The marker bytes A0, A1 and A2 number the packets in the order they are queued.
	for (uint8_t i = 0; i < 3; ++i)
	{
		std::vector<uint8_t> packet = test_packet(packets[i].to, 0, uint8_t(0xA0 + i));
		net_message_header header = {1, 9, packets[i].to, 0, 0};
		// Overwrites the network-order header with a host-order one, because the session swaps
		// outgoing packets itself. The length check further down, a 9 in the low byte, shows that
		// it did.
		std::memcpy(packet.data(), &header, sizeof(header));
		ASSERT_TRUE(send_application_packet(game, reinterpret_cast<net_message_header *>(packet.data())));
	}
	EXPECT_TRUE(read_frames(1).empty()) << "nothing goes out before the arena registered the player";

	send_to_client(frame_bytes(_arena_game_start_frame, {}, {"create", "name 'Dawn raid'", "Ann"}));
	// Five frames: the game's registration, the player's, then the three queued packets.
	std::vector<service_frame> frames = read_frames(5);
	ASSERT_EQ(frames.size(), 5u);
	EXPECT_EQ(frames[0].kind, _arena_register_game_frame);
	// The first two bytes of the fields are the text's length.
	EXPECT_EQ(std::string(frames[0].fields.begin() + 2, frames[0].fields.end()), "name 'Dawn raid'");
	EXPECT_EQ(frames[1].kind, _arena_register_player_frame);
	EXPECT_EQ(std::string(frames[1].fields.begin() + 2, frames[1].fields.end()), "name 'Ann'");
	for (uint8_t i = 0; i < 3; ++i)
	{
		const service_frame &frame = frames[2 + i];
		EXPECT_EQ(frame.kind, packets[i].kind) << "packet to " << int(packets[i].to);
		// A send names its player (254 as it is); a broadcast names none.
		size_t offset = frame.kind == _arena_send_frame ? 1 : 0;
		if (offset) EXPECT_EQ(frame.fields[0], packets[i].to);
		ASSERT_EQ(frame.fields.size(), offset + 9);
		EXPECT_EQ(frame.fields[offset + 3], 9) << "the packet's length, big-endian";
		EXPECT_EQ(frame.fields[offset + 8], 0xA0 + i) << "in the order queued";
	}
	EXPECT_STREQ(get_ten_game_name(), "Dawn raid");
}

TEST_F(ArenaTransport, TheGamesNameComesFromTheOptions)
{
	// The order of the cases matters: the options without a name follow ones with a name, so they
	// pass only if the default replaces the earlier name. The long name is cut to 31 characters.
	const struct
	{
		const char *options;
		const char *name;
	} cases[] = {
		{"name 'Dawn raid'", "Dawn raid"},
		{"team 'Red' coat '3'", "We're playing on TEN"},
		{"", "We're playing on TEN"},
		{"name 'A name far longer than any game name can be'", "A name far longer than any game"},
	};
	for (const auto &c : cases)
	{
		ten_game_options_hook(c.options, "");
		EXPECT_STREQ(get_ten_game_name(), c.name) << c.options;
	}
}

TEST_F(ArenaTransport, PlayersEnterAndLeaveAsTheSessionsPlayers)
{
	start_session();
	// The arena starts the game and names this player and one already there
	// before the join waits; the join completes on its own player's entry.
	send_to_client(frame_bytes(_arena_game_start_frame, {}, {"join", "name 'Dawn raid'", "Bo"}));
	// The head bytes are the player's number and a mark, 1 here for this session's own player and
	// 0 for the other one. The join takes its id, 5, from the marked entry.
	send_to_client(frame_bytes(_arena_player_enters_frame, {5, 1}, {"name 'Bo'"}));
	send_to_client(frame_bytes(_arena_player_enters_frame, {2, 0}, {"name 'Al' team 'Blue'"}));
	uint8_t data[NEW_PLAYER_DATA_SIZE] = {};
	char reason[FAILURE_REASON_SIZE] = {};
	// The test has a single thread and can send nothing while the join waits, so every frame the
	// join needs was written beforehand.
	ASSERT_TRUE(join_network_game(game, nullptr, "Bo", "", data, sizeof(data), reason, false)) << reason;
	EXPECT_EQ(get_local_network_player_id(game), 5);
	idle();
	ASSERT_EQ(delivered.size(), 2u);
	EXPECT_EQ(delivered[0].what, _new_player_packet_public);
	EXPECT_EQ(delivered[0].player_id, 5);
	EXPECT_EQ(delivered[0].name, "Bo");
	EXPECT_EQ(delivered[1].player_id, 2);
	EXPECT_EQ(delivered[1].name, "Al");
	char name[MAXIMUM_PLAYER_NAME_LENGTH + 1];
	get_network_player_name(game, 2, name);
	EXPECT_STREQ(name, "Al");
	// The join request has no server to go to: the arena gets the
	// registration and nothing else.
	std::vector<service_frame> frames = read_frames(2);
	// Two frames were asked for, so the read lasted its full second before settling for one.
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(frames[0].kind, _arena_register_player_frame);

	// Numbers that are addresses, not players, are refused.
	delivered.clear();
	send_to_client(frame_bytes(_arena_player_enters_frame, {254, 0}, {"name 'Server'"}));
	send_to_client(frame_bytes(_arena_player_enters_frame, {255, 0}, {"name 'Everybody'"}));
	idle();
	EXPECT_TRUE(delivered.empty());
	EXPECT_EQ(get_network_player_count(game), 2);

	// Data names its sender as the arena does, whatever the packet says; data
	// that is not one whole packet is dropped.
	send_to_client(frame_bytes(_arena_receive_frame, {2}, {}, test_packet(5, 0, 0x77)));
	std::vector<uint8_t> short_packet = test_packet(5, 2, 0x78);
	short_packet.pop_back();
	send_to_client(frame_bytes(_arena_receive_frame, {2}, {}, short_packet));
	// This packet is whole, so what rules it out is its sender, 254, which is no player. The
	// single delivery below covers both refusals.
	send_to_client(frame_bytes(_arena_receive_frame, {254}, {}, test_packet(5, 254, 0x79)));
	idle();
	ASSERT_EQ(delivered.size(), 1u);
	EXPECT_EQ(delivered[0].what, 1);
	EXPECT_EQ(delivered[0].from, 2) << "not the originator the packet claimed";
	EXPECT_EQ(delivered[0].bytes.back(), 0x77);

	delivered.clear();
	send_to_client(frame_bytes(_arena_player_leaves_frame, {2}, {}));
	idle();
	ASSERT_EQ(delivered.size(), 1u);
	EXPECT_EQ(delivered[0].what, _player_deleted_packet_public);
	EXPECT_EQ(delivered[0].player_id, 2);
	EXPECT_EQ(get_network_player_count(game), 1);
}

TEST_F(ArenaTransport, ALostArenaTakesThisPlayerOutOfTheGame)
{
	start_session();
	send_to_client(frame_bytes(_arena_game_start_frame, {}, {"join", "", "Bo"}));
	send_to_client(frame_bytes(_arena_player_enters_frame, {1, 1}, {"name 'Bo'"}));
	uint8_t data[NEW_PLAYER_DATA_SIZE] = {};
	char reason[FAILURE_REASON_SIZE] = {};
	ASSERT_TRUE(join_network_game(game, nullptr, "Bo", "", data, sizeof(data), reason, false)) << reason;
	idle();
	// Drops the entries from joining, so that what is found below can only come from the lost
	// connection.
	delivered.clear();
	::close(service);
	service = -1;
	idle();
	ASSERT_FALSE(delivered.empty());
	EXPECT_EQ(delivered.back().what, _disconnected_packet_public);
}

TEST(TenPlayerData, EntriesComeFromTheArenasOptions)
{
	// Colours are three hexadecimal words in the order red, green, blue; the checks take the first
	// of one colour and the last of the other. A missing name or team is made up from the player's
	// number, as in "PID: 7".
	const struct
	{
		const char *options;
		int16_t identifier;
		const char *name;
		const char *team;
		int16_t coat;
		uint16_t primary_red, secondary_blue;
	} cases[] = {
		{"name 'Ann' team 'Red' coat '3' pcol 'ffff 10 20' scol '1 2 abcd'", 1, "Ann", "Red", 3, 0xFFFF, 0xABCD},
		{"", 7, "PID: 7", "PID's Team: 7", 0, 0, 0},
		// A colour that does not read leaves it as it was.
		{"name 'Cy' pcol 'red'", 12, "Cy", "PID's Team: 12", 0, 0, 0},
	};
	for (const auto &c : cases)
	{
		uint8_t bytes[128];
		int32_t length = 0;
		build_ten_player_data(c.options, c.identifier, bytes, &length);
		// Must hold before the copy below, which takes a full entry out of the buffer.
		ASSERT_EQ(length, NEW_PLAYER_DATA_SIZE) << c.options;
		new_player_data entry;
		std::memcpy(&entry, bytes, sizeof(entry));
		// The entry is built in network order, so its numbers can be compared only after this
		// swap.
		byte_swap_new_player_data(&entry);
		EXPECT_EQ(entry.player_identifier, c.identifier) << c.options;
		EXPECT_EQ(entry.preferred_team_index, NONE) << c.options;
		EXPECT_EQ(entry.captain_identifier, NONE) << c.options;
		EXPECT_EQ(entry.flags, 1) << c.options;
		EXPECT_STREQ(entry.appearance.name, c.name) << c.options;
		EXPECT_STREQ(entry.appearance.team_name, c.team) << c.options;
		EXPECT_EQ(entry.appearance.icon_frame, c.coat) << c.options;
		EXPECT_EQ(entry.appearance.primary_color.red, c.primary_red) << c.options;
		EXPECT_EQ(entry.appearance.secondary_color.blue, c.secondary_blue) << c.options;
	}
}

TEST(ArenaOptions, ValuesAreReadByTheirKeys)
{
	// A key has to match a whole word: "nam" does not find "name", and "team" passes over
	// "teamname". The size includes the terminating zero, so 5 leaves "Anna" of "Annabelle". A
	// missing key, a missing closing quote or an unquoted value gives -1.
	const struct
	{
		const char *text;
		const char *key;
		int32_t size;
		int32_t result;
		const char *value;
	} cases[] = {
		{"name 'Ann' team 'Red'", "team", 32, 0, "Red"},
		{"name 'Ann' team 'Red'", "nam", 32, -1, ""},
		{"teamname 'x' team 'y'", "team", 32, 0, "y"},
		{"name 'Annabelle'", "name", 5, 0, "Anna"},
		{"name 'unended", "name", 32, -1, ""},
		{"name Ann", "name", 32, -1, ""},
		{"", "name", 32, -1, ""},
	};
	for (const auto &c : cases)
	{
		char value[64] = {};
		EXPECT_EQ(getStringParam(c.text, c.key, value, c.size), c.result) << c.text << " / " << c.key;
		if (c.result == 0) EXPECT_STREQ(value, c.value) << c.text;
	}
}

TEST(ArenaFrames, FramesAreReadWholeAndLengthsChecked)
{
	// The length is four big-endian bytes and counts the kind byte and the fields. Zero is
	// corrupt, as it leaves no room for a kind. 0x2811, or 10257, is refused from the length
	// alone, without waiting for a body. Nothing is consumed unless a frame is ready.
	const struct
	{
		std::vector<uint8_t> bytes;
		int status;
		size_t consumed;
	} cases[] = {
		{{0, 0, 0, 2, 19, 4}, _arena_frame_ready, 6},
		{{0, 0, 0, 2, 19}, _arena_frame_incomplete, 0},
		{{0, 0, 0}, _arena_frame_incomplete, 0},
		{{0, 0, 0, 0, 19}, _arena_frame_corrupt, 0},
		{{0, 0, 0x28, 0x11}, _arena_frame_corrupt, 0},
		{{0xFF, 0xFF, 0xFF, 0xFF, 1}, _arena_frame_corrupt, 0},
	};
	for (const auto &c : cases)
	{
		arena_frame frame;
		size_t consumed = 0;
		EXPECT_EQ(arena_read_frame(c.bytes.data(), c.bytes.size(), &frame, &consumed), c.status);
		EXPECT_EQ(consumed, c.consumed);
	}
	// A leaving player's frame, byte for byte.
	EXPECT_EQ(frame_bytes(_arena_player_leaves_frame, {4}, {}), (std::vector<uint8_t>{0, 0, 0, 2, 19, 4}));
	// The length 5 is one kind byte, two bytes of text length and the two letters.
	EXPECT_EQ(frame_bytes(_arena_report_frame, {}, {"ab"}), (std::vector<uint8_t>{0, 0, 0, 5, 6, 0, 2, 'a', 'b'}));
}
}
