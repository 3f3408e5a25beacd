// The game's side of arena games: the arena software starts the program for
// a game, and the arena transport (networking/ten) connects the session to
// it. Here: the game's name and description built from what the arena
// supplies, each player's entry built from its arena options, the result
// report handed back at the end, whether the arena is offered, and the
// hand-over to the arena program.
#pragma once

#include <cstdint>

#include "engine/lifecycle/new_game.h"
#include "vorn_networking/net_game_description.h"

enum
{
	TEN_GAME_NAME_SIZE = 32,
	MAXIMUM_TEN_REPORT_SIZE = 10240,
	TEN_ORIGINATOR_PLAYER_IDENTIFIER = 0
};
// The transport code of arena games.
inline constexpr uint32_t TEN_PROTOCOL = four_cc("ten ");
// The map of an arena game until its originator chooses another.
inline constexpr tag TEN_GAME_MAP = four_cc("thhi");

void set_ten_game_name(const char *name);
const char *get_ten_game_name(void);
int16_t get_ten_originator_player_id(void);
// The description of the game just joined: defaults, the arena's name.
void build_ten_game_description(net_game_description *description);
// A player's entry (network order, `*length` bytes) from its arena options
// ("name", "team", "coat", "pcol", "scol"); missing keys take defaults.
void build_ten_player_data(const char *options, int16_t player_identifier, void *player_data, int32_t *length);
// The text of the report for the game just played with that record: a game
// line, a line per team in play, a line per player. Its length, or NONE
// when it does not fit `size`.
int32_t format_ten_game_results(const new_game_data *new_game, char *text, int32_t size);
// Formats the report while the game's world is there: the game program
// reports after its map is gone.
void keep_ten_game_results(const new_game_data *new_game);
// Hands the report to the arena: the one kept, else one of the world as it
// is now.
void report_ten_game_results(const new_game_data *new_game);
// Offered where an arena program is configured and the game's texts are the
// first language's.
bool ten_is_offered(void);
// The configured arena program (ARENA_LAUNCHER_VARIABLE), or an empty text.
const char *find_ten_setup_program(void);
// Starts the arena program; the game then ends. An error is printed and
// play goes on.
void launch_ten(void);
