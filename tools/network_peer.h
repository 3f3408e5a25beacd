// The application packets the network peer and its tests exchange over a
// session: a numbered packet and the end of a run.
#pragma once

#include <cstdint>

#include "networking/network.h"

enum : uint16_t
{
	_peer_sequence_packet = 1,
	_peer_done_packet = 2
};

struct peer_sequence_packet
{
	net_message_header header;
	uint32_t sequence;
	uint32_t sent_at; // the sender's clock, for round trips
};
static_assert(sizeof(peer_sequence_packet) == 16);

// Converts the peer's application packets in place (the session's
// application byte-swap function).
void byteswap_peer_packet(net_message_header *packet, bool to_network);
// Texts of the session layer's own messages, as the game would give them.
const char *peer_network_message(int16_t index);

enum
{
	PEER_PLAYER_DATA_SIZE = 8,
	PEER_QUEUE_SIZE = 16384
};
