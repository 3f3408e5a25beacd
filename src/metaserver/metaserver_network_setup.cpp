// The lobby's part of the network set-up, handed to the game protocol below
// it: the log-in, the lobby screen, and a chosen game's session.
#include <cstring>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "metaserver/metaserver_games.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver_lib/client/common/metaserver_client.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/client/common/update_client.h"
#include "vorn_networking/vorn_networking.h"

namespace
{
// The lobby's game handed to the game protocol: its session, joined, and
// the configure dialog; true when the players started the game.
bool hand_game_to_network(const metaserver_game *game, int16_t verb, new_game_data *new_game)
{
	net_game_description description;
	build_metaserver_game_description(game, &description);
	if (!check_net_game_description(&description, "lobby"))
	{
		clear_error();
		return false;
	}
	log_message(SOURCE_MODULE, __LINE__, "lobby: game %d (%s) chosen with verb %d", int(game->game_identifier),
		game->name, int(verb));
	net_lobby_game_entry entry = {get_metaserver_user_id(), game->game_identifier, 0};
	bool failed = false;
	return start_network_session(
		new_game, &description, get_network_setup_player(), _network_session_join, four_cc("Inet"), &entry, &failed);
}

bool enter_metaserver_lobby(new_game_data *new_game)
{
	return enter_lobby_until_handed_over(new_game, hand_game_to_network);
}
} // namespace

void install_lobby_screen(void)
{
	static const network_lobby_hooks hooks = {get_lobby_log_in, store_lobby_log_in, log_in_to_metaserver_from_setup,
		enter_metaserver_lobby, disconnect_from_metaserver, lobby_connected, keep_metaserver_connection_alive};
	install_network_lobby_hooks(&hooks);
	set_update_consent_procedure(ask_lobby_update_consent);
}
