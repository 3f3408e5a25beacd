// The carnage statistics list ('cstt'): the score table of the post-game
// statistics dialogs, a list control of one of two tables. Type 0, the
// standings: the teams of the game just played in their order, a team row
// above the rows of its players when it has two or more, with the columns its
// scoring rule shows. Type 1, the ranking: each player's record over the
// games of the network session. The rows and the titles the carnage header
// draws share one set of column widths, so that titles and values line up.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/simulation/players/player_statistics.h"

inline constexpr tag CARNAGE_STATS_LIST_CONTROL_TYPE = four_cc("cstt");
inline constexpr tag STANDINGS_TITLES_STRING_LIST = four_cc("in02");
inline constexpr tag RANKING_TITLES_STRING_LIST = four_cc("in01");

enum : int16_t
{
	_carnage_stats_standings = 0,
	_carnage_stats_ranking,
	NUMBER_OF_CARNAGE_STATS_TYPES
};

enum
{
	CARNAGE_STATS_ROW_HEIGHT = 21,
	CARNAGE_STATS_COLUMN_GAP = 5,
	STANDINGS_LEAST_NAME_WIDTH = 38,
	STANDINGS_MEMBER_INDENT = 10,
	RANKING_POINTS_WIDTH = 40,
	RANKING_NAME_WIDTH = 90,
	NUMBER_OF_RANKING_PLACES = 3
};

// Columns of the standings, by bit of the column mask.
enum : uint16_t
{
	_standings_score_column = 0x01,
	_standings_name_column = 0x02,
	_standings_last_capture_column = 0x04,
	_standings_time_held_column = 0x08,
	_standings_units_alive_column = 0x10,
	_standings_kills_column = 0x20,
	_standings_damage_column = 0x40,
	_standings_losses_column = 0x80
};

// A row of the standings. Memory only.
struct standings_row_data
{
	int16_t player_entry; // NONE for a team row
	int16_t team_entry; // in the team entries' order of standing
	int32_t grouped; // 1: the team has two or more players
};
static_assert(sizeof(standings_row_data) == 8);

intptr_t carnage_stats_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// False (and nothing changes) for a type the current game does not offer.
bool set_carnage_stats_type(dialog_data *dialog, int16_t item, int16_t type);
int16_t get_carnage_stats_type(const dialog_data *dialog, int16_t item);
bool carnage_stats_type_is_valid(int16_t type);
void refill_carnage_stats_list(dialog_data *dialog, int16_t item);

// The standings (type 0).
uint16_t get_standings_column_mask(int16_t net_game_type);
int16_t get_standings_score_width(int16_t net_game_type);
// The score cell of a team entry, "" when it shows nothing.
void format_standings_score(char *text, int32_t size, int16_t net_game_type, const score_entry *team_entry);
void fill_standings_list(dialog_data *dialog, int16_t item);
// The text a standings cell shows ("" for a cell left empty); false when the
// row's entries name no player or team.
bool get_standings_cell_text(const standings_row_data *row, uint16_t column, char *text, int32_t size);
void draw_standings_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags);
void draw_standings_titles(bitmap_definition *destination, const rectangle2d *bounds);
// The width of a standings column (its bit) as the module holds it now.
int16_t get_standings_column_width(uint16_t column);

// The ranking (type 1).
void fill_ranking_list(dialog_data *dialog, int16_t item);
void draw_ranking_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible_bounds,
	const void *data, int16_t length, int16_t font, uint16_t row_flags);
void draw_ranking_titles(bitmap_definition *destination, const rectangle2d *bounds);
// The points cell of a ranking entry: "2.50" for two wins and a second place.
void format_ranking_points(char *text, int32_t size, int32_t points);
