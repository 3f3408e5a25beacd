#include "game_host.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/simulation/monsters.h"
#include "engine/simulation/world_checksum.h"

namespace
{
enum : uint32_t
{
	OPTION_VETERANS = 0x20
};
// The player's units are drawn in the player's colours.
enum : uint16_t
{
	PLAYER_HAS_COLORS_FLAG = 0x1
};

struct game_host_globals
{
	bool engine_started;
	bool map_open;
};
game_host_globals game_host;
}

void fill_game_host_new_game_data(new_game_data *new_game, tag mesh_tag)
{
	std::memset(new_game, 0, sizeof(*new_game));
	set_default_new_game_data(&new_game->parameters, _game_type_local, mesh_tag);
	new_game->parameters.option_flags = OPTION_VETERANS;
	new_game->parameters.difficulty_level = 2;
	new_game->parameters.random_seed = 0x5EED1234;
	// Not the scoring rule whose excluded teams the sample map names: with it
	// the players module counts the excluded team 3 against the map's two.
	new_game->parameters.net_game_type = 1;
	new_game->player_count = 2;
	new_game->local_player_index = 0;
	static const char *const names[2] = {"player 1", "player 2"};
	for (int16_t player = 0; player < 2; ++player)
	{
		new_player_data &entry = new_game->players[player];
		entry.preferred_team_index = player;
		entry.player_identifier = 100 + player;
		entry.captain_identifier = entry.player_identifier; // each leads a team of its own
		entry.flags = PLAYER_HAS_COLORS_FLAG;
		std::strncpy(entry.appearance.name, names[player], sizeof(entry.appearance.name) - 1);
		set_rgb_color(&entry.appearance.primary_color, player ? 0 : 0xFFFF, 0, player ? 0xFFFF : 0);
		set_rgb_color(&entry.appearance.secondary_color, 0, 0xFFFF, player ? 0xFFFF : 0);
		entry.appearance.primary_color.flags = entry.appearance.secondary_color.flags = 0;
	}
}

bool read_game_host_new_game_data(const char *path, new_game_data *new_game, std::string *reason)
{
	std::ifstream file(path, std::ios::binary);
	std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	if (!file.good() && !file.eof())
	{
		*reason = std::string("can't read the new-game record ") + path;
		return false;
	}
	if (bytes.size() != sizeof(new_game_data))
	{
		*reason = std::string("the new-game record ") + path + " is not " + std::to_string(sizeof(new_game_data)) +
			" bytes long";
		return false;
	}
	std::memcpy(new_game, bytes.data(), sizeof(*new_game));
	byte_swap_new_game_data(new_game);
	if (!validate_new_game_data(new_game))
	{
		*reason = std::string("the new-game record ") + path + " is refused: " + get_error_text();
		return false;
	}
	return true;
}

bool read_game_host_script(const char *path, std::string *reason)
{
	std::ifstream file(path);
	if (!file)
	{
		*reason = std::string("can't read the script ") + path;
		return false;
	}
	std::string line;
	for (int32_t number = 1; std::getline(file, line); ++number)
	{
		size_t first = line.find_first_not_of(" \t\r");
		if (first == std::string::npos || line[first] == '#') continue;
		*reason = std::string(path) + ":" + std::to_string(number) + ": commands are not built yet: " + line;
		return false;
	}
	return true;
}

void start_game_host_engine(void)
{
	if (game_host.engine_started) return;
	get_system_version();
	initialize_error_manager("headless_host");
	initialize_vorn();
	game_host.engine_started = true;
}

bool start_game_host(const new_game_data *new_game)
{
	start_game_host_engine();
	install_unit_marker_procedures();
	game_host.map_open = initialize_vorn_for_new_map(new_game);
	if (!game_host.map_open) dispose_vorn_for_map();
	return game_host.map_open;
}

void stop_game_host(void)
{
	if (game_host.map_open) dispose_vorn_for_map();
	game_host.map_open = false;
}

int32_t add_game_host_units(int32_t count)
{
	int32_t made = 0;
	int32_t side = 1;
	while (side * side < count) ++side;
	int32_t centre_x = get_mesh_width() * 512 / 2, centre_y = get_mesh_height() * 512 / 2;
	for (int32_t i = 0; i < count; ++i)
	{
		marker_data marker = {};
		marker.type = _marker_unit;
		marker.palette_index = int16_t(i % 2);
		marker.location = {centre_x + (i % side - side / 2) * 700, centre_y + (i / side - side / 2) * 700, 0};
		marker.placement[0] = int16_t((i * 0x0900) & 0xFFFF);
		marker.object_index = marker.object_identifier = int16_t(NONE);
		if (new_monster_from_marker(&marker) != NONE) ++made;
	}
	return made;
}

namespace
{
bool game_host_draws_frames = false;
}

void set_game_host_frames(bool draw)
{
	game_host_draws_frames = draw;
}

void run_game_host_ticks(int32_t ticks, void (*report)(int32_t game_time, uint32_t checksum))
{
	game_data *game = get_game_data();
	const int32_t end = game->game_time + ticks;
	// The clock runs a tick behind the real ticks it is given (the commands
	// of a tick are due the next), so it is fed until the game time arrives;
	// a clock that stops moving (paused, stalled) ends the run.
	for (int32_t idle = 0; game->game_time < end && idle < 1000;)
	{
		int32_t before = game->game_time;
		update_game_time(1);
		idle = game->game_time == before ? idle + 1 : 0;
		if (game_host_draws_frames) render_game_frame(int16_t(game->game_time - before));
		for (int32_t time = before + 1; time <= game->game_time; ++time)
			if (time % GAME_HOST_CHECKSUM_PERIOD == 0 && report) report(time, compute_world_checksum());
	}
}
