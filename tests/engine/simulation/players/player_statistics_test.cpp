// The statistics of a game on the sample map (two players, each captain of a
// team of its own): a scripted sequence of damage, kills and points booked
// per player, unit type and sample; the score pass's entries; the sample
// series over time; kills that score by netgame type; standings with shared
// places and the winner; the end of a game by elimination with its
// post-game result; and the ranking carried into the next game.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/objects.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
// The hooks are plain functions with no context argument, so what they receive is gathered in
// file-level vectors, which SetUp empties before each test.
std::vector<int16_t> sounds_heard;
std::vector<int16_t> teams_killed;

void hear(int16_t sound)
{
	sounds_heard.push_back(sound);
}

// Takes the place of the hook that kills a team's units: it only notes the team, so an elimination
// can be checked without the units on the map being touched through it.
void kill_team(int16_t team)
{
	teams_killed.push_back(team);
}

class Statistics : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		sounds_heard.clear();
		teams_killed.clear();
		// Kept by value before anything is replaced. The test's set starts as a copy of it, so the
		// hooks other than these two go on working as installed.
		saved_hooks = *get_player_statistics_hooks();
		player_statistics_hooks hooks = saved_hooks;
		hooks.queue_game_sound = hear;
		hooks.kill_monsters_of_team = kill_team;
		install_player_statistics_hooks(&hooks);
		find_unit_types();
		// Every unit the map made was booked; the tests then start from a
		// clean table.
		int32_t made[2] = {};
		// The loop counts a whole team while the table is kept per unit type, so the comparison
		// below needs each team of the sample map to field a single type.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i)) made[unit->team_index] += 1;
		for (int t = 0; t < 2; ++t)
		{
			EXPECT_EQ(get_unit_type_statistics()[type[t]].units, made[t]);
			EXPECT_EQ(get_unit_type_statistics()[type[t]].units_alive, made[t]);
		}
		// From here the table no longer knows the map's units. A test that needs units in the
		// table books its own numbers with book_units.
		restart_statistics();
	}

	// Starts the tables afresh without closing the map: players, teams and units stay as they are.
	// A test that opens the map again calls this too, because opening books the map's units.
	static void restart_statistics(void)
	{
		mark_player_statistics_uninitialized();
		initialize_player_statistics_for_new_game();
	}

	void TearDown() override
	{
		// The saved hooks go back before the base class tears the game down, so nothing done there
		// reaches the recording functions.
		install_player_statistics_hooks(&saved_hooks);
		UnitGameTest::TearDown();
	}

	// Takes the type of the first unit found for each team, and from that type the owning player.
	// It is run again after a map is reopened, since the indices belong to the open game. A failed
	// ASSERT here leaves only this helper, not the test that called it.
	void find_unit_types(void)
	{
		type[0] = type[1] = int16_t(NONE);
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				if (type[unit->team_index] == NONE) type[unit->team_index] = unit->unit_definition_index;
		ASSERT_NE(type[0], NONE);
		ASSERT_NE(type[1], NONE);
		for (int t = 0; t < 2; ++t)
		{
			player[t] = get_unit_definition(type[t])->owner_player_index;
			ASSERT_NE(player[t], NONE);
			ASSERT_EQ(get_player_data(player[t])->team_index, t);
		}
		// The point cost lives in the monster definition. If both types used the same one, setting
		// the cost for one team would overwrite the other's.
		ASSERT_NE(get_unit_definition(type[0])->monster_definition_index,
			get_unit_definition(type[1])->monster_definition_index);
	}

	// The type's point cost and its body's vitality.
	void set_cost_and_vitality(int t, int16_t cost, int16_t vitality)
	{
		// The cost belongs to the monster definition, but the vitality to the object definition it
		// points to. Where two types share that body, the last call sets the vitality of both.
		monster_definition *monster = get_monster_definition(get_unit_definition(type[t])->monster_definition_index);
		monster->point_cost = cost;
		get_object_definition(monster->object_definition_index)->vitality_base = vitality;
	}

	// Entries are sorted by result, so a player's entry has to be searched for by its index field.
	// A miss is reported as a failure and still returns the first entry, because a reference must
	// refer to something.
	const score_entry &player_entry(int16_t index)
	{
		const score_entry *entries = get_player_score_entries();
		for (int i = 0; i < get_player_count(); ++i)
			if (entries[i].index == index) return entries[i];
		ADD_FAILURE() << "no entry for player " << index;
		return entries[0];
	}

	// The same search among the team entries, which are sorted as well.
	const score_entry &team_entry(int16_t index)
	{
		const score_entry *entries = get_team_score_entries();
		for (int i = 0; i < get_team_count(); ++i)
			if (entries[i].index == index) return entries[i];
		ADD_FAILURE() << "no entry for team " << index;
		return entries[0];
	}

	// Both teams' units, booked as they are made.
	void book_units(int32_t team_0_units, int32_t team_1_units)
	{
		record_unit_type_statistics(type[0], int16_t(team_0_units), 0);
		record_unit_type_statistics(type[1], int16_t(team_1_units), 0);
	}

	// Both arrays below are indexed by team: type holds a unit definition index, player the index
	// of the player who owns that type.
	player_statistics_hooks saved_hooks = {};
	int16_t type[2] = {};
	int16_t player[2] = {};
};

TEST_F(Statistics, AScriptedSequenceIsBookedPerPlayerUnitTypeAndSample)
{
	ASSERT_TRUE(player_statistics_initialized());
	ASSERT_EQ(get_local_player_index(), player[0]);
	set_cost_and_vitality(0, 10, 100);
	// (The two types share their body's definition.)
	set_cost_and_vitality(1, 7, 100);
	book_units(3, 2);
	const int16_t p0 = player[0], p1 = player[1];

	// value = cost * ((damage * 256) / vitality)
	record_damage_statistics(type[1], type[0], 30, false, false, false, -1); // 10 * 76
	// The quotient is cut to a whole number before the cost is applied: 30 * 256 / 100 gives 76,
	// so the line above books 760 and not 768. Here 50 * 256 / 100 is exactly 128, which books
	// 1280.
	record_damage_statistics(type[1], type[0], 50, true, true, false, -1); // 10 * 128, a kill
	// Without an aggressor the damage goes to the environment row: 20 * 256 / 100 gives 51, times
	// 7 is 357.
	record_damage_statistics(int16_t(NONE), type[1], 20, false, false, false, -1); // 7 * 51
	record_damage_statistics(type[0], type[0], 10, false, false, false, -1); // 10 * 25 inside the team
	// The sixth argument keeps the value of 175 out of the per-player counters, yet the unit type
	// table still receives it on both sides.
	record_damage_statistics(type[0], type[1], 10, false, false, true, -1); // 7 * 25, not in the samples
	record_player_points(p1, 9);
	record_player_points(int16_t(NONE), 4);

	const statistics_sample *totals = get_player_statistics_totals();
	int16_t count = 0, interval = 0, ticks = 0;
	const statistics_sample *samples = get_player_statistics_samples(&count, &interval, &ticks);
	ASSERT_EQ(count, 1);
	// While only one sample exists it must equal the totals, so both are held to the same numbers.
	for (const statistics_sample *sample : {totals, &samples[0]})
	{
		// The row is the aggressor's player and the column the victim's. Kills use the same
		// layout, shifted by STATISTICS_KILLS_COLUMN.
		EXPECT_EQ(sample->counters[p1][p0], 760 + 1280);
		EXPECT_EQ(sample->counters[p1][STATISTICS_KILLS_COLUMN + p0], 1);
		EXPECT_EQ(sample->counters[STATISTICS_ENVIRONMENT_ROW][p1], 357);
		EXPECT_EQ(sample->counters[p0][p0], 250);
		EXPECT_EQ(sample->counters[p0][p1], 0);
		EXPECT_EQ(sample->counters[p1][STATISTICS_POINTS_COLUMN], 9);
		EXPECT_EQ(sample->counters[STATISTICS_ENVIRONMENT_ROW][STATISTICS_POINTS_COLUMN], 4);
	}
	const unit_type_statistics *types = get_unit_type_statistics();
	EXPECT_EQ(types[type[1]].damage_dealt, 760 + 1280);
	EXPECT_EQ(types[type[1]].kills, 1);
	// All three hits on this type add up, from the enemy and from its own team: 760 + 1280 + 250 =
	// 2290.
	EXPECT_EQ(types[type[0]].damage_taken, 760 + 1280 + 250);
	EXPECT_EQ(types[type[0]].units_alive, 2);
	EXPECT_EQ(types[type[0]].units, 3);
	// Inside the team the aggressor earns nothing; outside it does, booked or not.
	EXPECT_EQ(types[type[0]].damage_dealt, 175);
	EXPECT_EQ(types[type[1]].damage_taken, 357 + 175);
	// The local player lost a unit.
	EXPECT_EQ(sounds_heard, std::vector<int16_t>{_sound_our_unit_died});

	// Runs a score pass at once instead of stepping to the next one. The entries read below are
	// filled by that pass.
	force_player_statistics_score_update();
	EXPECT_EQ(get_player_statistics_score_pass_count(), 1);
	const score_entry &e0 = player_entry(p0);
	EXPECT_EQ(e0.units_alive, 2);
	EXPECT_EQ(e0.value_alive, 20);
	EXPECT_EQ(e0.units_lost, 1);
	EXPECT_EQ(e0.value_lost, 10);
	EXPECT_EQ(e0.kills, 0);
	// Damage received from another player is not subtracted. Player 0 dealt 175 and did 250 to its
	// own units, which gives -75; the 2040 taken from player 1 does not appear.
	EXPECT_EQ(e0.damage, 175 - 250);
	const score_entry &e1 = player_entry(p1);
	EXPECT_EQ(e1.units_alive, 2);
	EXPECT_EQ(e1.value_alive, 14);
	EXPECT_EQ(e1.kills, 1);
	// The environment's 357 is subtracted, but the 175 taken from player 0 is not: 2040 - 357 =
	// 1683.
	EXPECT_EQ(e1.damage, 760 + 1280 - 357);
	EXPECT_EQ(e1.score, 9);
	// The team adds up its players.
	EXPECT_EQ(team_entry(1).kills, 1);
	EXPECT_EQ(team_entry(1).damage, 760 + 1280 - 357);
	EXPECT_EQ(team_entry(0).units_lost, 1);
	// The player with a kill sorts first.
	EXPECT_EQ(get_player_score_entries()[0].index, p1);
	EXPECT_FALSE(get_game_data()->flags.load() & _game_ended_flag);
}

// With a vitality of 0 the value formula would divide by zero. Such a hit is booked with value 0,
// while its kill still counts.
TEST_F(Statistics, ABodyWithoutVitalityBooksNoValue)
{
	set_cost_and_vitality(0, 10, 0);
	book_units(1, 1);
	record_damage_statistics(type[1], type[0], 30, true, true, false, -1);
	EXPECT_EQ(get_player_statistics_totals()->counters[player[1]][player[0]], 0);
	EXPECT_EQ(get_player_statistics_totals()->counters[player[1]][STATISTICS_KILLS_COLUMN + player[0]], 1);
}

TEST_F(Statistics, ScorePassesAndSamplesFollowTheStepsTimeline)
{
	// Each team gets a living unit, because a team with none left can be eliminated by a step, and
	// nothing is booked once the game has ended.
	book_units(1, 1);
	const int16_t p = player[0];
	record_player_points(p, 5);
	int16_t count = 0, interval = 0, ticks = 0;
	// The very first step runs a score pass, and the next comes 16 steps later, at step 17.
	update_player_statistics();
	EXPECT_EQ(get_player_statistics_score_pass_count(), 1);
	for (int step = 2; step <= 16; ++step) update_player_statistics();
	EXPECT_EQ(get_player_statistics_score_pass_count(), 1);
	update_player_statistics();
	EXPECT_EQ(get_player_statistics_score_pass_count(), 2);

	for (int step = 18; step <= 300; ++step) update_player_statistics();
	get_player_statistics_samples(&count, &interval, &ticks);
	EXPECT_EQ(count, 1);
	EXPECT_EQ(interval, 300);
	// Step 301 opens the second sample with its tick count back at 0, so the 5 points stay in the
	// first sample and the 7 recorded next go into the second.
	update_player_statistics();
	get_player_statistics_samples(&count, &interval, &ticks);
	EXPECT_EQ(count, 2);
	EXPECT_EQ(ticks, 0);
	record_player_points(p, 7);

	// The 20th new sample would be the 21st: 20 merge into 10, and an 11th starts.
	for (int step = 302; step < 301 * 20; ++step) update_player_statistics();
	// After step 6019 the series is full but not yet merged: a new sample opened at every multiple
	// of 301, the twentieth at step 5719.
	const statistics_sample *samples = get_player_statistics_samples(&count, &interval, &ticks);
	EXPECT_EQ(count, 20);
	EXPECT_EQ(interval, 300);
	EXPECT_EQ(samples[0].counters[p][STATISTICS_POINTS_COLUMN], 5);
	EXPECT_EQ(samples[1].counters[p][STATISTICS_POINTS_COLUMN], 7);
	// Step 6020 merges neighbouring samples in pairs, so the first now holds 5 + 7 = 12, and the
	// interval doubles to 600 to match. The totals are unaffected.
	update_player_statistics();
	samples = get_player_statistics_samples(&count, &interval, &ticks);
	EXPECT_EQ(count, 11);
	EXPECT_EQ(interval, 600);
	EXPECT_EQ(samples[0].counters[p][STATISTICS_POINTS_COLUMN], 12);
	EXPECT_EQ(samples[10].counters[p][STATISTICS_POINTS_COLUMN], 0);
	EXPECT_EQ(get_player_statistics_totals()->counters[p][STATISTICS_POINTS_COLUMN], 12);
}

TEST_F(Statistics, KillsScoreForTheTeamInAssassinationAndHunting)
{
	struct row
	{
		const char *what;
		int16_t net_game_type;
		// The victim is always of team 0, so 0 here means a kill inside the team and 1 a kill by
		// the enemy.
		int aggressor_team;
		bool scoring, no_damage;
		int16_t expected_team_score;
	};
	const row rows[] = {
		{"assassination: an enemy", _net_game_assassination, 1, true, false, 1},
		{"assassination: a team mate", _net_game_assassination, 0, true, false, -1},
		{"assassination: not scoring", _net_game_assassination, 1, false, false, 0},
		{"assassination: flagged as no damage", _net_game_assassination, 1, true, true, 0},
		{"hunting: a team mate still scores", _net_game_hunting, 0, true, false, 1},
		{"hunting: flagged as no damage scores", _net_game_hunting, 1, true, true, 1},
		{"body count: kills score nothing", _net_game_body_count, 1, true, false, 0},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		get_game_data()->net_game_type = r.net_game_type;
		team_data *team = get_team_data(int16_t(r.aggressor_team));
		team->score = 0;
		// A time the game clock does not show, so an untouched field can be told from one set to
		// 77. A lost point must leave it alone too.
		team->time_of_last_gain = -5;
		get_game_data()->game_time = 77;
		record_damage_statistics(type[r.aggressor_team], type[0], 10, true, r.scoring, r.no_damage, -1);
		EXPECT_EQ(team->score, r.expected_team_score);
		EXPECT_EQ(team->time_of_last_gain, r.expected_team_score > 0 ? 77 : -5);
	}
}

TEST_F(Statistics, BodyCountShowsNetDamageInHundreds)
{
	get_game_data()->net_game_type = _net_game_body_count;
	book_units(1, 1);
	// With a vitality of 256, one point of damage is worth exactly the unit's cost: 1 * 256 / 256
	// = 1, times 1234. The score shows this in whole hundreds, 12.
	set_cost_and_vitality(0, 1234, 256);
	record_damage_statistics(type[1], type[0], 1, false, false, false, -1);
	force_player_statistics_score_update();
	EXPECT_EQ(team_entry(1).damage, 1234);
	EXPECT_EQ(team_entry(1).score, 12);
	EXPECT_EQ(team_entry(0).score, 0);
	EXPECT_EQ(get_team_score_entries()[0].index, 1);
	EXPECT_EQ(get_team_score_entries()[0].place, 0);
	EXPECT_EQ(get_team_score_entries()[1].place, 1);
	determine_winning_team();
	EXPECT_EQ(get_game_data()->winning_team_index, 1);
}

TEST_F(Statistics, TeamsEqualInEverySortKeyShareAPlaceAndNobodyWins)
{
	get_game_data()->net_game_type = _net_game_body_count;
	// The winner is read from the results of a score pass, so asking before the first one must
	// give nobody. After the pass the shared first place has the same outcome.
	determine_winning_team();
	EXPECT_EQ(get_game_data()->winning_team_index, NONE) << "no score pass has run";
	book_units(1, 1);
	force_player_statistics_score_update();
	EXPECT_EQ(get_team_score_entries()[0].place, 0);
	EXPECT_EQ(get_team_score_entries()[1].place, 0);
	determine_winning_team();
	EXPECT_EQ(get_game_data()->winning_team_index, NONE);
}

TEST_F(Statistics, ATeamWithoutUnitsIsEliminatedAndTheGameEndsWithAResult)
{
	get_game_data()->net_game_type = _net_game_territories;
	get_game_data()->game_time = 4000;
	set_cost_and_vitality(0, 10, 100);
	set_cost_and_vitality(1, 6, 100);
	book_units(3, 2);
	// Each hit takes the full vitality and is worth 6 * 256 = 1536. The two kills use up both
	// units booked for team 1.
	record_damage_statistics(type[0], type[1], 100, true, true, false, -1);
	record_damage_statistics(type[0], type[1], 100, true, true, false, -1);
	// One step is enough, since the first step runs a score pass; that pass finds team 1 without
	// units and ends the game.
	update_player_statistics();

	EXPECT_TRUE(get_team_data(1)->flags & _team_eliminated_flag);
	EXPECT_FALSE(get_team_data(0)->flags & _team_eliminated_flag);
	EXPECT_EQ(teams_killed, std::vector<int16_t>{1});
	// The lost units belong to the other player, so the sound for the local player's own losses is
	// not queued.
	EXPECT_EQ(sounds_heard, std::vector<int16_t>{_sound_player_eliminated});
	const game_data *game = get_game_data();
	EXPECT_TRUE(game->flags.load() & _game_ended_flag);
	EXPECT_EQ(game->winning_team_index, 0);

	const post_game_result *result = get_post_game_result();
	EXPECT_EQ(result->result_code, 0);
	EXPECT_EQ(result->net_game_type, _net_game_territories);
	EXPECT_EQ(result->game_time, 4000);
	EXPECT_EQ(result->player_count, 2);
	EXPECT_EQ(result->team_count, 2);
	EXPECT_EQ(result->teams[0].place, 0);
	EXPECT_EQ(result->teams[1].place, 1);
	EXPECT_EQ(result->teams[0].present, 1);
	EXPECT_EQ(result->teams[1].eliminated, 1);
	EXPECT_EQ(result->teams[0].eliminated, 0);
	EXPECT_EQ(result->teams[1].captain, player[1]);
	EXPECT_EQ(result->players[player[0]].kills, 2);
	EXPECT_EQ(result->players[player[1]].units_lost, 2);
	EXPECT_EQ(result->players[player[1]].value_lost, 12);
	// damage / 256: 2 * 6 * 256 = 3072 dealt.
	EXPECT_EQ(result->players[player[0]].damage, 12);
	EXPECT_EQ(result->players[player[0]].playing, 1);

	// The next step computes the final results once: the ranking.
	update_player_statistics();
	const ranking_entry *ranking = get_player_ranking_entries();
	ASSERT_EQ(get_player_ranking_count(), 2);
	EXPECT_EQ(ranking[0].player_index, player[0]);
	EXPECT_EQ(ranking[0].points, 65536);
	// places counts finishes by place, starting from 0 for the first; the runner-up's single
	// finish is therefore in places[1].
	EXPECT_EQ(ranking[0].places[0], 1);
	EXPECT_EQ(ranking[0].kills, 2);
	EXPECT_EQ(ranking[1].player_index, player[1]);
	EXPECT_EQ(ranking[1].points, 32768);
	EXPECT_EQ(ranking[1].places[1], 1);
	EXPECT_EQ(ranking[1].lost_units, 2);
	update_player_statistics();
	EXPECT_EQ(get_player_ranking_entries()[0].points, 65536) << "the final results are computed once";
	// Nothing is booked after the end.
	record_player_points(player[0], 50);
	EXPECT_EQ(get_player_statistics_totals()->counters[player[0]][STATISTICS_POINTS_COLUMN], 0);
}

TEST_F(Statistics, TheRankingIsCarriedIntoTheNextGameByPlayerIdentifier)
{
	// The identifiers are changed while no map is open, because the players are made from new_game
	// when one opens.
	close_map();
	// Identifiers beyond 16 bits are kept and matched by their low 16 bits.
	for (int i = 0; i < 2; ++i)
		new_game.players[i].player_identifier = new_game.players[i].captain_identifier = 0x10064 + i;
	open_map();
	find_unit_types();
	// Drops the ranking gathered so far, so that the game opened next is the only one that
	// contributes points.
	reset_player_ranking();
	close_map();
	open_map();
	find_unit_types();
	restart_statistics();
	get_game_data()->net_game_type = _net_game_territories;
	book_units(1, 1);
	record_damage_statistics(type[0], type[1], 100, true, true, false, -1);
	update_player_statistics();
	ASSERT_TRUE(get_game_data()->flags.load() & _game_ended_flag);
	// The step above ended the game; the ranking is computed only by the one after it.
	update_player_statistics();
	// Kept as a value, because after the swap below the same player index stands for the other
	// player.
	const int32_t winner_identifier = get_player_data(player[0])->player_identifier;
	EXPECT_GE(winner_identifier, 0x10064);
	// The ranking keeps 16 bits of the identifier: 0x10064 becomes 0x64.
	EXPECT_EQ(get_player_ranking_entries()[0].player_identifier, int16_t(winner_identifier));
	EXPECT_EQ(get_player_ranking_entries()[0].points, 65536);

	// The next game: the same players in the other order.
	close_map();
	// With the order reversed, points carried over by player index would land on the wrong player;
	// only a match by identifier passes the loop below.
	std::swap(new_game.players[0], new_game.players[1]);
	open_map();
	const ranking_entry *ranking = get_player_ranking_entries();
	ASSERT_EQ(get_player_ranking_count(), 2);
	for (int16_t i = 0; i < 2; ++i)
	{
		EXPECT_EQ(ranking[i].player_index, i);
		const bool winner = get_player_data(i)->player_identifier == winner_identifier;
		EXPECT_EQ(ranking[i].points, winner ? 65536 : 32768) << i;
	}
}
TEST_F(Statistics, TheDepartureOfATeamsLastMemberEliminatesIt)
{
	// The command is built in the caller's buffer, which has to last until execute_command has
	// run.
	command_buffer buffer;
	execute_command(build_player_departure_command(&buffer, player[1]), PLAYER_COMMAND_ISSUER);
	// No step or forced score pass comes in between: the departure itself eliminates the team,
	// whose only member this was, and calls the kill hook for it.
	EXPECT_TRUE(get_team_data(1)->flags & _team_eliminated_flag);
	EXPECT_FALSE(get_team_data(0)->flags & _team_eliminated_flag);
	EXPECT_EQ(teams_killed, std::vector<int16_t>{1});
	EXPECT_EQ(get_player_data(player[1])->team_index, NONE);
}
} // namespace
