// A lobby player as a program of its own, for the tests' second client (the
// client library keeps one connection per process). It logs in through the
// game's own lobby code, then takes commands on its standard input and
// prints what the room shows:
//
//   lobby_client USER PASSWORD [HOST:PORT]   (without a host, the one the
//                                            preferences in the working
//                                            folder hold)
//   commands:  chat TEXT | game NAME MAP | local-game NAME MAP | remove-game
//              | room N | quit
//              (game: a game of other data than anyone's; local-game: of
//              the data in the working folder)
//   prints:    result R state S room N id ID | player ID NAME | player-gone ID
//              game ID NAME MAP | game-gone ID | chat NAME: TEXT | lost
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "platform/platform_time.h"
#include "tag_files/tag_files.h"
#include "uber/netmodulemanager/uber.h"
#include "vorn_networking/net_game_description.h"
#include "tool_output.h"

namespace
{
// The data checksum of a game played with data nobody here has.
constexpr int32_t OTHER_DATA_CHECKSUM = 0x1234;

struct shown_room
{
	std::map<int32_t, std::string> players;
	std::set<int32_t> games;
	int16_t chat_lines = 0;
	bool lost = false;
};

void show_changes(shown_room &shown)
{
	std::map<int32_t, std::string> players;
	for (int16_t i = 0; i < get_lobby_player_count(); ++i)
		players[get_lobby_player(i)->player_id] = get_lobby_player(i)->appearance.name;
	for (const auto &[id, name] : players)
		if (!shown.players.count(id)) say("player %d %s", int(id), name.c_str());
	for (const auto &[id, name] : shown.players)
		if (!players.count(id)) say("player-gone %d", int(id));
	shown.players = players;
	std::set<int32_t> games;
	for (int16_t i = 0; i < get_lobby_game_count(); ++i)
	{
		const metaserver_game *game = get_lobby_game(i);
		games.insert(game->game_identifier);
		if (!shown.games.count(game->game_identifier))
			say("game %d %s %s", int(game->game_identifier), game->name, game->map_name);
	}
	for (int32_t id : shown.games)
		if (!games.count(id)) say("game-gone %d", int(id));
	shown.games = games;
	int16_t count = get_lobby_chat_line_count();
	if (count < shown.chat_lines) shown.chat_lines = 0;
	for (int16_t i = shown.chat_lines; i < count; ++i)
	{
		const lobby_chat_line *line = get_lobby_chat_line(i);
		say("chat %s: %s", line->name, line->text);
	}
	shown.chat_lines = count;
	if (!shown.lost && get_metaserver_state() == _metaserver_connection_lost)
	{
		shown.lost = true;
		say("lost");
	}
}

void advertise(const char *name, const char *map, int32_t data_checksum)
{
	metaserver_game game = {};
	game.parameters.type = 1;
	game.parameters.net_game_type = 2;
	// A game made by this version of the game.
	game.parameters.option_flags = _net_game_option_version_3_flag;
	game.player_count = 1;
	game.data_checksum = data_checksum;
	std::snprintf(game.name, sizeof(game.name), "%.31s", name);
	std::snprintf(game.map_name, sizeof(game.map_name), "%.63s", map);
	advertise_metaserver_game(_advertise_create_game, &game, 3453, false);
}

// One command line; false to quit.
bool run_command(char *line)
{
	line[std::strcspn(line, "\r\n")] = 0;
	if (std::strncmp(line, "chat ", 5) == 0)
		send_metaserver_chat(line + 5, NONE);
	else if (std::strncmp(line, "game ", 5) == 0 || std::strncmp(line, "local-game ", 11) == 0)
	{
		// A game of other data than anyone's, or of the data in this folder.
		bool local = line[0] == 'l';
		char *name = line + (local ? 11 : 5);
		char *map = std::strchr(name, ' ');
		if (map) *map++ = 0;
		advertise(name, map ? map : "", local ? int32_t(get_tag_data_checksum()) : OTHER_DATA_CHECKSUM);
	}
	else if (std::strcmp(line, "remove-game") == 0)
		advertise_metaserver_game(_advertise_remove_game, nullptr, 0, false);
	else if (std::strncmp(line, "room ", 5) == 0)
		say("joined %d", int(change_metaserver_lobby_room(int16_t(std::atoi(line + 5)), 1)));
	else if (std::strcmp(line, "quit") == 0)
		return false;
	return true;
}
}

int main(int argc, char **argv)
{
	if (argc < 3) return 2;
	get_system_version();
	initialize_error_manager("lobby_client");
	initialize_tag_files();
	if (!tag_files_open(false, nullptr, 0, int16_t(NONE))) return 1;
	initialize_uber();
	if (ProtocolStartupModule(TCP_IP_MODULE_TYPE) != kNMNoError) return 1;
	if (argc > 3) save_metaserver_state(NONE, argv[3], nullptr, NONE);
	player_appearance_data appearance = {};
	std::snprintf(appearance.name, sizeof(appearance.name), "%s", argv[1]);
	std::snprintf(appearance.team_name, sizeof(appearance.team_name), "Team %s", argv[1]);
	appearance.primary_color = {0xFFFF, 0x8000, 0, 0};
	int16_t result = log_in_to_metaserver(&appearance, argv[1], argv[2]);
	say("result %d state %d room %d id %d", int(result), int(get_metaserver_state()),
		int(get_metaserver_current_room()), int(get_metaserver_local_player_id()));
	if (result != _metaserver_logged_in) return 0;
	fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
	shown_room shown;
	char line[512];
	size_t used = 0;
	for (;;)
	{
		idle_metaserver_lobby();
		show_changes(shown);
		ssize_t got = read(STDIN_FILENO, line + used, sizeof(line) - 1 - used);
		if (got == 0) break;
		if (got > 0)
		{
			used += size_t(got);
			line[used] = 0;
			char *end;
			bool quit = false;
			while ((end = std::strchr(line, '\n')))
			{
				*end = 0;
				quit = quit || !run_command(line);
				size_t taken = size_t(end - line) + 1;
				std::memmove(line, end + 1, used - taken + 1);
				used -= taken;
			}
			if (quit) break;
		}
		platform_sleep_milliseconds(2);
	}
	disconnect_from_metaserver();
	tag_files_close();
	return 0;
}
