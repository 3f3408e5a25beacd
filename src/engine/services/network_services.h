// What the engine asks of network play and of the online lobby: the network
// game protocol version (the tag data checksum is seeded from it) and whether
// the lobby connection stands (a network game then opens its map with the tag
// store restricted). The lobby reports its connection here as its state
// changes.
#pragma once

#include <cstdint>

enum : uint16_t
{
	NET_GAME_VERSION = 3,
	// Game descriptions made by older versions carry this one.
	PREVIOUS_NET_GAME_VERSION = 2
};

uint16_t get_net_game_version(void);

// True while the lobby connection is established.
bool connected_to_metaserver(void);
// The lobby's report that its connection came up or went down.
void set_metaserver_connection(bool connected);
