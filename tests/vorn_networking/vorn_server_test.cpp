// The host's relay and clock over a real session on loopback: the host is
// the server and its own first player, so what the relay sends comes back
// through the session layer's queues and converters as it reaches everyone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/simulation/units/monster_commands.h"
#include "networking/network.h"
#include "networking/network_server.h"
#include "networking/uber_networking.h"
#include "platform/platform_time.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodules/tcp_ip/module.h"
#include "vorn_networking/vorn_packets.h"
#include "vorn_networking/vorn_server.h"

namespace
{
// The parts of a relayed command that the tests compare, with the sender of the packet that
// brought it.
struct relayed_command
{
	int8_t verb;
	uint8_t player_index;
	int32_t time;
	uint8_t from;
};
// Lives outside the fixture because host_packet is a plain function and has no fixture to reach.
// SetUp empties it, so one test does not see another's commands.
std::vector<relayed_command> relayed;

// The same text is returned for every message number.
const char *message(int16_t)
{
	return "message %d";
}

// The host's packet handler as network play's: the relay first, then what
// reached this player.
void host_packet(net_message_header *packet)
{
	if (packet->what & NETWORK_LIBRARY_PACKET_FLAG) return;
	// The check comes before any field is read. The callback receives no separate byte count, so
	// the packet's own length serves for both.
	if (!check_vorn_packet(packet, packet->messageLen)) return;
	// The relay returns true for a packet it has consumed. Only what it leaves goes on to be
	// recorded as having reached this player.
	if (handle_server_packet(packet, packet->messageLen, packet->to, packet->from)) return;
	if (packet->what != _commands_packet) return;
	command_header command;
	// The command stands directly behind the packet header and is copied out, so its fields can be
	// read whatever its alignment.
	std::memcpy(&command, reinterpret_cast<const uint8_t *>(packet) + sizeof(net_message_header), sizeof(command));
	relayed.push_back({command.verb, command.player_index, command.time, packet->from});
}

// Starts a real server and joins it as its first player, so a command sent by a test travels to
// the relay and back to host_packet during the idle passes.
class ServerRelay : public testing::Test
{
  public:
	void SetUp() override
	{
		relayed.clear();
		get_system_version();
		initialize_error_manager("relay test");
		initialize_uber();
		// The transport must be running before a configuration is made for it and a server is
		// started on it.
		ASSERT_EQ(ProtocolStartupModule(TCP_IP_MODULE_TYPE), 0);
		game = new_network_game(_transport_net_module, 16384, 16384, host_packet, byte_swap_vorn_packet,
			NEW_PLAYER_DATA_SIZE, nullptr, message, nullptr);
		ASSERT_TRUE(game);
		configuration = create_network_protocol_config(TCP_IP_MODULE_TYPE, "Relay", 0, 0);
		ASSERT_TRUE(configuration);
		char reason[FAILURE_REASON_SIZE] = {};
		ASSERT_TRUE(start_network_server(game, configuration, "", reason)) << reason;
		uint8_t data[NEW_PLAYER_DATA_SIZE] = {};
		ASSERT_TRUE(join_network_game(game, nullptr, "Host", "", data, sizeof(data), reason, true)) << reason;
		// Each test begins with a stopped clock; two of them rely on that before anything starts
		// it.
		reset_server_clock(game);
	}

	// Undoes SetUp from the inside out: the clock stops while the game still exists, and the
	// library is released after everything that uses it.
	void TearDown() override
	{
		stop_server_clock();
		dispose_network_game(game);
		ProtocolDisposeConfig(configuration);
		release_uber();
	}

	// Takes a plain function and an untyped argument, so the lambdas passed in may not capture. A
	// failed assertion here ends only this method, not the test that called it.
	void send(int32_t (*build)(net_message_header *, const void *), const void *argument)
	{
		alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
		net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
		build(packet, argument);
		ASSERT_TRUE(send_application_packet(game, packet));
	}

	void send_server_command(int16_t verb)
	{
		// The address of the parameter is good only during this call, which is enough because
		// send() builds the packet before it returns.
		send([](net_message_header *p, const void *v)
			{ return build_server_command_packet(p, 254, *static_cast<const int16_t *>(v)); },
			&verb);
	}

	void send_command(const command_header *command)
	{
		send(
			[](net_message_header *p, const void *c)
			{
				const command_header *header = static_cast<const command_header *>(c);
				return build_commands_packet(p, 254, header, header->size);
			},
			command);
	}

	// Runs the host's idle passes (the session and the heartbeat) for a while.
	void idle_for(uint32_t milliseconds, void (*each_pass)(ServerRelay *) = nullptr)
	{
		// The elapsed time is an unsigned difference, so it stays right when the tick count wraps.
		uint32_t start = platform_tick_count();
		while (platform_tick_count() - start < milliseconds)
		{
			// Runs before the heartbeat, so that a command sent in this pass comes ahead of it.
			if (each_pass) each_pass(this);
			idle_server();
			network_idle(game);
		}
	}

	network_game *game = nullptr;
	PConfigRef configuration = nullptr;
};

TEST(ServerClock, GameTicksFromMilliseconds)
{
	const struct
	{
		uint32_t start, tick;
		int32_t time;
	} cases[] = {
		{0, 0, 0},
		{0, 999, 29},
		{0, 1000, 30},
		{5000, 6000, 30},
		// The machine's tick count wraps while the game runs.
		{0xFFFFFF00u, 0xFFFFFF00u + 1000, 30},
		// A day and more: the multiplication must not wrap.
		{0, 200000000, 6000000},
		{0, 0xFFFFFFFFu, 128849018},
	};
	// Thirty ticks to the second, rounded down: 999 x 30 / 1000 gives 29. In the wrapping case the
	// end tick is 744, yet the difference is still 1000. For 200,000,000 ms the product is
	// 6,000,000,000, more than 32 bits hold.
	for (const auto &c : cases) EXPECT_EQ(server_time_between(c.start, c.tick), c.time) << c.start << " " << c.tick;
}

TEST_F(ServerRelay, StampsEachCommandWithTheClockAndItsSender)
{
	send_server_command(_server_command_start_clock);
	// The start command goes through the session, so the clock runs only after some idle passes
	// have delivered it.
	idle_for(20);
	ASSERT_TRUE(server_clock_is_running());
	// The relay replaces the claimed player with the real sender: 5 from player 2 goes out as 2.
	// The exception is a departure announced by player 0, which keeps the player it names.
	const struct
	{
		int8_t verb;
		uint8_t claimed;
		uint8_t sender;
		uint8_t relayed_as;
	} cases[] = {
		{_general_command, 5, 0, 0}, {_general_command, 5, 2, 2}, // a client speaking for another player
		{_player_departure_command, 3, 0, 3}, // the originator announcing a departure
		{_player_departure_command, 3, 2, 2}, // a client cannot
	};
	for (const auto &c : cases)
	{
		relayed.clear();
		command_buffer command;
		command_cursor cursor;
		begin_command_encoding(&cursor, &command, c.verb);
		command.header()->player_index = c.claimed;
		// 99999 ticks is more than 55 minutes, far beyond this clock, so a stamp left as the
		// client wrote it would fail the upper bound below.
		command.header()->time = 99999;
		alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
		net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
		build_commands_packet(packet, 254, command.header(), command.header()->size);
		// The clock may move on during the call, so the stamp is held between two readings and not
		// compared with one.
		int32_t before = get_server_time();
		// Handed straight to the relay, because only player 0 has joined and the session could not
		// deliver a packet from player 2.
		EXPECT_TRUE(handle_server_packet(packet, packet->messageLen, 254, c.sender));
		int32_t after = get_server_time();
		// Only this command, before the heartbeat could add one.
		for (int pass = 0; pass < 50 && relayed.empty(); ++pass) network_idle(game);
		ASSERT_FALSE(relayed.empty());
		EXPECT_EQ(relayed[0].verb, c.verb);
		EXPECT_EQ(relayed[0].player_index, c.relayed_as) << int(c.verb) << " from " << int(c.sender);
		EXPECT_GE(relayed[0].time, before);
		EXPECT_LE(relayed[0].time, after);
		EXPECT_EQ(relayed[0].from, 0) << "relayed commands come from the host";
	}
}

TEST_F(ServerRelay, APacketForAPlayerIsNotTheRelays)
{
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_signal_packet(packet, 255);
	EXPECT_FALSE(handle_server_packet(packet, 8, 255, 0));
	build_signal_packet(packet, 254);
	EXPECT_TRUE(handle_server_packet(packet, 8, 254, 0)) << "an unknown type for the server is consumed";
	// A client cannot start or stop the host's clock.
	build_server_command_packet(packet, 254, _server_command_start_clock);
	// The packet is consumed even though it has no effect: the return value says whose packet it
	// was, not whether it was obeyed.
	EXPECT_TRUE(handle_server_packet(packet, 10, 254, 1));
	EXPECT_FALSE(server_clock_is_running());
}

TEST_F(ServerRelay, TheHeartbeatMovesTheStampsOnlyWhileNobodyCommands)
{
	idle_for(150);
	EXPECT_TRUE(relayed.empty()) << "a stopped clock relays nothing";
	send_server_command(_server_command_start_clock);
	idle_for(200);
	ASSERT_FALSE(relayed.empty());
	for (size_t i = 0; i < relayed.size(); ++i)
	{
		EXPECT_EQ(relayed[i].verb, _null_command);
		// Strictly greater: no two heartbeats may carry the same time.
		if (i) EXPECT_GT(relayed[i].time, relayed[i - 1].time);
	}

	// A command every two ticks leaves the heartbeat nothing to do.
	relayed.clear();
	idle_for(300,
		[](ServerRelay *test)
		{
			// Static because the callback is a plain function and keeps nothing between passes
			// otherwise. Starting at -10 makes the first pass send at once.
			static int32_t last_sent = -10;
			int32_t now = get_server_time();
			if (now - last_sent < 2) return;
			last_sent = now;
			command_buffer command;
			command_cursor cursor;
			begin_command_encoding(&cursor, &command, _general_command);
			test->send_command(command.header());
		});
	idle_for(10);
	// 300 ms is 9 ticks, so a command every two ticks gives four or five; asking for three leaves
	// room for a slow machine.
	ASSERT_GE(relayed.size(), 3u);
	for (const relayed_command &command : relayed) EXPECT_EQ(command.verb, _general_command);

	send_server_command(_server_command_stop_clock);
	idle_for(20);
	EXPECT_FALSE(server_clock_is_running());
}
}
