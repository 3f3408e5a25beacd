// Session packets from a peer, through the session layer's own dispatch: to
// a client's incoming queue (the server's packets) and to a host's player
// slot (a joiner's packets), with routing and the handlers behind them.
// Whatever arrives, no packet may halt the program, overrun a field or leave
// the player lists inconsistent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cseries/memory.h"
#include "fuzz_support.h"
#include "networking/network.h"
#include "networking/network_private.h"
#include "networking/network_server.h"
#include "networking/packet_byteswap.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
void ignore_packet(net_message_header *)
{
}

const char *message(int16_t)
{
	return "message %d";
}

bool accept_any(const void *, int32_t, char *)
{
	return true;
}

std::vector<uint8_t> wire(net_message_header *packet)
{
	network_game game = {};
	int32_t length = packet->messageLen;
	byteswap_network_packet(&game, packet, true);
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(packet);
	return std::vector<uint8_t>(bytes, bytes + length);
}

// A host's server record with its own player and one joiner, made without a
// listening endpoint: the joiner's bytes are written into its slot directly.
void make_host(network_game *game)
{
	game->server = static_cast<network_server *>(new_checked_pointer_here(sizeof(network_server)));
	if (!game->server) std::abort();
	std::memset(game->server, 0, sizeof(network_server));
	for (server_player &slot : game->server->players)
	{
		slot.player_id = NONE;
		if (!new_network_queue("s incoming", &slot.incoming, 4096) ||
			!new_network_queue("s outgoing", &slot.outgoing, 4096))
			std::abort();
	}
	game->i_am_the_server = true;
	game->client.local_player_id = 0;
	server_add_player(game, "host", nullptr, 0);
	server_add_player(game, "", nullptr, 1);
	game->server->next_player_id = 2;
	set_net_session_state(game, _net_up);
}
}

void write_fuzz_seeds(void)
{
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	uint8_t data[16] = {1, 2, 3};
	std::vector<uint8_t> seed = {1};
	build_join_request_packet(packet, NETWORK_SERVER_ADDRESS, "Joiner", "", data, sizeof(data));
	std::vector<uint8_t> join = wire(packet);
	seed.insert(seed.end(), join.begin(), join.end());
	build_player_data_changed_packet(packet, NETWORK_SERVER_ADDRESS, 1, data, sizeof(data));
	std::vector<uint8_t> change = wire(packet);
	seed.insert(seed.end(), change.begin(), change.end());
	add_fuzz_seed("joiner", seed.data(), seed.size());

	seed = {0};
	build_new_player_packet(packet, 3, 3, "Self", data, sizeof(data));
	std::vector<uint8_t> self = wire(packet);
	seed.insert(seed.end(), self.begin(), self.end());
	build_server_deleted_player_packet(packet, 3, 4);
	std::vector<uint8_t> deleted = wire(packet);
	seed.insert(seed.end(), deleted.begin(), deleted.end());
	add_fuzz_seed("client", seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1) return 0;
	if (!uber_initialized()) initialize_uber();
	network_game *game =
		new_network_game(_transport_net_module, 4096, 4096, ignore_packet, nullptr, 16, nullptr, message, accept_any);
	if (!game) std::abort();
	bool host = data[0] & 1;
	network_queue *queue = &game->client_incoming;
	if (host)
	{
		make_host(game);
		queue = &game->server->players[find_server_player_index(game, 1)].incoming;
	}
	else
	{
		set_net_session_state(game, _net_up);
		set_client_state(game, _client_joining);
	}
	size_t at = 1;
	for (int pass = 0; pass < 64 && at < size; ++pass)
	{
		int32_t count = int32_t(std::min<size_t>(size - at, size_t(network_queue_free(queue))));
		if (count <= 0) break;
		write_network_queue(data + at, count, queue);
		at += size_t(count);
		process_incoming_queues(game);
		if (host)
		{
			int16_t slot = find_server_player_index(game, 1);
			if (slot == NONE) break; // the joiner was dropped
			queue = &game->server->players[slot].incoming;
		}
		if (game->client.game_desc.player_count > MAXIMUM_NETWORK_PLAYERS) std::abort();
	}
	for (int pass = 0; pass < 8; ++pass) process_incoming_queues(game);
	if (host)
	{
		const session_game_desc &desc = game->server->game_desc;
		if (desc.player_count < 1 || desc.player_count > 2) std::abort();
		game->server->listening_endpoint = nullptr;
		dispose_network_server(game);
	}
	set_net_session_state(game, _net_initialized);
	dispose_network_game(game);
	return 0;
}
