// A player of a session on loopback, as a program of its own: the other
// process of the session tests and the relay benchmark. The host is the
// test (or benchmark) itself.
// Usage: network_peer <mode> <port> [count] [name] [password]
//   exchange  join, send <count> numbered packets to the host's player and
//             take <count> from it in order, then leave
//   echo      join and send every numbered packet back to its sender until
//             the host says done
//   stall     join, then stop reading for <count> seconds
//   garbage   connect without the session layer and send bytes that are no
//             packet stream, then wait for the host to close
//   half      connect without the session layer, send the first bytes of a
//             join request and leave
// Exit codes: 0 done, 2 the join failed (its reason on standard output),
// 3 packets out of order, 4 time-out, 5 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cerrno>

#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "network_peer.h"
#include "networking/uber_networking.h"
#include "platform/platform_sockets.h"
#include "platform/platform_time.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
enum
{
	_peer_exit_done = 0,
	_peer_exit_join_failed = 2,
	_peer_exit_out_of_order = 3,
	_peer_exit_timed_out = 4,
	_peer_exit_bad_arguments = 5
};

struct network_peer_globals
{
	network_game *game;
	bool echo;
	uint32_t expected_sequence;
	uint32_t received;
	bool out_of_order;
	bool host_done;
	bool disconnected;
};
network_peer_globals network_peer;

void handle_packet(net_message_header *packet)
{
	switch (packet->what)
	{
	case _peer_sequence_packet:
	{
		peer_sequence_packet *sequence = reinterpret_cast<peer_sequence_packet *>(packet);
		if (network_peer.echo)
		{
			sequence->header.to = sequence->header.from;
			send_application_packet(network_peer.game, &sequence->header);
			break;
		}
		if (sequence->sequence != network_peer.expected_sequence) network_peer.out_of_order = true;
		network_peer.expected_sequence = sequence->sequence + 1;
		++network_peer.received;
		break;
	}
	case _peer_done_packet: network_peer.host_done = true; break;
	case _disconnected_packet_public: network_peer.disconnected = true; break;
	default: break;
	}
}

bool send_sequence(uint32_t sequence)
{
	peer_sequence_packet packet = {{_peer_sequence_packet, sizeof(packet), 0, 0, 0}, sequence, machine_tick_count()};
	return send_application_packet(network_peer.game, &packet.header);
}

void send_done(void)
{
	net_message_header packet = {_peer_done_packet, sizeof(packet), 0, 0, 0};
	send_application_packet(network_peer.game, &packet);
}

// Idles until the condition holds; false after the time-out.
template <typename condition> bool idle_until(uint32_t milliseconds, condition done)
{
	uint32_t start = machine_tick_count();
	while (!done())
	{
		if (machine_tick_count() - start > milliseconds) return false;
		network_idle(network_peer.game);
		// An answer queued by this pass goes out on the next one at once.
		if (network_queue_empty(&network_peer.game->client_outgoing)) platform_dispatch_socket_events(1);
	}
	return true;
}

int run_session(const char *mode, uint16_t port, uint32_t count, const char *name, const char *password)
{
	initialize_uber();
	ProtocolStartupModule(TCP_IP_MODULE_TYPE);
	network_peer.game = new_network_game(_transport_net_module, PEER_QUEUE_SIZE, PEER_QUEUE_SIZE, handle_packet,
		byteswap_peer_packet, PEER_PLAYER_DATA_SIZE, nullptr, peer_network_message, nullptr);
	PConfigRef configuration = create_network_protocol_config(TCP_IP_MODULE_TYPE, "", PLATFORM_LOOPBACK_ADDRESS, port);
	char reason[FAILURE_REASON_SIZE] = {};
	uint8_t data[PEER_PLAYER_DATA_SIZE] = {'p', 'e', 'e', 'r'};
	if (!network_peer.game || !configuration ||
		!join_network_game(network_peer.game, configuration, name, password, data, sizeof(data), reason, false))
	{
		std::printf("join failed: %s\n", reason);
		ProtocolDisposeConfig(configuration);
		dispose_network_game(network_peer.game);
		release_uber();
		return _peer_exit_join_failed;
	}
	int result = _peer_exit_done;
	if (std::strcmp(mode, "exchange") == 0)
	{
		uint32_t sent = 0;
		bool finished = idle_until(120000,
			[&]
			{
				// Send while the queue has room; the host's packets arrive meanwhile.
				while (sent < count && network_queue_free(&network_peer.game->client_outgoing) > 1024)
					send_sequence(sent++);
				return (sent == count && network_peer.received == count) || network_peer.disconnected;
			});
		send_done();
		idle_until(2000, [] { return network_queue_empty(&network_peer.game->client_outgoing); });
		if (!finished || network_peer.received != count) result = _peer_exit_timed_out;
		if (network_peer.out_of_order) result = _peer_exit_out_of_order;
	}
	else if (std::strcmp(mode, "echo") == 0)
	{
		network_peer.echo = true;
		if (!idle_until(600000, [] { return network_peer.host_done || network_peer.disconnected; }))
			result = _peer_exit_timed_out;
	}
	else if (std::strcmp(mode, "stall") == 0)
		platform_sleep_milliseconds(count * 1000);
	ProtocolDisposeConfig(configuration);
	dispose_network_game(network_peer.game);
	release_uber();
	return result;
}

// Peers that do not speak the session protocol.
int run_raw_peer(const char *mode, uint16_t port)
{
	int error;
	platform_socket socket = platform_socket_create(_platform_stream_socket, &error);
	if (socket == PLATFORM_INVALID_SOCKET) return _peer_exit_join_failed;
	platform_socket_connect(socket, PLATFORM_LOOPBACK_ADDRESS, port);
	uint8_t probe[256];
	// Connected once the socket takes bytes.
	uint32_t start = machine_tick_count();
	uint8_t garbage[64];
	for (size_t i = 0; i < sizeof(garbage); ++i) garbage[i] = uint8_t(i * 37 + 11);
	// A header that declares a length of 3: no packet stream has one.
	garbage[0] = 0x00, garbage[1] = 0x01, garbage[2] = 0x00, garbage[3] = 0x03;
	const uint8_t half[] = {0x80, 0x00, 0x00, 0x40, 0xFE};
	const uint8_t *bytes = std::strcmp(mode, "half") == 0 ? half : garbage;
	int32_t length = std::strcmp(mode, "half") == 0 ? int32_t(sizeof(half)) : int32_t(sizeof(garbage));
	while (platform_socket_send(socket, bytes, length, &error) < 0)
	{
		if (!platform_socket_error_would_block(error) && error != ENOTCONN) return _peer_exit_join_failed;
		if (machine_tick_count() - start > 10000) return _peer_exit_timed_out;
		platform_sleep_milliseconds(5);
	}
	if (std::strcmp(mode, "half") == 0)
	{
		platform_socket_close(socket);
		return _peer_exit_done;
	}
	// The host must close a connection that sends garbage.
	while (machine_tick_count() - start < 20000)
	{
		int32_t received = platform_socket_receive(socket, probe, sizeof(probe), false, &error);
		if (received == 0 || (received < 0 && !platform_socket_error_would_block(error)))
		{
			platform_socket_close(socket);
			return _peer_exit_done;
		}
		platform_sleep_milliseconds(5);
	}
	return _peer_exit_timed_out;
}
}

int main(int argc, char **argv)
{
	if (argc < 3) return _peer_exit_bad_arguments;
	get_system_version();
	initialize_error_manager("network_peer");
	const char *mode = argv[1];
	uint16_t port = uint16_t(std::atoi(argv[2]));
	uint32_t count = argc > 3 ? uint32_t(std::atoi(argv[3])) : 0;
	const char *name = argc > 4 ? argv[4] : "Peer";
	const char *password = argc > 5 ? argv[5] : "";
	if (std::strcmp(mode, "garbage") == 0 || std::strcmp(mode, "half") == 0) return run_raw_peer(mode, port);
	return run_session(mode, port, count, name, password);
}
