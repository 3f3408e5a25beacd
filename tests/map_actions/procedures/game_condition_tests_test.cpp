// The game condition tests: the score test (scoring rules, a team's standing,
// the patch level), the game state test (the clock's phase and the time
// left), the player count test (teams and players), and the null procedure.
// Each answers 2 when its condition holds and changes nothing.
#include "map_actions/procedures/script_procedure_fixture.h"

#include <functional>

#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "map_actions/procedures/game_state_test_action_proc.h"
#include "map_actions/procedures/null_action_proc.h"
#include "map_actions/procedures/player_count_test_action_proc.h"
#include "map_actions/procedures/score_test_action_proc.h"

namespace
{
class GameConditionTests : public MapActionProcedureTest
{
};

struct parameter
{
	const char *field;
	int16_t type;
	// For a flag the count passed on is 0, and its presence alone is what the tests look at.
	std::vector<int32_t> values; // none for a flag
};

struct condition_case
{
	const char *name;
	std::vector<parameter> parameters;
	// Called on the live game just before the procedure runs. It is a std::function because the
	// setters the tests build capture the level, phase or time of their case.
	std::function<void(game_data *)> game; // the game's state for the case
	int32_t result;
};

// Given by cases that need the game as it is. run_cases calls the setter unconditionally, and an
// empty std::function would throw.
void no_change(game_data *)
{
}

// Builds an action from the field names and values of a case. The checks are EXPECT because a
// function that returns a value cannot use the ASSERT macros.
int16_t add_condition(const char *name, tag type, const std::vector<parameter> &parameters)
{
	int16_t index = new_map_action(int16_t(NONE));
	EXPECT_TRUE(set_map_action_name(index, name));
	set_map_action_type(index, type);
	for (const parameter &p : parameters)
		EXPECT_TRUE(
			set_map_action_parameter(index, string_to_tag(p.field), p.type, int16_t(p.values.size()), p.values.data()));
	return index;
}

// What the cases change of the game, put back after each.
struct clock_state
{
	int16_t net_game_type;
	// Carries the patch level among other options, so the whole word is saved.
	uint32_t option_flags;
	int32_t game_time, time_limit;
	int16_t game_phase;
};

// Saves the game's state, applies the case, runs the procedure and puts the state back. Cases that
// change nothing depend on this: the one that asks for patch level 5 expects the level the game
// began with, though cases before it set 3. A failed EXPECT does not return, so the restoring is
// reached after it too.
void run_cases(tag type, int32_t (*procedure)(int16_t), const std::vector<condition_case> &cases)
{
	for (const condition_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		game_data *game = get_game_data();
		const clock_state saved = {
			game->net_game_type, game->option_flags, game->game_time, game->time_limit, game->game_phase};
		c.game(game);
		int16_t action = add_condition(c.name, type, c.parameters);
		EXPECT_EQ(procedure(action), c.result);
		game->net_game_type = saved.net_game_type;
		game->option_flags = saved.option_flags;
		game->game_time = saved.game_time;
		game->time_limit = saved.time_limit;
		game->game_phase = saved.game_phase;
	}
}

TEST_F(GameConditionTests, ScoreTest)
{
	// The standings of a score pass of the game as it begins.
	force_player_statistics_score_update();
	// The cases rest on these two values: rule 1 is in the list 4, 1, 9 but not in 0, 2, and level
	// 2 falls short of 5.
	ASSERT_EQ(get_game_data()->net_game_type, 1);
	ASSERT_EQ(patch_level_from_options(get_game_data()->option_flags), 2);
	auto patch_level = [](int16_t level)
	{
		// The level is stored as its distance from the minimum in a few bits of the options. Those
		// bits are cleared first, since the new value is merely OR-ed in and would otherwise mix
		// with the old one.
		return [level](game_data *game)
		{
			game->option_flags =
				(game->option_flags & ~(uint32_t(GAME_OPTION_PATCH_LEVEL_MASK) << GAME_OPTION_PATCH_LEVEL_SHIFT)) |
				uint32_t(level - MINIMUM_GAME_PATCH_LEVEL) << GAME_OPTION_PATCH_LEVEL_SHIFT;
		};
	};
	// A case answers 2 when it holds and 0 when it does not. 'type' holds when one of its values
	// is the game's rule, and 'patc' when the level is at least the value: level 3 satisfies 3 but
	// not 4.
	run_cases(four_cc("scte"), score_test_action_proc,
		{
			{"no parameters", {}, no_change, 2},
			{"a listed scoring rule", {{"type", _parameter_integer, {4, 1, 9}}}, no_change, 2},
			{"no listed scoring rule", {{"type", _parameter_integer, {0, 2}}}, no_change, 0},
			{"patch level reached", {{"patc", _parameter_integer, {3}}}, patch_level(3), 2},
			{"patch level short", {{"patc", _parameter_integer, {4}}}, patch_level(3), 0},
			{"rule listed, patch level short", {{"type", _parameter_integer, {1}}, {"patc", _parameter_integer, {5}}},
				no_change, 0},
			// Both teams stand first with 0 points.
			{"a tie without ties", {{"team", _parameter_integer, {0}}}, no_change, 0},
			{"a tie with ties", {{"team", _parameter_integer, {1}}, {"ties", _parameter_flag, {}}}, no_change, 2},
			{"a tie with ties, short of the score",
				{{"team", _parameter_integer, {1}}, {"ties", _parameter_flag, {}}, {"scor", _parameter_integer, {1}}},
				no_change, 0},
			// The team test replaces the scoring rule's answer.
			{"the team holds though the rule is not listed",
				{{"type", _parameter_integer, {7}}, {"team", _parameter_integer, {0}}, {"ties", _parameter_flag, {}}},
				no_change, 2},
		});
}

TEST_F(GameConditionTests, ScoreTestOfATeamTheGameLacksIsRefused)
{
	// The teams are 0 and 1, so these are one below the first, one past the last and one far
	// beyond.
	for (int32_t team : {-1, 2, 300})
	{
		int16_t action = add_condition("team?", four_cc("scte"), {{"team", _parameter_integer, {team}}});
		// Added before the run, so that an error can start it. The answer 0 alone would look just
		// like a condition that does not hold.
		int16_t witness = add_error_witness(action);
		EXPECT_EQ(score_test_action_proc(action), 0) << team;
		EXPECT_TRUE(active(witness)) << team;
	}
}

TEST_F(GameConditionTests, GameStateTest)
{
	// Changes the phase only; the clock stays as the game has it.
	auto phase = [](int16_t value) { return [value](game_data *game) { game->game_phase = value; }; };
	// A time limit of 18,000 ticks; `time` seconds hold from 18,000 - 30 x time.
	auto at = [](int32_t time, int32_t limit)
	{
		return [time, limit](game_data *game)
		{
			game->game_time = time;
			game->time_limit = limit;
		};
	};
	// At 30 ticks a second, 60 seconds are 1,800 ticks: at 16199 of 18000 there are 1,801 left and
	// the condition fails, at 16200 it holds. A limit of 0 means no limit, so the time condition
	// does not hold however late it is. 'deth' holds in the won phase but no longer once the game
	// is over.
	run_cases(four_cc("gste"), game_state_test_action_proc,
		{
			{"no parameters", {}, no_change, 2},
			{"playing during placement", {{"plan", _parameter_flag, {}}}, phase(_game_phase_placement), 0},
			{"playing while timed", {{"plan", _parameter_flag, {}}}, phase(_game_phase_timed), 2},
			{"won", {{"deth", _parameter_flag, {}}}, phase(_game_phase_won), 2},
			{"won, but over", {{"deth", _parameter_flag, {}}}, phase(_game_phase_over), 0},
			{"over", {{"over", _parameter_flag, {}}}, phase(_game_phase_over), 2},
			{"60 seconds, 1,801 ticks left", {{"time", _parameter_integer, {60}}}, at(16199, 18000), 0},
			{"60 seconds, 1,800 ticks left", {{"time", _parameter_integer, {60}}}, at(16200, 18000), 2},
			{"no time limit", {{"time", _parameter_integer, {60}}}, at(17000, 0), 0},
			{"every condition", {{"plan", _parameter_flag, {}}, {"time", _parameter_integer, {600}}},
				phase(_game_phase_timed), 2},
		});
}

TEST_F(GameConditionTests, PlayerCountTest)
{
	ASSERT_EQ(get_team_count(), 2);
	// All the given conditions have to hold together. In the last case 2 players are more than 0,
	// but 2 teams are not more than 5, so the answer is 0.
	run_cases(four_cc("pcte"), player_count_test_action_proc,
		{
			{"no parameters", {}, no_change, 2},
			{"two teams, more than one", {{"tc_=", _parameter_integer, {2}}, {"tc_>", _parameter_integer, {1}}},
				no_change, 2},
			{"fewer than two teams", {{"tc_<", _parameter_integer, {2}}}, no_change, 0},
			{"two players", {{"pc_=", _parameter_integer, {2}}}, no_change, 2},
			{"fewer than two players", {{"pc_<", _parameter_integer, {2}}}, no_change, 0},
			{"teams fail before players count", {{"tc_>", _parameter_integer, {5}}, {"pc_>", _parameter_integer, {0}}},
				no_change, 0},
		});
	// Only players whose entry value is 0 count.
	get_player_data(1)->entry_value = 7;
	run_cases(four_cc("pcte"), player_count_test_action_proc,
		{{"one player with entry value 0", {{"pc_=", _parameter_integer, {1}}}, no_change, 2}});
}

TEST_F(GameConditionTests, TestsOfTheWrongTypeAreRefusedAndTheNullActionDoesNothing)
{
	const std::pair<tag, int32_t (*)(int16_t)> tests[] = {{four_cc("scte"), score_test_action_proc},
		{four_cc("gste"), game_state_test_action_proc}, {four_cc("pcte"), player_count_test_action_proc}};
	// Runs parallel to the table above: each field is one that the test at the same index reads as
	// an integer and here gets as a fixed number.
	const char *const fields[] = {"team", "time", "tc_="};
	for (size_t i = 0; i < std::size(tests); ++i)
	{
		int16_t action = add_condition("typed wrong", tests[i].first, {{fields[i], _parameter_fixed, {0x10000}}});
		int16_t witness = add_error_witness(action);
		EXPECT_EQ(tests[i].second(action), 0) << fields[i];
		EXPECT_TRUE(active(witness)) << fields[i];
	}
	int16_t nothing = add_condition("nothing", four_cc("null"), {});
	// The null procedure answers 0 even without parameters, where the three tests above answer 2.
	EXPECT_EQ(null_action_proc(nothing), 0);
	EXPECT_EQ(get_map_action_procedure(four_cc("null")), null_action_proc);
}
}
