// The score overlay and the texts of a game's end, in a game of the sample
// map (two players on two teams): when the overlay shows its title only or
// every team, where its lines go, each scoring rule's score text, the clock of
// the title, and the summary a single-player game ends with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "engine/data/game_data.h"
#include "engine/graphics/screen.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/unit_game_fixture.h"
#include "world_drawing/player_statistics_drawing.h"

namespace
{
// Puts a game into chosen states and compares what the overlay, the standings and the summary make
// of it. The fixture runs the sample map for 40 ticks, then the tests write straight into the
// shared game and team data, such as the phase, the countdown or the scoring rule, and call the
// functions that turn it into modes, texts and pixels. That data outlives a single call, so a test
// clears a flag again before it checks the next condition, and TearDown resets the front end's
// state before the base class closes the game. The last test needs no game and walks a text buffer
// filled by hand.
class ScoreOverlay : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		run_game_host_ticks(40, nullptr);
		// The overlay's mode depends on this state: with 2 it can show, while the first test finds
		// it hidden with 6.
		get_game_data()->front_end_state = 2;
	}

	void TearDown() override
	{
		get_game_data()->front_end_state = -1;
		UnitGameTest::TearDown();
	}

	static std::string time_text(void)
	{
		char text[GAME_TIME_TEXT_SIZE];
		format_game_time_text(text);
		// The return type copies the text into a string before the local buffer goes out of scope.
		return text;
	}
};
} // namespace

TEST_F(ScoreOverlay, EveryTeamShowsAtTheStartAndTheTitleNearTheClocksMarks)
{
	game_data *game = get_game_data();
	ASSERT_GT(get_player_statistics_score_pass_count(), 0);
	EXPECT_EQ(get_player_statistics_overlay_mode(), _score_overlay_every_team);
	// Moves the game past its opening, where every team was shown; the 40 ticks of SetUp were
	// still inside it.
	game->game_time = 5000;
	game->game_phase = _game_phase_untimed;
	EXPECT_EQ(get_player_statistics_overlay_mode(), _score_overlay_hidden);
	// A minute is 1800 ticks. 20000 is 11 minutes and 200 ticks, past the 150-tick mark, so
	// nothing shows; 19850 is 11 minutes and 50 ticks, so the title does. 899 lies just under the
	// 900 ticks of half a minute, and 35900 is 100 ticks after a start at 36000. The last two are
	// far from the 150-tick mark, so each tests its own condition.
	const struct
	{
		int32_t time_limit, remaining;
		int16_t mode;
	} clock_cases[] = {
		{36000, 20000, _score_overlay_hidden}, // mid-minute
		{36000, 19850, _score_overlay_title_only}, // within the first 150 ticks of a minute
		{36000, 899, _score_overlay_title_only}, // the last half minute
		{36000, 35900, _score_overlay_title_only}, // just after the start
	};
	game->game_phase = _game_phase_timed;
	for (const auto &one : clock_cases)
	{
		game->time_limit = one.time_limit;
		game->phase_countdown = one.remaining;
		EXPECT_EQ(get_player_statistics_overlay_mode(), one.mode) << one.remaining;
	}
	// The countdown is still the last case's 35900, which shows the title, so the hidden result
	// comes from this flag alone. It is cleared again below so that the front end's state is
	// tested alone too.
	game->option_flags |= 0x8;
	EXPECT_EQ(get_player_statistics_overlay_mode(), _score_overlay_hidden);
	game->option_flags &= ~uint32_t(0x8);
	game->front_end_state = 6;
	EXPECT_EQ(get_player_statistics_overlay_mode(), _score_overlay_hidden);
}

TEST_F(ScoreOverlay, TheLinesAreDrawnInTheTeamsColoursDownColumns)
{
	bitmap_definition *screen = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
	const rectangle2d all = {0, 0, SCREEN_HEIGHT, SCREEN_WIDTH};
	const rgb_color black = {0, 0, 0, 0};
	// A black ground makes the half-strength blend predictable: what is left in a pixel is half
	// the team's colour.
	fill_rectangle(screen, &black, &all, nullptr, 0, nullptr);
	draw_player_statistics_overlay_into(screen);
	// The first team line (line 1) is filled with its captain's colour at one half over black.
	const score_entry *teams = get_team_score_entries();
	// The column's width follows the scoring rule in force, so it is asked for rather than written
	// as a number.
	const int16_t width = get_score_overlay_column_width(get_game_data()->net_game_type);
	const rectangle2d first = get_score_overlay_line_rectangle(1, false, width, SCREEN_HEIGHT, 0, false);
	EXPECT_EQ(first.top, 5 + 22 + 5);
	EXPECT_EQ(first.right - first.left, width + 290);
	const rgb_color colour = get_player_data(get_team_data(teams[0].index)->captain)->appearance.primary_color;
	// Reads one pixel inside the line's upper left corner; the row address is in bytes, so it is
	// cast to 16-bit pixels before the column is added.
	const uint16_t corner =
		reinterpret_cast<const uint16_t *>(bitmap_row_address(screen, first.top + 1))[first.left + 1];
	// Red is the top five bits of a 555 pixel. A full 16-bit red of 65535 becomes 31 and half of
	// it 15; the tolerance of 2 allows for rounding in the blend.
	const int red = (corner >> 10) & 0x1F, expected_red = (colour.red >> 11) / 2;
	EXPECT_NEAR(red, expected_red, 2);
	dispose_bitmap(screen);

	// Lines fill a column top to bottom, then the next one; halved on a pixel-doubled screen.
	const int16_t rows = int16_t((SCREEN_HEIGHT - 5) / (22 + 5));
	const rectangle2d next_column = get_score_overlay_line_rectangle(rows, false, 50, SCREEN_HEIGHT, 0, false);
	EXPECT_EQ(next_column.top, 5);
	EXPECT_EQ(next_column.left, 5 + 50 + 290 + 5);
	const rectangle2d indented = get_score_overlay_line_rectangle(2, true, 50, SCREEN_HEIGHT, 0, false);
	EXPECT_EQ(indented.left, 5 + 50 + 25);
	EXPECT_EQ(indented.right - indented.left, 270);
	const rectangle2d halved = get_score_overlay_line_rectangle(1, false, 50, SCREEN_HEIGHT, 0, true);
	EXPECT_EQ(halved.bottom - halved.top, 11);
	EXPECT_EQ(halved.top, 2 + 11 + 2);

	// Below what covers the view's top the columns start lower and hold fewer rows.
	const int16_t covered = 64;
	const int16_t open_rows = int16_t((SCREEN_HEIGHT - covered - 5) / (22 + 5));
	EXPECT_EQ(get_score_overlay_line_rectangle(0, false, 50, SCREEN_HEIGHT, covered, false).top, covered + 5);
	const rectangle2d wrapped = get_score_overlay_line_rectangle(open_rows, false, 50, SCREEN_HEIGHT, covered, false);
	EXPECT_EQ(wrapped.top, covered + 5);
	EXPECT_EQ(wrapped.left, 5 + 50 + 290 + 5);
	// The cover is given in full-size pixels and halved with the rest: 32 + 2 + 11 + 2 = 47.
	EXPECT_EQ(
		get_score_overlay_line_rectangle(1, false, 50, SCREEN_HEIGHT, covered, true).top, covered / 2 + 2 + 11 + 2);
	// A cover taller than the view leaves one row at its foot, not a division by nothing.
	const rectangle2d last = get_score_overlay_line_rectangle(3, false, 50, SCREEN_HEIGHT, 1000, false);
	EXPECT_EQ(last.top, SCREEN_HEIGHT + 5);
	EXPECT_EQ(last.left, 5 + 3 * (50 + 290 + 5));
}

TEST_F(ScoreOverlay, EachScoringRuleHasItsScoreTextsAndColumns)
{
	team_data *team = get_team_data(0);
	team->score = 125;
	// Bits 0 and 2 stand for flags 1 and 3. In the expected texts each flag keeps its own place
	// and an untouched one leaves a space.
	team->numbered_flags_touched = 0x5;
	// A copy, so the values set here leave the stored standings alone.
	score_entry entry = get_team_score_entries()[0];
	entry.index = 0;
	entry.score = 125;
	entry.damage = 4321;
	// The overlay reads the team's own data, the standings the entry. For the body count the
	// overlay shows the score of 125, while the standings show the damage in hundreds: 4321 gives
	// 43. King of the hill reads the score as ticks: 125 / 30 is 4 whole seconds, with two minute
	// digits in the overlay and one in the standings.
	const struct
	{
		int16_t type;
		const char *overlay;
		const char *standings;
		uint16_t mask;
		int16_t overlay_width;
	} cases[] = {
		{_net_game_body_count, "125", "43", 0xF3, 50},
		{_net_game_steal_the_bacon, get_check_mark_string(), "*", 0x7F, 20},
		{_net_game_last_man_on_the_hill, get_check_mark_string(), "*", 0x7F, 20},
		{_net_game_scavenger_hunt, "1 3      ", "1 3      ", 0xF7, 130},
		{_net_game_flag_rally, "1 3      ", "1 3      ", 0xF7, 130},
		{_net_game_capture_the_flag, get_check_mark_string(), "*", 0xF3, 20},
		{_net_game_balls_on_parade, get_check_mark_string(), "*", 0xF3, 20},
		{_net_game_territories, "125", "125", 0xF7, 50},
		{_net_game_captures, "125", "125", 0xF7, 50},
		{_net_game_king_of_the_hill, "00:04", "0:04", 0xF3, 60},
		{_net_game_stampede, "125", "125", 0x73, 40},
		{_net_game_assassination, "125", "125", 0xF3, 40},
		{_net_game_hunting, "125", "125", 0xF3, 35},
		{_net_game_custom, "", "", 0xF3, 0},
		{14, "", "", 0x73, 0},
	};
	for (const auto &one : cases)
	{
		get_game_data()->net_game_type = one.type;
		char text[64];
		format_score_overlay_text(text, sizeof(text), one.type, 0);
		EXPECT_STREQ(text, one.overlay) << one.type;
		format_standings_score(text, sizeof(text), one.type, &entry);
		EXPECT_STREQ(text, one.standings) << one.type;
		EXPECT_EQ(get_standings_column_mask(one.type), one.mask) << one.type;
		EXPECT_EQ(get_score_overlay_column_width(one.type), one.overlay_width) << one.type;
	}
	// A score of zero leaves the text empty instead of printing 0.
	team->score = 0;
	char none[8];
	format_score_overlay_text(none, sizeof(none), _net_game_stampede, 0);
	EXPECT_STREQ(none, "");
}

TEST_F(ScoreOverlay, TheTitlesClockCountsUpOrDownAndNamesTheEndStates)
{
	game_data *game = get_game_data();
	// Thirty ticks make a second. The untimed phase counts game_time up, the timed and placement
	// phases count phase_countdown down. Hours appear only when needed: 3725 seconds are 1:02:05,
	// and 86400 + 61 seconds are one day and 1:01. Running clocks end with a carriage return, the
	// end states do not. Flag 0x10 blanks the waiting text and 0x8 the victory, but "Game over"
	// stays with both set.
	const struct
	{
		int16_t phase;
		int32_t game_time, remaining;
		uint32_t display_flags;
		const char *text;
	} cases[] = {
		{_game_phase_untimed, 30 * 75, 0, 0, "1:15\r"},
		{_game_phase_timed, 0, 30 * 3725, 0, "1:02:05\r"},
		{_game_phase_placement, 0, 30 * (86400 + 61), 0, "1 day 1:01\r"},
		{_game_phase_timed, 0, 30 * (2 * 86400 + 3600), 0, "2 days 1:00:00\r"},
		{_game_phase_other, 0, 0, 0, "Waiting"},
		{_game_phase_other, 0, 0, 0x10, ""},
		{_game_phase_won, 0, 0, 0, "Victory!"},
		{_game_phase_won, 0, 0, 0x8, ""},
		{_game_phase_over, 0, 0, 0x18, "Game over"},
	};
	for (const auto &one : cases)
	{
		game->game_phase = one.phase;
		game->game_time = one.game_time;
		game->phase_countdown = one.remaining;
		set_game_display_flags(one.display_flags);
		EXPECT_EQ(time_text(), one.text) << one.phase << " " << one.display_flags;
	}
	// The display flags are set through their own function, so they are cleared here for the tests
	// that follow.
	set_game_display_flags(0);
}

TEST_F(ScoreOverlay, TheSummaryOfAGameIsTheSameForEveryScoringRule)
{
	run_game_host_ticks(600, nullptr);
	// The game must end before the statistics are brought up to date, and both come before the
	// entries are read and the summaries built.
	end_game();
	update_player_statistics();
	const score_entry *local = nullptr;
	// An entry's place in the list need not be its team's number, so the local team is found by
	// the index it carries.
	for (int16_t i = 0; i < get_team_count(); ++i)
		if (get_team_score_entries()[i].index == get_local_team_index()) local = &get_team_score_entries()[i];
	ASSERT_NE(local, nullptr);
	std::vector<std::string> first;
	for (int16_t type = 0; type < NUMBER_OF_NET_GAME_TYPES; ++type)
	{
		get_game_data()->net_game_type = type;
		build_game_summary();
		const post_game_message_text *text = get_post_game_message_text();
		std::vector<std::string> strings;
		int32_t offset = 0;
		// The offset carries the position from one string to the next; string_count ends the walk,
		// since the reader gives no sign of the end.
		for (int16_t n = 0; n < text->string_count; ++n) strings.push_back(get_next_post_game_message(text, &offset));
		EXPECT_EQ(text->sections & (_post_game_title_section | _post_game_damage_section | _post_game_kills_section),
			_post_game_title_section | _post_game_damage_section | _post_game_kills_section);
		EXPECT_EQ(text->line_counts[0], 0);
		// Stops the test here if there are too few strings, as back() and first[2] below rely on
		// them.
		ASSERT_GE(strings.size(), 3u);
		// The last line: kills per loss, or that no unit was lost.
		char expected[64];
		// No losses means no ratio, which also avoids a division by zero; 7 kills for 2 losses
		// would read 3.50.
		if (local->units_lost == 0)
			std::snprintf(expected, sizeof(expected), "No unit was lost.");
		else
			std::snprintf(expected, sizeof(expected), "Kills per loss: %.2f", double(local->kills) / local->units_lost);
		EXPECT_EQ(strings.back(), expected) << type;
		if (type == 0)
			first = strings;
		else
			EXPECT_EQ(strings, first) << type;
	}
	// Own unit types: the headings, then one line of four strings per type.
	const post_game_message_text *text = get_post_game_message_text();
	// The text is now that of the last rule, while first holds rule 0's strings; the loop has
	// compared the two. The count of at least 2 is the headings and one unit type.
	if (text->sections & _post_game_own_units_section)
	{
		EXPECT_GE(text->line_counts[1], 2);
		EXPECT_EQ(first[2], "Unit type");
	}
}

TEST(PostGameText, TheLastStringLeavesTheOffsetWhereItWas)
{
	post_game_message_text text = {};
	// With no zeros but the two set below, the buffer holds exactly two strings, the second ending
	// on its last byte.
	std::memset(text.strings, 'x', sizeof(text.strings));
	text.strings[10] = 0;
	text.strings[POST_GAME_TEXT_SIZE - 1] = 0;
	int32_t offset = 0;
	EXPECT_EQ(std::string(get_next_post_game_message(&text, &offset)), std::string(10, 'x'));
	EXPECT_EQ(offset, 11);
	// It starts at 11 and ends before the final zero, so its length is POST_GAME_TEXT_SIZE - 1 -
	// 11. Stepping over that zero would put the offset past the buffer, so it stays at 11 and
	// another call would return the same string.
	EXPECT_EQ(std::string(get_next_post_game_message(&text, &offset)).size(), size_t(POST_GAME_TEXT_SIZE - 12));
	EXPECT_EQ(offset, 11);
}
