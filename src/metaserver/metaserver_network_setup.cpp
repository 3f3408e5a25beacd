// The lobby's part of the network set-up, handed to the game protocol below
// it: the log-in, the lobby screen, and a chosen game's session.
#include <cstring>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "metaserver/metaserver_games.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver/metaserver_rooms.h"
#include "metaserver_lib/client/common/metaserver_client.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/client/common/update_client.h"
#include "tag_files/tag_files.h"
#include "vorn_networking/netgame_parameters_dialog.h"
#include "vorn_networking/vorn_networking.h"

namespace
{
// The game the player last created in the lobby, password and all, until
// it is handed to the game protocol.
net_game_description created_game;

// The lobby's game handed to the game protocol: its session, joined, and
// the configure dialog; true when the players started the game.
bool hand_game_to_network(const metaserver_game *game, int16_t verb, new_game_data *new_game)
{
	net_game_description description;
	bool create = verb == _lobby_screen_create;
	if (create)
		description = created_game;
	else
		build_metaserver_game_description(game, &description);
	if (!check_net_game_description(&description, "lobby"))
	{
		clear_error();
		return false;
	}
	log_message(SOURCE_MODULE, __LINE__, "lobby: game %d (%s) chosen with verb %d", int(game->game_identifier),
		description.game_name, int(verb));
	net_lobby_game_entry entry = {get_metaserver_user_id(), create ? NONE : game->game_identifier, 0};
	bool failed = false;
	return start_network_session(new_game, &description, get_network_setup_player(),
		create ? _network_session_create : _network_session_join, four_cc("Inet"), &entry, &failed);
}

// One turn of the lobby under a dialog of the set-up.
void idle_lobby_under_dialog(void)
{
	idle_metaserver_lobby();
	keep_metaserver_connection_alive();
}

bool enter_metaserver_lobby(new_game_data *new_game)
{
	return enter_lobby_until_handed_over(new_game, hand_game_to_network);
}
} // namespace

bool create_lobby_game(metaserver_game *game)
{
	net_game_description &description = created_game;
	if (!load_networking_preferences(&description, nullptr, nullptr, nullptr))
	{
		networking_preferences defaults;
		default_networking_preferences(&defaults);
		description = defaults.description;
	}
	clear_error();
	bool accepted = run_net_game_parameters_dialog(nullptr, &description, _net_parameters_from_lobby);
	if (!accepted || get_metaserver_state() != _metaserver_connected) return false;
	description.player_count = 1;
	description.port = DEFAULT_NET_GAME_PORT;
	build_metaserver_game_from_description(&description, get_tag_data_checksum(), game);
	advertise_metaserver_game(_advertise_create_game, game, DEFAULT_NET_GAME_PORT, description.password[0] != 0);
	log_message(SOURCE_MODULE, __LINE__, "lobby: game \"%s\" created and advertised", description.game_name);
	return true;
}

void install_lobby_screen(void)
{
	static const network_lobby_hooks hooks = {get_lobby_log_in, store_lobby_log_in, log_in_to_metaserver_from_setup,
		enter_metaserver_lobby, disconnect_from_metaserver, lobby_connected, keep_metaserver_connection_alive,
		idle_lobby_under_dialog, in_restricted_metaserver_room};
	install_network_lobby_hooks(&hooks);
	set_update_consent_procedure(ask_lobby_update_consent);
}
