// Runs a map of an application folder as a local game without a window, at
// full speed, and prints the world's checksum every 170 ticks of game time.
// Two runs on the same input print the same lines, whatever build made them.
// It links no renderer (the build refuses one): what a server or a replay
// checker runs. frame_host plays the same game and draws it.
// Usage: headless_host <application folder> <map name> <ticks> [--new-game <record>] [--script <file>] [--units <n>] [--effects <0|1>]
// With effects on, the sample's lightning, shock wave and fire start with the game.
#include "game_host.h"

int main(int argc, char **argv)
{
	return run_game_host_program("headless_host", argc, argv, false);
}
