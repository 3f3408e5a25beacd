// The unit placement dialog in a game started through the front end with a
// placement time and trading on: the sample map's two unit kinds are put on
// the local team (4 warrior markers, one of them hidden, and 3 archers) at
// point costs of 3 and 2. The dialog takes the status bar's place for the
// captain, shows each kind's cost and range, lets a count rise only as far as
// the points left allow, and OK trades the team's units; it is not offered
// outside the placement time, without trading or with nothing to trade. The
// sample level's soldiers are tradable as they stand: its captain is asked in
// the game, and not when the game's recording is played back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/double_arrow_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "engine/graphics/screen.h"
#include "engine/lifecycle/recording.h"
#include "engine/lifecycle/new_game.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/monster_placement_dialog.h"
#include "engine/shell/status_bar.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/units/sample_trade_kinds.h"
#include "front_end_fixture.h"

namespace
{
enum
{
	WARRIOR_COST = 3,
	ARCHER_COST = 2,
	PLACEMENT_TICKS = 900,
	TIME_LIMIT_TICKS = 18000,
	// The dearer kind comes first.
	WARRIOR_ROW = 0,
	ARCHER_ROW = 1
};

class PlacementDialog : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		saved_preference_flags = get_game_preferences()->flags;
	}
	void TearDown() override
	{
		get_game_preferences()->flags = saved_preference_flags;
		FrontEndTest::TearDown();
	}

	// Starts a map through the front end with the given time limit, placement
	// time and options.
	void start_game(tag map, int32_t time_limit, int32_t placement_time, bool trading)
	{
		ASSERT_TRUE(start_new_single_player_game(map, true));
		new_game_parameter_data &parameters = get_current_new_game_data()->parameters;
		parameters.time_limit = time_limit;
		parameters.placement_time = placement_time;
		if (trading)
			parameters.option_flags |= _game_option_unit_trading_flag;
		else
			parameters.option_flags &= ~uint32_t(_game_option_unit_trading_flag);
		pass();
		ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
	}

	// The sample map so, with both kinds on the local team.
	void start(int32_t time_limit, int32_t placement_time, bool trading, bool tradable = true)
	{
		start_game(scripted_map, time_limit, placement_time, trading);
		if (HasFatalFailure()) return;
		sample_trade_kinds kinds;
		ASSERT_TRUE(set_up_sample_trade_kinds(tradable, WARRIOR_COST, ARCHER_COST, &kinds));
		warrior = kinds.warrior;
		archer = kinds.archer;
		pass(2);
	}

	static int16_t count_item(int16_t row)
	{
		return monster_placement_row_item(row, _monster_placement_count_item);
	}
	static std::string text(dialog_data *dialog, int16_t item)
	{
		char buffer[256];
		get_static_text(dialog, item, buffer, sizeof(buffer));
		return buffer;
	}
	static int32_t maximum(dialog_data *dialog, int16_t item)
	{
		return static_cast<double_arrow_data *>(get_dialog_item_extra_data(dialog, item))->maximum;
	}
	// Sets a row's count as the arrows would and reports the change.
	static void set_count(dialog_data *dialog, int16_t row, int32_t value)
	{
		set_double_arrow_values(dialog, count_item(row), -1, -1, value);
		monster_placement_dialog_proc(dialog, count_item(row));
	}
	std::map<int16_t, int> units(void)
	{
		std::map<int16_t, int> counts;
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i)) counts[unit->unit_definition_index] += 1;
		return counts;
	}

	uint32_t saved_preference_flags = 0;
	int16_t warrior = int16_t(NONE), archer = int16_t(NONE);
};

TEST_F(PlacementDialog, TheCaptainSeesTheTradableKindsInTheStatusBarsPlaceUntilCancel)
{
	get_game_preferences()->flags |= _game_preference_status_bar_flag;
	start(TIME_LIMIT_TICKS, PLACEMENT_TICKS, true);
	dialog_data *dialog = get_monster_placement_dialog();
	ASSERT_NE(dialog, nullptr);

	rectangle2d bounds, screen;
	ASSERT_TRUE(get_monster_placement_dialog_bounds(&bounds));
	get_screen_rectangle(&screen);
	EXPECT_EQ(bounds.top, screen.top);
	EXPECT_EQ(bounds.left, screen.left);
	EXPECT_FALSE(get_status_bar_rectangle(nullptr)) << "the dialog stands in the status bar's place";
	show_status_bar(true);
	EXPECT_FALSE(get_status_bar_rectangle(nullptr)) << "the bar stays hidden while the dialog is open";

	EXPECT_EQ(text(dialog, monster_placement_row_item(WARRIOR_ROW, _monster_placement_cost_item)), "3");
	EXPECT_EQ(text(dialog, monster_placement_row_item(WARRIOR_ROW, _monster_placement_range_item)), "0/4");
	EXPECT_EQ(text(dialog, monster_placement_row_item(ARCHER_ROW, _monster_placement_range_item)), "0/3");
	EXPECT_FALSE(text(dialog, monster_placement_row_item(WARRIOR_ROW, _monster_placement_name_item)).empty());
	EXPECT_EQ(get_double_arrow_value(dialog, count_item(WARRIOR_ROW)), 3);
	EXPECT_EQ(get_double_arrow_value(dialog, count_item(ARCHER_ROW)), 3);
	EXPECT_EQ(text(dialog, _monster_placement_points_item), "Points left: 0");
	for (int16_t row = 2; row < NUMBER_OF_MONSTER_PLACEMENT_DIALOG_ENTRIES; ++row)
		EXPECT_FALSE(dialog_item_is_visible(dialog, count_item(row))) << "row " << row << " has no kind";

	ASSERT_TRUE(click_dialog_item(dialog, nullptr, 2));
	pass(12);
	EXPECT_FALSE(get_monster_placement_dialog_bounds(nullptr));
	rectangle2d bar;
	ASSERT_TRUE(get_status_bar_rectangle(&bar)) << "the bar is back as the player had it";
	EXPECT_EQ(bar.bottom - bar.top, STATUS_BAR_DEFAULT_HEIGHT);
	EXPECT_TRUE(get_game_preferences()->flags & _game_preference_status_bar_flag);
	pass(4);
	EXPECT_EQ(get_monster_placement_dialog(), nullptr) << "the captain is asked once a game";
}

TEST_F(PlacementDialog, ACountRisesOnlyAsFarAsThePointsLeftAllow)
{
	start(TIME_LIMIT_TICKS, PLACEMENT_TICKS, true);
	dialog_data *dialog = get_monster_placement_dialog();
	ASSERT_NE(dialog, nullptr);
	// 3 warriors and 3 archers are 15 points.
	const struct
	{
		int32_t warriors, archers;
		int32_t left, most_warriors, most_archers;
	} cases[] = {
		{3, 3, 0, 3, 3},
		{3, 0, 6, 4, 3},
		{1, 3, 6, 3, 3},
		{2, 2, 5, 3, 3},
		{0, 1, 13, 4, 3},
		{0, 0, 15, 4, 3},
	};
	for (const auto &c : cases)
	{
		set_count(dialog, WARRIOR_ROW, c.warriors);
		set_count(dialog, ARCHER_ROW, c.archers);
		set_count(dialog, WARRIOR_ROW, c.warriors);
		EXPECT_EQ(text(dialog, _monster_placement_points_item), "Points left: " + std::to_string(c.left))
			<< c.warriors << " warriors, " << c.archers << " archers";
		EXPECT_EQ(maximum(dialog, count_item(WARRIOR_ROW)), c.most_warriors) << c.warriors << ", " << c.archers;
		EXPECT_EQ(maximum(dialog, count_item(ARCHER_ROW)), c.most_archers) << c.warriors << ", " << c.archers;
	}
	// Reset puts the team's counts back.
	monster_placement_dialog_proc(dialog, 3);
	EXPECT_EQ(get_double_arrow_value(dialog, count_item(WARRIOR_ROW)), 3);
	EXPECT_EQ(get_double_arrow_value(dialog, count_item(ARCHER_ROW)), 3);
	EXPECT_EQ(text(dialog, _monster_placement_points_item), "Points left: 0");
}

TEST_F(PlacementDialog, OkTradesTheTeamsUnits)
{
	start(TIME_LIMIT_TICKS, PLACEMENT_TICKS, true);
	dialog_data *dialog = get_monster_placement_dialog();
	ASSERT_NE(dialog, nullptr);
	// Three archers fewer pay for the hidden warrior; the points left over
	// buy back what they can of the kinds in order: one archer.
	set_count(dialog, ARCHER_ROW, 0);
	set_count(dialog, WARRIOR_ROW, 4);
	ASSERT_TRUE(click_dialog_item(dialog, nullptr, 1));
	for (int i = 0; i < 40 && (get_monster_placement_dialog() || units()[archer] != 1); ++i) pass(2);
	EXPECT_EQ(units()[warrior], 4);
	EXPECT_EQ(units()[archer], 1);
	EXPECT_FALSE(get_monster_placement_dialog_bounds(nullptr));
}

TEST_F(PlacementDialog, TheDialogIsOfferedOnlyInThePlacementTimeWithSomethingToTrade)
{
	const struct
	{
		const char *why;
		int32_t time_limit, placement_time;
		bool trading, tradable, offered;
	} cases[] = {
		{"placement time, trading, tradable kinds", TIME_LIMIT_TICKS, PLACEMENT_TICKS, true, true, true},
		{"trading off", TIME_LIMIT_TICKS, PLACEMENT_TICKS, false, true, false},
		{"a timed game without placement time", TIME_LIMIT_TICKS, 0, true, true, false},
		{"no time limit", 0, PLACEMENT_TICKS, true, true, false},
		{"no tradable kind", TIME_LIMIT_TICKS, PLACEMENT_TICKS, true, false, false},
	};
	for (const auto &c : cases)
	{
		start(c.time_limit, c.placement_time, c.trading, c.tradable);
		EXPECT_EQ(get_monster_placement_dialog_bounds(nullptr), c.offered) << c.why;
		// The next case plays the map again from its start.
	}
}

TEST_F(PlacementDialog, AReplayDoesNotAskTheCaptainItRecorded)
{
	// The level as it is made: its captain is asked in the game, and cancels.
	start_game(level, TIME_LIMIT_TICKS, PLACEMENT_TICKS, true);
	pass(2);
	dialog_data *dialog = get_monster_placement_dialog();
	ASSERT_NE(dialog, nullptr);
	ASSERT_TRUE(click_dialog_item(dialog, nullptr, 2));
	pass(12);
	ASSERT_EQ(get_monster_placement_dialog(), nullptr);
	quit_game();
	for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
	ASSERT_EQ(get_front_end_state(), _main_menu_state);

	// Its recording played back: the same captain in the same placement time.
	tag_index last = find_recording_tag(RECORDING_TAG_GROUP, "Last Recording");
	ASSERT_NE(last, NONE);
	ASSERT_TRUE(open_replay_for_playback(tag_file_get_subgroup_tag(last), get_current_new_game_data()));
	set_next_state(_game_in_progress_state);
	for (int i = 0; i < 20 && get_front_end_state() != _game_in_progress_state; ++i) pass();
	ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
	ASSERT_EQ(get_game_data()->type, _game_type_playback);
	ASSERT_EQ(get_game_data()->game_phase, _game_phase_placement);
	ASSERT_TRUE(local_player_is_captain());
	pass(4);
	EXPECT_FALSE(get_monster_placement_dialog_bounds(nullptr));
	EXPECT_FALSE(recording_playback_failed()) << get_recording_playback_failure();
}

TEST_F(PlacementDialog, TheDialogClosesWhenThePlacementTimeIsOver)
{
	start(TIME_LIMIT_TICKS, PLACEMENT_TICKS, true);
	ASSERT_TRUE(get_monster_placement_dialog_bounds(nullptr));
	get_game_data()->game_phase = _game_phase_timed;
	pass(2);
	EXPECT_FALSE(get_monster_placement_dialog_bounds(nullptr));
	EXPECT_TRUE(
		get_status_bar_rectangle(nullptr) == bool(get_game_preferences()->flags & _game_preference_status_bar_flag));
}
} // namespace
