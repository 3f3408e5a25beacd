// The score of a game: damage and kills booked between players as they
// happen, sampled over time for the carnage graph; a score pass every 16
// steps that totals each player's and team's units, losses, kills and damage,
// applies the scoring rule of the netgame type, eliminates teams and decides
// when the game ends and who won; a ranking kept across consecutive games;
// and the post-game result the lobby receives. One record,
// `statistics_globals`, read by the dialogs, the network layer and the lobby
// through the accessors below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

enum
{
	NUMBER_OF_NET_GAME_TYPES = 14,
	MAXIMUM_STATISTICS_PLAYERS = 16,
	MAXIMUM_STATISTICS_TEAMS = 16,
	// Row 16 of a sample books damage without an aggressor player.
	STATISTICS_ENVIRONMENT_ROW = 16,
	NUMBER_OF_STATISTICS_ROWS = 17,
	// In a row: damage to players 0..15, kills of players 0..15, points.
	STATISTICS_KILLS_COLUMN = 16,
	STATISTICS_POINTS_COLUMN = 32,
	NUMBER_OF_STATISTICS_COLUMNS = 33,
	MAXIMUM_STATISTICS_SAMPLES = 20,
	INITIAL_STATISTICS_SAMPLE_INTERVAL = 300,
	// A score pass runs on the first step and then on every 16th.
	STATISTICS_SCORE_PASS_PERIOD = 16,
	MAXIMUM_UNIT_TYPE_STATISTICS = 512,
	POST_GAME_TEXT_SIZE = 1024,
	SIZEOF_STRUCT_STATISTICS_SAMPLE = 2248,
	SIZEOF_STRUCT_POST_GAME_RESULT = 664,
	NUMBER_OF_POST_GAME_SECTIONS = 6,
	// A section's table shows at most this many unit types or veterans.
	MAXIMUM_POST_GAME_SECTION_LINES = 4,
	GAME_TIME_TEXT_SIZE = 64
};

// The game's display flags: what the score overlay's title leaves out.
enum : uint32_t
{
	_game_display_hides_won_phase_text_flag = 0x8,
	_game_display_hides_other_phase_text_flag = 0x10,
	_game_display_custom_title_flag = 0x40
};

// Sections of the post-game text, by bit.
enum : uint32_t
{
	_post_game_title_section = 0x1,
	_post_game_own_units_section = 0x2,
	_post_game_veterans_section = 0x4,
	_post_game_enemy_units_section = 0x8,
	_post_game_damage_section = 0x10,
	_post_game_kills_section = 0x20
};

enum : int16_t
{
	_net_game_body_count = 0,
	_net_game_steal_the_bacon = 1,
	_net_game_last_man_on_the_hill = 2,
	_net_game_scavenger_hunt = 3,
	_net_game_flag_rally = 4,
	_net_game_capture_the_flag = 5,
	_net_game_balls_on_parade = 6,
	_net_game_territories = 7,
	_net_game_captures = 8,
	_net_game_king_of_the_hill = 9,
	_net_game_stampede = 10,
	_net_game_assassination = 11,
	_net_game_hunting = 12,
	_net_game_custom = 13
};

// Announcer sounds the statistics play.
enum : int16_t
{
	_sound_our_unit_died = 7,
	_sound_player_eliminated = 9,
	_sound_team_eliminated = 10
};

struct statistics_sample
{
	int32_t counters[NUMBER_OF_STATISTICS_ROWS][NUMBER_OF_STATISTICS_COLUMNS];
	int32_t unused;
};
static_assert(sizeof(statistics_sample) == SIZEOF_STRUCT_STATISTICS_SAMPLE);

// Per unit definition.
struct unit_type_statistics
{
	int32_t units;
	int32_t value;
	int32_t units_alive;
	int32_t damage_taken;
	int32_t kills;
	int32_t damage_dealt;
};
static_assert(sizeof(unit_type_statistics) == 24);

// The same form for players and teams.
struct score_entry
{
	int16_t index;
	int16_t place; // teams only
	int32_t units_lost;
	int32_t value_lost;
	int32_t units_alive;
	int32_t value_alive;
	int32_t kills;
	int32_t damage;
	int32_t score;
};
static_assert(sizeof(score_entry) == 32);

struct ranking_entry
{
	int16_t player_index;
	int16_t player_identifier; // the low 16 bits of the player identifier
	int32_t points; // 16.16 fixed point
	int32_t lost_units;
	int32_t kills;
	int32_t damage;
	int16_t places[3]; // first, second and third places
};
static_assert(sizeof(ranking_entry) == 28);

struct post_game_team_result
{
	int16_t place;
	int16_t captain;
	int16_t present;
	int16_t eliminated;
	int32_t value;
};
static_assert(sizeof(post_game_team_result) == 12);

struct post_game_player_result
{
	int16_t team_index;
	int16_t playing;
	int32_t value;
	int32_t kills;
	int32_t units_lost;
	int32_t damage; // damage / 256
	int32_t value_lost;
	int32_t entry_value;
};
static_assert(sizeof(post_game_player_result) == 28);

// Sent to the lobby when a game ends; all zero without a local player.
struct post_game_result
{
	int16_t result_code;
	int16_t net_game_type;
	uint32_t version; // 0x100 + the patch level
	int32_t time_limit;
	int32_t game_time;
	int32_t local_entry_value;
	int16_t player_count;
	int16_t team_count;
	post_game_team_result teams[MAXIMUM_STATISTICS_TEAMS];
	post_game_player_result players[MAXIMUM_STATISTICS_PLAYERS];
};
static_assert(sizeof(post_game_result) == SIZEOF_STRUCT_POST_GAME_RESULT);
static_assert(offsetof(post_game_result, teams) == 24 && offsetof(post_game_result, players) == 216);

// What the statistics call in modules built beside or above them. Null
// entries do nothing.
struct player_statistics_hooks
{
	void (*queue_game_sound)(int16_t sound);
	// Kills every unit of an eliminated team.
	void (*kill_monsters_of_team)(int16_t team_index);
	void (*break_all_alliances)(void);
	// The game's end (the lifecycle's end_game).
	void (*end_game)(void);
	// The local team was eliminated: the shell's announcement (popup and
	// camera) in the games that show it.
	void (*local_team_eliminated)(void);
};
void install_player_statistics_hooks(const player_statistics_hooks *hooks);
const player_statistics_hooks *get_player_statistics_hooks(void);

// Lifecycle.
void allocate_player_statistics(void);
// After the players and teams of a new game exist.
void initialize_player_statistics_for_new_game(void);
void mark_player_statistics_initialized(void);
void mark_player_statistics_uninitialized(void);
bool player_statistics_initialized(void);
// The value each player's entry of the new-game record carries at offset 28,
// copied into the post-game result.
void set_player_statistics_entry_value(int16_t player_index, int32_t value);

// One statistics step: the caller runs it once per game tick, after the
// tick's damage is booked.
void update_player_statistics(void);
void force_player_statistics_score_update(void);

void record_damage_statistics(int16_t aggressor_unit_type, int16_t target_unit_type, int16_t damage, bool killed,
	bool scoring_kill, bool no_damage, int8_t target_player_index);
void record_player_points(int16_t player_index, int32_t amount);
void record_unit_type_statistics(int16_t unit_type, int16_t unit_delta, int32_t value_delta);

const statistics_sample *get_player_statistics_samples(
	int16_t *sample_count, int16_t *sample_interval, int16_t *ticks_in_sample);
const statistics_sample *get_player_statistics_totals(void);
int16_t get_player_statistics_score_pass_count(void);
const score_entry *get_player_score_entries(void);
const score_entry *get_team_score_entries(void);
const unit_type_statistics *get_unit_type_statistics(void);
const unit_type_statistics *get_unit_type_statistics_entry(int16_t unit_type);
const ranking_entry *get_player_ranking_entries(void);
int16_t get_player_ranking_count(void);
void reset_player_ranking(void);
const char *get_game_type_name(void);
const char *get_game_type_description(void);

void determine_winning_team(void);
void eliminate_team(int16_t team_index);
void clear_team_alive_counts(int16_t team_index);
void add_team_score(int16_t team_index, int16_t amount);

// The post-game result.
void build_post_game_result(int16_t result_code);
const post_game_result *get_post_game_result(void);

// The post-game text of a single-player game: up to six sections, each a
// title string and lines of one string per column, read in order.
struct post_game_message_text
{
	uint32_t sections; // bit i: section i present
	int16_t line_counts[NUMBER_OF_POST_GAME_SECTIONS]; // the headings line included
	int16_t string_count;
	int32_t bytes_used;
	char strings[POST_GAME_TEXT_SIZE];
};
static_assert(offsetof(post_game_message_text, line_counts) == 4);
static_assert(offsetof(post_game_message_text, string_count) == 16);
static_assert(offsetof(post_game_message_text, bytes_used) == 20);
static_assert(offsetof(post_game_message_text, strings) == 24);

// Builds the text from the game just ended (texts of string list 'in03');
// an empty text without a local team that has a captain.
void build_game_summary(void);
const post_game_message_text *get_post_game_message_text(void);
// The string at *offset (empty past the text); the offset moves past it
// while the new offset stays inside the text.
const char *get_next_post_game_message(const post_game_message_text *text, int32_t *offset);
// The display flags of the game being played (0 at every new game); a map's
// script may set them.
void set_game_display_flags(uint32_t flags);
uint32_t get_game_display_flags(void);
// The overlay title's clock or state text, at most GAME_TIME_TEXT_SIZE bytes.
void format_game_time_text(char *text);
