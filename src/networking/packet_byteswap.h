// Converting packets in place between host and network byte order.
#pragma once

#include "networking/network.h"

// A packet read from the wire whose session type is unknown cannot be
// converted: false, and the packet is left as it was (the caller drops it).
bool byteswap_network_packet(network_game *game, net_message_header *packet, bool to_network);
