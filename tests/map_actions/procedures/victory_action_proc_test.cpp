// The victory procedure: which side wins and the end state it leaves, a
// light victory that is final and a dark one that may come again, the
// winners kept from celebrating, and a script of the wrong type refused.
#include "map_actions/procedures/script_procedure_fixture.h"

#include "engine/simulation/units/monsters.h"
#include "map_actions/procedures/victory_action_proc.h"

namespace
{
// Runs the victory procedure on a game whose deciding fields the tests can reset, then reads back
// the winner, the end state, the won flag, the phase and the lines shown. The table test calls
// undecide before each row, because a decided game would carry into the next one. The celebration
// test compares snapshots of the monsters' marks taken before and after the call. The return value
// is 0 for a victory and for a refusal alike, so the game data tells them apart.
class Victory : public MapActionProcedureTest
{
  protected:
	// The game as it was before any victory.
	static void undecide(void)
	{
		game_data *game = get_game_data();
		game->winning_team_index = int16_t(NONE);
		game->endgame_state = 0;
		game->game_phase = _game_phase_timed;
		game->flags.fetch_and(~uint32_t(_game_won_flag | _game_next_end_is_victory_flag));
	}
	static std::vector<bool> celebrated_by_team(int16_t team)
	{
		std::vector<bool> marks;
		// Unused slots are skipped, so the marks follow array order. Two snapshots match up only
		// while the team keeps the same monsters.
		for (int16_t i = 0; i < get_monster_data_array()->count; ++i)
		{
			const monster_data *monster = get_monster_data_if_used(i);
			if (monster && monster->team_index == team)
				marks.push_back((monster->flags & _monster_has_celebrated_flag) != 0);
		}
		return marks;
	}
};

TEST_F(Victory, NamesTheWinnerAndTheEndState)
{
	struct victory_case
	{
		std::vector<const char *> flags;
		int16_t winner;
		int16_t endgame_state;
	};
	const victory_case cases[] = {
		{{}, DARK_TEAM_INDEX, 0},
		{{"fail"}, DARK_TEAM_INDEX, 0}, // 'fail' only counts for the light
		{{"ligh"}, LIGHT_TEAM_INDEX, 1},
		{{"ligh", "fail"}, LIGHT_TEAM_INDEX, 2},
	};
	for (const victory_case &c : cases)
	{
		SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.flags.begin(), c.flags.end())));
		// Without this the fourth row would do nothing, since the light victory of the third row
		// is final.
		undecide();
		int16_t action = add_action("the end", four_cc("vict"));
		for (const char *flag : c.flags) set_flag(action, flag);
		EXPECT_EQ(victory_action_proc(action), 0);
		const game_data *game = get_game_data();
		EXPECT_EQ(game->winning_team_index, c.winner);
		EXPECT_EQ(game->endgame_state, c.endgame_state);
		EXPECT_TRUE(game->flags.load() & _game_won_flag) << "the game ends as a win";
		EXPECT_EQ(game->game_phase, _game_phase_won);
		EXPECT_TRUE(shown(c.winner == LIGHT_TEAM_INDEX ? "light victory (endgame_state==#" : "dark victory"));
	}
}

TEST_F(Victory, ALightVictoryIsFinalAndADarkOneComesAgain)
{
	int16_t dark = add_action("dark", four_cc("vict"));
	int16_t light = add_action("light", four_cc("vict"));
	set_flag(light, "ligh");
	victory_action_proc(dark);
	// Emptied so that the line looked for next can come only from the second call.
	shown_lines().clear();
	victory_action_proc(dark);
	EXPECT_TRUE(shown("dark victory")) << "a second dark victory runs";

	victory_action_proc(light);
	ASSERT_EQ(get_game_data()->winning_team_index, LIGHT_TEAM_INDEX);
	shown_lines().clear();
	victory_action_proc(dark);
	victory_action_proc(light);
	EXPECT_EQ(get_game_data()->winning_team_index, LIGHT_TEAM_INDEX);
	EXPECT_FALSE(shown("victory")) << "nothing runs after a light victory";
}

TEST_F(Victory, WinnersToldNotToCelebrateNeverStart)
{
	int16_t action = add_action("quiet dark", four_cc("vict"));
	set_flag(action, "noce");
	std::vector<bool> dark_before = celebrated_by_team(DARK_TEAM_INDEX);
	std::vector<bool> light_before = celebrated_by_team(LIGHT_TEAM_INDEX);
	ASSERT_FALSE(dark_before.empty());
	// If some dark monsters were already marked, finding them all marked afterwards would prove
	// less.
	ASSERT_EQ(std::count(dark_before.begin(), dark_before.end(), true), 0);
	victory_action_proc(action);
	// The winners are marked as having celebrated already, which is what keeps them from starting.
	EXPECT_EQ(celebrated_by_team(DARK_TEAM_INDEX), std::vector<bool>(dark_before.size(), true));
	EXPECT_EQ(celebrated_by_team(LIGHT_TEAM_INDEX), light_before);
}

TEST_F(Victory, AFlagOfAnotherTypeIsRefused)
{
	int16_t action = add_action("light?", four_cc("vict"));
	// The witness turns active when the action reports an error, which the last check relies on.
	int16_t witness = add_error_witness(action);
	set(action, "ligh", _parameter_integer, std::vector<int32_t>{1});
	EXPECT_EQ(victory_action_proc(action), 0);
	EXPECT_EQ(get_game_data()->winning_team_index, NONE);
	EXPECT_FALSE(get_game_data()->flags.load() & _game_won_flag);
	EXPECT_TRUE(active(witness));
}
}
