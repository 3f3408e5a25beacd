// The game's preferences as the player meets them from the main menu: the
// preferences dialog's pages (game, sound, screen, input) set up, followed and
// applied or discarded; the lock's password dialogs; the keyboard dialog with
// its conflict check; and the progress dialog's edge cases. The modal dialogs
// are answered by a script run in place of the heartbeat.
#include "front_end_fixture.h"

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/keybinding_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/private_lists.h"
#include "bitmap_dialogs/progress_bar_control.h"
#include "bitmap_dialogs/slider_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "engine/data/preferences.h"
#include "engine/data/string_definitions.h"
#include "engine/interface/keyboard_configurations.h"
#include "engine/lifecycle/preferences_password.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/keyboard_preferences_dialog.h"
#include "engine/shell/lock_password_dialogs.h"
#include "engine/shell/preferences_dialog.h"
#include "engine/shell/progress_dialog.h"
#include "expect_fatal.h"
#include "sound/sound_manager.h"

namespace
{
typedef std::function<void(dialog_data *)> dialog_step;

struct dialog_script_globals
{
	std::deque<dialog_step> steps;
	int32_t unanswered;
	std::vector<tag> opened; // the resource of each dialog a step was given
};
dialog_script_globals dialog_script;

// Each pass of a modal dialog takes the next step; a dialog the script did
// not expect is cancelled (item 2), and counted.
void scripted_idle(void)
{
	dialog_data *dialog = get_modal_dialog();
	if (!dialog || dialog->flash_item != NONE)
	{
		action_queue_entry poll = {};
		poll.character = poll.key_code = int16_t(NONE);
		queue_action(&poll);
		main_idle_procedure();
		return;
	}
	if (dialog_script.steps.empty())
	{
		dialog_script.unanswered += 1;
		click_dialog_item(dialog, nullptr, 2);
		return;
	}
	dialog_step step = dialog_script.steps.front();
	dialog_script.steps.pop_front();
	step(dialog);
}

dialog_step click(int16_t item)
{
	return [item](dialog_data *dialog) { EXPECT_TRUE(click_dialog_item(dialog, nullptr, item)) << "item " << item; };
}

// A press and release on a row of a list, as the mouse gives them (the
// lists here keep their rows in the order of their values).
dialog_step choose(int16_t item, int16_t row)
{
	return [item, row](dialog_data *dialog)
	{
		const private_list_data *list = get_list_control_list(dialog, item);
		ASSERT_NE(list, nullptr);
		ASSERT_LT(row, get_private_list_row_count(list));
		const int16_t x = int16_t(dialog->bounds.left + list->bounds.left + 10);
		const int16_t y = int16_t(dialog->bounds.top + list->bounds.top + list->vertical_margin + list->rows[row].top -
			get_private_list_scroll_position(list) + 2);
		for (bool down : {true, false})
		{
			action_queue_entry event = {};
			event.character = event.key_code = int16_t(NONE);
			event.mouse_x = x;
			event.mouse_y = y;
			set_action_flag(&event, _dialog_mouse_down_flag, down);
			set_action_flag(&event, _dialog_mouse_pressed_flag, down);
			dispatch_dialog_event(&event);
		}
	};
}

// Types into a password field (the dialog's own field kind).
dialog_step type_into(int16_t item, const char *text)
{
	return [item, text](dialog_data *dialog) { set_edittext_control_text(dialog, item, text); };
}

// A key pressed while the key field has the focus.
void press_key_in(dialog_data *dialog, int16_t item, int16_t key_code)
{
	set_dialog_focus_item(dialog, item);
	action_queue_entry key = {};
	key.key_code = key_code;
	key.character = 0;
	dispatch_dialog_event(&key);
}

// Both the step's checks and the next step in one turn.
dialog_step then(dialog_step check, dialog_step next)
{
	return [check, next](dialog_data *dialog)
	{
		check(dialog);
		next(dialog);
	};
}

std::string static_text(const dialog_data *dialog, int16_t item)
{
	char text[256] = "";
	get_static_text(dialog, item, text, sizeof(text));
	return text;
}

std::string button_text(const dialog_data *dialog, int16_t item)
{
	char text[MAXIMUM_BUTTON_LABEL_LENGTH + 1] = "";
	get_button_text(dialog, item, text);
	return text;
}

std::string field_text(const dialog_data *dialog, int16_t item)
{
	char text[128] = "";
	get_edittext_control_text(dialog, item, text, sizeof(text));
	return text;
}

class PreferencesDialog : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		dialog_script = {};
		set_dialog_main_idle_procedure(scripted_idle);
		set_next_state(_main_menu_state);
		for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
		ASSERT_EQ(get_front_end_state(), _main_menu_state);
	}

	void TearDown() override
	{
		EXPECT_TRUE(dialog_script.steps.empty()) << dialog_script.steps.size() << " steps were never taken";
		EXPECT_EQ(dialog_script.unanswered, 0);
		set_progress_dialog_clock(nullptr);
		if (progress_bar_globals.dialog) progress_dialog_command(_progress_close, nullptr, 0);
		FrontEndTest::TearDown();
	}

	// The preferences as the store holds them after a new start.
	static game_preferences stored_game_preferences(void)
	{
		dispose_game_preferences();
		initialize_game_preferences();
		return *get_game_preferences();
	}
};
} // namespace

// The game page shows the stored settings and stores what the player chose
// on OK; Cancel stores nothing.
TEST_F(PreferencesDialog, TheGamePageShowsAndStoresTheGameSettings)
{
	struct page_case
	{
		const char *what;
		int16_t close_item;
		bool applied;
	};
	const page_case cases[] = {
		{"OK applies", PREFERENCES_OK_ITEM, true}, {"Cancel discards", PREFERENCES_CANCEL_ITEM, false}};
	for (const page_case &test : cases)
	{
		SCOPED_TRACE(test.what);
		game_preferences before = *get_game_preferences();
		ASSERT_EQ(before.difficulty_level, 2);
		dialog_script.steps = {[](dialog_data *dialog)
			{
				EXPECT_EQ(get_selected_string_list_value(dialog, PREFERENCES_DIFFICULTY_ITEM), 2);
				EXPECT_EQ(static_text(dialog, PREFERENCES_DIFFICULTY_TEXT_ITEM), "The battles as they were meant.");
				EXPECT_TRUE(get_checkbox_value(dialog, PREFERENCES_STATUS_BAR_ITEM));
				EXPECT_TRUE(get_checkbox_value(dialog, PREFERENCES_CONTROL_BAR_ITEM));
				EXPECT_TRUE(get_checkbox_value(dialog, PREFERENCES_GAME_OPTION_ITEM));
				EXPECT_EQ(button_text(dialog, PREFERENCES_LOCK_ITEM), "Lock...");
				choose(PREFERENCES_DIFFICULTY_ITEM, 4)(dialog);
			},
			[](dialog_data *dialog)
			{
				EXPECT_EQ(static_text(dialog, PREFERENCES_DIFFICULTY_TEXT_ITEM), "No mercy.");
				// Read when the dialog closes.
				set_checkbox_value(dialog, PREFERENCES_STATUS_BAR_ITEM, false);
			},
			click(test.close_item)};
		EXPECT_EQ(show_preferences_dialog(), test.applied);
		game_preferences stored = stored_game_preferences();
		EXPECT_EQ(stored.difficulty_level, test.applied ? 4 : 2);
		EXPECT_EQ(bool(stored.flags & _game_preference_status_bar_flag), !test.applied)
			<< "the status bar box is stored only on OK";
		EXPECT_TRUE(stored.flags & _game_preference_control_bar_flag);
		// The next case starts from the defaults again.
		get_game_preferences()->difficulty_level = 2;
		get_game_preferences()->flags |= _game_preference_status_bar_flag;
		save_game_preferences();
	}
	EXPECT_EQ(get_first_dialog(), get_front_end_dialog()) << "nothing left open over the menu";
}

// The volume follows the slider at once; Cancel puts back the volume the
// dialog opened with, OK keeps the new one and the boxes.
TEST_F(PreferencesDialog, CancelRestoresTheSoundVolume)
{
	if (!sound_manager_available()) GTEST_SKIP() << "no sound output on this machine";
	sound_preferences *sound = get_sound_preferences();
	const int16_t opened_with = sound->volume;
	int16_t chosen = int16_t(NONE);
	for (int16_t close : {PREFERENCES_CANCEL_ITEM, PREFERENCES_OK_ITEM})
	{
		SCOPED_TRACE(close);
		dialog_script.steps = {[=](dialog_data *dialog)
			{
				EXPECT_EQ(get_slider_value(dialog, PREFERENCES_VOLUME_ITEM), opened_with);
				// A click in the middle of the slider.
				click_dialog_item(dialog, nullptr, PREFERENCES_VOLUME_ITEM);
			},
			[&](dialog_data *dialog)
			{
				chosen = int16_t(get_slider_value(dialog, PREFERENCES_VOLUME_ITEM));
				EXPECT_NE(chosen, opened_with);
				EXPECT_EQ(get_sound_preferences()->volume, chosen) << "heard at once";
				set_checkbox_value(dialog, PREFERENCES_AMBIENT_SOUND_ITEM, false);
				click_dialog_item(dialog, nullptr, close);
			}};
		show_preferences_dialog();
		if (close == PREFERENCES_CANCEL_ITEM)
		{
			EXPECT_EQ(get_sound_preferences()->volume, opened_with);
			EXPECT_TRUE(get_sound_preferences()->flags & _sound_preferences_ambient_sounds);
		}
		else
		{
			EXPECT_EQ(get_sound_preferences()->volume, chosen);
			EXPECT_FALSE(get_sound_preferences()->flags & _sound_preferences_ambient_sounds);
		}
	}
	sound->volume = opened_with;
	sound->flags |= _sound_preferences_ambient_sounds;
	update_sound_volumes();
}

// The lock: a password typed twice alike locks (kept as its digest), two
// different ones empty both fields; unlocking needs the password, a wrong
// one empties the field.
TEST_F(PreferencesDialog, TheLockTakesAPasswordTypedTwiceAndGivesItBack)
{
	dialog_script.steps = {click(PREFERENCES_LOCK_ITEM),
		// 'nobp': two different texts are refused.
		type_into(LOCK_PASSWORD_FIELD_ITEM, "ferry"),
		then(type_into(LOCK_PASSWORD_CONFIRM_ITEM, "fairy"), click(LOCK_PASSWORD_OK_ITEM)),
		[](dialog_data *dialog)
		{
			EXPECT_EQ(field_text(dialog, LOCK_PASSWORD_FIELD_ITEM), "");
			EXPECT_EQ(field_text(dialog, LOCK_PASSWORD_CONFIRM_ITEM), "");
			EXPECT_FALSE(get_game_preferences()->flags & _game_preference_restricted_content_flag);
			type_into(LOCK_PASSWORD_FIELD_ITEM, "ferry")(dialog);
		},
		then(type_into(LOCK_PASSWORD_CONFIRM_ITEM, "ferry"), click(LOCK_PASSWORD_OK_ITEM)),
		// Back in 'pref': locked.
		[](dialog_data *dialog)
		{
			EXPECT_TRUE(get_game_preferences()->flags & _game_preference_restricted_content_flag);
			EXPECT_EQ(button_text(dialog, PREFERENCES_LOCK_ITEM), "Unlock...");
			click(PREFERENCES_LOCK_ITEM)(dialog);
		},
		// 'nobu': a wrong password empties the field, the right one unlocks.
		then(type_into(LOCK_PASSWORD_FIELD_ITEM, "fairy"), click(LOCK_PASSWORD_OK_ITEM)),
		[](dialog_data *dialog)
		{
			EXPECT_EQ(field_text(dialog, LOCK_PASSWORD_FIELD_ITEM), "");
			type_into(LOCK_PASSWORD_FIELD_ITEM, "ferry")(dialog);
			click(LOCK_PASSWORD_OK_ITEM)(dialog);
		},
		[](dialog_data *dialog)
		{
			EXPECT_FALSE(get_game_preferences()->flags & _game_preference_restricted_content_flag);
			EXPECT_EQ(button_text(dialog, PREFERENCES_LOCK_ITEM), "Lock...");
			click(PREFERENCES_OK_ITEM)(dialog);
		}};
	EXPECT_TRUE(show_preferences_dialog());
	game_preferences stored = stored_game_preferences();
	EXPECT_TRUE(preferences_password_matches(stored.password, "ferry"));
	EXPECT_FALSE(preferences_password_matches(stored.password, "fairy"));
	EXPECT_FALSE(stored.flags & _game_preference_restricted_content_flag);
}

// The main menu's Preferences opens the dialog.
TEST_F(PreferencesDialog, TheMainMenuOpensIt)
{
	dialog_data *menu = get_front_end_dialog();
	ASSERT_NE(menu, nullptr);
	bool seen = false;
	dialog_script.steps = {[&](dialog_data *dialog)
		{
			seen = get_dialog_control(dialog, PREFERENCES_DIFFICULTY_ITEM) != nullptr;
			click(PREFERENCES_CANCEL_ITEM)(dialog);
		}};
	ASSERT_TRUE(click_dialog_item(menu, nullptr, 8));
	for (int i = 0; i < 20 && !dialog_script.steps.empty(); ++i) pass();
	EXPECT_TRUE(seen);
	EXPECT_EQ(get_front_end_state(), _main_menu_state);
}

// Two rows given one key: the message names the key and both actions, OK goes
// off and another set cannot be chosen; a field naming no key keeps its key;
// Cancel stores nothing.
TEST_F(PreferencesDialog, AKeyConflictDisablesOkAndBlocksSwitchingSets)
{
	int16_t rows[MAXIMUM_INPUT_CONTROLS];
	const int16_t row_count = get_key_binding_rows(rows);
	ASSERT_EQ(row_count, 28) << "the built-in sets' configurable keys";
	input_definition stored_before[NUMBER_OF_INPUT_SETS];
	mouse_controls mouse_before[NUMBER_OF_INPUT_SETS];
	ASSERT_TRUE(load_input_sets(stored_before, mouse_before));
	const int16_t current_before = get_current_input_set_index();
	// The dialog edits the set it edited last time, the current one the first time.
	const int16_t editing = get_keyboard_dialog_set_index() == NONE ? current_before : get_keyboard_dialog_set_index();
	const int16_t first_key = stored_before[editing].controls[rows[0]].code;
	const int16_t second_key = stored_before[editing].controls[rows[1]].code;
	ASSERT_NE(first_key, second_key);

	dialog_script.steps = {[&](dialog_data *dialog)
		{
			// Fourteen rows a column: row 14 starts the second.
			rectangle2d first = {}, fifteenth = {}, second = {};
			get_dialog_item_bounds(dialog, 15, &first);
			get_dialog_item_bounds(dialog, int16_t(15 + 2 * 14), &fifteenth);
			get_dialog_item_bounds(dialog, 17, &second);
			EXPECT_EQ(fifteenth.top, first.top);
			EXPECT_GT(fifteenth.left, first.left);
			EXPECT_EQ(second.top, first.top + 19);
			EXPECT_EQ(static_text(dialog, KEYBOARD_CONFLICT_ITEM), "");
			EXPECT_TRUE(dialog_item_is_enabled(dialog, KEYBOARD_OK_ITEM));
			// Row 1 takes row 0's key.
			press_key_in(dialog, 17, first_key);
		},
		[&](dialog_data *dialog)
		{
			EXPECT_NE(static_text(dialog, KEYBOARD_CONFLICT_ITEM).find("is used by both"), std::string::npos);
			EXPECT_FALSE(dialog_item_is_enabled(dialog, KEYBOARD_OK_ITEM));
			choose(KEYBOARD_SET_LIST_ITEM, int16_t((editing + 1) % NUMBER_OF_INPUT_SETS))(dialog);
		},
		[&](dialog_data *dialog)
		{
			EXPECT_EQ(get_selected_string_list_value(dialog, KEYBOARD_SET_LIST_ITEM), editing)
				<< "the list shows the set being edited again";
			EXPECT_EQ(get_keyboard_dialog_set_index(), editing);
			// A text naming no key keeps row 1's key (still the conflicting one).
			set_edittext_control_text(dialog, 17, "No Such Key");
			// Any hit reads the rows back: the set being edited chosen again.
			choose(KEYBOARD_SET_LIST_ITEM, editing)(dialog);
		},
		[&](dialog_data *dialog)
		{
			EXPECT_FALSE(dialog_item_is_enabled(dialog, KEYBOARD_OK_ITEM));
			// Back to its own key: no conflict.
			press_key_in(dialog, 17, second_key);
		},
		[&](dialog_data *dialog)
		{
			EXPECT_EQ(static_text(dialog, KEYBOARD_CONFLICT_ITEM), "");
			EXPECT_TRUE(dialog_item_is_enabled(dialog, KEYBOARD_OK_ITEM));
			// Another key for row 1, then Cancel.
			press_key_in(dialog, 17, int16_t(first_key == 44 ? 45 : 44));
		},
		click(KEYBOARD_CANCEL_ITEM)};
	EXPECT_FALSE(run_keyboard_preferences_dialog());
	input_definition stored_after[NUMBER_OF_INPUT_SETS];
	mouse_controls mouse_after[NUMBER_OF_INPUT_SETS];
	ASSERT_TRUE(load_input_sets(stored_after, mouse_after));
	EXPECT_EQ(std::memcmp(stored_before, stored_after, sizeof(stored_before)), 0) << "Cancel stores nothing";
	EXPECT_EQ(get_current_input_set_index(), current_before);
}

// OK stores the edited set and makes it current; Defaults rebuilds the
// chosen set; the edge scrolling box enables its three options.
TEST_F(PreferencesDialog, OkStoresTheEditedSetAndDefaultsRebuildIt)
{
	int16_t rows[MAXIMUM_INPUT_CONTROLS];
	const int16_t row_count = get_key_binding_rows(rows);
	// A key no row of set 3 has, with a name of its own.
	input_definition sets[NUMBER_OF_INPUT_SETS];
	mouse_controls mouse[NUMBER_OF_INPUT_SETS];
	ASSERT_TRUE(load_input_sets(sets, mouse));
	const int32_t key_names = load_string_list(KEY_NAME_STRING_LIST_TAG);
	ASSERT_NE(key_names, NONE);
	int16_t free_key = int16_t(NONE);
	for (int16_t code = 1; code < get_string_list_count(key_names) && free_key == NONE; ++code)
	{
		bool used = false, shared_name = false;
		for (int16_t i = 0; i < row_count; ++i) used |= sets[3].controls[rows[i]].code == code;
		for (int16_t other = 0; other < get_string_list_count(key_names); ++other)
			shared_name |= other != code &&
				std::strcmp(get_string_from_list(key_names, other), get_string_from_list(key_names, code)) == 0;
		if (!used && !shared_name) free_key = code;
	}
	ASSERT_NE(free_key, NONE);
	dialog_script.steps = {choose(KEYBOARD_SET_LIST_ITEM, 3),
		[&](dialog_data *dialog)
		{
			EXPECT_EQ(get_keyboard_dialog_set_index(), 3);
			press_key_in(dialog, 15, free_key);
		},
		[](dialog_data *dialog)
		{
			EXPECT_TRUE(get_checkbox_value(dialog, KEYBOARD_EDGE_SCROLLING_ITEM));
			click_dialog_item(dialog, nullptr, KEYBOARD_EDGE_SCROLLING_ITEM);
		},
		[](dialog_data *dialog)
		{
			for (int16_t item : {KEYBOARD_TOP_CORNERS_ITEM, KEYBOARD_BOTTOM_CORNERS_ITEM, KEYBOARD_REVERSE_EDGES_ITEM})
				EXPECT_FALSE(dialog_item_is_enabled(dialog, item)) << item;
			click(KEYBOARD_OK_ITEM)(dialog);
		}};
	EXPECT_TRUE(run_keyboard_preferences_dialog());
	ASSERT_TRUE(load_input_sets(sets, mouse));
	EXPECT_EQ(sets[3].controls[rows[0]].code, free_key);
	EXPECT_FALSE(mouse[3].flags & _mouse_edge_scrolling_flag);
	EXPECT_EQ(get_current_input_set_index(), 3);
	EXPECT_EQ(get_current_input_definition()->controls[rows[0]].code, free_key);

	// Defaults: set 3 is the right-handed keys again, named "User 2".
	input_definition expected;
	mouse_controls expected_mouse;
	build_default_input_set(&expected, &expected_mouse, 3);
	dialog_script.steps = {click(KEYBOARD_DEFAULTS_ITEM),
		[&](dialog_data *dialog)
		{
			EXPECT_NE(expected.controls[rows[0]].code, free_key);
			EXPECT_TRUE(get_checkbox_value(dialog, KEYBOARD_EDGE_SCROLLING_ITEM));
			click(KEYBOARD_OK_ITEM)(dialog);
		}};
	EXPECT_TRUE(run_keyboard_preferences_dialog());
	ASSERT_TRUE(load_input_sets(sets, mouse));
	EXPECT_STREQ(sets[3].name, "User 2");
	EXPECT_EQ(sets[3].controls[rows[0]].code, expected.controls[rows[0]].code);
}

// The input page's button opens the keyboard dialog.
TEST_F(PreferencesDialog, TheInputPageOpensTheKeyboardDialog)
{
	bool keyboard_seen = false;
	dialog_script.steps = {click(PREFERENCES_KEYBOARD_ITEM),
		[&](dialog_data *dialog)
		{
			keyboard_seen = get_dialog_control(dialog, KEYBOARD_SET_LIST_ITEM) != nullptr &&
				get_dialog_control(dialog, KEYBOARD_DEFAULTS_ITEM) != nullptr;
			click(KEYBOARD_CANCEL_ITEM)(dialog);
		},
		click(PREFERENCES_CANCEL_ITEM)};
	EXPECT_FALSE(show_preferences_dialog());
	EXPECT_TRUE(keyboard_seen);
}

namespace
{
uint32_t test_clock_now = 0;
uint32_t test_clock(void)
{
	return test_clock_now;
}

int16_t bar_fill(void)
{
	auto *bar = static_cast<progress_bar_data *>(get_dialog_item_extra_data(progress_bar_globals.dialog, 3));
	return bar ? bar->fill : int16_t(NONE);
}

} // namespace

TEST_F(PreferencesDialog, ProgressBarsFollowTheirWork)
{
	// A download: half of 1000 bytes is 128 of the bar; the same again sets nothing.
	open_progress_bar_dialog("Downloading", 1000);
	ASSERT_NE(progress_bar_globals.dialog, nullptr);
	dialog_script.steps = {[](dialog_data *) {}};
	EXPECT_EQ(update_progress_bar_dialog(500, "Downloading"), 0);
	EXPECT_EQ(bar_fill(), 128);
	EXPECT_EQ(progress_bar_globals.shown_fraction, 0.5f);
	// A click on Cancel is heard over the next passes, once its flash is over.
	dialog_script.steps = {click(PROGRESS_CANCEL_ITEM)};
	int32_t cancelled = 0;
	for (int i = 0; i < 30 && !cancelled; ++i) cancelled = update_progress_bar_dialog(500, "Half");
	EXPECT_EQ(cancelled, 1);
	EXPECT_EQ(bar_fill(), 128);
	EXPECT_STREQ(progress_bar_globals.last_text, "Half");
	close_progress_bar_dialog();
	EXPECT_EQ(progress_bar_globals.dialog, nullptr);

	// A delayed bar hides its cancel button and waits 5 seconds before it draws.
	set_progress_dialog_clock(test_clock);
	test_clock_now = 100000;
	progress_dialog_command(_progress_open_with_delayed_bar, "Wait", 0);
	ASSERT_NE(progress_bar_globals.dialog, nullptr);
	EXPECT_FALSE(dialog_item_is_visible(progress_bar_globals.dialog, PROGRESS_CANCEL_ITEM));
	EXPECT_EQ(progress_bar_globals.delayed_open_time, 100000);
	progress_dialog_command(_progress_close, nullptr, 0);
	EXPECT_EQ(progress_bar_globals.delayed_open_time, NONE);

	// A replay of 3 steps: a third of the bar each.
	open_replay_progress(3);
	for (int16_t expected : {85, 170, 256})
	{
		step_replay_progress();
		EXPECT_EQ(bar_fill(), expected);
	}
	close_replay_progress();
}

TEST_F(PreferencesDialog, AMapLoadTeachesTheNextItsLength)
{
	for (int16_t expected : {41, 60})
	{
		SCOPED_TRACE(expected);
		open_map_loading_progress(scripted_map, true);
		ASSERT_NE(progress_bar_globals.dialog, nullptr);
		EXPECT_EQ(progress_bar_globals.expected_steps, expected);
		EXPECT_NE(static_text(progress_bar_globals.dialog, PROGRESS_TEXT_ITEM).find("Loading"), std::string::npos);
		EXPECT_NE(static_text(progress_bar_globals.dialog, PROGRESS_HINT_ITEM), "");
		reset_map_loading_progress();
		EXPECT_EQ(static_text(progress_bar_globals.dialog, PROGRESS_HINT_ITEM), "");
		for (int i = 0; i < 60; ++i) step_map_loading_progress();
		close_map_loading_progress();
	}
}

// The dialog record is the program's own: misuse halts before it is touched.
TEST(ProgressDialog, MisuseHalts)
{
	dialog_data *const open = reinterpret_cast<dialog_data *>(&progress_bar_globals);
	EXPECT_FATAL(
		{
			progress_bar_globals.dialog = open;
			progress_dialog_command(_progress_open_without_bar, nullptr, 0);
		},
		"!progress_bar_globals.dialog");
	EXPECT_FATAL(progress_dialog_command(_progress_event_pass, nullptr, 0), "progress_bar_globals.dialog");
	EXPECT_FATAL(
		{
			progress_bar_globals.dialog = open;
			progress_bar_globals.has_bar = false;
			progress_dialog_command(_progress_set_bar, nullptr, 10);
		},
		"progress_bar_globals.has_bar");
	EXPECT_FATAL(
		progress_dialog_command(8, nullptr, 0), "command >= 0 && command < NUMBER_OF_PROGRESS_DIALOG_COMMANDS");
}
