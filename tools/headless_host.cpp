// Runs a map of an application folder as a local game without a window, at
// full speed, and prints the world's checksum every 170 ticks of game time
// (or every --checksums ticks), and how the game ended when it did: a victory
// ends the run.
// Two runs on the same input print the same lines, whatever build made them.
// It links no renderer (the build refuses one): what a server or a replay
// checker runs. frame_host plays the same game and draws it.
// Usage: headless_host <application folder> <map name> <ticks> [--new-game <record>] [--script <file>] [--units <n>] [--effects <0|1>] [--actions <0|1>] [--game-type <2|3>] [--checksums <ticks>] [--record <name>] [--save <tick>:<name>] [--replay <name>] [--restore <name>] [--host <port> --players <n> | --join <address>:<port> | --arena <players>] [--clock-rate <n>]
// --host plays a network game as its host, waiting for <n> players in all
// (itself included); --join joins one; --arena plays the arena game the arena
// started it for (tools/arena_server), whose creator waits for <players>. Every process of the game plays the
// same ticks and prints the same lines; a game out of step ends with "out of
// sync at tick <t>" and 3. --clock-rate runs the host's clock that many times
// as fast as real time, never further ahead than the slowest player keeps up.
// --record keeps the game as the 'reco' tag of that name, --save saves it at
// that tick as a 'save' tag; --replay and --restore play them back (the record
// they hold names the map), and a damaged one ends the run with 3.
// With effects on, the map's world effects script is started (the "scripted effects" map has one);
// with actions on, every line of the map's script is printed after "action: ".
// The built-in record plays one player's game (type 2), the map's script
// running; --game-type 3 plays the computer's game over every team, in which
// no map action runs.
#include "game_host.h"

int main(int argc, char **argv)
{
	return run_game_host_program("headless_host", argc, argv, false);
}
