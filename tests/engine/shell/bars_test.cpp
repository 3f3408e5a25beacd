// The control bar and the status bar in the running single-player level:
// created with play as the preferences say, their buttons giving orders and
// opening the overhead map and the quit dialog, the status bar showing what
// is selected, and the choice to show a bar carried to the next game.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/monster_status_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "engine/data/game_data.h"
#include "engine/graphics/screen.h"
#include "engine/interface/console.h"
#include "engine/services/simulation_services.h"
#include "engine/shell/control_bar.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/overhead_map.h"
#include "engine/shell/selection.h"
#include "engine/shell/status_bar.h"
#include "front_end_fixture.h"
#include "platform/platform_screen.h"
#include "world_drawing/player_statistics_drawing.h"

namespace
{
class Bars : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		if (HasFatalFailure()) return;
		start_play();
	}

	void start_play(void)
	{
		ASSERT_TRUE(start_new_single_player_game(scripted_map, true));
		pass();
		pass(2);
		ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
	}

	// Clicks a bar's item and passes until its dialog has reported the hit.
	void click_bar(dialog_data *bar, int16_t item)
	{
		ASSERT_NE(bar, nullptr);
		ASSERT_TRUE(click_dialog_item(bar, nullptr, item)) << "item " << item;
		pass(12);
	}

	static int16_t first_local_unit(void)
	{
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				if (unit->team_index == get_local_team_index()) return i;
		return int16_t(NONE);
	}

	// The first and the last row of a black screen that `draw` draws on;
	// NONE for both when it draws nothing.
	static std::pair<int16_t, int16_t> drawn_rows(void (*draw)(bitmap_definition *destination))
	{
		bitmap_definition *screen = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
		const rectangle2d all = {0, 0, SCREEN_HEIGHT, SCREEN_WIDTH};
		const rgb_color black = {0, 0, 0, 0};
		fill_rectangle(screen, &black, &all, nullptr, 0, nullptr);
		draw(screen);
		std::pair<int16_t, int16_t> rows = {int16_t(NONE), int16_t(NONE)};
		for (int16_t y = 0; y < SCREEN_HEIGHT; ++y)
		{
			const uint16_t *row = reinterpret_cast<const uint16_t *>(bitmap_row_address(screen, y));
			if (std::any_of(row, row + SCREEN_WIDTH, [](uint16_t pixel) { return pixel != 0; }))
			{
				if (rows.first == NONE) rows.first = y;
				rows.second = y;
			}
		}
		dispose_bitmap(screen);
		return rows;
	}

	static int16_t first_score_overlay_row(void)
	{
		return drawn_rows(draw_player_statistics_overlay_into).first;
	}

	static int16_t last_console_row(void)
	{
		return drawn_rows(draw_console).second;
	}

	static std::string static_text(dialog_data *dialog, int16_t item)
	{
		char text[256];
		get_static_text(dialog, item, text, sizeof(text));
		return text;
	}
};

TEST_F(Bars, PlayOpensBothBarsAlongTheScreensEdgesAsThePreferencesSay)
{
	dialog_data *status = get_status_bar_dialog(), *control = get_control_bar_dialog();
	ASSERT_NE(status, nullptr);
	ASSERT_NE(control, nullptr);
	rectangle2d screen, bounds, size;
	get_screen_rectangle(&screen);
	get_dialog_bounds(status, &bounds);
	EXPECT_EQ(bounds.top, screen.top);
	EXPECT_EQ(bounds.bottom, screen.top + STATUS_BAR_DEFAULT_HEIGHT);
	EXPECT_TRUE(get_status_bar_rectangle(&size));
	EXPECT_EQ(size.bottom - size.top, STATUS_BAR_DEFAULT_HEIGHT);
	get_dialog_bounds(control, &bounds);
	EXPECT_EQ(bounds.bottom, screen.bottom);
	EXPECT_EQ(bounds.bottom - bounds.top, CONTROL_BAR_HEIGHT);
	EXPECT_TRUE(get_control_bar_rectangle(nullptr));
	// A single-player game has nobody to chat with; a map that leaves the flag
	// clear starts with the overhead map open.
	EXPECT_FALSE(dialog_item_is_enabled(control, 1));
	EXPECT_FALSE(control_bar_alliances_available());
	for (int i = 0; i < 40 && !overhead_map_is_open(); ++i) pass();
	EXPECT_TRUE(overhead_map_is_open());

	// Hidden, the control bar stays hidden in the next game.
	show_control_bar(false);
	EXPECT_FALSE(get_control_bar_rectangle(nullptr));
	EXPECT_FALSE(get_game_preferences()->flags & _game_preference_control_bar_flag);
	set_next_state(_main_menu_state);
	pass();
	EXPECT_EQ(get_control_bar_dialog(), nullptr);
	EXPECT_EQ(get_status_bar_dialog(), nullptr);
	start_play();
	ASSERT_NE(get_control_bar_dialog(), nullptr);
	EXPECT_FALSE(get_control_bar_rectangle(nullptr));
	show_control_bar(true);
	EXPECT_TRUE(get_game_preferences()->flags & _game_preference_control_bar_flag);
}

// The console's newest line and its prompt stand above the control bar while
// it is shown, and go down to the screen's bottom when it is hidden.
TEST_F(Bars, TheConsoleStandsAboveTheControlBar)
{
	ASSERT_TRUE(console_is_initialized());
	ASSERT_TRUE(get_control_bar_rectangle(nullptr));
	EXPECT_EQ(get_control_bar_covered_height(), CONTROL_BAR_HEIGHT);
	const int bar_top = int(SCREEN_HEIGHT) - int(CONTROL_BAR_HEIGHT);
	console_printf(false, "WORDS ABOVE THE BAR");
	const int16_t above_bar = last_console_row();
	ASSERT_NE(above_bar, NONE);
	EXPECT_LT(above_bar, bar_top);
	show_control_bar(false);
	EXPECT_EQ(get_control_bar_covered_height(), 0);
	const int16_t open_bottom = last_console_row();
	EXPECT_EQ(open_bottom, above_bar + CONTROL_BAR_HEIGHT);
	EXPECT_GE(open_bottom, bar_top);
	show_control_bar(true);

	set_console_prompt("SAY: ", nullptr);
	const int16_t prompt_bottom = last_console_row();
	ASSERT_NE(prompt_bottom, NONE);
	EXPECT_LT(prompt_bottom, bar_top);
	show_control_bar(false);
	EXPECT_EQ(last_console_row(), prompt_bottom + CONTROL_BAR_HEIGHT);
	show_control_bar(true);
	set_console_prompt(nullptr, nullptr);
}

// The view is drawn, the bars over it, and the window shown once: shown after
// the view alone, the bars would flash off every frame.
TEST_F(Bars, EachFrameOfPlayIsShownOnceAfterItsBars)
{
	int drawn = 0;
	for (int i = 0; i < 40 && drawn < 3; ++i)
	{
		const uint32_t presented = get_platform_screen_counts().presented_frames;
		const int32_t time = get_game_data()->game_time;
		usleep(40000);
		pass();
		if (get_game_data()->game_time == time) continue;
		++drawn;
		EXPECT_EQ(get_platform_screen_counts().presented_frames, presented + 1) << "pass " << i;
	}
	EXPECT_EQ(drawn, 3);
}

TEST_F(Bars, TheControlBarsButtonsOrderTheSelection)
{
	const int16_t unit = first_local_unit();
	ASSERT_NE(unit, NONE);
	add_monster_to_selection(unit);
	int16_t count = 0;
	const control_bar_row *rows = get_control_bar_rows(active_screen.resolution_code, &count);
	// Each formation button sets its formation.
	for (int16_t formation : {3, 7, 0})
	{
		int16_t item = NONE;
		for (int16_t i = 0; i < count; ++i)
			if (rows[i].kind == _control_bar_first_formation + formation) item = int16_t(i + 1);
		if (item == NONE) continue; // the small layout leaves some out
		click_bar(get_control_bar_dialog(), item);
		EXPECT_EQ(get_selection_formation(), formation) << "item " << item;
	}
	// The alliance button starts the alliance mode only where alliances are
	// possible: here it is disabled.
	for (int16_t i = 0; i < count; ++i)
		if (rows[i].kind == _control_bar_alliance)
			EXPECT_FALSE(dialog_item_is_enabled(get_control_bar_dialog(), int16_t(i + 1)));
}

TEST_F(Bars, TheStatusBarShowsTheSelectionOrTheGamesType)
{
	dialog_data *status = get_status_bar_dialog();
	ASSERT_NE(status, nullptr);
	pass(2);
	// Nothing selected: the game's type.
	EXPECT_TRUE(dialog_item_is_visible(status, _status_bar_game_type_item));
	EXPECT_FALSE(dialog_item_is_visible(status, _status_bar_picture_item));
	EXPECT_FALSE(dialog_item_is_visible(status, _status_bar_unit_status_item));
	// Not a network game: no sketching, and no network line.
	EXPECT_FALSE(dialog_item_is_visible(status, _status_bar_sketch_item));
	EXPECT_FALSE(dialog_item_is_visible(status, _status_bar_network_item));

	const int16_t unit = first_local_unit();
	ASSERT_NE(unit, NONE);
	add_monster_to_selection(unit);
	pass(2);
	EXPECT_TRUE(dialog_item_is_visible(status, _status_bar_picture_item));
	EXPECT_TRUE(dialog_item_is_visible(status, _status_bar_unit_status_item));
	EXPECT_TRUE(dialog_item_is_visible(status, _status_bar_names_item));
	EXPECT_FALSE(dialog_item_is_visible(status, _status_bar_game_type_item));
	char name[MONSTER_STATUS_TEXT_SIZE];
	get_selected_monster_name(name, sizeof(name));
	ASSERT_NE(name[0], 0);
	const auto *display =
		static_cast<const monster_status_data *>(get_dialog_item_extra_data(status, _status_bar_unit_status_item));
	ASSERT_NE(display, nullptr);
	EXPECT_STREQ(display->title, name);
	char names[MONSTER_STATUS_TEXT_SIZE];
	get_selection_names(names, sizeof(names));
	EXPECT_EQ(static_text(status, _status_bar_names_item), names);

	deselect_all_monsters();
	pass(2);
	EXPECT_TRUE(dialog_item_is_visible(status, _status_bar_game_type_item));
	EXPECT_FALSE(dialog_item_is_visible(status, _status_bar_picture_item));
}

// At the start of play the score overlay lists every team over the view's
// top left: below the status bar while it is shown, where nothing of it is
// hidden, and from the view's top when the bar is hidden.
TEST_F(Bars, TheScoreOverlayStartsBelowTheStatusBar)
{
	// The level asks for no overlay (option bit 0x8); a network game shows it.
	get_game_data()->option_flags &= ~uint32_t(0x8);
	// Until the first score pass it is not drawn.
	for (int i = 0; i < 40 && get_player_statistics_overlay_mode() == _score_overlay_hidden; ++i) pass();
	ASSERT_EQ(get_player_statistics_overlay_mode(), _score_overlay_every_team);
	ASSERT_TRUE(get_status_bar_rectangle(nullptr));
	EXPECT_EQ(get_status_bar_covered_height(), STATUS_BAR_DEFAULT_HEIGHT);
	const int first_line_top = int(STATUS_BAR_DEFAULT_HEIGHT) + int(SCORE_OVERLAY_MARGIN);
	const int16_t below_bar = first_score_overlay_row();
	EXPECT_GE(below_bar, first_line_top);
	EXPECT_LT(below_bar, first_line_top + int(SCORE_OVERLAY_LINE_HEIGHT));
	show_status_bar(false);
	EXPECT_EQ(get_status_bar_covered_height(), 0);
	const int16_t open_top = first_score_overlay_row();
	EXPECT_GE(open_top, SCORE_OVERLAY_MARGIN);
	EXPECT_EQ(open_top, below_bar - STATUS_BAR_DEFAULT_HEIGHT);
	show_status_bar(true);
}

TEST_F(Bars, TheStatusBarsButtonsOpenTheMapAndTheQuitDialog)
{
	for (int i = 0; i < 40 && !overhead_map_is_open(); ++i) pass();
	ASSERT_TRUE(overhead_map_is_open());
	// Asking for the map on while it is on changes nothing; off closes it.
	set_overhead_map_button(_overhead_map_button_on);
	pass(30);
	EXPECT_TRUE(overhead_map_is_open());
	set_overhead_map_button(_overhead_map_button_off);
	pass(30);
	EXPECT_FALSE(overhead_map_is_open());
	click_bar(get_status_bar_dialog(), _status_bar_map_item);
	pass(30);
	EXPECT_TRUE(overhead_map_is_open());

	// The quit button opens the quit dialog; its Resume closes it and turns
	// the button off again.
	click_bar(get_status_bar_dialog(), _status_bar_quit_item);
	ASSERT_TRUE(quit_dialog_is_open());
	EXPECT_EQ(get_button_state(get_status_bar_dialog(), _status_bar_quit_item), 1);
	click_bar(topmost_dialog(), _quit_dialog_resume_item);
	EXPECT_FALSE(quit_dialog_is_open());
	EXPECT_EQ(get_button_state(get_status_bar_dialog(), _status_bar_quit_item), 0);
	EXPECT_FALSE(get_game_data()->flags.load() & _game_paused_flag);
}
} // namespace
