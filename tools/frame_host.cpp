// The headless host's game with its frames: after every tick a frame of the
// observer's view is drawn into the screen bitmap, as the game draws them,
// with the world's effects, weather and local projectiles. Its checksums are
// those of the headless host on the same input: what is only drawn is no
// game state. At the end it prints what only the frames made.
// Usage: frame_host <application folder> <map name> <ticks> [--new-game <record>] [--script <file>] [--units <n>] [--effects <0|1>] [--actions <0|1>] [--game-type <2|3>] [--checksums <ticks>]
#include "game_host.h"
#include "world_drawing/world_drawing.h"

int main(int argc, char **argv)
{
	install_engine_drawing();
	return run_game_host_program("frame_host", argc, argv, true);
}
