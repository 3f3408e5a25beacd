// Players and teams of the game being played. A game starts from a list of
// network player entries (`new_player_data`, carried big-endian in the
// new-game record and in packets); from it the module builds up to 16 player
// slots and up to 16 team slots, decides which entries play, forms teams under
// team captains, gives each team its colours and its place on the map, and
// remembers which player and team are local. It also offers the entry's byte
// swap and the ordering and colouring of entry lists that the network set-up
// uses before a game starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/game_data.h"
#include "engine/graphics/bitmaps.h"
#include "engine/services/simulation_services.h"

enum
{
	// Bit sets of players and teams are 32-bit words.
	MAXIMUM_PLAYERS_PER_MAP = 16,
	MAXIMUM_TEAMS_PER_MAP = 16,
	PLAYER_NAME_LENGTH = 32,
	SIZEOF_STRUCT_PLAYER_APPEARANCE_DATA = 84,
	NUMBER_OF_BUILT_IN_PLAYER_COLORS = 20,
	MAXIMUM_PLAYER_COLOR_REPLACEMENTS = 20
};
static_assert(MAXIMUM_PLAYERS_PER_MAP < LONG_BITS);
static_assert(int(MAXIMUM_PLAYERS_PER_MAP) == int(MAXIMUM_PLAYERS_PER_GAME));

// `new_player_data` flags.
enum : uint16_t
{
	_new_player_draws_watermark_flag = 0x2,
	_new_player_sorted_flag = 0x8, // working bit of sort_players_by_team
	_new_player_captain_missing_flag = 0x20, // working bit of sort_players_by_team
	_new_player_takes_no_part_flag = 0x40
};

// `player_data` flags.
enum : uint16_t
{
	_player_takes_no_part_flag = 0x4
};

// `team_data` flags.
enum : uint16_t
{
	_team_eliminated_flag = 0x1,
	_team_one_flag_short_flag = 0x2
};

struct player_appearance_data
{
	int16_t icon_frame;
	int16_t sort_order; // entries are ordered by this, highest first
	char name[PLAYER_NAME_LENGTH];
	char team_name[PLAYER_NAME_LENGTH];
	rgb_color primary_color;
	rgb_color secondary_color;
};
static_assert(sizeof(player_appearance_data) == SIZEOF_STRUCT_PLAYER_APPEARANCE_DATA);
static_assert(offsetof(player_appearance_data, name) == 4 && offsetof(player_appearance_data, team_name) == 36);
static_assert(offsetof(player_appearance_data, primary_color) == 68);
static_assert(offsetof(player_appearance_data, secondary_color) == 76);

inline constexpr bs_data player_appearance_data_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, 2 * PLAYER_NAME_LENGTH,
	_bs_array_start, 8, _2byte, _bs_array_end, _bs_array_end};

struct new_player_data
{
	int16_t preferred_team_index; // NONE for any
	int16_t entry_value; // copied to the player
	uint16_t flags;
	int16_t unused_6; // swapped, filled by the network set-up
	int32_t captain_identifier; // the captain's player identifier (its own for a captain), NONE for none
	int32_t player_identifier; // unique within the game
	int32_t status; // nonzero: the player lists show a status icon (network set-up: ready)
	int32_t team_lock; // network set-up: a captain bars others from its team
	int32_t unused_24;
	int16_t unused[6]; // not swapped
	player_appearance_data appearance;
};
static_assert(sizeof(new_player_data) == NEW_PLAYER_DATA_SIZE);
static_assert(offsetof(new_player_data, captain_identifier) == 8 && offsetof(new_player_data, unused) == 28);
static_assert(offsetof(new_player_data, appearance) == 40);
static_assert(sizeof(new_player_data::unused) == 6 * sizeof(short));

inline constexpr bs_data new_player_data_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _4byte,
	_4byte, _4byte, _4byte, _4byte, 12, _bs_array_start, 1, _2byte, _2byte, 2 * PLAYER_NAME_LENGTH, _bs_array_start, 8,
	_2byte, _bs_array_end, _bs_array_end, _bs_array_end};

// One per entry of the game's player list, playing or not; lives only in memory.
struct player_data
{
	int16_t identifier;
	uint16_t flags;
	int16_t team_index; // NONE when none
	int16_t starting_team_index;
	int16_t entry_value;
	int16_t unused_10;
	int32_t player_identifier;
	int32_t post_game_value; // not written here; the post-game result copies it
	player_appearance_data appearance;
};

struct team_data
{
	int16_t identifier;
	uint16_t flags;
	int32_t post_game_value; // NONE at creation
	int32_t time_held;
	int32_t time_of_last_capture; // NONE at creation
	int32_t time_of_maximum;
	uint32_t numbered_flags_touched;
	int16_t numbered_flag_count;
	int16_t flags_held;
	int16_t most_flags_held;
	int16_t member_count; // 0: an empty team slot
	int16_t starting_member_count;
	int16_t score;
	int32_t time_of_last_gain;
	int16_t captain; // player index
	int16_t unused;
};

// The colours given to a team whose colours are too close.
extern const rgb_color built_in_player_colors[NUMBER_OF_BUILT_IN_PLAYER_COLORS];

void initialize_players(void);
// Builds the players and teams of a new game from `player_count` entries
// (reordered in place: the entries that take no part end up last).
void initialize_players_for_new_map(int16_t player_count, new_player_data *entries, int16_t local_player_index);
void dispose_players_for_map(void);
void recount_players(void);
void delete_player(int16_t player_index);

int16_t get_player_count(void);
int16_t get_team_count(void);
player_data *get_player_data(int16_t player_index);
team_data *get_team_data(int16_t team_index);
int16_t find_player_by_identifier(int32_t player_identifier);
int16_t get_local_player_index(void);
// The local team: get_local_team_index of the engine's services.
bool local_player_is_captain(void);
// Teams that had members when the game began.
int16_t get_starting_team_count(void);
void mark_team_one_flag_short(int16_t team_index);

void byte_swap_player_appearance_data(player_appearance_data *appearance);
void byte_swap_new_player_data(new_player_data *player);
// Ends both names within their fields.
void terminate_player_names(player_appearance_data *appearance);

int compare_new_players(const void *a, const void *b);
void sort_players_by_team(new_player_data *entries, int16_t count, bool clear_missing_captains);
void assign_player_colors(new_player_data *entries, int16_t count);
void separate_team_colors(new_player_data *entries, int16_t count, int32_t captain_identifier);
void adjust_colors_apart(const int16_t *positions, int16_t count, new_player_data *entries);
// The teams the map's 'prta' actions exclude for the current netgame type.
void get_excluded_team_mask(uint32_t *mask, int16_t *count);
