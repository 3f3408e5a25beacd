// The headless host's network games: one host and the players that join it
// over the network, each its own process, playing one game in step through
// the host's relay. The host waits for its players, tells them the game and
// starts it; every process then plays the same ticks and prints the same
// checksums, and a game that loses its synchronisation says so.
#include "game_host.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/graphics/bitmaps.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/lifecycle/new_game.h"
#include "engine/simulation/world_checksum.h"
#include "platform/platform_time.h"
#include "vorn_networking/vorn_networking.h"
#include "vorn_networking/vorn_server.h"
#include "vorn_networking/vorn_ten_networking.h"

namespace
{
enum
{
	// How long the set-up waits for players, the description and the start.
	GAME_HOST_SET_UP_MILLISECONDS = 60000,
	// A game whose clock gets no stamp for this long has lost its host.
	GAME_HOST_STALL_MILLISECONDS = 30000,
	// The most game ticks one pass of the loop plays.
	GAME_HOST_TICKS_PER_PASS = 8
};

bool wait_until(bool (*done)(const game_host_network_options *), const game_host_network_options *options)
{
	uint32_t start = platform_tick_count();
	while (!done(options))
	{
		if (net_game_disconnected() || platform_tick_count() - start > GAME_HOST_SET_UP_MILLISECONDS) return false;
		idle_vorn_networking();
		platform_sleep_milliseconds(1);
	}
	return true;
}

// The player's units are drawn in the player's colours.
enum : uint16_t
{
	NETWORK_PLAYER_HAS_COLORS_FLAG = 0x1
};

void fill_local_player(new_player_data *player, bool host)
{
	*player = {};
	player->preferred_team_index = int16_t(NONE);
	player->flags = NETWORK_PLAYER_HAS_COLORS_FLAG;
	player->captain_identifier = NONE;
	std::strcpy(player->appearance.name, host ? "host" : "player");
}

// The originator: waits for the players, then tells them the game (the
// description) and that it starts.
bool start_game_for_players(
	const game_host_network_options *options, net_game_description *description, std::string *reason)
{
	if (!wait_until([](const game_host_network_options *o) { return get_net_player_count() >= o->players; }, options))
	{
		*reason = "the players did not all join";
		return false;
	}
	*get_current_net_game_description() = *description;
	if (!broadcast_net_game_description() || !send_start_net_game())
	{
		*reason = "can't send the game to the players";
		return false;
	}
	return true;
}

// An arena player: the arena names the players and their originator.
bool join_arena_game(const game_host_network_options *options, new_game_data *new_game, std::string *reason)
{
	new_player_data local;
	fill_local_player(&local, false);
	char failure[FAILURE_REASON_SIZE] = {};
	if (!join_vorn_ten_game(&local, failure))
	{
		*reason = std::string("can't join the arena's game: ") + failure;
		return false;
	}
	if (!local_machine_is_net_game_originator()) return true;
	set_server_clock_rate(options->clock_rate);
	std::printf("creating the arena's game for %d players\n", int(options->players));
	std::fflush(stdout);
	// The arena's game with the map this program was asked to play.
	net_game_description description;
	build_ten_game_description(&description);
	description.parameters = new_game->parameters;
	return start_game_for_players(options, &description, reason);
}
}

bool set_up_game_host_network_game(
	const game_host_network_options *options, new_game_data *new_game, std::string *reason)
{
	if (!new_vorn_network_game(options->arena ? TEN_PROTOCOL : four_cc("Inet")))
	{
		*reason = options->arena ? "can't reach the arena (see vorn_log.txt)" : "can't make the network session";
		return false;
	}
	new_player_data local;
	fill_local_player(&local, options->host);
	char failure[FAILURE_REASON_SIZE] = {};
	new_game->parameters.type = _game_type_network;
	bool waits_for_the_start = !options->host;
	if (options->arena)
	{
		if (!join_arena_game(options, new_game, reason)) return false;
		waits_for_the_start = !local_machine_is_net_game_originator();
	}
	else if (options->host)
	{
		if (!host_vorn_network_game(options->port, &local, failure))
		{
			*reason = std::string("can't host the game: ") + failure;
			return false;
		}
		set_server_clock_rate(options->clock_rate);
		std::printf("hosting on port %d for %d players\n", int(get_vorn_network_game_port()), int(options->players));
		std::fflush(stdout);
		net_game_description description;
		build_net_game_description(&description, "headless game", "", &new_game->parameters,
			get_vorn_network_game_port(), 0, uint8_t(options->players));
		if (!start_game_for_players(options, &description, reason)) return false;
	}
	else if (!join_vorn_network_game(options->address, options->port, &local, failure))
	{
		*reason = std::string("can't join the game: ") + failure;
		return false;
	}
	if (waits_for_the_start)
	{
		if (!wait_until([](const game_host_network_options *) { return net_game_start_received(); }, options))
		{
			*reason = "the host did not start the game";
			return false;
		}
		new_game->parameters = get_current_net_game_description()->parameters;
	}
	// Every machine lists the players in the order they arrived, so every
	// machine builds the same players; only the local one differs. The
	// players make two teams, each led by its first player.
	int16_t count = get_net_player_count();
	new_game->player_count = count;
	for (int16_t index = 0; index < count; ++index)
	{
		new_player_data &player = new_game->players[index];
		player = *get_net_player(index);
		player.preferred_team_index = int16_t(index % 2);
		player.captain_identifier = get_net_player(int16_t(index % 2))->player_identifier;
		player.status = 0;
		set_rgb_color(
			&player.appearance.primary_color, index % 2 ? 0 : 0xFFFF, uint16_t(index * 0x1000), index % 2 ? 0xFFFF : 0);
		set_rgb_color(&player.appearance.secondary_color, 0, 0xFFFF, uint16_t(index * 0x1000));
		player.appearance.primary_color.flags = player.appearance.secondary_color.flags = 0;
	}
	new_game->local_player_index = get_local_net_player_index();
	return true;
}

bool start_game_host_network_play(std::string *reason)
{
	if (vorn_netsync()) return true;
	*reason = "the players did not all reach the start";
	return false;
}

int32_t run_game_host_network_ticks(
	int32_t ticks, int32_t nudge_tick, void (*report)(int32_t game_time, uint32_t checksum), std::string *ended)
{
	game_data *game = get_game_data();
	const int32_t end = game->game_time + ticks;
	const int32_t period = get_game_host_checksum_period();
	uint32_t last_progress = platform_tick_count();
	bool nudged = false;
	while (game->game_time < end)
	{
		idle_vorn_networking();
		int32_t before = game->game_time;
		// Only ticks the stamps allow are given to the clock, so its
		// synchronisation countdown runs with the game, not with the waiting.
		// A checksum is taken at its tick, so a pass stops there.
		int32_t allowed = std::min({game->target_time - game->game_time, end - game->game_time,
			int32_t(GAME_HOST_TICKS_PER_PASS), period - game->game_time % period});
		if (allowed > 0)
		{
			// No catching up past the pass: the synchronisation countdown and
			// the checksums follow the game's ticks one for one.
			set_maximum_ticks_per_frame(int16_t(allowed));
			update_game_time(int16_t(allowed));
		}
		for (int32_t time = before + 1; time <= game->game_time; ++time)
			if (time % period == 0 && report) report(time, compute_world_checksum());
		if (nudge_tick != NONE && !nudged && game->game_time >= nudge_tick)
		{
			// The hidden desynchronisation: this machine's world alone moves.
			set_random_seed(get_random_seed() ^ 0x1);
			nudged = true;
		}
		if (game->flags.load() & (_game_out_of_sync_flag | _game_won_flag)) break;
		if (net_game_disconnected())
		{
			*ended = "the game's session was lost";
			break;
		}
		uint32_t now = platform_tick_count();
		if (game->game_time != before)
			last_progress = now;
		else if (now - last_progress > GAME_HOST_STALL_MILLISECONDS)
		{
			*ended = "no stamps from the host";
			break;
		}
		else if (allowed <= 0)
			platform_sleep_milliseconds(0);
	}
	set_maximum_ticks_per_frame(int16_t(NONE));
	return game->game_time;
}

bool finish_game_host_network_game(void)
{
	int64_t sent = 0, received = 0;
	get_vorn_network_traffic(&sent, &received);
	// Game time, as the players would have played it: 30 ticks a second.
	int32_t game_time = get_game_data()->game_time;
	std::printf("network: %lld bytes sent, %lld received over %d ticks (%lld bytes a second of game received)\n",
		static_cast<long long>(sent), static_cast<long long>(received), int(game_time),
		game_time > 0 ? static_cast<long long>(received * 30 / game_time) : 0LL);
	bool passed = get_net_game_state() == _net_game_in_progress && vorn_netunsync();
	// The arena hears how the game went while its connection is open.
	if (get_net_transport_kind() == _transport_ten_arena) report_ten_game_results(get_game_host_new_game_data());
	dispose_vorn_network_game(true);
	return passed;
}
