/*
 * Connects network play to the engine: the installer hands over hooks, among them the initializer,
 * which starts the net-module manager before the TCP/IP module. The exit procedure releases the
 * two in reverse order.
 */
#include "networking/network_startup.h"

#include "bitmap_dialogs/game_list_control.h"
#include "cseries/cseries.h"
#include "engine/lifecycle/lifecycle_network_hooks.h"
#include "networking/ping.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
struct network_startup_globals
{
	bool exit_procedure_registered;
};
network_startup_globals network_startup;

void dispose_network_play(void)
{
	ProtocolShutdownModule(TCP_IP_MODULE_TYPE);
	dispose_uber();
}
}

void install_network_play(void)
{
	lifecycle_network_hooks hooks = {};
	hooks.initialize_network = initialize_network_play;
	install_lifecycle_network_hooks(&hooks);
	// The lobby's game lists time each game with the ping service.
	const game_list_ping_hooks ping = {start_ping, stop_ping, ping_started, send_ping_request};
	install_game_list_ping_hooks(&ping);
}

void initialize_network_play(void)
{
	initialize_uber();
	if (ProtocolStartupModule(TCP_IP_MODULE_TYPE) != kNMNoError) return;
	// The flag keeps a repeated initialization from registering the release twice.
	if (!network_startup.exit_procedure_registered) register_exit_procedure_here(dispose_network_play);
	network_startup.exit_procedure_registered = true;
}
