// The record that starts a game or opens a map, and the game data it fills.
//
// `new_game_data` is the big-endian record built by the editor, the front
// end, recordings and the network; the new-map order checks it and fills the
// running game's `game_data` from it (its kind, difficulty, options, phase).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "tag_files/tag_files.h"

#include "engine/data/game_data.h"
#include "engine/simulation/players/players.h"

// The new-game parameters: the first 556 bytes of `new_game_data`.
struct new_game_parameter_data
{
	int16_t type;
	int16_t net_game_type;
	uint32_t option_flags;
	int32_t time_limit; // ticks; less than 1 for none
	tag scenario_tag; // the map's mesh
	int16_t difficulty_level;
	int16_t maximum_players; // of a network game, 1..16
	int16_t team_setup_value;
	int16_t team_setup_limit;
	uint32_t random_seed;
	int32_t placement_time; // ticks; less than 1 for none
	uint8_t carried[8]; // passed on as they are
	int16_t unused_40;
	int16_t unused_42;
	uint8_t encoded_plugin_list[ENCODED_PLUGIN_LIST_SIZE];
};
static_assert(sizeof(new_game_parameter_data) == 556);
static_assert(offsetof(new_game_parameter_data, option_flags) == 4);
static_assert(offsetof(new_game_parameter_data, scenario_tag) == 12);
static_assert(offsetof(new_game_parameter_data, difficulty_level) == 16);
static_assert(offsetof(new_game_parameter_data, team_setup_value) == 20);
static_assert(offsetof(new_game_parameter_data, random_seed) == 24);
static_assert(offsetof(new_game_parameter_data, carried) == 32);
static_assert(offsetof(new_game_parameter_data, unused_40) == 40);
static_assert(offsetof(new_game_parameter_data, encoded_plugin_list) == 44);

// 2,556 bytes, big-endian on the wire and in recordings.
struct new_game_data
{
	new_game_parameter_data parameters;
	int16_t player_count; // 1..16
	int16_t local_player_index; // NONE or 0..player_count-1
	new_player_data players[MAXIMUM_PLAYERS_PER_GAME];
	uint32_t carried[3]; // passed on as they are
};
static_assert(sizeof(new_game_data) == 2556);
static_assert(offsetof(new_game_data, player_count) == 556);
static_assert(offsetof(new_game_data, local_player_index) == 558);
static_assert(offsetof(new_game_data, players) == 560);
static_assert(offsetof(new_game_data, carried) == 2544);

// Swaps the 44-byte head; bytes 32..39 and the plug-in list are left alone
// (they are measured as skipped bytes, so the descriptor covers all 556).
inline constexpr bs_data new_game_parameter_data_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _4byte,
	_4byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, 8, _2byte, _2byte, ENCODED_PLUGIN_LIST_SIZE, _bs_array_end};

// Checks a record from outside (a recording, a peer, a map chooser) before the
// engine acts on it. False, with error 10 reported, for a bad type,
// difficulty, player count or local player index.
bool validate_new_game_data(const new_game_data *new_game);
// The record must have passed validate_new_game_data.
void initialize_game_data_for_new_game(const new_game_data *new_game);
void dispose_game_data(void);

int16_t get_game_type(void);
int16_t get_game_patch_level(void);
bool game_patch_level_at_least(int16_t level);
// The patch level and restricted switch a record opens the tag store with.
int16_t get_new_game_patch_level(const new_game_parameter_data *parameters);
bool new_game_opens_restricted(const new_game_parameter_data *parameters);

bool game_type_is_valid(int32_t type);
// NONE gives the default of the game's type.
void set_maximum_ticks_per_frame(int16_t ticks);

void byte_swap_new_game_parameter_data(new_game_parameter_data *parameters);
void byte_swap_new_game_data(new_game_data *new_game);
void set_default_new_game_data(new_game_parameter_data *parameters, int16_t type, tag scenario_tag);
