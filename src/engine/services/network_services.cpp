/*
 * Keeps one connection flag for the whole program, false until the first report; the getter
 * answers with the last value reported.
 */
#include "engine/services/network_services.h"

namespace
{
struct network_services_globals
{
	bool metaserver_connected = false;
};

network_services_globals network_services;
}

uint16_t get_net_game_version(void)
{
	return NET_GAME_VERSION;
}

bool connected_to_metaserver(void)
{
	return network_services.metaserver_connected;
}

void set_metaserver_connection(bool connected)
{
	network_services.metaserver_connected = connected;
}
