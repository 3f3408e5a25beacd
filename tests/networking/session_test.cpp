// Sessions between real processes on loopback: this test process is the
// host (server role and its own player), and each other player is a
// network_peer program joining over TCP.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "network_peer.h"
#include "networking/network.h"
#include "networking/network_server.h"
#include "networking/uber_networking.h"
#include "platform/platform_sockets.h"
#include "test_support.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodulemanager/uber_private.h"
#include "uber/netmodules/tcp_ip/module.h"

namespace
{
enum : uint16_t
{
	_host_filler_packet = 3
};

struct host_globals
{
	std::vector<int16_t> joined;
	std::vector<int16_t> deleted;
	uint32_t next_from_peer[MAXIMUM_NETWORK_PLAYERS];
	uint32_t received_from_peer[MAXIMUM_NETWORK_PLAYERS];
	bool out_of_order;
	bool peer_done[MAXIMUM_NETWORK_PLAYERS];
};
host_globals host;

void host_packet(net_message_header *packet)
{
	switch (packet->what)
	{
	case _new_player_packet_public:
		host.joined.push_back(reinterpret_cast<new_player_packet_public *>(packet)->player_id);
		break;
	case _player_deleted_packet_public:
		host.deleted.push_back(reinterpret_cast<player_deleted_packet_public *>(packet)->player_id);
		break;
	case _peer_sequence_packet:
	{
		const peer_sequence_packet *sequence = reinterpret_cast<const peer_sequence_packet *>(packet);
		if (packet->from >= MAXIMUM_NETWORK_PLAYERS) break;
		if (sequence->sequence != host.next_from_peer[packet->from]) host.out_of_order = true;
		host.next_from_peer[packet->from] = sequence->sequence + 1;
		++host.received_from_peer[packet->from];
		break;
	}
	case _peer_done_packet:
		if (packet->from < MAXIMUM_NETWORK_PLAYERS) host.peer_done[packet->from] = true;
		break;
	default: break;
	}
}

struct running_peer
{
	pid_t process;
	std::string output;
};

class NetworkSession : public testing::Test
{
  protected:
	void SetUp() override
	{
		host = {};
		get_system_version();
		initialize_error_manager("network test");
		initialize_uber();
		ASSERT_EQ(ProtocolStartupModule(TCP_IP_MODULE_TYPE), 0);
	}

	void TearDown() override
	{
		for (running_peer &peer : peers)
			if (peer.process > 0) wait_for_child_process(peer.process, 1);
		dispose_network_game(game);
		ProtocolDisposeConfig(configuration);
		EXPECT_EQ(count_uber_endpoints(), 0);
		EXPECT_EQ(platform_selected_socket_count(), 0);
		release_uber();
	}

	void start_host(const char *password)
	{
		game = new_network_game(_transport_net_module, PEER_QUEUE_SIZE, PEER_QUEUE_SIZE, host_packet,
			byteswap_peer_packet, PEER_PLAYER_DATA_SIZE, nullptr, peer_network_message, nullptr);
		ASSERT_TRUE(game);
		configuration = create_network_protocol_config(TCP_IP_MODULE_TYPE, "Test game", 0, 0);
		ASSERT_TRUE(configuration);
		char reason[FAILURE_REASON_SIZE] = {};
		ASSERT_TRUE(start_network_server(game, configuration, password, reason)) << reason;
		port = static_cast<tcp_ip_endpoint *>(game->server->listening_endpoint->module)->local_port;
		uint8_t data[PEER_PLAYER_DATA_SIZE] = {'h', 'o', 's', 't'};
		// The host's own player joins by the same rules as everyone.
		ASSERT_TRUE(join_network_game(game, nullptr, "Host", password, data, sizeof(data), reason, true)) << reason;
		EXPECT_EQ(get_local_network_player_id(game), 0);
	}

	size_t start_peer(const char *mode, uint32_t count, const char *name = "Peer", const char *password = "")
	{
		std::filesystem::path folder = std::filesystem::current_path() / ("peer" + std::to_string(peers.size()));
		std::filesystem::create_directories(folder);
		child_options options;
		options.folder = folder.string();
		options.output_file = (folder / "output.txt").string();
		options.output_too = true;
		pid_t process = start_child_process(program_beside_tests("network_peer"),
			{mode, std::to_string(port), std::to_string(count), name, password}, options);
		EXPECT_GT(process, 0);
		peers.push_back({process, options.output_file});
		return peers.size() - 1;
	}

	int finish_peer(size_t index, int seconds)
	{
		int code = wait_for_child_process(peers[index].process, seconds);
		peers[index].process = -1;
		return code;
	}

	// Whether the peer has ended (the host keeps idling meanwhile), and its exit code.
	bool peer_ended(size_t index, int *code)
	{
		int status = 0;
		if (waitpid(peers[index].process, &status, WNOHANG) != peers[index].process) return false;
		peers[index].process = -1;
		*code = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
		return true;
	}

	// Runs the host's idle passes until the condition holds; false after the time.
	template <typename condition> bool idle_until(uint32_t milliseconds, condition done)
	{
		uint32_t start = machine_tick_count();
		while (!done())
		{
			if (machine_tick_count() - start > milliseconds) return false;
			network_idle(game);
			platform_dispatch_socket_events(1);
		}
		return true;
	}

	bool listed(int16_t player_id)
	{
		return find_game_desc_player_index(game, player_id) != NONE;
	}

	bool send_sequence(uint8_t to, uint32_t sequence)
	{
		peer_sequence_packet packet = {
			{_peer_sequence_packet, sizeof(packet), to, 0, 0}, sequence, machine_tick_count()};
		return send_application_packet(game, &packet.header);
	}

	void send_done(uint8_t to)
	{
		net_message_header packet = {_peer_done_packet, sizeof(packet), to, 0, 0};
		send_application_packet(game, &packet);
	}

	network_queue &outgoing_of(int16_t player_id)
	{
		return game->server->players[find_server_player_index(game, player_id)].outgoing;
	}

	network_game *game = nullptr;
	PConfigRef configuration = nullptr;
	uint16_t port = 0;
	std::vector<running_peer> peers;
};
}

TEST_F(NetworkSession, TwoProcessesJoinExchangeTenThousandPacketsInOrderAndLeave)
{
	const uint32_t COUNT = 10000;
	start_host("");
	size_t peer = start_peer("exchange", COUNT);
	ASSERT_TRUE(
		idle_until(30000, [&] { return listed(1) && game->server->players[find_server_player_index(game, 1)].flags; }));
	uint32_t sent = 0;
	ASSERT_TRUE(idle_until(120000,
		[&]
		{
			while (sent < COUNT && listed(1) && network_queue_free(&outgoing_of(1)) > 1024) send_sequence(1, sent++);
			return host.peer_done[1] || !listed(1);
		}));
	EXPECT_EQ(sent, COUNT);
	EXPECT_EQ(host.received_from_peer[1], COUNT) << read_whole_file(LOG_FILE_NAME);
	EXPECT_FALSE(host.out_of_order);
	// The peer leaves: its connection closes and every remaining player hears so.
	ASSERT_TRUE(idle_until(20000, [&] { return !listed(1); }));
	EXPECT_EQ(finish_peer(peer, 20), 0) << read_whole_file(peers[peer].output.c_str());
	idle_until(1000, [&] { return !host.deleted.empty(); });
	EXPECT_EQ(host.deleted, std::vector<int16_t>{1});
	EXPECT_EQ(get_network_player_count(game), 1);
	EXPECT_EQ(game->server->game_desc.player_count, 1);
}

TEST_F(NetworkSession, JoinersAreAdmittedOnlyWithTheGamesPassword)
{
	struct case_data
	{
		const char *password;
		int exit_code;
		const char *reason;
	} cases[] = {
		{"", 2, "This game needs a password"},
		{"wrong", 2, "That password is wrong"},
		{"secret", 0, nullptr},
	};
	start_host("secret");
	int16_t next_id = 1;
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.password);
		size_t peer = start_peer("exchange", 0, "Joiner", c.password);
		int code = -1;
		ASSERT_TRUE(idle_until(40000, [&] { return peer_ended(peer, &code); }));
		EXPECT_EQ(code, c.exit_code);
		std::string output = read_whole_file(peers[peer].output.c_str());
		if (c.reason) EXPECT_NE(output.find(c.reason), std::string::npos) << output;
		// A refused joiner stays listed until it closes; then it is gone
		// without an announcement.
		ASSERT_TRUE(idle_until(10000, [&] { return !listed(next_id); }));
		++next_id;
	}
	// Only the joiner that was admitted is announced as leaving; ids are never given twice.
	idle_until(1000, [&] { return !host.deleted.empty(); });
	EXPECT_EQ(host.deleted, std::vector<int16_t>{3});
	EXPECT_EQ(game->server->next_player_id, 4);
}

TEST_F(NetworkSession, ConnectionsBeyondThePlayerLimitOrWhileClosedAreRejected)
{
	start_host("");
	set_network_player_limit(game, 2); // the host and one connection
	size_t first = start_peer("echo", 0);
	ASSERT_TRUE(idle_until(30000, [&] { return listed(1); }));
	size_t second = start_peer("exchange", 0);
	// The rejected joiner's connection is reset: its join fails at once.
	int code = -1;
	EXPECT_TRUE(idle_until(20000, [&] { return peer_ended(second, &code); }));
	EXPECT_EQ(code, 2);
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("rejecting (allow: 1)"), std::string::npos);
	set_network_accepting_connections(game, false);
	set_network_player_limit(game, 16);
	size_t third = start_peer("exchange", 0);
	code = -1;
	EXPECT_TRUE(idle_until(40000, [&] { return peer_ended(third, &code); }));
	EXPECT_EQ(code, 2);
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("rejecting (allow: 0)"), std::string::npos);
	EXPECT_EQ(game->server->game_desc.player_count, 2);
	send_done(1);
	idle_until(10000, [&] { return !listed(1); });
	EXPECT_EQ(finish_peer(first, 20), 0);
}

// Peers that break off mid-packet, send garbage or stop reading are dropped
// and reported, while the host goes on serving a good player.
TEST_F(NetworkSession, FaultyPeersAreDroppedWhileTheOthersAreServed)
{
	start_host("");
	size_t echo = start_peer("echo", 0, "Echo");
	ASSERT_TRUE(
		idle_until(30000, [&] { return listed(1) && game->server->players[find_server_player_index(game, 1)].flags; }));
	uint32_t sent = 0;
	auto serve = [&]
	{
		if (listed(1) && network_queue_free(&outgoing_of(1)) > 1024 && sent < host.received_from_peer[1] + 64)
			send_sequence(1, sent++);
	};
	size_t half = start_peer("half", 0);
	size_t garbage = start_peer("garbage", 0);
	size_t stall = start_peer("stall", 30, "Staller");
	// The staller joins as player 4 (ids by order of connection, any of 2..4).
	ASSERT_TRUE(idle_until(30000,
		[&]
		{
			serve();
			return host.joined.size() >= 3;
		}));
	int16_t staller = host.joined.back();
	ASSERT_TRUE(listed(staller)) << staller;
	// Filler packets to the staller until its queue overflows and it is dropped.
	alignas(net_message_header) uint8_t filler[4000] = {};
	ASSERT_TRUE(idle_until(60000,
		[&]
		{
			serve();
			// More than the queue takes once the staller's connection is full.
			for (int i = 0; i < 5 && listed(staller); ++i)
			{
				*reinterpret_cast<net_message_header *>(filler) = {
					_host_filler_packet, sizeof(filler), uint8_t(staller), 0, 0};
				send_application_packet(game, reinterpret_cast<net_message_header *>(filler));
			}
			return !listed(staller) && game->server->game_desc.player_count == 2;
		}));
	// The two that never joined end once the host has closed them; it idles meanwhile.
	int half_code = -1, garbage_code = -1;
	bool half_ended = false, garbage_ended = false;
	EXPECT_TRUE(idle_until(40000,
		[&]
		{
			serve();
			half_ended = half_ended || peer_ended(half, &half_code);
			garbage_ended = garbage_ended || peer_ended(garbage, &garbage_code);
			return half_ended && garbage_ended && game->server->game_desc.player_count == 2;
		}));
	EXPECT_EQ(half_code, 0);
	EXPECT_EQ(garbage_code, 0) << read_whole_file(LOG_FILE_NAME);
	// The good player is still served after every fault.
	uint32_t before = host.received_from_peer[1];
	EXPECT_TRUE(idle_until(10000,
		[&]
		{
			serve();
			return host.received_from_peer[1] > before + 100;
		}));
	EXPECT_FALSE(host.out_of_order);
	std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find("got unusually large packet: length: 3"), std::string::npos);
	EXPECT_NE(log.find("outgoing buffer is full (dropping)"), std::string::npos) << log;
	// The staller had joined: its departure is announced; the two that never
	// joined leave without one.
	EXPECT_EQ(host.deleted, std::vector<int16_t>{staller});
	send_done(1);
	idle_until(10000, [&] { return !listed(1); });
	EXPECT_EQ(finish_peer(echo, 20), 0);
	kill(peers[stall].process, SIGKILL);
	finish_peer(stall, 5);
}
