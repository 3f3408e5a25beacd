// A game without a window: the engine started in an application folder, one
// map of it opened as a local game from a new-game record, and ticks run at
// full speed. For tests and benchmarks of the simulation, and for the
// headless host program that prints the world's checksum as the game runs.
#pragma once

#include <cstdint>
#include <string>

#include "cseries/cseries.h"
#include "engine/lifecycle/vorn.h"
#include "engine/simulation/commands.h"

enum
{
	// The game compares synchronisation this often; the host prints the
	// world's checksum at the same interval.
	GAME_HOST_CHECKSUM_PERIOD = 170,
	// Terrain types of both triangles that fire takes in the host's square.
	GAME_HOST_BURNABLE_TERRAIN = 0x4E,
	// World units between the units the host adds.
	GAME_HOST_UNIT_SPACING = 700
};

// A local game of two players on two teams (the first local), normal
// difficulty, veterans on, a fixed seed, on the map of that id.
void fill_game_host_new_game_data(new_game_data *new_game, tag mesh_tag);
// Reads a new-game record as stored (big-endian, 2,556 bytes); false, with a
// reason, when the file cannot be read, has another size or fails the
// engine's checks.
bool read_game_host_new_game_data(const char *path, new_game_data *new_game, std::string *reason);
// A command script: one command a line, "<tick> <player> <verb> [<key>=<value>
// ...]" (docs/simulation/README.md gives the verbs and keys), blank lines and '#'
// comments. The commands wait in the host and are queued as incoming records
// as the game reaches their tick. False, with the file, line and reason, at
// the first line that does not parse; the script then holds nothing.
bool read_game_host_script(const char *path, std::string *reason);
// One line of a script as a record (host-order header, big-endian fields);
// false with a reason when it does not parse, and for blank or comment lines
// with an empty reason.
bool parse_game_host_command(const std::string &line, command_buffer *record, std::string *reason);
// Forgets the script's commands not yet queued.
void clear_game_host_script(void);

// Starts the engine in the working folder, once per process. The
// single-instance check comes first (a second copy ends there with its
// message, leaving the running copy's log alone), then the log: false, with
// the system's reason when given somewhere to put it, when the log cannot be
// written there, and nothing else is started.
bool start_game_host_engine(std::string *reason);
// Starts the engine when needed, puts the game's unit procedures into the
// marker table, opens the map and plays it (the clock runs the game's whole
// tick). False when the map failed.
bool start_game_host(const new_game_data *new_game);
void stop_game_host(void);
// The record the open game was started with.
const new_game_data *get_game_host_new_game_data(void);
// Adds up to `count` units on a grid around the map's middle, alternating the
// map's first two unit palette entries, stopping when the map holds as many
// units as it can (MAXIMUM_MONSTERS_PER_MAP); the number made.
int32_t add_game_host_units(int32_t count);
// Plays the open map's world effects: activates its action "start the world
// effects" (the scripted effects map's), whose script starts each effect
// through its procedure. False, with a reason, when the map has no such
// action.
bool start_game_host_world_effects(std::string *reason);
// For tests of the effects themselves: a bolt between the open map's first
// two units, a shock wave under them, and fire, allowed on the map, lit at
// two points of a burnable square beside them, started by calling the effects
// directly. False, with a reason, when the sample's effect definitions or two
// units are missing.
bool start_sample_world_effects_directly(std::string *reason);
// With frames on, every run tick is followed by a frame of the observer's
// view drawn into the screen bitmap, as the game draws them; what is only
// drawn must leave the world's checksum as it is. Only a program that
// installed the engine's drawing (install_engine_drawing) draws anything.
void set_game_host_frames(bool draw);
// How often the run reports the world's checksum, in ticks of game time
// (GAME_HOST_CHECKSUM_PERIOD unless set; a period below 1 is taken as 1).
void set_game_host_checksum_period(int32_t ticks);
// Runs `ticks` ticks of game time, one at a time as the clock does; `report` gets the world's
// checksum after every checksum period of game time. A game
// won (a map's victory) is over for the host: the run stops after the tick
// that won it. True when it stopped so.
bool run_game_host_ticks(int32_t ticks, void (*report)(int32_t game_time, uint32_t checksum));
// Recordings. The game just started is recorded into the last recording (a
// game of a recorded type; false with the reason when it cannot be).
bool start_game_host_recording(std::string *reason);
// Closes the recording and keeps it as the 'reco' tag of that name.
bool keep_game_host_recording(const char *name, std::string *reason);
// Opens the 'reco' (or, for a saved game, 'save') tag of that name for
// playback and fills the record to start the game with; false with the
// reason. Start the game with start_game_host, then begin_game_host_playback.
bool open_game_host_playback(const char *name, bool saved_game, new_game_data *new_game, std::string *reason);
void begin_game_host_playback(void);
// While recording, the game is saved as the 'save' tag of that name once its
// game time reaches `tick` (a tick below 0 saves nothing).
void set_game_host_save(int32_t tick, const char *name);
// What became of the playback: empty while it runs or when it reached its
// end; the reason when it stopped on a damaged recording.
std::string describe_game_host_playback(void);

// The game's end as the host prints it: "victory of team 0 (light) at tick
// 192, endgame state 1", or "game over at tick 3000, team 1 won"; empty while
// the game goes on.
std::string describe_game_host_result(void);

// The whole of a host program: its command line, "<application folder> <map
// name> <ticks> [--new-game <record>] [--script <file>] [--units <n>]
// [--effects <0|1>] [--actions <0|1>] [--game-type <2|3>] [--checksums
// <ticks>] [--record <name>] [--save <tick>:<name>] [--replay <name>]
// [--restore <name>]", the map played and the world's checksum printed every checksum
// period, and how the game ended when it did. With `draw_frames` a frame
// follows every tick, and what only the frames made is counted at the end.
// The exit code: 0, 1 when the folder, log, record, script or map fails, 2
// for a bad line.
int run_game_host_program(const char *program, int argc, char **argv, bool draw_frames);

// Network games. A host listens on a port (0: any, printed as "hosting on
// port <n> for <players> players") and waits for its players; a player joins
// a host at an IPv4 address and port. The server's clock runs `clock_rate`
// times as fast as real time (1 for a game as people play it; more for the
// tests' long games, as fast as the machines keep up).
// An arena game: the arena started this program for one of its players
// (the environment names the arena); the arena's creator is the originator
// and waits for `players`.
struct game_host_network_options
{
	bool host;
	uint16_t port;
	int16_t players;
	uint32_t address;
	int32_t clock_rate;
	bool arena;
};
// Makes the session, hosts or joins, and on the host waits for the players,
// then sends everybody the game and its start; every machine then fills the
// record with the game's parameters and the session's players, the local one
// marked. False, with the reason.
bool set_up_game_host_network_game(
	const game_host_network_options *options, new_game_data *new_game, std::string *reason);
// The start barrier, after the map opened; the host's clock starts.
bool start_game_host_network_play(std::string *reason);
// Plays `ticks` ticks as the stamps allow, reporting the checksum every
// checksum period; stops early at a victory, a lost synchronisation (the
// game's flags tell which), or with the reason in `ended` when the session is
// lost or the stamps stop coming. `nudge_tick` (NONE for none) changes this
// machine's world at that tick, as a fault would. The game time reached.
int32_t run_game_host_network_ticks(
	int32_t ticks, int32_t nudge_tick, void (*report)(int32_t game_time, uint32_t checksum), std::string *ended);
// The end barrier, then (in an arena game) the report of the results to the
// arena, then the session goes; false when the barrier failed.
bool finish_game_host_network_game(void);
int32_t get_game_host_checksum_period(void);
