// The game information dialog and the carnage report in the running
// single-player level: the status bar's information button opens and closes
// the dialog, its tips and the level's hints page round, what it stores in
// the game preferences, when it refuses to open; the carnage report's pages
// and buttons, and its opening at the end of a network game.
#include <gtest/gtest.h>

#include <string>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/carnage_graph_control.h"
#include "bitmap_dialogs/carnage_header_control.h"
#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/tabbed_button_control.h"
#include "engine/interface/console.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/shell/carnage_report.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/game_information.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/status_bar.h"
#include "front_end_fixture.h"

namespace
{
class GameInformation : public FrontEndTest
{
  protected:
	void start(tag map)
	{
		ASSERT_TRUE(start_new_single_player_game(map, true));
		pass();
		pass(2);
		ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
		ASSERT_NE(get_status_bar_dialog(), nullptr);
		// The button the bar pressed as play began finishes its flash.
		pass(12);
	}

	// Clicks an item and passes until its dialog has reported the hit.
	void click(dialog_data *dialog, int16_t item)
	{
		ASSERT_NE(dialog, nullptr);
		click_dialog_item(dialog, nullptr, item);
		pass(12);
	}

	void click_information_button(void)
	{
		click(get_status_bar_dialog(), _status_bar_information_item);
	}

	static std::string text(dialog_data *dialog, int16_t item)
	{
		char buffer[256];
		get_static_text(dialog, item, buffer, sizeof(buffer));
		return buffer;
	}

	static bool paused(void)
	{
		return get_game_data()->flags.load() & _game_paused_flag;
	}

	static bool tab_enabled(dialog_data *dialog, int16_t tab)
	{
		auto *tabs = static_cast<tabbed_button_data *>(get_dialog_item_extra_data(dialog, _game_information_tabs_item));
		return tabs && tab < tabs->number_of_tabs && tabs->tabs[tab].enabled;
	}
};

TEST_F(GameInformation, TheInformationButtonOpensTheDialogAndDoneClosesIt)
{
	start(level);
	dialog_data *bar = get_status_bar_dialog();
	EXPECT_TRUE(dialog_item_is_visible(bar, _status_bar_information_item));
	EXPECT_FALSE(paused());

	click_information_button();
	ASSERT_TRUE(game_information_is_open());
	dialog_data *dialog = get_game_information_dialog();
	EXPECT_EQ(get_button_state(bar, _status_bar_information_item), 1);
	EXPECT_TRUE(paused());
	// The level's description (its strings after the name), the first tip and
	// the tips' count; both tabs live, the tips in front.
	ASSERT_EQ(get_list_row_count(dialog, _game_information_description_item), 1);
	EXPECT_EQ(get_game_information_tip_count(), 4);
	EXPECT_EQ(
		text(dialog, _game_information_text_item), "Double-click a unit to select every unit of its kind nearby.");
	EXPECT_EQ(text(dialog, _game_information_page_item), "1 / 4");
	EXPECT_EQ(get_active_tab(dialog, _game_information_tabs_item), _game_information_tips_tab);
	EXPECT_TRUE(tab_enabled(dialog, _game_information_tips_tab));
	EXPECT_TRUE(tab_enabled(dialog, _game_information_hints_tab));
	// The preferences' defaults keep the "show" box off.
	EXPECT_FALSE(get_checkbox_value(dialog, _game_information_show_item));

	// The quit button is refused while the dialog is open.
	click(bar, _status_bar_quit_item);
	EXPECT_FALSE(quit_dialog_is_open());

	click(dialog, _game_information_done_item);
	EXPECT_FALSE(game_information_is_open());
	EXPECT_EQ(get_button_state(bar, _status_bar_information_item), 0);
	EXPECT_FALSE(paused());

	// The button opens it again, and closes it the second time.
	click_information_button();
	EXPECT_TRUE(game_information_is_open());
	click_information_button();
	EXPECT_FALSE(game_information_is_open());
	EXPECT_FALSE(paused());
}

TEST_F(GameInformation, NextPagesRoundTheTipsAndTheHints)
{
	start(level);
	click_information_button();
	ASSERT_TRUE(game_information_is_open());
	dialog_data *dialog = get_game_information_dialog();
	const char *const shown_tips[] = {"Hold Shift to add units to the selection.",
		"The overhead map shows where your units stand.", "Press F8 to see the keys.",
		"Double-click a unit to select every unit of its kind nearby."};
	const char *const counters[] = {"2 / 4", "3 / 4", "4 / 4", "1 / 4"};
	for (int n = 0; n < 4; ++n)
	{
		SCOPED_TRACE(n);
		click(dialog, _game_information_next_item);
		EXPECT_EQ(text(dialog, _game_information_text_item), shown_tips[n]);
		EXPECT_EQ(text(dialog, _game_information_page_item), counters[n]);
	}

	// The hints tab pages through the map's hints, wrapping after the third;
	// the tip stays where it was.
	set_active_tab(dialog, _game_information_tabs_item, _game_information_hints_tab);
	click(dialog, _game_information_tabs_item);
	EXPECT_EQ(text(dialog, _game_information_page_item), "1 / 3");
	EXPECT_EQ(text(dialog, _game_information_text_item),
		"The raiders cross where the water is shallow: watch the ford's banks.");
	const char *const shown_hints[] = {"Archers on the hill reach the whole ford.",
		"Keep a few men back; the second wave comes from the north.",
		"The raiders cross where the water is shallow: watch the ford's banks."};
	for (int n = 0; n < 3; ++n)
	{
		SCOPED_TRACE(n);
		click(dialog, _game_information_next_item);
		EXPECT_EQ(text(dialog, _game_information_text_item), shown_hints[n]);
	}
	EXPECT_EQ(get_game_information_hint_page(), 0);
	EXPECT_EQ(get_game_information_tip_index(), 0);
}

TEST_F(GameInformation, DoneStoresTheTipAndTheShowBoxAndTheNextOpeningStartsThere)
{
	start(level);
	click_information_button();
	dialog_data *dialog = get_game_information_dialog();
	ASSERT_NE(dialog, nullptr);
	click(dialog, _game_information_next_item);
	click(dialog, _game_information_next_item);
	set_checkbox_value(dialog, _game_information_show_item, false);
	click(dialog, _game_information_done_item);
	ASSERT_FALSE(game_information_is_open());
	EXPECT_EQ(get_game_preferences()->last_tip_index, 2);
	EXPECT_TRUE(get_game_preferences()->flags & _game_preference_hide_game_information_flag);

	// The stored tip, as the preferences hold it, decides the first one shown.
	struct stored_case
	{
		int16_t stored;
		int16_t shown;
		const char *counter;
	};
	const stored_case cases[] = {{2, 2, "3 / 4"}, {-3, 0, "1 / 4"}, {3, 3, "4 / 4"}, {99, 3, "4 / 4"}};
	for (const stored_case &one : cases)
	{
		SCOPED_TRACE(one.stored);
		get_game_preferences()->last_tip_index = one.stored;
		click_information_button();
		ASSERT_TRUE(game_information_is_open());
		EXPECT_EQ(get_game_information_tip_index(), one.shown);
		EXPECT_EQ(text(get_game_information_dialog(), _game_information_page_item), one.counter);
		EXPECT_FALSE(get_checkbox_value(get_game_information_dialog(), _game_information_show_item));
		click_information_button();
		ASSERT_FALSE(game_information_is_open());
	}
}

TEST_F(GameInformation, AMapWithoutHintsHasItsHintsTabOff)
{
	start(scripted_map);
	click_information_button();
	ASSERT_TRUE(game_information_is_open());
	dialog_data *dialog = get_game_information_dialog();
	EXPECT_FALSE(tab_enabled(dialog, _game_information_hints_tab));
	EXPECT_EQ(get_game_information_hint_count(), 0);
	// Next still pages the tips.
	click(dialog, _game_information_next_item);
	EXPECT_EQ(text(dialog, _game_information_page_item), "2 / 4");
}

TEST_F(GameInformation, TheDialogStaysClosedWhenThePlayIsNotToBeInterrupted)
{
	start(level);
	struct refusal
	{
		const char *name;
		void (*set)(bool on);
	};
	const refusal refusals[] = {
		{"the map asks for no interruptions",
			[](bool on)
			{
				mesh_header *header = get_mesh_header();
				header->map_flags = on ? header->map_flags | _map_no_speed_changes_flag
									   : header->map_flags & ~uint32_t(_map_no_speed_changes_flag);
			}},
		{"the console takes text",
			[](bool on)
			{
				if (on)
					console_begin_entry("", 32);
				else
					console_end_entry();
			}},
		{"the quit dialog is open",
			[](bool on)
			{
				if (on)
					show_quit_dialog();
				else
					close_quit_dialog();
			}},
	};
	for (const refusal &one : refusals)
	{
		SCOPED_TRACE(one.name);
		one.set(true);
		show_game_information(true);
		EXPECT_FALSE(game_information_is_open());
		click_information_button();
		EXPECT_FALSE(game_information_is_open());
		EXPECT_EQ(get_button_state(get_status_bar_dialog(), _status_bar_information_item), 0);
		one.set(false);
		pass(12);
	}
	click_information_button();
	EXPECT_TRUE(game_information_is_open());
}

TEST_F(GameInformation, TheCarnageReportsButtonsChooseItsPages)
{
	start(level);
	// The level counts as single-player (option 0x80) and has no report;
	// without the option it has one.
	get_game_data()->option_flags &= ~uint32_t(_game_option_kept_at_end_flag);
	show_carnage_report();
	ASSERT_TRUE(carnage_report_is_open());
	dialog_data *dialog = get_carnage_report_dialog();
	EXPECT_TRUE(paused());
	EXPECT_TRUE(test_list_flags(dialog, _carnage_report_statistics_item, 0x20));

	auto selected = [&]
	{
		int16_t chosen = int16_t(NONE);
		for (int16_t item = _carnage_report_first_button_item; item <= _carnage_report_last_button_item; ++item)
			if (get_button_state(dialog, item))
			{
				if (chosen != NONE) return int16_t(-2);
				chosen = item;
			}
		return chosen;
	};
	auto expect_page = [&](int16_t button, bool graph, int16_t kind)
	{
		EXPECT_EQ(selected(), button);
		EXPECT_EQ(dialog_item_is_visible(dialog, _carnage_report_graph_item), graph);
		EXPECT_EQ(dialog_item_is_visible(dialog, _carnage_report_statistics_item), !graph);
		int16_t header_type;
		bool header_graph;
		get_carnage_header_type(dialog, _carnage_report_header_item, &header_type, &header_graph);
		EXPECT_EQ(header_type, kind);
		EXPECT_EQ(header_graph, graph);
		if (graph)
			EXPECT_EQ(get_carnage_graph_type(dialog, _carnage_report_graph_item), kind);
		else
			EXPECT_EQ(get_carnage_stats_type(dialog, _carnage_report_statistics_item), kind);
	};
	// Opening shows the standings.
	expect_page(_carnage_report_first_button_item, false, _carnage_stats_standings);

	// The pages this game offers (a single-player level: no ranking, no
	// points graph outside a stampede, never the units remaining) have their
	// buttons live; the others are off and showing them changes nothing.
	struct page_case
	{
		int16_t button;
		bool graph;
		int16_t kind;
		bool offered;
	};
	const page_case pages[] = {{8, true, _carnage_graph_kills, true}, {9, true, _carnage_graph_damage, true},
		{11, true, _carnage_graph_losses_to_local_team, true}, {5, false, _carnage_stats_standings, true},
		{6, false, _carnage_stats_ranking, false}, {7, true, _carnage_graph_points, false},
		{10, true, _carnage_graph_units_remaining, false}};
	for (const page_case &one : pages)
	{
		SCOPED_TRACE(one.button);
		EXPECT_EQ(dialog_item_is_enabled(dialog, one.button), one.offered);
		if (!one.offered)
		{
			show_carnage_report_page(dialog, one.kind, one.graph);
			expect_page(_carnage_report_first_button_item, false, _carnage_stats_standings);
			continue;
		}
		click(dialog, one.button);
		expect_page(one.button, one.graph, one.kind);
		// A second click on the chosen page keeps it chosen.
		click(dialog, one.button);
		EXPECT_EQ(selected(), one.button);
	}

	click(dialog, _carnage_report_done_item);
	EXPECT_FALSE(carnage_report_is_open());
	EXPECT_FALSE(paused());
}

TEST_F(GameInformation, TheCarnageReportOpensOnceAtTheEndOfANetworkGameAndNeverInASinglePlayerOne)
{
	start(level);
	// A single-player level (option 0x80) shows no report.
	ASSERT_TRUE(get_game_data()->option_flags & _game_option_kept_at_end_flag);
	show_carnage_report();
	EXPECT_FALSE(carnage_report_is_open());
	get_game_data()->option_flags &= ~uint32_t(_game_option_kept_at_end_flag);

	get_game_data()->type = _game_type_network;
	pass(2);
	EXPECT_FALSE(carnage_report_is_open());
	get_game_data()->flags.fetch_or(_game_ended_flag);
	pass(2);
	ASSERT_TRUE(carnage_report_is_open());
	click(get_carnage_report_dialog(), _carnage_report_done_item);
	EXPECT_FALSE(carnage_report_is_open());
	pass(12);
	EXPECT_FALSE(carnage_report_is_open());
	get_game_data()->type = _game_type_local_synchronized;
	get_game_data()->flags.fetch_and(~uint32_t(_game_ended_flag));
}

TEST_F(GameInformation, ClosingACarnageReportThatIsNotOpenHalts)
{
	EXPECT_DEATH(close_carnage_report(), "carnage_dialog");
}
} // namespace
