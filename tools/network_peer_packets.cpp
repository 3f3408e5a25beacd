// The network peer's application packets and the session's message texts,
// shared by the peer program, the session tests and the relay benchmark.
#include "network_peer.h"

#include "cseries/byte_swapping.h"

namespace
{
const char *const messages[INTERNAL_NETWORK_MSG_COUNT] = {"Joining the game", "The join was cancelled",
	"Nobody answered", "Could not reach the host (error %d)", "Could not listen (error %d)",
	"No memory for the players' queues", "No memory for the server", "The host did not let us go",
	"Not every player left in time", "This game needs a password", "That password is wrong"};

}

void byteswap_peer_packet(net_message_header *packet, bool)
{
	static const bs_data header_codes[] = {_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _bs_array_end, 0};
	static const bs_data sequence_codes[] = {
		_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _4byte, _4byte, _bs_array_end, 0};
	// The type decides the form; it is read before or after its own swap.
	uint16_t what = packet->what;
	if (what > 0xFF) what = uint16_t((what >> 8) | (what << 8));
	if (what == _peer_sequence_packet)
		byte_swap_data("peer sequence packet", packet, sizeof(peer_sequence_packet), 1, sequence_codes);
	else
		byte_swap_data("peer packet", packet, sizeof(net_message_header), 1, header_codes);
}

const char *peer_network_message(int16_t index)
{
	return index >= 0 && index < INTERNAL_NETWORK_MSG_COUNT ? messages[index] : "";
}
