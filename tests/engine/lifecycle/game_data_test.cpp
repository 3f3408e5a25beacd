// The new-game record, the game data a new game fills, and the game clock.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/errors/system_version.h"
#include "engine/lifecycle/vorn.h"
#include "engine/data/world.h"
#include "platform/platform_screen.h"
#include "engine/simulation/groups/attack_ai.h"
#include "test_support.h"

namespace
{
// Tests how a new game's record is defaulted, byte-swapped and validated, how it fills the game
// data, and how the clock turns real ticks into game ticks, along with speed changes, the end of a
// game, one rendered frame and password storage. The tests share the single record behind
// get_game_data and the step names gathered in this list. The fixture resets both, then installs a
// hook whose answer decides whether a named engine step runs as built. A typical clock test starts
// a game with a backlog, sets fields directly, calls update_game_time, and compares fields and
// recorded steps.
std::vector<std::string> &trace(void)
{
	static std::vector<std::string> steps;
	return steps;
}

// The name is recorded before the answer is chosen, so a step that is stood in for still appears
// in the trace. That lets the frame test check the full order of steps although the view is
// neither built nor drawn.
vorn_step_answer record_step(const char *step, const char *, bool)
{
	trace().push_back(step);
	// These tests run the clock without a map, so there is no observer to
	// build the view from and no ground to draw.
	if (std::string(step) == "build_observer_view" || std::string(step) == "render_view")
		return _vorn_step_stand_in_succeeds;
	return _vorn_step_as_built;
}

// Matches whole step names, so a step whose name merely begins with the given text is not counted.
size_t count_in_trace(const char *step)
{
	size_t count = 0;
	for (const std::string &name : trace()) count += name == step;
	return count;
}

// Value-initialising the record first makes every field not set here zero, so a game from this
// helper has no time limit or placement time unless a test adds them. Two players with local index
// 0 lie within the limits that validate_new_game_data accepts.
new_game_data make_new_game(int16_t type)
{
	new_game_data new_game = {};
	set_default_new_game_data(&new_game.parameters, type, four_cc("mesh"));
	new_game.player_count = 2;
	new_game.local_player_index = 0;
	return new_game;
}

class GameDataTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
		initialize_game_data();
		// A played map's tick runs the map's actions as built, and they hand
		// their requests to the attack AI, which the engine's start-up makes
		// once per process: these tests start no engine, so they make it.
		initialize_attack_ai();
		trace().clear();
		// The hook goes in last, after the trace is emptied, so steps taken while the fixture
		// initialises are never recorded and each test begins with an empty list.
		set_vorn_step_hook(record_step);
	}

	void TearDown() override
	{
		// The hook outlives the fixture object, so it is removed here. This also drops the
		// different hook that the placement test installs for itself.
		set_vorn_step_hook(nullptr);
	}

	// A new game of the type with the given backlog of known commands.
	static game_data *start_game(int16_t type, int32_t backlog = 0)
	{
		new_game_data new_game = make_new_game(type);
		initialize_game_data_for_new_game(&new_game);
		game_data *data = get_game_data();
		data->target_time = backlog;
		return data;
	}
};

// The record ------------------------------------------------------------------------

TEST_F(GameDataTest, DefaultParametersMatchTheirBigEndianBytes)
{
	new_game_parameter_data parameters;
	// The record is filled with a non-zero pattern first, so a field or padding byte that the
	// defaults leave unset shows up as 0x5A and fails the comparison.
	std::memset(&parameters, 0x5A, sizeof(parameters));
	set_default_new_game_data(&parameters, _game_type_local, four_cc("l01 "));
	byte_swap_new_game_parameter_data(&parameters);

	// After the swap, bytes 4 to 7 read 00 00 60 30, the option flags 0x6030 of a local game, and
	// the scenario tag reads in text order. Everything past these 44 bytes must be zero, which the
	// zero-filled expected vector covers up to the record's full size.
	const uint8_t expected_head[44] = {0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x60, 0x30, 0x00, 0x00, 0x46, 0x50, 'l', '0',
		'1', ' ', 0x00, 0x02, 0x00, 0x10, 0xDE, 0xAD, 0xFF, 0xFF, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x00, 0x00, 0, 0,
		0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00};
	std::vector<uint8_t> expected(sizeof(parameters), 0);
	std::memcpy(expected.data(), expected_head, sizeof(expected_head));
	std::vector<uint8_t> actual(sizeof(parameters));
	std::memcpy(actual.data(), &parameters, sizeof(parameters));
	EXPECT_EQ(actual, expected);
}

TEST_F(GameDataTest, DefaultOptionFlagsByGameType)
{
	// Types 0 and 3 drop option 0x4 of the defaults (0x6034).
	const uint32_t expected[NUMBER_OF_GAME_TYPES] = {0x6030, 0x6034, 0x6034, 0x6030};
	for (int16_t type = 0; type < NUMBER_OF_GAME_TYPES; ++type)
	{
		new_game_parameter_data parameters;
		set_default_new_game_data(&parameters, type, four_cc("abcd"));
		EXPECT_EQ(parameters.type, type);
		EXPECT_EQ(parameters.scenario_tag, four_cc("abcd"));
		EXPECT_EQ(parameters.option_flags, expected[type]) << "type " << type;
	}
}

TEST_F(GameDataTest, SwappedTwiceIsUnchangedAndCarriedBytesAreNeverSwapped)
{
	// The fixed seed makes the bytes the same on every run, so a failure can be reproduced.
	std::mt19937 generator(7);
	new_game_data original;
	auto *bytes = reinterpret_cast<uint8_t *>(&original);
	for (size_t i = 0; i < sizeof(original); ++i) bytes[i] = uint8_t(generator());

	new_game_data swapped = original;
	byte_swap_new_game_data(&swapped);
	const auto *once = reinterpret_cast<const uint8_t *>(&swapped);
	// Fields are reversed...
	EXPECT_EQ(once[0], bytes[1]);
	// The index pairs show the field widths: byte 4 taking byte 7 is a four-byte reversal, while
	// byte 40 taking byte 41 is a two-byte one.
	EXPECT_EQ(once[4], bytes[7]);
	EXPECT_EQ(once[12], bytes[15]);
	EXPECT_EQ(once[28], bytes[31]);
	EXPECT_EQ(once[40], bytes[41]);
	EXPECT_EQ(once[556], bytes[557]);
	EXPECT_EQ(once[558], bytes[559]);
	// ...and the carried bytes and the plug-in list are not.
	EXPECT_EQ(0, std::memcmp(once + 32, bytes + 32, 8));
	// The 512 carried bytes run from 44 to 555, directly before the two-byte fields at 556 and 558
	// checked above, so both edges of the unswapped range are pinned.
	EXPECT_EQ(0, std::memcmp(once + 44, bytes + 44, 512));
	EXPECT_EQ(0, std::memcmp(once + 2544, bytes + 2544, 12));

	// Swapping is its own inverse, so one function serves for both reading and writing a record.
	byte_swap_new_game_data(&swapped);
	EXPECT_EQ(0, std::memcmp(&swapped, &original, sizeof(original)));
}

TEST_F(GameDataTest, RecordsFromOutsideAreValidatedWithoutHalting)
{
	struct row
	{
		const char *what;
		int16_t type, difficulty, player_count, local_player_index;
		bool valid;
	};
	// The rows sit on the edges of the accepted ranges: type 0 to 3, difficulty 0 to 4, 1 to 16
	// players, and a local index that is NONE or below the player count. The row without players
	// uses NONE as its index, so the count alone is what gets it refused.
	const row rows[] = {
		{"good", 2, 2, 2, 0, true},
		{"no local player", 1, 4, 16, int16_t(NONE), true},
		{"last local player", 3, 0, 16, 15, true},
		{"type below", -1, 2, 2, 0, false},
		{"type above", 4, 2, 2, 0, false},
		{"difficulty below", 2, -1, 2, 0, false},
		{"difficulty above", 2, 5, 2, 0, false},
		{"no players", 2, 2, 0, int16_t(NONE), false},
		{"too many players", 2, 2, 17, 0, false},
		{"local player beyond the count", 2, 2, 2, 2, false},
		{"local player below NONE", 2, 2, 2, -2, false},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		new_game_data new_game = make_new_game(2);
		new_game.parameters.type = r.type;
		new_game.parameters.difficulty_level = r.difficulty;
		new_game.player_count = r.player_count;
		new_game.local_player_index = r.local_player_index;
		// Clearing the error for each row ensures that a refused row cannot leave its error behind
		// for a valid row that follows.
		clear_error();
		EXPECT_EQ(validate_new_game_data(&new_game), r.valid);
		EXPECT_EQ(get_pending_error(), r.valid ? _error_none : _error_data_corrupted);
	}
	// A refusal also goes to the log with the offending value; the text looked for here comes from
	// the row with 17 players.
	EXPECT_NE(
		read_whole_file(LOG_FILE_NAME).find("new game refused: player count 17 is not 1..16."), std::string::npos);
}

// Filling game data ------------------------------------------------------------------

TEST_F(GameDataTest, NewGameStartsTheClockAfresh)
{
	game_data *data = get_game_data();
	// Stale values are planted in the clock, the stall threshold, the flags and local time, so the
	// zeros and defaults expected below must come from starting the new game.
	data->game_time = 99;
	data->stall_threshold = 11;
	data->flags.store(_game_paused_flag | _game_out_of_sync_flag);
	data->local_time.store(42);

	for (int16_t type = 0; type < NUMBER_OF_GAME_TYPES; ++type)
	{
		new_game_data new_game = make_new_game(type);
		new_game.parameters.random_seed = 1234;
		// Bit 0x40000 makes the patch level 3, which shows that the record's option flags reach
		// the game data.
		new_game.parameters.option_flags = 0x40000;
		initialize_game_data_for_new_game(&new_game);
		EXPECT_EQ(data->type, type);
		// A network game may run up to 30 ticks in one update, which gives it room to catch up
		// after commands arrive late; the other types start with 4.
		EXPECT_EQ(data->maximum_ticks_per_frame, type == _game_type_network ? 30 : 4);
		EXPECT_EQ(data->flags.load(), 0u);
		EXPECT_EQ(data->local_time.load(), 0);
		EXPECT_EQ(data->game_time, 0);
		EXPECT_EQ(data->speed_index, NORMAL_GAME_SPEED_INDEX);
		EXPECT_EQ(data->stall_threshold, 5);
		EXPECT_EQ(data->winning_team_index, NONE);
		EXPECT_EQ(data->random_seed, 1234u);
		EXPECT_EQ(data->difficulty_level, 2);
		// -8531 is 0xDEAD read as a signed 16-bit number, a pattern that the default record also
		// holds.
		EXPECT_EQ(data->team_setup_value, -8531);
		EXPECT_EQ(get_game_patch_level(), 3);
	}
}

TEST_F(GameDataTest, PhaseFromTimeLimitAndPlacementTime)
{
	struct row
	{
		int32_t time_limit, placement_time;
		int16_t phase;
		int32_t countdown, limit;
	};
	// A time limit of zero or less leaves the game untimed and ignores the placement time, as in
	// the row with 0 and 100. With a limit, a positive placement time starts the placement phase
	// and its countdown, here 900, while the limit of 18000 is kept for the timed phase that
	// follows.
	const row rows[] = {
		{0, 100, _game_phase_untimed, 0, 0},
		{-5, 0, _game_phase_untimed, 0, 0},
		{18000, 0, _game_phase_timed, 18000, 18000},
		{18000, -1, _game_phase_timed, 18000, 18000},
		{18000, 900, _game_phase_placement, 900, 18000},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.time_limit << ", " << r.placement_time);
		initialize_game_data();
		new_game_data new_game = make_new_game(2);
		new_game.parameters.time_limit = r.time_limit;
		new_game.parameters.placement_time = r.placement_time;
		initialize_game_data_for_new_game(&new_game);
		game_data *data = get_game_data();
		EXPECT_EQ(data->game_phase, r.phase);
		EXPECT_EQ(data->phase_countdown, r.countdown);
		EXPECT_EQ(data->time_limit, r.limit);
	}
}

TEST_F(GameDataTest, PatchLevelFromOptionBits)
{
	struct row
	{
		uint32_t option_flags;
		int16_t level;
	};
	// The level is 2 plus the two-bit number in bits 18 and 19: 0xC0000 holds 3 there and gives 5.
	// The last row sets every bit except those two and still gives 2, so no other option affects
	// the level.
	const row rows[] = {{0, 2}, {0x40000, 3}, {0x80000, 4}, {0xC0000, 5}, {0xFFF3FFFF, 2}};
	for (const row &r : rows)
	{
		game_data *data = start_game(2);
		data->option_flags = r.option_flags;
		EXPECT_EQ(get_game_patch_level(), r.level) << std::hex << r.option_flags;
		EXPECT_TRUE(game_patch_level_at_least(r.level));
		EXPECT_FALSE(game_patch_level_at_least(int16_t(r.level + 1)));
		// The level is compared as unsigned: a negative one is never reached.
		EXPECT_FALSE(game_patch_level_at_least(-1));
	}
}

// The clock ----------------------------------------------------------------------------

TEST_F(GameDataTest, ClockTable)
{
	struct row
	{
		const char *what;
		int16_t type, speed_index, real_ticks;
		int32_t backlog;
		bool paused;
		int32_t ticks_run, target_after;
	};
	// Up to the threshold of 5, the clock runs the scaled real ticks, as far as commands are
	// known. With a larger backlog it catches up, leaving 5 ticks in reserve: the network row runs
	// 20 - 5 = 15, while playback stops at its cap of 4. The cap scales with speed, so index 9
	// gives 4 x 16 = 64. Local types first add their own ticks to the target, turning 20 into 22.
	const row rows[] = {
		{"normal speed, one tick known", _game_type_playback, 5, 1, 1, false, 1, 1},
		{"commands run out", _game_type_playback, 5, 3, 1, false, 1, 1},
		{"small backlog below the threshold", _game_type_playback, 5, 2, 4, false, 2, 4},
		{"default cap of 4", _game_type_playback, 5, 2, 20, false, 4, 20},
		{"network game catches up keeping 5 in reserve", _game_type_network, 5, 2, 20, false, 15, 20},
		{"local game stamps its ticks, capped at 4", _game_type_local_synchronized, 5, 2, 20, false, 4, 22},
		{"local game without synchronisation", _game_type_local, 5, 1, 3, false, 1, 4},
		{"index 9, cap 4 x 4096 / 256", _game_type_playback, 9, 1, 100, false, 64, 100},
		{"index 6 doubles ticks and cap", _game_type_playback, 6, 5, 100, false, 8, 100},
		{"index 0 stops the clock", _game_type_local_synchronized, 0, 10, 20, false, 0, 20},
		{"paused", _game_type_local_synchronized, 5, 2, 20, true, 0, 20},
		{"pause does not apply to network games", _game_type_network, 5, 2, 20, true, 15, 20},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		game_data *data = start_game(r.type, r.backlog);
		data->speed_index = r.speed_index;
		// A high countdown keeps the synchronisation command from falling due during these short
		// updates.
		data->sync_countdown = 100;
		set_game_paused(r.paused);
		// Emptied after the setup calls, so the counts below belong to the single update.
		trace().clear();

		update_game_time(r.real_ticks);
		EXPECT_EQ(data->game_time, r.ticks_run);
		EXPECT_EQ(data->ticks_elapsed, r.ticks_run);
		EXPECT_EQ(data->target_time, r.target_after);
		// Every game tick runs the per-tick steps once.
		EXPECT_EQ(count_in_trace("update_scenery"), size_t(r.ticks_run));
		EXPECT_EQ(count_in_trace("update_model_animations"), size_t(r.ticks_run));
	}
}

// A tick of a map that is only edited advances its scenery, wind and model
// animations and drops what commands fall due (its camera stays the
// designer's); a played map runs the game's whole tick, its camera steps
// among them, in the order every machine keeps.
TEST_F(GameDataTest, AnEditedMapTicksItsSceneryWindAndAnimationsAndAPlayedOneTheGame)
{
	struct row
	{
		bool played;
		std::vector<std::string> steps;
	};
	// The whole trace is compared, so an added, missing or reordered step fails. Playback suits
	// this because it issues no synchronisation command, which would add a step of its own.
	const row rows[] = {
		{false, {"discard_due_commands", "update_scenery", "update_wind", "update_model_animations"}},
		{true,
			{"execute_due_commands", "update_scenery", "update_wind", "update_model_animations", "update_model_effects",
				"update_connectors", "update_monsters", "update_projectiles", "update_explosions", "update_lightning",
				"update_mesh_effects", "update_fire", "update_particle_system", "update_mirror_groups",
				"update_map_actions", "update_observer_movement", "update_auto_camera_mode",
				"update_auto_camera_observer_mode", "update_player_statistics", "update_game_phase"}},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.played ? "played" : "edited");
		// One tick known: the clock runs exactly one.
		game_data *data = start_game(_game_type_playback, 1);
		set_map_played(r.played);
		EXPECT_EQ(map_is_played(), r.played);
		trace().clear();
		update_game_time(1);
		// The played switch is shared by the whole process, so it is turned back before the checks
		// and the next row or test starts with an edited map.
		set_map_played(false);
		EXPECT_EQ(data->game_time, 1);
		EXPECT_EQ(trace(), r.steps);
	}
}

// Only the phases' own step of a played tick; the world's steps need a map.
vorn_step_answer only_the_game_phase(const char *step, const char *, bool)
{
	return std::string(step) == "update_game_phase" ? _vorn_step_as_built : _vorn_step_stand_in_succeeds;
}

TEST_F(GameDataTest, ThePlacementTimeRunsIntoTimedPlayAndTheTimeLimitEndsTheGame)
{
	struct row
	{
		int32_t time_limit, placement_time;
		int32_t timed_from, ended_at; // game times; NONE: never in the run
	};
	// With a limit of 60 and placement of 30, timed play starts at 30 and the game ends at 30 + 60
	// = 90, so placement does not use up the limit. Without a limit the placement time is ignored
	// and neither event happens.
	const row rows[] = {
		{60, 30, 30, 90},
		{60, 0, 0, 60},
		{0, 30, int32_t(NONE), int32_t(NONE)},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.time_limit << " ticks, placement " << r.placement_time);
		initialize_game_data();
		new_game_data new_game = make_new_game(_game_type_playback);
		new_game.parameters.time_limit = r.time_limit;
		new_game.parameters.placement_time = r.placement_time;
		initialize_game_data_for_new_game(&new_game);
		game_data *data = get_game_data();
		set_map_played(true);
		set_vorn_step_hook(only_the_game_phase);
		// A game without placement is already timed before its first tick. The loop looks only
		// after an update and would report 1, so that case is settled as 0 here.
		int32_t timed_from = data->game_phase == _game_phase_timed ? 0 : int32_t(NONE), ended_at = NONE;
		// The run goes 30 ticks beyond the latest expected end. The clock keeps advancing after
		// the game has ended, and the loop relies on that to finish.
		while (data->game_time < 120)
		{
			// One tick known at a time: each update runs exactly one.
			data->target_time = data->game_time + 1;
			update_game_time(1);
			if (timed_from == NONE && data->game_phase == _game_phase_timed) timed_from = data->game_time;
			if (ended_at == NONE && (data->flags.load() & _game_ended_flag)) ended_at = data->game_time;
		}
		set_map_played(false);
		EXPECT_EQ(timed_from, r.timed_from);
		EXPECT_EQ(ended_at, r.ended_at);
		EXPECT_EQ(data->game_phase,
			r.ended_at == NONE ? (r.time_limit > 0 ? _game_phase_timed : _game_phase_untimed) : _game_phase_over);
	}
}

TEST_F(GameDataTest, HalfSpeedRunsOneTickEverySecondUpdate)
{
	// Three ticks known, below the threshold: no catching up.
	game_data *data = start_game(_game_type_playback, 3);
	data->speed_index = 4;
	// Speed index 4 adds 128/256 of a tick per update. The first update leaves the fraction at 128
	// and runs nothing; the second brings it to 256, which runs one tick and leaves 0. Six updates
	// therefore use up exactly the three known ticks.
	const int32_t expected_game_time[] = {0, 1, 1, 2, 2, 3};
	const int16_t expected_fraction[] = {128, 0, 128, 0, 128, 0};
	for (size_t update = 0; update < number_of_elements(expected_game_time); ++update)
	{
		update_game_time(1);
		EXPECT_EQ(data->game_time, expected_game_time[update]) << "update " << update;
		EXPECT_EQ(data->tick_fraction, expected_fraction[update]) << "update " << update;
	}
}

TEST_F(GameDataTest, StoppedClockStampsNothingAndSynchronisesNothing)
{
	game_data *data = start_game(_game_type_local_synchronized);
	data->speed_index = 0;
	data->sync_countdown = 0;
	update_game_time(30);
	// A synchronized local game would normally add its 30 ticks to the target. At speed 0 it adds
	// none, and having no known ticks does not count as a stall.
	EXPECT_EQ(data->target_time, 0);
	EXPECT_EQ(data->sync_countdown, 0);
	EXPECT_EQ(data->stall_count, 0);
	EXPECT_TRUE(trace().empty());
}

TEST_F(GameDataTest, TwelveStallsWithinTheWindowRaiseTheThreshold)
{
	struct row
	{
		int32_t local_ticks_per_stall;
		int16_t threshold_after;
	};
	// The window is 600 ticks of local time: twelve stalls 60 ticks apart
	// span 660 and start a new window on the way.
	const row rows[] = {{0, 7}, {50, 7}, {60, 5}};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.local_ticks_per_stall);
		game_data *data = start_game(_game_type_network);
		for (int stall = 0; stall < STALLS_BEFORE_THRESHOLD_RAISE; ++stall)
		{
			// Nothing known: the clock stalls and waits for commands.
			update_game_time(1);
			ASSERT_EQ(data->waiting_for_commands, 1);
			// The network delivers exactly the threshold; the clock runs it all.
			data->target_time = data->game_time + data->stall_threshold;
			update_game_time(10);
			ASSERT_EQ(data->waiting_for_commands, 0);
			ASSERT_EQ(data->game_time, data->target_time);
			// Local time is moved by hand, since the stall window is measured in it and not in the
			// ticks passed to update_game_time.
			data->local_time.store(data->local_time.load() + r.local_ticks_per_stall);
		}
		EXPECT_EQ(data->stall_threshold, r.threshold_after);
	}
}

TEST_F(GameDataTest, WaitingForCommandsHoldsTheClockUntilTheThresholdIsKnown)
{
	game_data *data = start_game(_game_type_network);
	update_game_time(1);
	ASSERT_EQ(data->waiting_for_commands, 1);
	EXPECT_EQ(data->stall_count, 1);

	data->target_time = 4; // below the threshold of 5
	update_game_time(2);
	EXPECT_EQ(data->game_time, 0);
	EXPECT_EQ(data->waiting_for_commands, 1);
	EXPECT_EQ(data->stall_count, 1); // waiting is not a new stall

	// Reaching the threshold exactly is enough to resume. Only the 2 ticks of this update run: the
	// time spent waiting is not made up, and a backlog of 5 does not yet trigger catching up.
	data->target_time = 5;
	update_game_time(2);
	EXPECT_EQ(data->waiting_for_commands, 0);
	EXPECT_EQ(data->game_time, 2);
}

TEST_F(GameDataTest, SynchronisationEvery170LocalTicks)
{
	struct row
	{
		int16_t type;
		size_t sync_commands;
		int32_t countdown_after;
	};
	// A countdown of 1 runs out during an update of 2 ticks and restarts at the full 170, with the
	// extra tick not carried over. Playback and plain local games issue no command and leave the
	// countdown untouched.
	const row rows[] = {{_game_type_playback, 0, 1}, {_game_type_network, 1, 170},
		{_game_type_local_synchronized, 1, 170}, {_game_type_local, 0, 1}};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.type);
		game_data *data = start_game(r.type, 10);
		data->sync_countdown = 1;
		trace().clear();
		update_game_time(2);
		EXPECT_EQ(count_in_trace("issue_sync_command"), r.sync_commands);
		EXPECT_EQ(data->sync_countdown, r.countdown_after);
	}
}

TEST_F(GameDataTest, SeedIsVerifiedEvery512GameTicks)
{
	game_data *data = start_game(_game_type_playback, 1000);
	data->game_time = 510;
	// With 490 ticks known, the clock would catch up several ticks per update; a cap of 1 makes
	// each update exactly one tick, so the moment of the check can be seen.
	set_maximum_ticks_per_frame(1);
	set_random_seed(0x1234);
	update_game_time(1);
	EXPECT_EQ(data->last_synchronization_verification_time, 0);
	update_game_time(1);
	EXPECT_EQ(data->game_time, 512);
	// Reaching 512 does not trigger the check. It is made by the next update, before the tick that
	// starts at 512 runs.
	EXPECT_EQ(data->last_synchronization_verification_time, 0);
	update_game_time(1);
	EXPECT_EQ(data->last_synchronization_verification_time, 512);
	EXPECT_EQ(data->random_seed, 0x1234u);
}

TEST_F(GameDataTest, RunningPastTheTargetIsFatalOutOfSync)
{
	game_data *data = start_game(_game_type_playback, 5);
	data->game_time = 10;
	// The exit test runs the update in a child process, so this process survives and its game data
	// stays unchanged. The log is a file, so the text written by the child can be read here
	// afterwards. The -5 in it is the target 5 minus the game time 10.
	EXPECT_EXIT(update_game_time(1), testing::ExitedWithCode(_error_out_of_sync), "");
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("Error: Out of Sync in game_clock.cpp, line #"), std::string::npos);
	EXPECT_NE(read_whole_file(LOG_FILE_NAME)
				  .find("fatal command ordering at game_ticks_elapsed==#-5, game_time==#10, "
						"target_time==#5, local_time==#0"),
		std::string::npos);
}

TEST_F(GameDataTest, OutOfSyncIsReportedOncePerGame)
{
	game_data *data = start_game(_game_type_playback, 5);
	set_game_out_of_sync();
	EXPECT_EQ(count_in_trace("show_console_center_message"), 1u);
	data->game_time = 10;
	// The same state that ends the process in the previous test is harmless once the flag is set:
	// the update returns without an error and the clock stays at 10.
	update_game_time(1);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(data->game_time, 10);
	EXPECT_TRUE(data->flags.load() & _game_out_of_sync_flag);
}

// Switches ---------------------------------------------------------------------------------

TEST_F(GameDataTest, LocalTimeCountsUnlessFrozen)
{
	game_data *data = start_game(_game_type_local_synchronized);
	increment_local_time();
	increment_local_time();
	set_game_time_frozen(true);
	increment_local_time();
	EXPECT_EQ(data->local_time.load(), 2);
	set_game_time_frozen(false);
	increment_local_time();
	EXPECT_EQ(data->local_time.load(), 3);

	// A network game's time is never frozen.
	data = start_game(_game_type_network);
	set_game_time_frozen(true);
	increment_local_time();
	// Starting the network game set local time back to 0, so the single increment gives 1 despite
	// the freeze.
	EXPECT_EQ(data->local_time.load(), 1);
}

TEST_F(GameDataTest, MaximumTicksPerFrame)
{
	game_data *data = start_game(_game_type_network);
	set_maximum_ticks_per_frame(12);
	EXPECT_EQ(data->maximum_ticks_per_frame, 12);
	// NONE restores the default for the game's type, 30 for a network game, whereas zero fails an
	// assertion and ends the process with code 255.
	set_maximum_ticks_per_frame(int16_t(NONE));
	EXPECT_EQ(data->maximum_ticks_per_frame, 30);
	EXPECT_EXIT(set_maximum_ticks_per_frame(0), testing::ExitedWithCode(255), "maximum_ticks_per_frame>0");
}

TEST_F(GameDataTest, ChangeGameSpeedTable)
{
	struct row
	{
		int16_t type, index;
		bool faster, to_extreme;
		int16_t index_after;
	};
	// Playback may use every index from 0 to 9. A synchronized local game can be slowed only down
	// to normal speed, 5, and one already at 4 is left there, not lifted to 5. Network and plain
	// local games keep their speed.
	const row rows[] = {
		{_game_type_playback, 5, true, false, 6},
		{_game_type_playback, 9, true, false, 9},
		{_game_type_playback, 5, false, false, 4},
		{_game_type_playback, 0, false, false, 0},
		{_game_type_playback, 5, false, true, 0},
		{_game_type_playback, 2, true, true, 9},
		{_game_type_local_synchronized, 4, false, false, 4},
		{_game_type_local_synchronized, 8, false, true, 5},
		{_game_type_local_synchronized, 5, true, false, 6},
		{_game_type_network, 5, true, false, 5},
		{_game_type_local, 5, false, false, 5},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.type << " " << r.index << " " << r.faster << r.to_extreme);
		game_data *data = start_game(r.type);
		data->speed_index = r.index;
		trace().clear();
		change_game_speed(r.faster, r.to_extreme);
		EXPECT_EQ(data->speed_index, r.index_after);
		// A change is shown in a popup.
		EXPECT_EQ(count_in_trace("show_popup_message"), r.index_after != r.index ? 1u : 0u);
	}
}

TEST_F(GameDataTest, EndGameAfterVictoryAndAfterDefeat)
{
	game_data *data = start_game(_game_type_local_synchronized);
	data->game_phase = _game_phase_timed;
	set_game_victory_flag(true);
	end_game();
	EXPECT_EQ(data->game_phase, _game_phase_won);
	// A victory leaves a countdown of only 1, while the defeat below sets 300, and only the defeat
	// determines a winning team.
	EXPECT_EQ(data->phase_countdown, 1);
	EXPECT_TRUE(data->flags.load() & _game_won_flag);
	EXPECT_EQ(count_in_trace("determine_winning_team"), 0u);

	// Without the flag the game is over; the phase only rises.
	set_game_victory_flag(false);
	// Option 0x4 is set here so that its removal by end_game can be seen; without option 0x80 it
	// does not survive the end of the game.
	data->option_flags = 0x4;
	end_game();
	EXPECT_EQ(data->game_phase, _game_phase_over);
	EXPECT_EQ(data->phase_countdown, 300);
	EXPECT_EQ(data->endgame_state, 3);
	EXPECT_TRUE(data->flags.load() & _game_ended_flag);
	EXPECT_EQ(data->option_flags, 0u);
	EXPECT_EQ(count_in_trace("determine_winning_team"), 1u);

	set_game_victory_flag(true);
	// The changed countdown shows that ending a finished game again does not restart it: a second
	// start would put 300 back.
	data->phase_countdown = 17;
	end_game();
	EXPECT_EQ(data->game_phase, _game_phase_over);
	EXPECT_EQ(data->phase_countdown, 17);
}

TEST_F(GameDataTest, OptionKeptAtEndProtectsOption4)
{
	game_data *data = start_game(_game_type_local_synchronized);
	// 0x84 combines option 0x4 with 0x80, the option that protects it. Alone, 0x4 is cleared.
	data->option_flags = 0x84;
	update_game_option_flags();
	EXPECT_EQ(data->option_flags, 0x84u);
	data->option_flags = 0x4;
	update_game_option_flags();
	EXPECT_EQ(data->option_flags, 0u);
}

TEST_F(GameDataTest, RenderingAFrameWalksTheFrameOrderAndPresentsIt)
{
	start_game(_game_type_local_synchronized);
	// The screen lasts for the whole process, so it is initialised only if no earlier test has
	// done so. For the same reason the count of presented frames is compared with its value just
	// before the call.
	if (!active_screen.screen_initialized) initialize_screen();
	const uint32_t presented = get_platform_screen_counts().presented_frames;
	render_game_frame(1);
	// The window is updated while the screen is still locked, and unlocking comes last. No clock
	// step appears in the list, so rendering a frame does not advance the game.
	const std::vector<std::string> expected = {"get_world_view_destination", "get_world_view_bounds",
		"build_observer_view", "lock_screen_for_drawing", "get_dialog_overlap_rectangle", "editor_prepare_view",
		"render_view", "editor_draw_view_overlays", "update_screen_window", "unlock_screen_for_drawing"};
	EXPECT_EQ(trace(), expected);
	// The screen was drawn into, shown once and given back.
	EXPECT_EQ(get_platform_screen_counts().presented_frames, presented + 1);
	EXPECT_FALSE(screen_is_locked());
}

// The lock password --------------------------------------------------------------------------

TEST_F(GameDataTest, PasswordIsKeptAsASaltedDigest)
{
	const char *password = "hunter2!";
	uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE];
	store_preferences_password(field, password);
	EXPECT_TRUE(preferences_password_is_set(field));
	EXPECT_TRUE(preferences_password_matches(field, password));
	EXPECT_FALSE(preferences_password_matches(field, "hunter2"));
	EXPECT_FALSE(preferences_password_matches(field, ""));
	// The text itself is nowhere in the field.
	std::string stored(reinterpret_cast<const char *>(field), sizeof(field));
	EXPECT_EQ(stored.find("hunter"), std::string::npos);

	// Each record has its own salt: the same password stores differently.
	uint8_t second[PREFERENCES_PASSWORD_FIELD_SIZE];
	store_preferences_password(second, password);
	EXPECT_NE(0, std::memcmp(field, second, sizeof(field)));
	EXPECT_TRUE(preferences_password_matches(second, password));

	// A damaged digest no longer matches.
	field[30] ^= 1;
	EXPECT_FALSE(preferences_password_matches(field, password));
}

TEST_F(GameDataTest, EmptyPasswordMeansNone)
{
	uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE];
	// A real password is stored first, so the field must be cleared by the empty one and cannot
	// merely have started out blank.
	store_preferences_password(field, "secret");
	store_preferences_password(field, "");
	EXPECT_FALSE(preferences_password_is_set(field));
	// With no password set, an empty entry matches; once one is set, the previous test shows that
	// an empty entry is refused.
	EXPECT_TRUE(preferences_password_matches(field, ""));
	EXPECT_FALSE(preferences_password_matches(field, "secret"));
}
}
