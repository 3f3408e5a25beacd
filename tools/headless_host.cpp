// Runs a map of an application folder as a local game without a window, at
// full speed, and prints the world's checksum every 170 ticks of game time
// (or every --checksums ticks), and how the game ended when it did: a victory
// ends the run.
// Two runs on the same input print the same lines, whatever build made them.
// Usage: headless_host <application folder> <map name> <ticks> [--new-game <record>] [--script <file>] [--units <n>] [--frames <0|1>] [--effects <0|1>] [--actions <0|1>] [--game-type <2|3>] [--checksums <ticks>]
// With effects on, the map's world effects script is started (the "scripted effects" map has one);
// with actions on, every line of the map's script is printed after "action: ".
// The built-in record plays one player's game (type 2), the map's script
// running; --game-type 3 plays the computer's game over every team, in which
// no map action runs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cseries/text_characters.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/world_checksum.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "game_host.h"
#include "map_actions/engine/map_action_engine.h"

namespace
{
void print_checksum(int32_t game_time, uint32_t checksum)
{
	std::printf("tick %d checksum %08x\n", int(game_time), unsigned(checksum));
}

void print_map_action_line(int16_t, const char *line)
{
	// The script's lines are Windows-1252 (its names' quotes are 0x91 and
	// 0x92); a terminal and grep want UTF-8.
	char text[4 * 256];
	windows_1252_to_utf8(line, text, sizeof(text));
	std::printf("action: %s\n", text);
}

// A map holds at most MAXIMUM_MONSTERS_PER_MAP units, the map's own among them;
// a count beyond that is refused rather than tried.
bool read_unit_count(const char *text, int32_t *count)
{
	char *end = nullptr;
	errno = 0;
	long long value = std::strtoll(text, &end, 10);
	if (errno || end == text || *end || value < 0 || value > MAXIMUM_MONSTERS_PER_MAP)
	{
		std::fprintf(stderr,
			"headless_host: --units takes a number of 0..%d (a map holds at most %d units), not '%s'\n",
			int(MAXIMUM_MONSTERS_PER_MAP), int(MAXIMUM_MONSTERS_PER_MAP), text);
		return false;
	}
	*count = int32_t(value);
	return true;
}

// The games a host plays by itself: one player's (2), or the computer's over
// every team (3). Replays and network games need what the host lacks.
bool read_game_type(const char *text, int16_t *type)
{
	if (!std::strcmp(text, "2") || !std::strcmp(text, "3"))
	{
		*type = int16_t(std::atoi(text));
		return true;
	}
	std::fprintf(stderr, "headless_host: --game-type takes 2 (one player) or 3 (the computer's), not '%s'\n", text);
	return false;
}

// The checksum period: a script's pass is every 32 ticks, so a run may want
// every pass checked rather than every sync.
bool read_checksum_period(const char *text, int32_t *period)
{
	char *end = nullptr;
	errno = 0;
	long long value = std::strtoll(text, &end, 10);
	if (errno || end == text || *end || value < 1 || value > 1000000)
	{
		std::fprintf(stderr, "headless_host: --checksums takes a number of ticks of 1..1000000, not '%s'\n", text);
		return false;
	}
	*period = int32_t(value);
	return true;
}

int usage(void)
{
	std::fprintf(stderr,
		"usage: headless_host <application folder> <map name> <ticks> [--new-game <record>] "
		"[--script <file>] [--units <n>] [--frames <0|1>] [--effects <0|1>] [--actions <0|1>] [--game-type <2|3>] "
		"[--checksums <ticks>]\n");
	return 2;
}
}

int main(int argc, char **argv)
{
	if (argc < 4) return usage();
	const char *folder = argv[1], *map_name = argv[2];
	int32_t ticks = std::atoi(argv[3]);
	const char *record_path = nullptr, *script_path = nullptr;
	int32_t extra_units = 0;
	bool draw_frames = false, world_effects = false, show_actions = false;
	int16_t game_type = int16_t(NONE); // the record's
	for (int i = 4; i < argc; i += 2)
	{
		if (i + 1 >= argc) return usage();
		if (!std::strcmp(argv[i], "--new-game"))
			record_path = argv[i + 1];
		else if (!std::strcmp(argv[i], "--script"))
			script_path = argv[i + 1];
		else if (!std::strcmp(argv[i], "--units"))
		{
			if (!read_unit_count(argv[i + 1], &extra_units)) return 2;
		}
		else if (!std::strcmp(argv[i], "--frames"))
			draw_frames = std::atoi(argv[i + 1]) != 0;
		else if (!std::strcmp(argv[i], "--effects"))
			world_effects = std::atoi(argv[i + 1]) != 0;
		else if (!std::strcmp(argv[i], "--actions"))
			show_actions = std::atoi(argv[i + 1]) != 0;
		else if (!std::strcmp(argv[i], "--checksums"))
		{
			int32_t period = 0;
			if (!read_checksum_period(argv[i + 1], &period)) return 2;
			set_game_host_checksum_period(period);
		}
		else if (!std::strcmp(argv[i], "--game-type"))
		{
			if (!read_game_type(argv[i + 1], &game_type)) return 2;
		}
		else
			return usage();
	}
	if (ticks < 0 || extra_units < 0) return usage();

	std::string reason;
	if (script_path && !read_game_host_script(script_path, &reason))
	{
		std::fprintf(stderr, "headless_host: %s\n", reason.c_str());
		return 1;
	}
	// Paths given are taken from where the host starts.
	std::string record;
	if (record_path) record = std::filesystem::absolute(record_path).string();

	std::error_code error;
	std::filesystem::current_path(folder, error);
	if (error)
	{
		std::fprintf(stderr, "headless_host: can't use the folder '%s': %s\n", folder, error.message().c_str());
		return 1;
	}
	if (!start_game_host_engine(&reason))
	{
		std::fprintf(stderr, "headless_host: %s\n", reason.c_str());
		return 1;
	}
	new_game_data new_game;
	if (record_path)
	{
		if (!read_game_host_new_game_data(record.c_str(), &new_game, &reason))
		{
			std::fprintf(stderr, "headless_host: %s\n", reason.c_str());
			return 1;
		}
	}
	else
	{
		fill_game_host_new_game_data(&new_game, subgroup_tag_from_name(map_name));
		if (game_type != NONE) new_game.parameters.type = game_type;
	}
	if (!start_game_host(&new_game))
	{
		std::fprintf(
			stderr, "headless_host: couldn't open the map '%s' (see vorn_log.txt in '%s')\n", map_name, folder);
		return 1;
	}
	int32_t made = add_game_host_units(extra_units);
	std::printf(
		"map %s, %d units placed by the map, %d added\n", map_name, int(get_monster_count()) - int(made), int(made));
	if (world_effects && !start_game_host_world_effects(&reason))
	{
		std::fprintf(stderr, "headless_host: can't start the world effects: %s\n", reason.c_str());
		return 1;
	}
	if (show_actions)
	{
		// Every line of the map's script, as the console would show it with
		// the map-action debugging on.
		set_map_action_line_listener(print_map_action_line);
		set_map_action_debugging(_map_action_debugging_on);
	}
	set_game_host_frames(draw_frames);
	run_game_host_ticks(ticks, print_checksum);
	// A won game stops the run: its world at that tick closes the lines.
	std::string result = describe_game_host_result();
	if (!result.empty()) std::printf("%s, checksum %08x\n", result.c_str(), unsigned(compute_world_checksum()));
	// What only the frames drew: outside the checksum, so it may differ.
	if (draw_frames)
		std::printf("drawn: %d local projectile groups, %d local projectiles, %d weather particles\n",
			int(get_local_projectile_group_data_array()->actual_count),
			int(get_local_projectile_data_array()->actual_count), int(get_particle_data_array()->actual_count));
	stop_game_host();
	return 0;
}
