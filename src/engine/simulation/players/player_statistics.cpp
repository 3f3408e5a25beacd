/*
 * Books damage, kills, points and unit counts while a game runs, and periodically turns them into
 * sorted player and team standings that can eliminate teams or end the game. The booking calls add
 * to unit-type counters, to a time series of samples and to running totals. The step function runs
 * the score pass, which rebuilds both entry tables from those counters. Once the game is over, one
 * last pass settles the standings and feeds the ranking carried between games; the post-game
 * result and summary read the same tables. Storage must be allocated, then readied for the game,
 * before the step runs.
 */
#include "engine/simulation/players/player_statistics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/data/definitions.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "cseries/checked_formatting.h"
#include "cseries/formatting.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	// Units of class 5 are nobody's units and earn nothing; class 6 are
	// nobody's units either.
	UNCOUNTED_MONSTER_CLASS = 5,
	UNCOUNTED_MONSTER_CLASS_B = 6,
	// Kills of these classes inside the team are not announced.
	QUIET_TEAM_KILL_CLASS = 2,
	// Ticks a score pass accounts for.
	SCORE_PASS_TICKS = STATISTICS_SCORE_PASS_PERIOD - 1,
	// The division truncates: a team whose entry holds 250 damage scores 2.
	BODY_COUNT_DAMAGE_PER_POINT = 100,
	// Shared out as this over place + 1, so the first three places earn 65536, 32768 and 21845.
	RANKING_POINTS_ONE = 65536,
	POST_GAME_VERSION_BASE = 0x100,
	// The game-option bit that keeps every team in play.
	_game_option_no_elimination_flag = 0x80
};

// The flag pass's mode by netgame type.
constexpr uint32_t flag_modes[NUMBER_OF_NET_GAME_TYPES] = {
	0x8, 0x1A, 0x1A, 0x8, 0x8, 0xE, 0xE, 0x8, 0x8, 0xA, 0x9, 0x8, 0x8, 0x8};

// One block whose parts live for different times: the ranking and entry_values outlast a game,
// while the counters, entries, result and summary start afresh with each new game.
struct statistics_globals_data
{
	bool initialized;
	int16_t sample_interval;
	int16_t ticks_in_sample;
	// Samples in use. The one at sample_count - 1 is still being filled, so the count must be at
	// least 1 before anything is booked.
	int16_t sample_count;
	// Drops by one each step; a pass runs when it falls below zero.
	int16_t score_countdown;
	int16_t score_pass_count;
	bool score_pass_ran;
	// Set once an objective unit has been counted and kept for the rest of the game, so that
	// stampede can tell objectives that are gone from objectives that were not there yet.
	bool flagged_units_seen;
	statistics_sample samples[MAXIMUM_STATISTICS_SAMPLES];
	statistics_sample totals;
	unit_type_statistics unit_types[MAXIMUM_UNIT_TYPE_STATISTICS];
	// Slot i belongs to player i only while a score pass fills the table. Sorting breaks that
	// link, so later readers must go by the entry's index field; the team entries work the same
	// way.
	score_entry player_entries[MAXIMUM_STATISTICS_PLAYERS];
	score_entry team_entries[MAXIMUM_STATISTICS_TEAMS];
	int16_t ranking_count;
	// Keeps the closing pass and its ranking points from being applied again on each step after
	// the end.
	bool final_results_done;
	ranking_entry ranking[MAXIMUM_STATISTICS_PLAYERS];
	int32_t names_list;
	int32_t texts_list;
	int32_t descriptions_list;
	// Set from outside by player index and copied into the post-game result. Readying a new game
	// does not clear them.
	int32_t entry_values[MAXIMUM_STATISTICS_PLAYERS];
	post_game_result result;
	post_game_message_text summary;
	uint32_t display_flags;
};

statistics_globals_data statistics_storage;
// Null until allocation, then points at the static block above. Several entry points test it so
// that they do nothing before allocation; the others go through globals(), which asserts.
statistics_globals_data *statistics_globals = nullptr;
player_statistics_hooks statistics_hooks;

statistics_globals_data &globals(void)
{
	vassert(statistics_globals, "statistics_globals");
	return *statistics_globals;
}

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

bool game_is_over(void)
{
	return (game()->flags.load() & _game_ended_flag) != 0;
}

void queue_sound(int16_t sound)
{
	if (statistics_hooks.queue_game_sound) statistics_hooks.queue_game_sound(sound);
}

void end_the_game(void)
{
	// The victory mark is taken down before the hook runs, so an end decided by the score pass
	// does not carry a mark left by set_victory_flag.
	game()->flags.fetch_and(~uint32_t(_game_next_end_is_victory_flag));
	if (statistics_hooks.end_game) statistics_hooks.end_game();
}

void set_victory_flag(bool victory)
{
	// The flags are changed by atomic read-modify-write, so other bits set at the same moment are
	// not lost.
	if (victory)
		game()->flags.fetch_or(_game_next_end_is_victory_flag);
	else
		game()->flags.fetch_and(~uint32_t(_game_next_end_is_victory_flag));
}

int16_t net_game_type(void)
{
	return game()->net_game_type;
}

// Gives null for an index out of range as well as for a type not loaded, so loops over the type
// table can skip gaps with one test.
const unit_definition *unit_type_if_loaded(int32_t unit_type)
{
	if (unit_type < 0 || unit_type >= get_unit_definition_count()) return nullptr;
	return static_cast<const unit_definition *>(get_definition_if_loaded(get_unit_definition_group(), unit_type));
}

int16_t unit_type_class(const unit_definition *definition)
{
	return get_monster_definition(definition->monster_definition_index)->monster_class;
}

int32_t unit_type_cost(const unit_definition *definition)
{
	return get_monster_definition_cost(definition->monster_definition_index);
}

void assert_player_index(int16_t player_index)
{
	vassert(player_index >= 0 && player_index < get_player_count(),
		"player_index>=0 && player_index<get_number_of_players()");
}

int32_t clamp32(int64_t value)
{
	return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Sums in 64 bits and saturates at the 32-bit limits, so a full counter stays at its limit instead
// of wrapping to the other sign.
void add_to(int32_t &counter, int64_t amount)
{
	counter = clamp32(int64_t(counter) + amount);
}

void clear_statistics_sample(statistics_sample *sample)
{
	std::memset(sample, 0, sizeof(*sample));
}

void add_statistics_samples(const statistics_sample *a, const statistics_sample *b, statistics_sample *sum)
{
	for (int row = 0; row < NUMBER_OF_STATISTICS_ROWS; ++row)
		for (int column = 0; column < NUMBER_OF_STATISTICS_COLUMNS; ++column)
			sum->counters[row][column] = clamp32(int64_t(a->counters[row][column]) + int64_t(b->counters[row][column]));
	sum->unused = clamp32(int64_t(a->unused) + b->unused);
}

void merge_statistics_samples(void)
{
	statistics_globals_data &g = globals();
	// Samples are joined in pairs, so an odd count would leave the last one without a partner.
	vassert(!(g.sample_count & 1), "!(sample_count&1)");
	for (int k = 0; k < MAXIMUM_STATISTICS_SAMPLES / 2; ++k)
	{
		statistics_sample merged;
		add_statistics_samples(&g.samples[2 * k], &g.samples[2 * k + 1], &merged);
		// Folding in place works because slot k is written after pair 2k, 2k+1 has been read and
		// no later pair needs it: 0 and 1 go to 0, 2 and 3 go to 1, and so on.
		g.samples[k] = merged;
	}
}

bool team_exists(int16_t team_index)
{
	return team_index >= 0 && team_index < get_team_count();
}

bool team_is_eliminated(int16_t team_index)
{
	return get_team_data(team_index)->flags & _team_eliminated_flag;
}

// Score pass step 1: the per-player tallies from the unit-type table.
struct player_tally
{
	int64_t units_alive, value_alive, kills, units_lost, value_lost, damage_dealt;
};

// Adds each loaded unit type's counters to the player who owns the type. The sums are 64-bit and
// are clamped only when they enter the score entries. The caller must pass zeroed tallies, since
// this only adds.
void tally_unit_types(player_tally tallies[MAXIMUM_STATISTICS_PLAYERS])
{
	const statistics_globals_data &g = globals();
	for (int32_t type = 0; type < get_unit_definition_count() && type < MAXIMUM_UNIT_TYPE_STATISTICS; ++type)
	{
		const unit_definition *definition = unit_type_if_loaded(type);
		if (!definition) continue;
		int16_t monster_class = unit_type_class(definition);
		if (monster_class == UNCOUNTED_MONSTER_CLASS || monster_class == UNCOUNTED_MONSTER_CLASS_B) continue;
		int16_t player_index = definition->owner_player_index;
		if (player_index == NONE) continue;
		assert_player_index(player_index);
		const unit_type_statistics &entry = g.unit_types[type];
		const int64_t cost = unit_type_cost(definition);
		player_tally &tally = tallies[player_index];
		int16_t team = get_player_data(player_index)->team_index;
		// Living units count only while the player's present team is still in play. Kills, losses
		// and damage below count regardless, so elimination does not wipe a player's record.
		if (team_exists(team) && !team_is_eliminated(team))
		{
			tally.units_alive += entry.units_alive;
			tally.value_alive += int64_t(entry.units_alive) * cost;
		}
		tally.kills += entry.kills;
		// Losses are not stored: they are the units ever added less those alive, so 10 units with
		// 7 alive give 3 lost.
		tally.units_lost += int64_t(entry.units) - entry.units_alive;
		tally.value_lost += (int64_t(entry.units) - entry.units_alive) * cost;
		tally.damage_dealt += entry.damage_dealt;
	}
}

// -1, 0 or 1 in the order the entries sort.
int compare_player_score_entries(const score_entry &a, const score_entry &b)
{
	const player_data *pa = get_player_data(a.index), *pb = get_player_data(b.index);
	const bool a_team = pa->team_index != NONE, b_team = pb->team_index != NONE;
	// Players on a team sort before those without one, then captains before the others; kills and
	// then damage decide only among equals in both.
	if (a_team != b_team) return a_team ? -1 : 1;
	const bool a_captain = a_team && team_exists(pa->team_index) && get_team_data(pa->team_index)->captain == a.index;
	const bool b_captain = b_team && team_exists(pb->team_index) && get_team_data(pb->team_index)->captain == b.index;
	if (a_captain != b_captain) return a_captain ? -1 : 1;
	if (a.kills != b.kills) return a.kills > b.kills ? -1 : 1;
	if (a.damage != b.damage) return a.damage > b.damage ? -1 : 1;
	return 0;
}

// Puts the larger value first. Callers negate the result where the earlier time should win; a tie
// stays 0 either way.
int compare_later_first(int32_t a, int32_t b)
{
	return a == b ? 0 : (a > b ? -1 : 1);
}

int compare_team_score_entries(const score_entry &a, const score_entry &b)
{
	const int16_t winner = game()->winning_team_index;
	// A winner already named goes first whatever the scores say, so later passes cannot sort
	// another team above it.
	if (winner != NONE && (a.index == winner) != (b.index == winner)) return a.index == winner ? -1 : 1;
	const team_data *ta = get_team_data(a.index), *tb = get_team_data(b.index);
	// Teams that had no members at the start sink below those that did, even with a better score.
	const bool a_began = ta->starting_member_count > 0, b_began = tb->starting_member_count > 0;
	if (a_began != b_began) return a_began ? -1 : 1;
	if (a.score != b.score) return a.score > b.score ? -1 : 1;
	switch (net_game_type())
	{
	case _net_game_steal_the_bacon:
	case _net_game_last_man_on_the_hill: return compare_later_first(ta->time_of_last_capture, tb->time_of_last_capture);
	// Negated: with equal scores, the team that made its last capture earlier ranks higher, the
	// reverse of the two types above.
	case _net_game_scavenger_hunt:
	case _net_game_flag_rally: return -compare_later_first(ta->time_of_last_capture, tb->time_of_last_capture);
	case _net_game_territories:
	case _net_game_captures:
		// Equal present holdings are split by the best count ever held, then by who stood at that
		// best most recently.
		if (ta->most_flags_held != tb->most_flags_held) return ta->most_flags_held > tb->most_flags_held ? -1 : 1;
		return compare_later_first(ta->time_of_maximum, tb->time_of_maximum);
	// Equal scores go to the team whose last gain came first. add_team_score sets that time only
	// for positive amounts, so a penalty does not move it.
	case _net_game_stampede:
	case _net_game_assassination: return -compare_later_first(ta->time_of_last_gain, tb->time_of_last_gain);
	default: return 0;
	}
}

// Score pass steps 8 and 9: sorted entries and dense places.
void sort_score_entries(int16_t player_count, int16_t team_count)
{
	statistics_globals_data &g = globals();
	// The sort is stable, so entries that compare equal keep their index order from the fill and
	// the result does not depend on the sort's internals.
	std::stable_sort(g.player_entries, g.player_entries + player_count,
		[](const score_entry &a, const score_entry &b) { return compare_player_score_entries(a, b) < 0; });
	std::stable_sort(g.team_entries, g.team_entries + team_count,
		[](const score_entry &a, const score_entry &b) { return compare_team_score_entries(a, b) < 0; });
	for (int16_t i = 0; i < team_count; ++i)
	{
		// Tied teams share a place and the next place is one higher, with no gap: two teams tied
		// in front and one behind get 0, 0 and 1.
		if (i == 0)
			g.team_entries[i].place = 0;
		else
			g.team_entries[i].place = int16_t(g.team_entries[i - 1].place +
				(compare_team_score_entries(g.team_entries[i - 1], g.team_entries[i]) != 0 ? 1 : 0));
	}
}

// Searches by index because the table is in standing order after a pass. Gives null when the team
// has no entry, which callers must handle.
score_entry *team_entry_of(int16_t team_index)
{
	statistics_globals_data &g = globals();
	for (int16_t i = 0; i < get_team_count() && i < MAXIMUM_STATISTICS_TEAMS; ++i)
		if (g.team_entries[i].index == team_index) return &g.team_entries[i];
	return nullptr;
}

score_entry *player_entry_of(int16_t player_index)
{
	statistics_globals_data &g = globals();
	for (int16_t i = 0; i < get_player_count() && i < MAXIMUM_STATISTICS_PLAYERS; ++i)
		if (g.player_entries[i].index == player_index) return &g.player_entries[i];
	return nullptr;
}

int32_t remaining_game_time(void)
{
	const game_data *data = game();
	// A limit below 1 means there is no time left to award, so the king of the hill bonus is then
	// zero.
	if (data->time_limit < 1) return 0;
	return std::max<int32_t>(0, data->time_limit - data->game_time);
}

// The teams' flags as the pass found them, the time a team held any, its
// best count; each team's entry starts from its score.
void update_team_holdings(const int16_t *flags_held, int16_t team_count)
{
	statistics_globals_data &g = globals();
	const int32_t game_time = game()->game_time;
	for (int16_t team_index = 0; team_index < team_count; ++team_index)
	{
		team_data *team = get_team_data(team_index);
		if (flags_held[team_index] > 0) team->time_held += SCORE_PASS_TICKS;
		team->flags_held = flags_held[team_index];
		// Equality counts too, so time_of_maximum is the latest pass at which the team stood at
		// its best, not the first time it got there.
		if (team->most_flags_held <= team->flags_held)
		{
			team->most_flags_held = team->flags_held;
			team->time_of_maximum = game_time;
		}
		// Resetting each entry here, with slot equal to team index, is what lets the following
		// steps add to team_entries[team_index] directly. It must come before the player entries
		// are added.
		g.team_entries[team_index] = score_entry{};
		g.team_entries[team_index].index = team_index;
		g.team_entries[team_index].score = team->score;
	}
}

// Each player's entry from its tally, added to the entry of the team it began
// on; which teams still have living units. The first such team, or NONE.
int16_t fill_player_entries(const player_tally *tallies, int16_t player_count, int16_t team_count, bool *team_alive)
{
	statistics_globals_data &g = globals();
	int16_t first_alive_team = int16_t(NONE);
	for (int16_t player_index = 0; player_index < player_count; ++player_index)
	{
		const player_data *player = get_player_data(player_index);
		const player_tally &tally = tallies[player_index];
		score_entry &entry = g.player_entries[player_index];
		entry = score_entry{};
		entry.index = player_index;
		entry.units_alive = clamp32(tally.units_alive);
		entry.value_alive = clamp32(tally.value_alive);
		entry.kills = clamp32(tally.kills);
		entry.units_lost = clamp32(tally.units_lost);
		entry.value_lost = clamp32(tally.value_lost);
		// Harm a player did to his own units, and harm his units took from no player, come off his
		// damage. The result can be negative: 300 dealt, 200 to himself and 150 from the
		// environment give -50.
		entry.damage = clamp32(tally.damage_dealt - g.totals.counters[player_index][player_index] -
			g.totals.counters[STATISTICS_ENVIRONMENT_ROW][player_index]);
		entry.score = g.totals.counters[player_index][STATISTICS_POINTS_COLUMN];
		// Credit goes to the team the player began on, so changing teams does not carry earlier
		// deeds along. The present team stands in only when no starting team was recorded.
		int16_t starting = player->starting_team_index != NONE ? player->starting_team_index : player->team_index;
		// The player's own entry is already complete here; only the team share is skipped.
		if (starting < 0 || starting >= team_count) continue;
		score_entry &team_entry = g.team_entries[starting];
		add_to(team_entry.units_alive, entry.units_alive);
		add_to(team_entry.value_alive, entry.value_alive);
		add_to(team_entry.kills, entry.kills);
		add_to(team_entry.units_lost, entry.units_lost);
		add_to(team_entry.value_lost, entry.value_lost);
		add_to(team_entry.damage, entry.damage);
		add_to(team_entry.score, entry.score);
		// A player keeps his starting team alive only while he is still on some team, has living
		// units and that starting team is not out.
		if (player->team_index != NONE && entry.units_alive > 0 && !team_is_eliminated(starting))
		{
			team_alive[starting] = true;
			if (first_alive_team == NONE) first_alive_team = starting;
		}
	}
	return first_alive_team;
}

// Teams with no living unit are eliminated (unless the game says otherwise);
// each team's score as the netgame type counts it. The number of teams alive.
int16_t score_teams(int16_t type, int16_t team_count, const bool *team_alive, uint32_t option_flags)
{
	statistics_globals_data &g = globals();
	int16_t alive_count = 0;
	for (int16_t team_index = 0; team_index < team_count; ++team_index)
	{
		team_data *team = get_team_data(team_index);
		// A team without members is neither counted as alive nor eliminated, and its entry keeps
		// the score it was given during the fill.
		if (team->member_count <= 0) continue;
		if (team_alive[team_index])
			alive_count += 1;
		else if (!(option_flags & _game_option_no_elimination_flag))
			eliminate_team(team_index);
		score_entry &entry = g.team_entries[team_index];
		// Most types overwrite the sum built so far, so a player's points count only for the types
		// that just break: there the score is the team's own score plus its players' points.
		switch (type)
		{
		case _net_game_body_count: entry.score = entry.damage / BODY_COUNT_DAMAGE_PER_POINT; break;
		case _net_game_steal_the_bacon:
		case _net_game_last_man_on_the_hill:
		case _net_game_capture_the_flag:
		case _net_game_balls_on_parade:
		case _net_game_territories:
		case _net_game_captures:
		case _net_game_custom: entry.score = team->flags_held; break;
		case _net_game_scavenger_hunt:
		case _net_game_flag_rally: entry.score = team->numbered_flag_count; break;
		case _net_game_king_of_the_hill: entry.score = team->time_held; break;
		case _net_game_stampede:
		case _net_game_assassination:
		case _net_game_hunting: break;
		default: vhalt("net_game_type");
		}
	}
	return alive_count;
}

// The units the objective netgame types count: hunted ones, and objectives
// by team.
struct objective_census
{
	int32_t hunted_count;
	int32_t objective_counts[MAXIMUM_STATISTICS_TEAMS];
	int32_t objective_total;
};

// Walks the monster slots, so it returns zero counts at once for types that do not use the census.
// It also sets flagged_units_seen, which the stampede rule depends on.
objective_census count_objective_units(int16_t type)
{
	statistics_globals_data &g = globals();
	objective_census census = {};
	if (type != _net_game_stampede && type != _net_game_assassination && type != _net_game_hunting) return census;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
	{
		const monster_data *unit = get_monster_data_if_used(i);
		if (!unit) continue;
		// Inactive units are passed over unless they carry the celebrated flag, which keeps them
		// in the count.
		if ((unit->flags & _monster_is_inactive_flag) && !(unit->flags & _monster_has_celebrated_flag)) continue;
		if (unit->extra_flags & _monster_palette_flag_b) census.hunted_count += 1;
		if ((unit->extra_flags & _monster_is_objective_flag) && unit->team_index >= 0 &&
			unit->team_index < MAXIMUM_STATISTICS_TEAMS)
		{
			census.objective_counts[unit->team_index] += 1;
			// Set only for units whose team fits the table, the same ones that make up
			// objective_total.
			g.flagged_units_seen = true;
		}
	}
	for (int32_t count : census.objective_counts) census.objective_total += count;
	return census;
}

// With one team left (none, when only one began) the game ends; the last team
// is rewarded as the netgame type says. True when the game ends.
bool end_by_teams_left(
	int16_t type, int16_t alive_count, int16_t first_alive_team, const objective_census &census, uint32_t option_flags)
{
	statistics_globals_data &g = globals();
	// A game already over must not end twice, and the closing score pass comes through here as
	// well. With the no-elimination option, running out of teams is no reason to end.
	if (game_is_over() || (option_flags & _game_option_no_elimination_flag)) return false;
	// Called on each pass that finds exactly two teams alive, so the hook must bear being called
	// repeatedly.
	if (alive_count == 2 && statistics_hooks.break_all_alliances) statistics_hooks.break_all_alliances();
	const int16_t began = get_starting_team_count();
	// With several starters the game ends at one or none alive; a lone starter plays on until it
	// has no living units. For example, 3 began and 1 alive ends it, while 1 began and 1 alive
	// does not.
	if (!((began > 1 && alive_count < 2) || (began == 1 && alive_count == 0))) return false;
	switch (type)
	{
	case _net_game_body_count:
	case _net_game_assassination: break;
	case _net_game_king_of_the_hill:
		if (first_alive_team != NONE)
		{
			const int32_t remaining = remaining_game_time();
			// The survivor gets the time still on the clock as if it had held the hill to the end.
			// The team record and the entry both change: the entry is sorted in this pass, and the
			// closing pass rebuilds it from the record.
			add_to(get_team_data(first_alive_team)->time_held, remaining);
			add_to(g.team_entries[first_alive_team].score, remaining);
		}
		break;
	case _net_game_stampede:
	case _net_game_hunting:
		if (first_alive_team != NONE)
		{
			// In stampede the survivor gains one point for each of its own objective units still
			// counted; in hunting it gains one for each hunted unit left, whoever owns it.
			const int32_t gain =
				type == _net_game_stampede ? census.objective_counts[first_alive_team] : census.hunted_count;
			team_data *team = get_team_data(first_alive_team);
			team->score = int16_t(std::clamp<int32_t>(team->score + gain, INT16_MIN, INT16_MAX));
			add_to(g.team_entries[first_alive_team].score, gain);
		}
		break;
	// These types have no bonus to hand out, so the survivor is named winner outright. With nobody
	// alive this stores NONE.
	default: game()->winning_team_index = first_alive_team; break;
	}
	return true;
}

// A team holding a numbered flag short of all, or all of them, in the
// numbered-flag games.
void apply_numbered_flag_rules(int16_t team_count)
{
	const int16_t numbered = get_number_of_flag_teams();
	bool complete = false;
	for (int16_t team_index = 0; team_index < team_count; ++team_index)
	{
		const team_data *team = get_team_data(team_index);
		if (team->member_count <= 0) continue;
		// With 4 numbered flags a team at 3 is marked and a team at 4 ends the game. The test for
		// more than zero keeps a map without such flags from ending at once, since 0 would already
		// be enough.
		if (numbered > 0 && team->numbered_flag_count == numbered - 1) mark_team_one_flag_short(team_index);
		if (numbered > 0 && team->numbered_flag_count >= numbered) complete = true;
	}
	// Waits until the loop is done, so the other teams' marks are still made in the pass that ends
	// the game.
	if (complete) end_the_game();
}

// The rules of each netgame type while the game goes on.
void apply_net_game_rules(int16_t type, int16_t team_count, bool every_flag_held, const objective_census &census)
{
	statistics_globals_data &g = globals();
	switch (type)
	{
	case _net_game_steal_the_bacon:
	// The victory mark follows the flags on each pass: it is up while some flag is not held as the
	// type's options ask and comes down once they all are.
	case _net_game_last_man_on_the_hill: set_victory_flag(!every_flag_held); break;
	case _net_game_scavenger_hunt:
	case _net_game_flag_rally:
		set_victory_flag(!every_flag_held);
		apply_numbered_flag_rules(team_count);
		break;
	case _net_game_capture_the_flag:
	case _net_game_balls_on_parade:
		set_victory_flag(!every_flag_held);
		// A team found without a flag is put out. Teams without members or already out need no
		// test here, as eliminate_team ignores them.
		for (int16_t team_index = 0; team_index < team_count; ++team_index)
			if (get_team_data(team_index)->flags_held == 0) eliminate_team(team_index);
		break;
	case _net_game_territories:
	case _net_game_captures:
	{
		set_victory_flag(!every_flag_held);
		const int16_t flag_count = get_number_of_game_flags();
		// One team holding the full number of flags ends the game. A map with no flags must not
		// count as fully held, hence the test for more than zero.
		for (int16_t team_index = 0; team_index < team_count; ++team_index)
			if (flag_count > 0 && get_team_data(team_index)->flags_held >= flag_count)
			{
				end_the_game();
				break;
			}
		break;
	}
	case _net_game_stampede:
		// No objectives left ends the game only if some were seen earlier; otherwise a game whose
		// objective units had not yet appeared would end on its first pass.
		if (census.objective_total == 0 && g.flagged_units_seen) end_the_game();
		break;
	case _net_game_assassination:
		for (int16_t team_index = 0; team_index < team_count; ++team_index)
			if (census.objective_counts[team_index] == 0) eliminate_team(team_index);
		break;
	case _net_game_hunting:
		if (census.hunted_count == 0) end_the_game();
		break;
	default: break;
	}
}

// The order of steps matters. Tallies and flags feed the entries, entries give the scores, and
// bonuses for the last team are added before sorting so that they affect the places. Each pass
// rebuilds the entries from the counters and team records, so running one more does not count
// anything booked twice, apart from the hold time that update_team_holdings adds.
void run_score_pass(void)
{
	statistics_globals_data &g = globals();
	const int16_t type = net_game_type();
	// The type indexes flag_modes below, so it must be checked before that lookup.
	assertion(type >= 0 && type < NUMBER_OF_NET_GAME_TYPES);
	const int16_t player_count = std::min<int16_t>(get_player_count(), MAXIMUM_STATISTICS_PLAYERS);
	const int16_t team_count = std::min<int16_t>(get_team_count(), MAXIMUM_STATISTICS_TEAMS);
	const uint32_t option_flags = game()->option_flags;
	g.score_pass_ran = true;

	player_tally tallies[MAXIMUM_STATISTICS_PLAYERS] = {};
	tally_unit_types(tallies);
	int16_t flags_held[MAXIMUM_TEAMS_PER_MAP];
	// The mode is a set of the flag options: 0x1A, for instance, is 0x10, 0x8 and 0x2, so every
	// flag must be held, each for the hold time, and a flag counts for all teams present.
	const bool every_flag_held = update_flag_owners(flags_held, flag_modes[type], SCORE_PASS_TICKS);
	update_team_holdings(flags_held, team_count);
	bool team_alive[MAXIMUM_STATISTICS_TEAMS] = {};
	const int16_t first_alive_team = fill_player_entries(tallies, player_count, team_count, team_alive);
	const int16_t alive_count = score_teams(type, team_count, team_alive, option_flags);
	const objective_census census = count_objective_units(type);
	const bool ends = end_by_teams_left(type, alive_count, first_alive_team, census, option_flags);
	// Sorted even when the game is about to end, so the end hook finds final places. From here on
	// a slot no longer matches a team or player index.
	sort_score_entries(player_count, team_count);
	if (ends)
	{
		end_the_game();
		return;
	}
	// The closing pass stops here: standings are refreshed, but no rule may eliminate a team or
	// end the game again.
	if (game_is_over()) return;
	apply_net_game_rules(type, team_count, every_flag_held, census);
}

// The ranking for the players of a new game: what each player earned in
// earlier games is carried over.
void rebuild_player_ranking(void)
{
	statistics_globals_data &g = globals();
	// Built aside because the old ranking is still being searched; writing in place could
	// overwrite a carried entry before its player was reached.
	ranking_entry rebuilt[MAXIMUM_STATISTICS_PLAYERS] = {};
	const int16_t player_count = std::min<int16_t>(get_player_count(), MAXIMUM_STATISTICS_PLAYERS);
	for (int16_t i = 0; i < player_count; ++i)
	{
		// Identifiers are kept as their low 16 bits, so they are compared so.
		const auto identifier = int16_t(get_player_data(i)->player_identifier);
		// A player not found in the old ranking starts from zero, and old entries that match
		// nobody in the new game are dropped.
		ranking_entry entry = {};
		entry.player_identifier = identifier;
		for (int16_t j = 0; j < g.ranking_count; ++j)
			if (g.ranking[j].player_identifier == identifier)
			{
				entry = g.ranking[j];
				break;
			}
		// The carried entry still holds the index from the earlier game, so it is replaced by the
		// player's present one.
		entry.player_index = i;
		rebuilt[i] = entry;
	}
	std::copy(std::begin(rebuilt), std::end(rebuilt), g.ranking);
	g.ranking_count = player_count;
}

// Must run once per game, after the closing pass, because it adds to the carried sums. It matches
// each sorted player to the team he started on and gives him that team's place.
void update_player_ranking(void)
{
	statistics_globals_data &g = globals();
	const int16_t player_count = std::min<int16_t>(get_player_count(), MAXIMUM_STATISTICS_PLAYERS);
	const int16_t team_count = std::min<int16_t>(get_team_count(), MAXIMUM_STATISTICS_TEAMS);
	for (int16_t t = 0; t < team_count; ++t)
	{
		const score_entry &team = g.team_entries[t];
		for (int16_t p = 0; p < player_count; ++p)
		{
			const score_entry &player = g.player_entries[p];
			const player_data *data = get_player_data(player.index);
			int16_t starting = data->starting_team_index != NONE ? data->starting_team_index : data->team_index;
			if (starting != team.index) continue;
			for (int16_t r = 0; r < g.ranking_count; ++r)
			{
				ranking_entry &entry = g.ranking[r];
				if (entry.player_index != player.index) continue;
				// Integer division: place 0 earns 65536, place 1 earns 32768 and place 3 earns
				// 16384. Teammates each get the full amount.
				add_to(entry.points, RANKING_POINTS_ONE / (int32_t(team.place) + 1));
				// Only the first three places are tallied; lower ones still earn points.
				if (team.place >= 0 && team.place < 3) entry.places[team.place] += 1;
				add_to(entry.lost_units, player.units_lost);
				add_to(entry.kills, player.kills);
				add_to(entry.damage, player.damage);
			}
		}
	}
	std::stable_sort(g.ranking, g.ranking + g.ranking_count,
		[](const ranking_entry &a, const ranking_entry &b) { return a.points > b.points; });
}

// Turns an absent list or a missing string into empty text, so callers can format or append the
// result without testing for null.
const char *string_or_empty(int32_t list, int32_t index)
{
	if (list == NONE) return "";
	const char *text = get_string_from_list(list, index);
	return text ? text : "";
}

void describe_player_statistics_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "player_statistics_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, statistics_hooks, queue_game_sound);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, statistics_hooks, kill_monsters_of_team);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, statistics_hooks, break_all_alliances);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, statistics_hooks, end_game);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, statistics_hooks, local_team_eliminated);
}

// Registration happens as a side effect of this variable's initializer when the program's static
// objects are set up; the value itself is not read.
[[maybe_unused]] const bool player_statistics_hooks_described = register_hook_table(describe_player_statistics_hooks);
} // namespace

void install_player_statistics_hooks(const player_statistics_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call. Null clears the hooks, and
	// each use tests its own entry.
	statistics_hooks = hooks ? *hooks : player_statistics_hooks{};
}

const player_statistics_hooks *get_player_statistics_hooks(void)
{
	return &statistics_hooks;
}

// Lifecycle ------------------------------------------------------------------------

void allocate_player_statistics(void)
{
	// The block is reset only on the first call. Later calls just drop the initialized mark and
	// empty the ranking, so other contents stay until a new game is readied.
	if (!statistics_globals)
	{
		statistics_storage = statistics_globals_data{};
		statistics_globals = &statistics_storage;
	}
	statistics_globals->initialized = false;
	statistics_globals->ranking_count = 0;
}

void initialize_player_statistics_for_new_game(void)
{
	// The mark must be down before a new game: allocate again or mark the statistics uninitialized
	// after the previous one, or this asserts.
	vassert(statistics_globals && !statistics_globals->initialized,
		"statistics_globals && !statistics_globals->initialized");
	statistics_globals_data &g = *statistics_globals;
	g.initialized = true;
	g.sample_interval = INITIAL_STATISTICS_SAMPLE_INTERVAL;
	g.ticks_in_sample = 0;
	g.sample_count = 1;
	clear_statistics_sample(&g.samples[0]);
	clear_statistics_sample(&g.totals);
	std::fill(std::begin(g.unit_types), std::end(g.unit_types), unit_type_statistics{});
	std::fill(std::begin(g.player_entries), std::end(g.player_entries), score_entry{});
	std::fill(std::begin(g.team_entries), std::end(g.team_entries), score_entry{});
	g.flagged_units_seen = false;
	// Already below zero, so the first step runs a score pass straight away instead of waiting a
	// full period.
	g.score_countdown = -1;
	g.score_pass_count = 0;
	g.score_pass_ran = false;
	// The texts load when first asked for: a map need not carry them.
	g.names_list = g.descriptions_list = g.texts_list = NONE;
	// Reads the ranking left by the last game and matches it against the present players, so the
	// player list must be in place by now.
	rebuild_player_ranking();
	g.final_results_done = false;
	g.result = post_game_result{};
	g.summary = post_game_message_text{};
	g.display_flags = 0;
}

void mark_player_statistics_initialized(void)
{
	vassert(statistics_globals && !statistics_globals->initialized,
		"statistics_globals && !statistics_globals->initialized");
	// Only raises the mark; samples, totals and entries stay as they are, unlike when a new game
	// is readied.
	statistics_globals->initialized = true;
}

void mark_player_statistics_uninitialized(void)
{
	if (statistics_globals) statistics_globals->initialized = false;
}

bool player_statistics_initialized(void)
{
	return statistics_globals && statistics_globals->initialized;
}

void set_player_statistics_entry_value(int16_t player_index, int32_t value)
{
	if (statistics_globals && player_index >= 0 && player_index < MAXIMUM_STATISTICS_PLAYERS)
		statistics_globals->entry_values[player_index] = value;
}

// The step ----------------------------------------------------------------------------

void update_player_statistics(void)
{
	vassert(
		statistics_globals && statistics_globals->initialized, "statistics_globals && statistics_globals->initialized");
	statistics_globals_data &g = *statistics_globals;
	if (game_is_over())
	{
		// The first step after the end settles everything; later ones do nothing, since
		// update_player_ranking adds to carried sums and would otherwise pay out on each step.
		if (!g.final_results_done)
		{
			run_score_pass();
			update_player_ranking();
			g.final_results_done = true;
		}
		return;
	}
	g.score_countdown -= 1;
	if (g.score_countdown < 0)
	{
		// Starting from the period less one and firing below zero puts the next regular pass
		// exactly one period of steps later.
		g.score_countdown = STATISTICS_SCORE_PASS_PERIOD - 1;
		g.score_pass_count += 1;
		run_score_pass();
	}
	g.ticks_in_sample += 1;
	// The test is strictly greater, so a sample covers one step more than sample_interval.
	if (g.ticks_in_sample > g.sample_interval)
	{
		g.sample_count += 1;
		if (g.sample_count > MAXIMUM_STATISTICS_SAMPLES)
		{
			// Brings the count back to the number of samples really filled, which is also the even
			// count that merge_statistics_samples asserts.
			g.sample_count -= 1;
			merge_statistics_samples();
			// The merged pairs fill the first half and the new sample takes the next slot.
			// Doubling the interval keeps later samples about as long as the merged ones, so the
			// table spans the whole game at falling resolution.
			g.sample_count = MAXIMUM_STATISTICS_SAMPLES / 2 + 1;
			g.sample_interval = int16_t(std::min<int32_t>(int32_t(g.sample_interval) * 2, INT16_MAX));
		}
		g.ticks_in_sample = 0;
		// The slot may still hold an old sample from before a merge, and booking only adds, so it
		// must be cleared first.
		clear_statistics_sample(&g.samples[g.sample_count - 1]);
	}
}

void force_player_statistics_score_update(void)
{
	// Zero becomes -1 in the step below, which triggers the pass. This is a full step, so it also
	// moves the sample clock on by one.
	globals().score_countdown = 0;
	update_player_statistics();
}

// Booking -------------------------------------------------------------------------------

void record_damage_statistics(int16_t aggressor_unit_type, int16_t target_unit_type, int16_t damage, bool killed,
	bool scoring_kill, bool no_damage, int8_t target_player_argument)
{
	// Nothing is booked after the end, so the settled results do not shift. The first test also
	// covers storage that is not allocated.
	if (!player_statistics_initialized() || game_is_over()) return;
	statistics_globals_data &g = *statistics_globals;
	assertion(target_unit_type >= 0 && target_unit_type < MAXIMUM_UNIT_TYPE_STATISTICS);
	const unit_definition *target = get_unit_definition(target_unit_type);
	const monster_definition *target_monster = get_monster_definition(target->monster_definition_index);
	// A body without vitality cannot be hurt by degrees: its harm has no value.
	const int32_t vitality = get_object_definition(target_monster->object_definition_index)->vitality_base;
	const int64_t cost = get_monster_definition_cost(target->monster_definition_index);
	// Harm in 256ths of the unit's cost. Damage 5 against vitality 20 gives 5 * 256 / 20 = 64, and
	// a cost of 3 makes that 192, three quarters of the cost. The division comes before the cost,
	// so damage below 1/256 of the vitality books nothing.
	const int32_t value = vitality > 0 ? clamp32(cost * ((int64_t(damage) * 256) / vitality)) : 0;

	const int16_t target_player = target->owner_player_index;
	int16_t aggressor_player = int16_t(NONE);
	const unit_definition *aggressor = nullptr;
	if (aggressor_unit_type != NONE)
	{
		assertion(aggressor_unit_type >= 0 && aggressor_unit_type < MAXIMUM_UNIT_TYPE_STATISTICS);
		aggressor = get_unit_definition(aggressor_unit_type);
		aggressor_player = aggressor->owner_player_index;
	}
	vassert(aggressor_player == NONE || (aggressor_player >= 0 && aggressor_player < get_player_count()),
		"aggressor_player_index==NONE || (aggressor_player_index>=0 && aggressor_player_index<get_number_of_players())");
	vassert(target_player == NONE || (target_player >= 0 && target_player < get_player_count()),
		"target_player_index==NONE || (target_player_index>=0 && target_player_index<get_number_of_players())");
	// Needs an owner on both sides; without one, the harm counts as done to another team.
	const bool same_team = aggressor_player != NONE && target_player != NONE &&
		get_player_data(aggressor_player)->team_index == get_player_data(target_player)->team_index;

	if (target_player != NONE && !no_damage)
	{
		// Rows are who did the harm and columns whose units suffered it. Harm without an aggressor
		// player goes to the environment row, which fill_player_entries later takes off the
		// sufferer's damage.
		const int row = aggressor_player == NONE ? int(STATISTICS_ENVIRONMENT_ROW) : int(aggressor_player);
		statistics_sample *sample = &g.samples[g.sample_count - 1];
		// The current sample and the totals get the same amounts, so the totals stay right however
		// the samples are merged.
		for (statistics_sample *booked : {sample, &g.totals})
		{
			add_to(booked->counters[row][target_player], value);
			if (killed) add_to(booked->counters[row][STATISTICS_KILLS_COLUMN + target_player], 1);
		}
	}

	// Harm inside a team earns the unit type no damage and no kill, though the victim's side below
	// is still booked.
	if (aggressor && !same_team && unit_type_class(aggressor) != UNCOUNTED_MONSTER_CLASS)
	{
		unit_type_statistics &entry = g.unit_types[aggressor_unit_type];
		add_to(entry.damage_dealt, value);
		if (killed) add_to(entry.kills, 1);
	}

	unit_type_statistics &victim = g.unit_types[target_unit_type];
	add_to(victim.damage_taken, value);
	const int16_t target_class = target_monster->monster_class;
	if (killed)
	{
		// Only the living count drops; the unit count stays, and the difference between them is
		// the number lost.
		add_to(victim.units_alive, -1);
		// Sounds only for the local player's own units. Class 6 is silent, and classes 2 and 5 are
		// silent only when the kill came from the same team.
		if (target_player != NONE && target_player == get_local_player_index() && !no_damage &&
			target_class != UNCOUNTED_MONSTER_CLASS_B &&
			((target_class != QUIET_TEAM_KILL_CLASS && target_class != UNCOUNTED_MONSTER_CLASS) || !same_team))
			queue_sound(_sound_our_unit_died);
	}

	if (killed && aggressor_player != NONE)
	{
		const int16_t aggressor_team = get_player_data(aggressor_player)->team_index;
		int16_t victim_team = int16_t(NONE);
		// A victim whose type has no owner can still be given a team through the player argument.
		// If that does not name a player either, the team stays NONE and counts as another team
		// below.
		if (target_player != NONE)
			victim_team = get_player_data(target_player)->team_index;
		else if (target_player_argument >= 0 && target_player_argument < get_player_count())
			victim_team = get_player_data(target_player_argument)->team_index;
		if (aggressor_team != NONE)
		{
			// In assassination a scoring kill is worth one point, or minus one against the
			// killer's own team. Hunting pays one point whoever the victim belonged to.
			if (net_game_type() == _net_game_assassination && scoring_kill && !no_damage)
				add_team_score(aggressor_team, victim_team != aggressor_team ? 1 : -1);
			else if (net_game_type() == _net_game_hunting && scoring_kill)
				add_team_score(aggressor_team, 1);
		}
	}
}

void record_player_points(int16_t player_index, int32_t amount)
{
	if (!player_statistics_initialized() || game_is_over()) return;
	statistics_globals_data &g = *statistics_globals;
	// Points for no player go to the environment row, so they reach neither a player's nor a
	// team's score.
	int row = STATISTICS_ENVIRONMENT_ROW;
	if (player_index != NONE)
	{
		assert_player_index(player_index);
		row = player_index;
	}
	add_to(g.samples[g.sample_count - 1].counters[row][STATISTICS_POINTS_COLUMN], amount);
	add_to(g.totals.counters[row][STATISTICS_POINTS_COLUMN], amount);
}

void record_unit_type_statistics(int16_t unit_type, int16_t unit_delta, int32_t value_delta)
{
	if (!statistics_globals) return;
	if (unit_type < 0 || unit_type >= MAXIMUM_UNIT_TYPE_STATISTICS)
	{
		char reason[64];
		std::snprintf(
			reason, sizeof(reason), "unit_type %d not in [0, %d)", int(unit_type), int(MAXIMUM_UNIT_TYPE_STATISTICS));
		vhalt(reason);
	}
	unit_type_statistics &entry = statistics_globals->unit_types[unit_type];
	// Both counts move together, so adding or withdrawing units does not show up as losses.
	add_to(entry.units, unit_delta);
	add_to(entry.units_alive, unit_delta);
	add_to(entry.value, value_delta);
	// The same amount goes into value and damage_taken, so their difference holds only the harm
	// booked by record_damage_statistics. write_damage_and_kills_lines relies on this.
	add_to(entry.damage_taken, value_delta);
}

// Accessors ---------------------------------------------------------------------------

const statistics_sample *get_player_statistics_samples(
	int16_t *sample_count, int16_t *sample_interval, int16_t *ticks_in_sample)
{
	// The array belongs to this module and goes on changing with the game. Only the first
	// sample_count entries are meaningful, and the last of them is still being filled.
	const statistics_globals_data &g = globals();
	if (sample_count) *sample_count = g.sample_count;
	if (sample_interval) *sample_interval = g.sample_interval;
	if (ticks_in_sample) *ticks_in_sample = g.ticks_in_sample;
	return g.samples;
}

const statistics_sample *get_player_statistics_totals(void)
{
	return &globals().totals;
}

int16_t get_player_statistics_score_pass_count(void)
{
	return globals().score_pass_count;
}

const score_entry *get_player_score_entries(void)
{
	return globals().player_entries;
}

const score_entry *get_team_score_entries(void)
{
	return globals().team_entries;
}

const unit_type_statistics *get_unit_type_statistics(void)
{
	return globals().unit_types;
}

const unit_type_statistics *get_unit_type_statistics_entry(int16_t unit_type)
{
	if (!unit_type_if_loaded(unit_type)) return nullptr;
	return &globals().unit_types[unit_type];
}

const ranking_entry *get_player_ranking_entries(void)
{
	return globals().ranking;
}

int16_t get_player_ranking_count(void)
{
	return globals().ranking_count;
}

void reset_player_ranking(void)
{
	globals().ranking_count = 0;
}

const char *get_game_type_name(void)
{
	statistics_globals_data &g = globals();
	// Loaded on first use and kept until the next game resets the list to NONE.
	if (g.names_list == NONE) g.names_list = load_string_list(four_cc("innn"));
	return string_or_empty(g.names_list, net_game_type());
}

const char *get_game_type_description(void)
{
	statistics_globals_data &g = globals();
	if (g.descriptions_list == NONE) g.descriptions_list = load_string_list(four_cc("innr"));
	return string_or_empty(g.descriptions_list, net_game_type());
}

// Teams ---------------------------------------------------------------------------------

void determine_winning_team(void)
{
	// Relies on the last pass having sorted the team entries, so that slot 0 is the leader. A
	// winner already named is left alone.
	if (!statistics_globals) return;
	const statistics_globals_data &g = *statistics_globals;
	game_data *data = game();
	if (data->winning_team_index != NONE || !g.score_pass_ran || get_team_count() < 1) return;
	// A shared first place names nobody. The tie test applies only with two or more teams;
	// otherwise the first entry wins as it stands.
	if (get_starting_team_count() < 2 || get_team_count() < 2 || g.team_entries[0].place != g.team_entries[1].place)
		data->winning_team_index = g.team_entries[0].index;
}

void eliminate_team(int16_t team_index)
{
	if (game_is_over() || !team_exists(team_index)) return;
	team_data *team = get_team_data(team_index);
	// The score pass asks for the same eliminations again and again; this makes repeats harmless,
	// so the sound and hooks fire once per team.
	if ((team->flags & _team_eliminated_flag) || team->member_count <= 0) return;
	// Set before the hooks run, so a call that comes back here for the same team returns at once.
	team->flags |= _team_eliminated_flag;
	queue_sound(team->member_count == 1 ? _sound_player_eliminated : _sound_team_eliminated);
	if (statistics_hooks.kill_monsters_of_team) statistics_hooks.kill_monsters_of_team(team_index);
	if (team_index == get_local_team_index())
	{
		if (statistics_hooks.local_team_eliminated) statistics_hooks.local_team_eliminated();
		game_data *data = game();
		if (!(data->option_flags & _game_option_kept_at_end_flag))
			data->option_flags &= ~_game_option_cleared_at_end_flag;
	}
}

void clear_team_alive_counts(int16_t team_index)
{
	if (!statistics_globals) return;
	// Patches the standings in place so that readers see no living units before the next pass
	// rebuilds the entries.
	if (score_entry *entry = team_entry_of(team_index)) entry->units_alive = entry->value_alive = 0;
	for (int16_t p = 0; p < get_player_count() && p < MAXIMUM_STATISTICS_PLAYERS; ++p)
	{
		if (get_player_data(p)->team_index != team_index) continue;
		if (score_entry *entry = player_entry_of(p)) entry->units_alive = entry->value_alive = 0;
	}
}

void add_team_score(int16_t team_index, int16_t amount)
{
	if (!team_exists(team_index)) return;
	team_data *team = get_team_data(team_index);
	// The team score is 16 bits wide, so the sum is made in 32 bits and held at the limits.
	team->score = int16_t(std::clamp<int32_t>(int32_t(team->score) + amount, INT16_MIN, INT16_MAX));
	// Losses leave the time alone, because it breaks ties by when a team last gained.
	if (amount > 0) team->time_of_last_gain = game()->game_time;
}

// The post-game result ---------------------------------------------------------------------

void build_post_game_result(int16_t result_code)
{
	if (!statistics_globals) return;
	post_game_result &result = statistics_globals->result;
	// Cleared before the test for a local player, so without one the result is blank instead of
	// left over from before.
	result = post_game_result{};
	const int16_t local = get_local_player_index();
	if (local == NONE) return;
	const game_data *data = game();
	const int16_t player_count = std::min<int16_t>(get_player_count(), MAXIMUM_STATISTICS_PLAYERS);
	const int16_t team_count = std::min<int16_t>(get_team_count(), MAXIMUM_STATISTICS_TEAMS);
	result.result_code = result_code;
	result.net_game_type = data->net_game_type;
	result.version = uint32_t(POST_GAME_VERSION_BASE + patch_level_from_options(data->option_flags));
	result.time_limit = data->time_limit;
	result.game_time = data->game_time;
	result.local_entry_value = local < MAXIMUM_STATISTICS_PLAYERS ? statistics_globals->entry_values[local] : 0;
	result.player_count = player_count;
	result.team_count = team_count;
	for (int16_t t = 0; t < team_count; ++t)
	{
		const team_data *team = get_team_data(t);
		post_game_team_result &out = result.teams[t];
		// Looked up by team because the entries are in standing order by now, while result.teams
		// is indexed by team number.
		const score_entry *entry = team_entry_of(t);
		out.place = entry ? entry->place : int16_t(NONE);
		out.captain = team->captain;
		// A team that had no members at the start still gets its place and captain, but is not
		// marked present.
		if (team->starting_member_count > 0)
		{
			out.present = 1;
			out.eliminated = (team->flags & _team_eliminated_flag) ? 1 : 0;
			out.value = team->post_game_value;
		}
	}
	for (int16_t p = 0; p < player_count; ++p)
	{
		const player_data *player = get_player_data(p);
		post_game_player_result &out = result.players[p];
		out.team_index = player->team_index;
		out.playing = (player->flags & _player_takes_no_part_flag) ? 0 : 1;
		out.value = player->post_game_value;
		if (const score_entry *entry = player_entry_of(p))
		{
			out.kills = entry->kills;
			out.units_lost = entry->units_lost;
			// Damage is in 256ths of unit cost; the shift brings it back to whole cost, so 768
			// becomes 3.
			out.damage = entry->damage >> 8;
			out.value_lost = entry->value_lost;
		}
		out.entry_value = statistics_globals->entry_values[p];
	}
}

const post_game_result *get_post_game_result(void)
{
	return &globals().result;
}

// The post-game text -----------------------------------------------------------------------

namespace
{
enum
{
	// 'in03' entries.
	_summary_own_units_title_one = 0,
	_summary_own_units_title,
	_summary_kills_heading = 3,
	_summary_losses_heading = 4,
	_summary_share_heading = 5,
	_summary_enemy_units_title = 6,
	_summary_unit_type_heading = 7,
	_summary_enemy_losses_heading = 8,
	_summary_veterans_title = 9,
	_summary_veterans_headings = 10, // 10, 11, 12
	_summary_damage_line = 13,
	_summary_kills_line = 14,
	_summary_veteran_name = 16,
	_summary_share = 17,
	_summary_unit_type_name = 18,
	_summary_number = 19,
	_summary_units_lost_of = 20,
	_summary_no_damage_line = 21,
	_summary_no_losses_line = 22,

	_summary_local_side_flag = 0x1,
	_summary_uncounted_class_flag = 0x2,
	// A type whose definition has this bit stays out of the report.
	_monster_left_out_of_summary_flag = 0x800,
	// A veteran is named when experience and carried rank together exceed this.
	SUMMARY_VETERAN_THRESHOLD = 5,
	SUMMARY_TEXT_SIZE = 128
};

// One monster type's counters summed over a whole side, in 64 bits since many unit types may share
// the type.
struct summary_unit_entry
{
	uint32_t flags;
	int16_t monster_type;
	int16_t unused;
	int64_t kills, units_lost, units, damage_dealt, value, damage_taken;
};

void append_post_game_message(post_game_message_text &text, const char *string)
{
	const int32_t length = int32_t(strnlen(string, POST_GAME_TEXT_SIZE));
	// Strings are packed end to end, each with its terminator. One that does not fit is dropped
	// whole and the area is left unchanged, so the reader does not meet a cut-off string.
	if (text.bytes_used + length + 1 >= POST_GAME_TEXT_SIZE) return;
	std::memcpy(text.strings + text.bytes_used, string, size_t(length));
	text.strings[text.bytes_used + length] = 0;
	text.bytes_used += length + 1;
	text.string_count++;
}

// The side's unit types summed per monster type, entries with units only.
int16_t build_summary_unit_table(summary_unit_entry *table, bool local_side, int16_t local_team)
{
	// The type is stored in 16 bits, so the range is capped to what fits.
	const int32_t monster_types = std::min<int32_t>(MAXIMUM_MONSTER_DEFINITIONS, 0x7FFF);
	summary_unit_entry sums[MAXIMUM_MONSTER_DEFINITIONS] = {};
	const statistics_globals_data &g = globals();
	for (int32_t type = 0; type < get_unit_definition_count() && type < MAXIMUM_UNIT_TYPE_STATISTICS; ++type)
	{
		const unit_definition *definition = unit_type_if_loaded(type);
		if (!definition || definition->owner_player_index == NONE) continue;
		if (definition->owner_player_index < 0 || definition->owner_player_index >= get_player_count()) continue;
		const int16_t monster_type = definition->monster_definition_index;
		if (monster_type < 0 || monster_type >= monster_types) continue;
		const monster_definition *monster = get_monster_definition(monster_type);
		if (monster->flags & _monster_left_out_of_summary_flag) continue;
		// The other side is everyone not on the local team, with no distinction between the teams
		// in it.
		const bool on_local_team = get_player_data(definition->owner_player_index)->team_index == local_team;
		if (on_local_team != local_side) continue;
		summary_unit_entry &sum = sums[monster_type];
		const unit_type_statistics &entry = g.unit_types[type];
		sum.monster_type = monster_type;
		if (local_side) sum.flags |= _summary_local_side_flag;
		if (monster->monster_class == UNCOUNTED_MONSTER_CLASS_B) sum.flags |= _summary_uncounted_class_flag;
		sum.kills += entry.kills;
		sum.units_lost += int64_t(entry.units) - entry.units_alive;
		sum.units += entry.units;
		sum.damage_dealt += entry.damage_dealt;
		sum.value += entry.value;
		sum.damage_taken += entry.damage_taken;
	}
	int16_t count = 0;
	// Packs the used sums to the front in monster-type order, which the stable sorts keep for
	// ties. The table must have room for MAXIMUM_MONSTER_DEFINITIONS entries.
	for (const summary_unit_entry &sum : sums)
		if (sum.units != 0) table[count++] = sum;
	return count;
}

bool compare_summary_by_damage_dealt(const summary_unit_entry &a, const summary_unit_entry &b)
{
	return a.damage_dealt > b.damage_dealt;
}

bool compare_summary_by_units_lost(const summary_unit_entry &a, const summary_unit_entry &b)
{
	return a.units_lost > b.units_lost;
}

const char *get_monster_initializer_name(const monster_initializer &initializer, int32_t monster_type)
{
	// The name built here lives in one static buffer, so it holds only until the next call; use or
	// copy it before asking for another.
	static char name[MONSTER_INITIALIZER_NAME_SIZE];
	std::memcpy(name, initializer.name, sizeof(name));
	name[sizeof(name) - 1] = 0;
	if (name[0]) return name;
	// An initializer without a name of its own takes one from its monster type's name list, if the
	// index is within that list, and otherwise yields empty text.
	const int16_t list = get_monster_definition(monster_type)->string_list_indices[_monster_personal_name_list];
	if (list != NONE && initializer.name_index >= 0 && initializer.name_index < get_string_list_count(list))
		return get_string_from_list(list, initializer.name_index);
	return "";
}

int32_t as_int(int64_t value)
{
	return clamp32(value);
}

// Formats entries of one string list and appends them to the message text. It refers to the text
// instead of owning it, so the text must outlive the writer.
struct summary_writer
{
	post_game_message_text &text;
	int32_t list;
	// Reused for each formatted string; append_post_game_message copies it out before the next one
	// overwrites it.
	char buffer[SUMMARY_TEXT_SIZE];

	const char *entry(int16_t index)
	{
		return string_or_empty(list, index);
	}
	void plain(int16_t index)
	{
		append_post_game_message(text, entry(index));
	}
	void number(int16_t index, int64_t value)
	{
		// The letters name the arguments that follow, one for each, so 64-bit values are clamped
		// to an int first to match "d".
		append_post_game_message(text, format_data_text(buffer, sizeof(buffer), entry(index), "d", as_int(value)));
	}
	void real(int16_t index, double value)
	{
		append_post_game_message(text, format_data_text(buffer, sizeof(buffer), entry(index), "f", value));
	}
	void named(int16_t index, const char *name)
	{
		append_post_game_message(text, format_data_text(buffer, sizeof(buffer), entry(index), "s", name));
	}
};

void write_own_units_section(summary_writer &out, const score_entry &local_entry, int16_t local_team)
{
	summary_unit_entry table[MAXIMUM_MONSTER_DEFINITIONS];
	const int16_t count = build_summary_unit_table(table, true, local_team);
	std::stable_sort(table, table + count, compare_summary_by_damage_dealt);
	int64_t side_damage = 0;
	// Summed over the whole table before lines are chosen, so the shares of the lines shown need
	// not add up to 100.
	for (int16_t i = 0; i < count; ++i) side_damage += table[i].damage_dealt;
	int16_t lines = 0;
	for (int16_t i = 0; i < count && lines < MAXIMUM_POST_GAME_SECTION_LINES; ++i)
	{
		const summary_unit_entry &type = table[i];
		if (!(type.flags & _summary_local_side_flag) || (type.flags & _summary_uncounted_class_flag)) continue;
		// Title and headings wait for the first line that qualifies, so a side with nothing to
		// list leaves the section out entirely.
		if (lines == 0)
		{
			out.number(local_entry.units_alive == 1 ? _summary_own_units_title_one : _summary_own_units_title,
				local_entry.units_alive);
			for (int16_t heading :
				{_summary_unit_type_heading, _summary_kills_heading, _summary_losses_heading, _summary_share_heading})
				out.plain(heading);
			out.text.sections |= _post_game_own_units_section;
			// The heading row counts as one, so three unit lines leave the count at 4.
			out.text.line_counts[1] = 1;
		}
		out.named(_summary_unit_type_name,
			get_monster_type_name(type.monster_type, int16_t(std::clamp<int64_t>(type.units, 0, INT16_MAX))));
		out.real(_summary_share, side_damage > 0 ? double(type.damage_dealt) * 100.0 / double(side_damage) : 0.0);
		out.number(_summary_number, type.kills);
		append_post_game_message(out.text,
			format_data_text(out.buffer, sizeof(out.buffer), out.entry(_summary_units_lost_of), "dd",
				as_int(type.units_lost), as_int(type.units)));
		++lines;
		out.text.line_counts[1]++;
	}
}

void write_veterans_section(summary_writer &out)
{
	int16_t count = 0;
	const monster_initializer *initializers = get_monster_initializer_list(&count);
	if (!initializers || count <= 1) return;
	int16_t lines = 0;
	for (int16_t i = 0; i < count && lines < MAXIMUM_POST_GAME_SECTION_LINES; ++i)
	{
		const monster_initializer &initializer = initializers[i];
		const int32_t monster_type = find_definition(get_monster_definition_group(), initializer.monster_tag);
		if (monster_type == NONE || monster_type >= MAXIMUM_MONSTER_DEFINITIONS) continue;
		// Experience 3 with rank 2 makes 5 and is left out; 4 with 2 makes 6 and is listed.
		if (int32_t(initializer.experience) + initializer.rank <= SUMMARY_VETERAN_THRESHOLD) continue;
		if (lines == 0)
		{
			out.plain(_summary_veterans_title);
			for (int16_t k = 0; k < 3; ++k) out.plain(int16_t(_summary_veterans_headings + k));
			out.text.sections |= _post_game_veterans_section;
			out.text.line_counts[2] = 1;
		}
		append_post_game_message(out.text,
			format_data_text(out.buffer, sizeof(out.buffer), out.entry(_summary_veteran_name), "ss",
				get_monster_initializer_name(initializer, monster_type),
				get_monster_type_name(int16_t(monster_type), 1)));
		out.number(_summary_number, initializer.rank);
		out.number(_summary_number, initializer.experience);
		++lines;
		out.text.line_counts[2]++;
	}
}

void write_enemy_units_section(summary_writer &out, int16_t local_team)
{
	summary_unit_entry table[MAXIMUM_MONSTER_DEFINITIONS];
	const int16_t count = build_summary_unit_table(table, false, local_team);
	std::stable_sort(table, table + count, compare_summary_by_units_lost);
	// A first pass counts the lines and their losses because the title, which carries the total,
	// must be written before them. Only lines that will be shown enter the total.
	int16_t shown = 0;
	int64_t total = 0;
	for (int16_t i = 0; i < count && shown < MAXIMUM_POST_GAME_SECTION_LINES; ++i)
		if (table[i].units_lost > 0)
		{
			total += table[i].units_lost;
			++shown;
		}
	if (shown == 0) return;
	out.number(_summary_enemy_units_title, total);
	out.plain(_summary_unit_type_heading);
	out.plain(_summary_enemy_losses_heading);
	out.text.sections |= _post_game_enemy_units_section;
	out.text.line_counts[3] = int16_t(1 + shown);
	// Must pick the same entries as the counting loop above, or the lines would not match
	// line_counts.
	for (int16_t i = 0, lines = 0; i < count && lines < shown; ++i)
	{
		const summary_unit_entry &type = table[i];
		if (type.units_lost <= 0) continue;
		out.named(_summary_unit_type_name,
			get_monster_type_name(type.monster_type, int16_t(std::clamp<int64_t>(type.units, 0, INT16_MAX))));
		out.number(_summary_number, type.units_lost);
		++lines;
	}
}

void write_damage_and_kills_lines(summary_writer &out, const score_entry &local_entry, int16_t local_team)
{
	summary_unit_entry table[MAXIMUM_MONSTER_DEFINITIONS];
	const int16_t count = build_summary_unit_table(table, true, local_team);
	int64_t remaining = 0;
	// Value and damage_taken grew by the same amounts when units were added, so this sum comes out
	// as minus the harm taken. Zero therefore means the side took no harm.
	for (int16_t i = 0; i < count; ++i) remaining += table[i].value - table[i].damage_taken;
	out.text.sections |= _post_game_damage_section;
	// Otherwise the line shows damage dealt over harm taken: 600 dealt and 300 taken leave a
	// remainder of -300, and -600 / -300 gives 2.0. Negative damage shows as 0.
	if (remaining == 0)
		out.plain(_summary_no_damage_line);
	else
		out.real(_summary_damage_line, local_entry.damage < 0 ? 0.0 : -double(local_entry.damage) / double(remaining));
	out.text.sections |= _post_game_kills_section;
	// Kills per unit lost; with no losses a fixed line avoids dividing by zero.
	if (local_entry.units_lost == 0)
		out.plain(_summary_no_losses_line);
	else
		out.real(_summary_kills_line, double(local_entry.kills) / double(local_entry.units_lost));
}
} // namespace

void build_game_summary(void)
{
	if (!statistics_globals) return;
	post_game_message_text &text = statistics_globals->summary;
	// Cleared first, so the early returns below leave an empty summary and not the previous one.
	text = post_game_message_text{};
	const int16_t local_team = get_local_team_index();
	if (!team_exists(local_team) || get_team_data(local_team)->captain == NONE) return;
	// The entry comes from the latest score pass, so the summary is as current as that pass.
	const score_entry *local_entry = team_entry_of(local_team);
	if (!local_entry) return;
	if (statistics_globals->texts_list == NONE) statistics_globals->texts_list = load_string_list(four_cc("in03"));
	summary_writer out = {text, statistics_globals->texts_list, {}};

	const char *map_name = "";
	if (mesh_is_loaded() && get_mesh_header()->string_list_tag != tag(NONE) && get_mesh_header()->string_list_tag != 0)
		map_name = string_or_empty(load_string_list(get_mesh_header()->string_list_tag), 0);
	// Appended even when empty, so the title is always the first string and a reader's count of
	// strings stays in step.
	append_post_game_message(text, map_name);
	text.sections |= _post_game_title_section;

	write_own_units_section(out, *local_entry, local_team);
	const int16_t endgame_state = game()->endgame_state;
	if (endgame_state == 1 || endgame_state == 2) write_veterans_section(out);
	write_enemy_units_section(out, local_team);
	write_damage_and_kills_lines(out, *local_entry, local_team);
}

const post_game_message_text *get_post_game_message_text(void)
{
	return &globals().summary;
}

const char *get_next_post_game_message(const post_game_message_text *text, int32_t *offset)
{
	// Reads the packed strings one after another: start the offset at 0 and it moves past each
	// string returned. An offset outside the area gives empty text and stays as it was.
	if (*offset < 0 || *offset >= POST_GAME_TEXT_SIZE) return "";
	const char *string = text->strings + *offset;
	// The area's last byte ends every string, whatever the bytes hold.
	const int32_t length = int32_t(strnlen(string, size_t(POST_GAME_TEXT_SIZE - 1 - *offset)));
	// At the end of the area the offset stops moving and the same string would come back again, so
	// the caller should stop by string_count and not wait for an end mark.
	if (*offset + length + 1 < POST_GAME_TEXT_SIZE) *offset += length + 1;
	return string;
}

void set_game_display_flags(uint32_t flags)
{
	globals().display_flags = flags;
}

uint32_t get_game_display_flags(void)
{
	return globals().display_flags;
}

void format_game_time_text(char *text)
{
	// The time is appended piece by piece, so the buffer must start empty; it must hold
	// GAME_TIME_TEXT_SIZE bytes.
	text[0] = 0;
	const game_data *data = game();
	const int16_t state = data->game_phase;
	if (state >= _game_phase_placement && state <= _game_phase_timed)
	{
		// The untimed phase shows the time played, counting up; the others in this range show
		// their countdown, held at zero once it runs out.
		const int32_t ticks =
			std::max<int32_t>(0, state == _game_phase_untimed ? data->game_time : data->phase_countdown);
		const int32_t seconds = ticks / GAME_TICKS_PER_SECOND;
		// For 90000 seconds this gives 1 day, 1 hour and 0 minutes, printed as "1 day 1:00:00"; 65
		// seconds prints as "1:05", since zero hours are left out.
		const int32_t days = seconds / 86400, hours = (seconds / 3600) % 24, minutes = (seconds / 60) % 60;
		if (days > 0) append_sprintf(text, GAME_TIME_TEXT_SIZE, "%d day%s ", days, days == 1 ? "" : "s");
		if (hours != 0)
			append_sprintf(text, GAME_TIME_TEXT_SIZE, "%d:%02d:%02d\r", hours, minutes, seconds % 60);
		else
			append_sprintf(text, GAME_TIME_TEXT_SIZE, "%d:%02d\r", minutes, seconds % 60);
		return;
	}
	// A phase not named below uses string 0, while NONE means the display flags ask for no text
	// and the buffer stays empty.
	int16_t entry = 0;
	if (state == _game_phase_other)
		entry = (globals().display_flags & _game_display_hides_other_phase_text_flag) ? int16_t(NONE) : int16_t(1);
	else if (state == _game_phase_won)
		entry = (globals().display_flags & _game_display_hides_won_phase_text_flag) ? int16_t(NONE) : int16_t(2);
	else if (state == _game_phase_over)
		entry = 3;
	if (entry == NONE) return;
	const int32_t list = load_string_list(four_cc("inne"));
	std::snprintf(text, GAME_TIME_TEXT_SIZE, "%s", string_or_empty(list, entry));
}
