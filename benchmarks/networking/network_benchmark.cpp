// Network play: framing and queueing messages, and the relay round trip
// between the host and eight player processes on loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "cseries/system_utilities.h"
#include "network_peer.h"
#include "networking/network.h"
#include "networking/network_server.h"
#include "networking/packet_byteswap.h"
#include "networking/uber_networking.h"
#include "platform/platform_sockets.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodulemanager/uber_private.h"
#include "uber/netmodules/tcp_ip/module.h"

// Times packets passing through an in-process queue, then packets going out to spawned player
// programs and back. In the relay benchmark the send loop and the relay_packet callback meet in
// one shared record: the loop raises a player's outstanding count for each send, the callback
// lowers it and stores the latency. The server must be listening before its port can be given to
// the players, and all of them must have joined before timing starts.
extern char **environ;

namespace
{
// The count is cut to 32 bits and wraps about every 71.6 minutes; unsigned subtraction of two
// readings still gives the right interval across one wrap.
uint32_t microseconds_now(void)
{
	return uint32_t(
		std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
			.count());
}

// 10,000 numbered packets converted to network order, written into a queue,
// read back one by one and converted to host order, as the session layer
// does for every packet it sends and dispatches.
void BM_FrameAndQueueTenThousandMessages(benchmark::State &state)
{
	const int MESSAGES = 10000;
	network_game game = {};
	game.byteswap_function = byteswap_peer_packet;
	network_queue queue;
	// Sized for a whole batch, because all 10,000 packets are written before the first is read.
	new_network_queue("benchmark", &queue, MESSAGES * int32_t(sizeof(peer_sequence_packet)) + 1);
	uint32_t checksum = 0;
	for (auto _ : state)
	{
		for (uint32_t i = 0; i < MESSAGES; ++i)
		{
			peer_sequence_packet packet = {{_peer_sequence_packet, sizeof(packet), 1, 0, 0}, i, i};
			byteswap_network_packet(&game, &packet.header, true);
			write_network_queue(&packet, sizeof(packet), &queue);
		}
		alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
		// Reads until the queue gives no more packets, so the next iteration starts with it
		// drained.
		while (read_network_queue_packet(&queue, buffer, sizeof(buffer), true))
		{
			net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
			byteswap_network_packet(&game, packet, false);
			// A batch adds 0 + 1 + ... + 9,999 = 49,995,000, so the sum soon wraps; it exists only
			// to keep the reads from being optimized away.
			checksum += reinterpret_cast<peer_sequence_packet *>(buffer)->sequence;
		}
	}
	benchmark::DoNotOptimize(checksum);
	dispose_network_queue(&queue);
	state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_FrameAndQueueTenThousandMessages);

struct relay_host
{
	std::vector<uint32_t> latencies;
	uint32_t outstanding[MAXIMUM_NETWORK_PLAYERS];
	uint32_t received;
};
// Global because the callback receives nothing but the packet.
relay_host relay;

void relay_packet(net_message_header *packet)
{
	// The sender's number indexes outstanding below, so it is checked against the array's size
	// first.
	if (packet->what != _peer_sequence_packet || packet->from >= MAXIMUM_NETWORK_PLAYERS) return;
	const peer_sequence_packet *sequence = reinterpret_cast<const peer_sequence_packet *>(packet);
	// sent_at was stamped by this process and comes back in the packet, so both readings are from
	// the same clock.
	relay.latencies.push_back(microseconds_now() - sequence->sent_at);
	--relay.outstanding[packet->from];
	++relay.received;
}

std::string program_beside_benchmarks(const char *name)
{
	// Resolves the running executable through Linux's /proc, so the player program is found
	// whatever the working directory is.
	return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The host sends numbered packets to each of eight player processes, which
// send each back; the range argument is how many each player has in flight.
// Reported: round trips per second and the median round trip.
void BM_RelayRoundTripEightClients(benchmark::State &state)
{
	const int CLIENTS = 8;
	const uint32_t WINDOW = uint32_t(state.range(0));
	initialize_uber();
	ProtocolStartupModule(TCP_IP_MODULE_TYPE);
	network_game *game = new_network_game(_transport_net_module, PEER_QUEUE_SIZE, PEER_QUEUE_SIZE, relay_packet,
		byteswap_peer_packet, PEER_PLAYER_DATA_SIZE, nullptr, peer_network_message, nullptr);
	PConfigRef configuration = create_network_protocol_config(TCP_IP_MODULE_TYPE, "Bench", 0, 0);
	char reason[FAILURE_REASON_SIZE];
	uint8_t data[PEER_PLAYER_DATA_SIZE] = {};
	if (!start_network_server(game, configuration, "", reason) ||
		!join_network_game(game, nullptr, "Host", "", data, sizeof(data), reason, true))
	{
		state.SkipWithError(reason);
		return;
	}
	uint16_t port = static_cast<tcp_ip_endpoint *>(game->server->listening_endpoint->module)->local_port;
	std::string program = program_beside_benchmarks("network_peer");
	std::string port_text = std::to_string(port);
	std::vector<pid_t> children;
	for (int i = 0; i < CLIENTS; ++i)
	{
		char *argv[] = {program.data(), const_cast<char *>("echo"), port_text.data(), const_cast<char *>("0"), nullptr};
		pid_t child;
		// A failed spawn is not reported here: the joined count then stays below 8 and the wait
		// below runs out.
		if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0) children.push_back(child);
	}
	auto all_joined = [&]
	{
		int joined = 0;
		// Only ids above 0 count, matching the ids 1 to 8 that the send loop addresses.
		for (const server_player &player : game->server->players)
			if (player.player_id > 0 && (player.flags & _server_player_join_accepted)) ++joined;
		return joined == CLIENTS;
	};
	uint32_t start = machine_tick_count();
	while (!all_joined() && machine_tick_count() - start < 30000)
	{
		network_idle(game);
		platform_dispatch_socket_events(1);
	}
	// There is no return here: after the error the timed loop runs no iterations, but the players
	// and the game are still cleaned up below.
	if (!all_joined()) state.SkipWithError("the players did not join");
	// Google Benchmark may call this function several times, so latencies and counts from an
	// earlier run must be cleared.
	relay = {};
	uint32_t sequence = 0;
	const uint32_t ROUND_TRIPS = 2000;
	for (auto _ : state)
	{
		// Nothing is in flight at this point, since the previous iteration ended only once all
		// 2,000 of its packets were back.
		relay.received = 0;
		uint32_t sent = 0;
		while (relay.received < ROUND_TRIPS)
		{
			// Tops up each player to the window before the network is serviced: the first pass
			// sends 8 packets with a window of 1 and 8 x 32 = 256 with 32. The cap on sent ends
			// the batch at exactly 2,000.
			for (int16_t id = 1; id <= CLIENTS && sent < ROUND_TRIPS; ++id)
				while (relay.outstanding[id] < WINDOW && sent < ROUND_TRIPS)
				{
					peer_sequence_packet packet = {
						{_peer_sequence_packet, sizeof(packet), uint8_t(id), 0, 0}, sequence++, microseconds_now()};
					send_application_packet(game, &packet.header);
					++relay.outstanding[id];
					++sent;
				}
			network_idle(game);
		}
	}
	std::vector<uint32_t> latencies = relay.latencies;
	// Only the middle element needs its sorted place, so a full sort is avoided. With no latencies
	// the offset is 0 and the next line reports 0.
	std::nth_element(latencies.begin(), latencies.begin() + std::ptrdiff_t(latencies.size() / 2), latencies.end());
	state.counters["median_round_trip_us"] = latencies.empty() ? 0.0 : double(latencies[latencies.size() / 2]);
	state.counters["round_trips_per_s"] =
		benchmark::Counter(double(state.iterations()) * ROUND_TRIPS, benchmark::Counter::kIsRate);
	for (int16_t id = 1; id <= CLIENTS; ++id)
	{
		net_message_header done = {_peer_done_packet, sizeof(done), uint8_t(id), 0, 0};
		send_application_packet(game, &done);
	}
	// Services the network a fixed number of times so the done packets can go out before the game
	// is disposed; no reply is awaited.
	for (int pass = 0; pass < 100; ++pass) network_idle(game);
	dispose_network_game(game);
	ProtocolDisposeConfig(configuration);
	// Blocks until each player process has exited, so none is left running beside the next
	// benchmark.
	for (pid_t child : children) waitpid(child, nullptr, 0);
	release_uber();
}
// Wall-clock time is needed because much of a round trip is spent in other processes, which this
// process's CPU time leaves out.
BENCHMARK(BM_RelayRoundTripEightClients)->Arg(1)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);
}
