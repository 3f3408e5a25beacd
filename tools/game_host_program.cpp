// The command line of the programs that play a map without a window: the
// headless host, and the frame host that draws a frame after every tick.
#include "game_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cseries/text_characters.h"
#include "engine/data/game_data.h"
#include "engine/lifecycle/recording.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/world_checksum.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "networking/network_startup.h"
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
bool read_unit_count(const char *program, const char *text, int32_t *count)
{
	char *end = nullptr;
	errno = 0;
	long long value = std::strtoll(text, &end, 10);
	if (errno || end == text || *end || value < 0 || value > MAXIMUM_MONSTERS_PER_MAP)
	{
		std::fprintf(stderr, "%s: --units takes a number of 0..%d (a map holds at most %d units), not '%s'\n", program,
			int(MAXIMUM_MONSTERS_PER_MAP), int(MAXIMUM_MONSTERS_PER_MAP), text);
		return false;
	}
	*count = int32_t(value);
	return true;
}

// The games a host plays by itself: one player's (2), or the computer's over
// every team (3). Replays and network games need what the host lacks.
bool read_game_type(const char *program, const char *text, int16_t *type)
{
	if (!std::strcmp(text, "2") || !std::strcmp(text, "3"))
	{
		*type = int16_t(std::atoi(text));
		return true;
	}
	std::fprintf(stderr, "%s: --game-type takes 2 (one player) or 3 (the computer's), not '%s'\n", program, text);
	return false;
}

// The checksum period: a script's pass is every 32 ticks, so a run may want
// every pass checked rather than every sync.
bool read_checksum_period(const char *program, const char *text, int32_t *period)
{
	char *end = nullptr;
	errno = 0;
	long long value = std::strtoll(text, &end, 10);
	if (errno || end == text || *end || value < 1 || value > 1000000)
	{
		std::fprintf(stderr, "%s: --checksums takes a number of ticks of 1..1000000, not '%s'\n", program, text);
		return false;
	}
	*period = int32_t(value);
	return true;
}

// "<tick>:<name>": when, and under which name, the recorded game is saved.
bool read_save_point(const char *program, const char *text, int32_t *tick, std::string *name)
{
	const char *colon = std::strchr(text, ':');
	char *end = nullptr;
	errno = 0;
	long long value = colon ? std::strtoll(text, &end, 10) : -1;
	if (!colon || errno || end != colon || value < 0 || value > INT32_MAX || !colon[1] ||
		std::strlen(colon + 1) > MAXIMUM_RECORDING_NAME_LENGTH)
	{
		std::fprintf(stderr, "%s: --save takes <tick>:<name> (a name of 1..%d characters), not '%s'\n", program,
			int(MAXIMUM_RECORDING_NAME_LENGTH), text);
		return false;
	}
	*tick = int32_t(value);
	*name = colon + 1;
	return true;
}

bool read_tag_name(const char *program, const char *option, const char *text)
{
	if (text[0] && std::strlen(text) <= MAXIMUM_RECORDING_NAME_LENGTH) return true;
	std::fprintf(stderr, "%s: %s takes a name of 1..%d characters, not '%s'\n", program, option,
		int(MAXIMUM_RECORDING_NAME_LENGTH), text);
	return false;
}

// A number of lo..hi for an option.
bool read_number(const char *program, const char *option, const char *text, long long lo, long long hi, int32_t *value)
{
	char *end = nullptr;
	errno = 0;
	long long number = std::strtoll(text, &end, 10);
	if (errno || end == text || *end || number < lo || number > hi)
	{
		std::fprintf(stderr, "%s: %s takes a number of %lld..%lld, not '%s'\n", program, option, lo, hi, text);
		return false;
	}
	*value = int32_t(number);
	return true;
}

// "<a.b.c.d>:<port>", the address of the host to join.
bool read_host_address(const char *program, const char *text, game_host_network_options *options)
{
	unsigned a = 0, b = 0, c = 0, d = 0, port = 0;
	char end = 0;
	if (std::sscanf(text, "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &end) != 5 || a > 255 || b > 255 || c > 255 ||
		d > 255 || port < 1 || port > 65535)
	{
		std::fprintf(stderr, "%s: --join takes <a.b.c.d>:<port>, not '%s'\n", program, text);
		return false;
	}
	options->address = (a << 24) | (b << 16) | (c << 8) | d;
	options->port = uint16_t(port);
	return true;
}

int usage(const char *program)
{
	std::fprintf(stderr,
		"usage: %s <application folder> <map name> <ticks> [--new-game <record>] "
		"[--script <file>] [--units <n>] [--effects <0|1>] [--actions <0|1>] [--game-type <2|3>] "
		"[--checksums <ticks>] [--record <name>] [--save <tick>:<name>] [--replay <name>] [--restore <name>] "
		"[--host <port> --players <n> | --join <address>:<port> | --arena <players>] [--clock-rate <n>]\n",
		program);
	return 2;
}
}

int run_game_host_program(const char *program, int argc, char **argv, bool draw_frames)
{
	if (argc < 4) return usage(program);
	const char *folder = argv[1], *map_name = argv[2];
	int32_t ticks = std::atoi(argv[3]);
	const char *record_path = nullptr, *script_path = nullptr;
	int32_t extra_units = 0;
	bool world_effects = false, show_actions = false;
	int16_t game_type = int16_t(NONE); // the record's
	const char *record_name = nullptr, *replay_name = nullptr;
	bool restore = false;
	int32_t save_tick = NONE;
	std::string save_name;
	game_host_network_options network = {};
	network.clock_rate = 1;
	bool hosting = false, joining = false;
	int32_t nudge_tick = NONE;
	for (int i = 4; i < argc; i += 2)
	{
		if (i + 1 >= argc) return usage(program);
		if (!std::strcmp(argv[i], "--new-game"))
			record_path = argv[i + 1];
		else if (!std::strcmp(argv[i], "--script"))
			script_path = argv[i + 1];
		else if (!std::strcmp(argv[i], "--units"))
		{
			if (!read_unit_count(program, argv[i + 1], &extra_units)) return 2;
		}
		else if (!std::strcmp(argv[i], "--effects"))
			world_effects = std::atoi(argv[i + 1]) != 0;
		else if (!std::strcmp(argv[i], "--actions"))
			show_actions = std::atoi(argv[i + 1]) != 0;
		else if (!std::strcmp(argv[i], "--checksums"))
		{
			int32_t period = 0;
			if (!read_checksum_period(program, argv[i + 1], &period)) return 2;
			set_game_host_checksum_period(period);
		}
		else if (!std::strcmp(argv[i], "--game-type"))
		{
			if (!read_game_type(program, argv[i + 1], &game_type)) return 2;
		}
		else if (!std::strcmp(argv[i], "--record"))
		{
			if (!read_tag_name(program, argv[i], argv[i + 1])) return 2;
			record_name = argv[i + 1];
		}
		else if (!std::strcmp(argv[i], "--save"))
		{
			if (!read_save_point(program, argv[i + 1], &save_tick, &save_name)) return 2;
		}
		else if (!std::strcmp(argv[i], "--host"))
		{
			int32_t port = 0;
			if (!read_number(program, argv[i], argv[i + 1], 0, 65535, &port)) return 2;
			network.port = uint16_t(port);
			hosting = true;
		}
		else if (!std::strcmp(argv[i], "--players"))
		{
			int32_t players = 0;
			if (!read_number(program, argv[i], argv[i + 1], 1, MAXIMUM_PLAYERS_PER_GAME, &players)) return 2;
			network.players = int16_t(players);
		}
		else if (!std::strcmp(argv[i], "--join"))
		{
			if (!read_host_address(program, argv[i + 1], &network)) return 2;
			joining = true;
		}
		else if (!std::strcmp(argv[i], "--arena"))
		{
			int32_t players = 0;
			if (!read_number(program, argv[i], argv[i + 1], 1, MAXIMUM_PLAYERS_PER_GAME, &players)) return 2;
			network.players = int16_t(players);
			network.arena = true;
		}
		else if (!std::strcmp(argv[i], "--clock-rate"))
		{
			if (!read_number(program, argv[i], argv[i + 1], 1, 1000, &network.clock_rate)) return 2;
		}
		// Not in the usage: a test's way to put one machine of a network game
		// out of step at that tick.
		else if (!std::strcmp(argv[i], "--nudge"))
		{
			if (!read_number(program, argv[i], argv[i + 1], 0, INT32_MAX, &nudge_tick)) return 2;
		}
		else if (!std::strcmp(argv[i], "--replay") || !std::strcmp(argv[i], "--restore"))
		{
			if (!read_tag_name(program, argv[i], argv[i + 1])) return 2;
			replay_name = argv[i + 1];
			restore = !std::strcmp(argv[i], "--restore");
		}
		else
			return usage(program);
	}
	if (ticks < 0 || extra_units < 0) return usage(program);
	// A played recording brings its own record and commands.
	if (replay_name && (record_path || script_path || game_type != NONE))
	{
		std::fprintf(stderr,
			"%s: --replay and --restore take the game from the recording: no --new-game, --script "
			"or --game-type\n",
			program);
		return 2;
	}

	const bool network_game = hosting || joining || network.arena;
	if ((hosting && joining) || (network.arena && (hosting || joining)) || (hosting && network.players < 1) ||
		(!hosting && !network.arena && network.players) ||
		(network_game && (replay_name || record_name || save_tick != NONE || script_path || game_type != NONE)) ||
		(!network_game && (nudge_tick != NONE || network.clock_rate != 1)))
	{
		std::fprintf(stderr,
			"%s: a network game is --host <port> with --players <n>, --join <address>:<port> or --arena <players>; it "
			"takes no --script, --game-type, --record, --save, --replay or --restore\n",
			program);
		return 2;
	}
	network.host = hosting;

	std::string reason;
	if (script_path && !read_game_host_script(script_path, &reason))
	{
		std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
		return 1;
	}
	// Paths given are taken from where the host starts.
	std::string record;
	if (record_path) record = std::filesystem::absolute(record_path).string();

	std::error_code error;
	std::filesystem::current_path(folder, error);
	if (error)
	{
		std::fprintf(stderr, "%s: can't use the folder '%s': %s\n", program, folder, error.message().c_str());
		return 1;
	}
	// The engine's start-up starts the transports of a program that plays
	// network games.
	if (network_game) install_network_play();
	if (!start_game_host_engine(&reason))
	{
		std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
		return 1;
	}
	new_game_data new_game;
	if (replay_name)
	{
		if (!open_game_host_playback(replay_name, restore, &new_game, &reason))
		{
			std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
			return 1;
		}
	}
	else if (record_path)
	{
		if (!read_game_host_new_game_data(record.c_str(), &new_game, &reason))
		{
			std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
			return 1;
		}
	}
	else
	{
		fill_game_host_new_game_data(&new_game, subgroup_tag_from_name(map_name));
		if (game_type != NONE) new_game.parameters.type = game_type;
	}
	if (network_game && !set_up_game_host_network_game(&network, &new_game, &reason))
	{
		std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
		return 1;
	}
	if (!start_game_host(&new_game))
	{
		std::fprintf(stderr, "%s: couldn't open the map '%s' (see vorn_log.txt in '%s')\n", program, map_name, folder);
		return 1;
	}
	if (replay_name) begin_game_host_playback();
	// Recording goes on into a saved game's continuation by itself; a game
	// saved needs a recording.
	if (!replay_name && (record_name || save_tick != NONE) && !start_game_host_recording(&reason))
	{
		std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
		return 1;
	}
	if (save_tick != NONE) set_game_host_save(save_tick, save_name.c_str());
	int32_t made = add_game_host_units(extra_units);
	std::printf(
		"map %s, %d units placed by the map, %d added\n", map_name, int(get_monster_count()) - int(made), int(made));
	if (world_effects && !start_game_host_world_effects(&reason))
	{
		std::fprintf(stderr, "%s: can't start the world effects: %s\n", program, reason.c_str());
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
	std::string ended;
	if (network_game)
	{
		if (!start_game_host_network_play(&reason))
		{
			std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
			return 1;
		}
		run_game_host_network_ticks(ticks, nudge_tick, print_checksum, &ended);
	}
	else
		run_game_host_ticks(ticks, print_checksum);
	// A won game stops the run: its world at that tick closes the lines.
	std::string result = describe_game_host_result();
	if (!result.empty()) std::printf("%s, checksum %08x\n", result.c_str(), unsigned(compute_world_checksum()));
	// What only the frames drew: outside the checksum, so it may differ.
	if (draw_frames)
		std::printf("drawn: %d local projectile groups, %d local projectiles, %d weather particles\n",
			int(get_local_projectile_group_data_array()->actual_count),
			int(get_local_projectile_data_array()->actual_count), int(get_particle_data_array()->actual_count));
	int exit_code = 0;
	if (!ended.empty())
	{
		std::printf("network game stopped at tick %d: %s\n", int(get_game_data()->game_time), ended.c_str());
		exit_code = 1;
	}
	// A damaged recording is never a replay that passed.
	std::string stopped = describe_game_host_playback();
	if (get_game_data()->flags.load() & _game_out_of_sync_flag)
	{
		// A replay stops where it lost sync, and says why.
		std::printf("out of sync at tick %d%s%s\n", int(get_game_data()->game_time), stopped.empty() ? "" : ": ",
			stopped.c_str());
		exit_code = 3;
	}
	else if (!stopped.empty())
	{
		std::printf("playback stopped at tick %d: %s\n", int(get_game_data()->game_time), stopped.c_str());
		exit_code = 3;
	}
	if (record_name && !keep_game_host_recording(record_name, &reason))
	{
		std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
		exit_code = 1;
	}
	// Every machine leaves together; a machine out of step leaves too.
	if (network_game && !finish_game_host_network_game() && exit_code == 0)
	{
		std::printf("the players did not all reach the end\n");
		exit_code = 1;
	}
	stop_recording();
	stop_game_host();
	return exit_code;
}
