// Feeding dialogs the player's input: clicks with the press flash, shortcut
// and focus keys, idle time-outs, which dialogs take events, and the modal run
// that pumps the host's main-loop step.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "dialog_fixture.h"
#include "engine/interface/keyboard.h"
#include "expect_fatal.h"

namespace
{
// Feeds hand-made input entries to dispatch_dialog_event and checks which item is reported, for
// which dialog, and after how many dispatches. Dialogs call record_hit, which stores its findings
// in variables shared by the tests and reset before each one. A push button reports after its
// flash, so tests go on dispatching empty entries until the hit comes; a checkbox or an edit needs
// no flash. The modal tests turn this round: run_modal_dialog calls the step procedure, and that
// step takes the next entry from a script, dispatches it and gives the dialogs idle time.
std::vector<int16_t> hits;
dialog_data *hit_dialog = nullptr;

// Serves as the dialogs' hit procedure. An idle time-out comes here too, with NONE as the item, so
// hits may hold entries that are no item.
void record_hit(dialog_data *dialog, int16_t item)
{
	hits.push_back(item);
	hit_dialog = dialog;
}

// The items of edits 1..3 and a button 4, in resource order.
const tag FOCUS_DIALOG = four_cc("focu");
} // namespace

class DialogEvents : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		// These variables outlive a test, and a leftover hit would make dispatches_until_hit
		// return 1 at once.
		hits.clear();
		hit_dialog = nullptr;
	}

	dialog_data *open_buttons(void)
	{
		dialog_data *dialog = new_dialog(SAMPLE_BUTTON_DIALOG, record_hit, nullptr, int16_t(NONE), 0);
		EXPECT_NE(dialog, nullptr);
		return dialog;
	}

	dialog_data *open_focus_dialog(uint16_t flags = 0)
	{
		const tag edit = four_cc("edit"), button = four_cc("butt");
		// Bounds run top, left, bottom, right. The order of the entries is the order of the Tab
		// walk, and the last edit, item 3, holds the focus at the start.
		write_resource(FOCUS_DIALOG, {0, 0, 200, 300},
			{{edit, 1, 0, 0, {10, 10, 26, 200}, "one"}, {edit, 2, 0, 0, {40, 10, 56, 200}, "two"},
				{edit, 3, 0, 0, {70, 10, 86, 200}, "three"}, {button, 4, 0, 0, {100, 10, 124, 70}, "OK"}});
		return new_dialog(FOCUS_DIALOG, record_hit, nullptr, int16_t(NONE), flags);
	}

	// How many dispatches of no input until the first hit is reported.
	int dispatches_until_hit(void)
	{
		// Call this with hits empty. The limit of 20 leaves room for the nine dispatches of a
		// flash; a return of 0 means that no hit came in that time.
		for (int n = 1; n <= 20; ++n)
		{
			action_queue_entry idle = no_input();
			dispatch_dialog_event(&idle);
			if (!hits.empty()) return n;
		}
		return 0;
	}
};

TEST_F(DialogEvents, APushButtonFlashesAndReportsOnTheNinthDispatch)
{
	dialog_data *dialog = open_buttons();
	const point2d point = item_centre(dialog, 1);
	action_queue_entry press = mouse_event(point.x, point.y, true, true);
	EXPECT_TRUE(dispatch_dialog_event(&press));
	EXPECT_EQ(get_dialog_control(dialog, 1)->pressed, 1);
	action_queue_entry release = mouse_event(point.x, point.y, false, false);
	EXPECT_TRUE(dispatch_dialog_event(&release));
	EXPECT_TRUE(hits.empty());
	// Five polls pressed, three released, reported on the ninth.
	std::vector<int16_t> pressed;
	// The loop ends with the hit, so the length of pressed also gives the dispatch that reported:
	// the fourth 0 is the ninth entry.
	for (int n = 0; n < 9 && hits.empty(); ++n)
	{
		action_queue_entry idle = no_input();
		dispatch_dialog_event(&idle);
		pressed.push_back(get_dialog_control(dialog, 1)->pressed);
	}
	EXPECT_EQ(pressed, (std::vector<int16_t>{1, 1, 1, 1, 1, 0, 0, 0, 0}));
	EXPECT_EQ(hits, (std::vector<int16_t>{1}));
	EXPECT_EQ(hit_dialog, dialog);
}

TEST_F(DialogEvents, ACheckboxReportsOnTheNextDispatchAndSteps)
{
	dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, record_hit, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	EXPECT_FALSE(get_checkbox_value(dialog, 1));
	click_at_item(dialog, 1);
	EXPECT_EQ(dispatches_until_hit(), 1);
	EXPECT_TRUE(get_checkbox_value(dialog, 1));
	click_at_item(dialog, 1);
	// The state steps with the click itself, not with the report, so it can be read without
	// another dispatch.
	EXPECT_FALSE(get_checkbox_value(dialog, 1));
}

TEST_F(DialogEvents, ReleasingOutsideThePressedControlIsNoHit)
{
	dialog_data *dialog = open_buttons();
	const point2d point = item_centre(dialog, 1);
	action_queue_entry press = mouse_event(point.x, point.y, true, true);
	dispatch_dialog_event(&press);
	action_queue_entry away =
		mouse_event(int16_t(dialog->bounds.right - 2), int16_t(dialog->bounds.bottom - 2), false, false);
	dispatch_dialog_event(&away);
	EXPECT_EQ(dispatches_until_hit(), 0);
	EXPECT_EQ(get_dialog_control(dialog, 1)->pressed, 0);
	EXPECT_EQ(dialog->tracked_item, NONE);
}

TEST_F(DialogEvents, PressesInsideADialogAreSwallowedAndOutsideNot)
{
	dialog_data *dialog = open_buttons();
	action_queue_entry inside =
		mouse_event(int16_t(dialog->bounds.left + 3), int16_t(dialog->bounds.top + 3), true, true);
	EXPECT_TRUE(dispatch_dialog_event(&inside));
	action_queue_entry outside = mouse_event(600, 400, true, true);
	EXPECT_FALSE(dispatch_dialog_event(&outside));
}

TEST_F(DialogEvents, OnlyTheFirstEightDialogsTakeEvents)
{
	std::vector<dialog_data *> dialogs;
	for (int n = 0; n < 9; ++n) dialogs.push_back(open_buttons());
	// The ninth dialog has a default item too, yet Return reaches the eighth: the ninth is passed
	// over.
	set_dialog_default_item(dialogs[8], 1);
	set_dialog_default_item(dialogs[7], 2);
	action_queue_entry enter = key_event(_dialog_return_key);
	EXPECT_TRUE(dispatch_dialog_event(&enter));
	EXPECT_EQ(dispatches_until_hit(), 9);
	EXPECT_EQ(hits, (std::vector<int16_t>{2}));
	EXPECT_EQ(hit_dialog, dialogs[7]);
}

TEST_F(DialogEvents, ShortcutKeys)
{
	// Keys that type a character carry a key code of their own.
	const int16_t PERIOD_KEY = 52;
	struct shortcut_case
	{
		const char *name;
		action_queue_entry event;
		int16_t expected_hit;
	};
	// The third argument of key_event sets Shift, so Command has to be set separately.
	action_queue_entry command_period = key_event(PERIOD_KEY, '.');
	set_action_flag(&command_period, _dialog_command_flag, true);
	const shortcut_case cases[] = {
		{"Return hits the default item while an edit has the focus", key_event(_dialog_return_key), 4},
		{"keypad Enter hits the default item", key_event(_dialog_enter_key), 4},
		{"Escape hits the cancel item", key_event(_dialog_escape_key), 5},
		{"Command-period hits the cancel item", command_period, 5},
		{"a period alone is typed into the focus edit", key_event(PERIOD_KEY, '.'), 3},
		{"a shortcut with its action flag, in either case", key_event(_key_a, 'O', true), 4},
		{"a shortcut without its action flag is typed", key_event(_key_a, 'o'), 3},
	};
	for (const shortcut_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		dialog_data *dialog = open_focus_dialog();
		const rectangle2d cancel_bounds = {150, 100, 174, 160};
		ASSERT_TRUE(add_dialog_control(dialog, four_cc("butt"), 5, &cancel_bounds, "Cancel"));
		set_dialog_default_item(dialog, 4);
		set_dialog_cancel_item(dialog, 5);
		// The character is compared without regard to case, but Shift must be down: 'O' with Shift
		// hits 4, while 'o' alone is typed into edit 3.
		set_dialog_item_key(dialog, 4, 'o', _dialog_shift_flag);
		hits.clear();
		action_queue_entry event = one.event;
		EXPECT_TRUE(dispatch_dialog_event(&event));
		// A typed key has already reported by now and this adds one idle dispatch; for a button it
		// runs the flash to its end.
		dispatches_until_hit();
		EXPECT_EQ(hits, (std::vector<int16_t>{one.expected_hit}));
		dispose_dialog(dialog);
		// open_focus_dialog writes the resource anew in the next case, so the old one is removed
		// first.
		ASSERT_TRUE(tag_file_delete(tag_file_find(DIALOG_RESOURCE_GROUP_TAG, FOCUS_DIALOG)));
	}
}

TEST_F(DialogEvents, ADisabledDefaultItemIsNotHit)
{
	dialog_data *dialog = open_buttons();
	set_dialog_default_item(dialog, 1);
	set_dialog_item_enabled(dialog, 1, false);
	action_queue_entry enter = key_event(_dialog_return_key);
	dispatch_dialog_event(&enter);
	EXPECT_EQ(dispatches_until_hit(), 0);
}

TEST_F(DialogEvents, TabWalksTheFocusInResourceOrderAndShiftTabBack)
{
	dialog_data *dialog = open_focus_dialog();
	// The last edit of the resource takes the first focus.
	EXPECT_EQ(get_dialog_focus_item(dialog), 3);
	std::vector<int16_t> walk;
	for (int n = 0; n < 4; ++n)
	{
		action_queue_entry tab = key_event(_dialog_tab_key);
		EXPECT_TRUE(dispatch_dialog_event(&tab));
		walk.push_back(get_dialog_focus_item(dialog));
	}
	// The button takes no focus, so the walk wraps from 3 to 1.
	EXPECT_EQ(walk, (std::vector<int16_t>{1, 2, 3, 1}));
	action_queue_entry back = key_event(_dialog_tab_key, int16_t(NONE), true);
	dispatch_dialog_event(&back);
	EXPECT_EQ(get_dialog_focus_item(dialog), 3) << "Shift-Tab from the first wraps to the last";
	// From 3 the walk passes button 4 and the disabled edit 1 and stops at 2.
	set_dialog_item_enabled(dialog, 1, false);
	action_queue_entry tab = key_event(_dialog_tab_key);
	dispatch_dialog_event(&tab);
	EXPECT_EQ(get_dialog_focus_item(dialog), 2) << "a disabled edit is skipped";
}

TEST_F(DialogEvents, AHiddenOrDisabledFocusEditPassesTheFocusOnAndTakesNoKeys)
{
	dialog_data *dialog = open_focus_dialog();
	ASSERT_EQ(get_dialog_focus_item(dialog), 3);
	set_dialog_item_visible(dialog, 3, false);
	EXPECT_EQ(get_dialog_focus_item(dialog), 1) << "the next edit that takes it, wrapping past the button";
	set_dialog_item_enabled(dialog, 1, false);
	EXPECT_EQ(get_dialog_focus_item(dialog), 2);
	action_queue_entry a = key_event(_key_a, 'A');
	// Gaining the focus selected the text "two", so the typed A replaces it.
	EXPECT_TRUE(dispatch_dialog_event(&a));
	char text[64];
	get_edittext_control_text(dialog, 2, text, sizeof(text));
	EXPECT_STREQ(text, "A");
	get_edittext_control_text(dialog, 3, text, sizeof(text));
	EXPECT_STREQ(text, "three") << "the hidden edit took no key";

	set_dialog_item_visible(dialog, 2, false);
	EXPECT_EQ(get_dialog_focus_item(dialog), NONE) << "no edit is left to take it";
	// The A above was reported as a hit of item 2 and would hide the result for B.
	hits.clear();
	action_queue_entry b = key_event(_key_a, 'B');
	dispatch_dialog_event(&b);
	EXPECT_TRUE(hits.empty());
	get_edittext_control_text(dialog, 2, text, sizeof(text));
	EXPECT_STREQ(text, "A");
}

TEST_F(DialogEvents, TabIsAnOrdinaryKeyWhenTheDialogSaysSo)
{
	dialog_data *dialog = open_focus_dialog(_dialog_tab_is_a_key_flag);
	action_queue_entry tab = key_event(_dialog_tab_key);
	EXPECT_FALSE(dispatch_dialog_event(&tab)) << "the edit does not take Tab";
	EXPECT_EQ(get_dialog_focus_item(dialog), 3);
}

TEST_F(DialogEvents, AKeyTheFocusEditTakesIsAHitAtOnce)
{
	dialog_data *dialog = open_focus_dialog();
	action_queue_entry a = key_event(_key_a, 'A');
	EXPECT_TRUE(dispatch_dialog_event(&a));
	EXPECT_EQ(hits, (std::vector<int16_t>{3}));
	char text[64];
	get_edittext_control_text(dialog, 3, text, sizeof(text));
	EXPECT_STREQ(text, "A") << "the whole text was selected with the focus";
}

TEST_F(DialogEvents, TheIdleTimeOutCallsTheProcedureWithNone)
{
	dialog_data *dialog = new_dialog(SAMPLE_BUTTON_DIALOG, record_hit, nullptr, 3, 0);
	ASSERT_NE(dialog, nullptr);
	for (int n = 0; n < 7; ++n)
	{
		action_queue_entry idle = no_input();
		dispatch_dialog_event(&idle);
	}
	// Seven dispatches with a time-out of 3 give two calls, so the count starts again after a
	// time-out.
	EXPECT_EQ(hits, (std::vector<int16_t>{int16_t(NONE), int16_t(NONE)}));
}

TEST_F(DialogEvents, DisablingAControlWhilePressedStopsTrackingAndFlash)
{
	dialog_data *dialog = open_buttons();
	const point2d point = item_centre(dialog, 1);
	action_queue_entry press = mouse_event(point.x, point.y, true, true);
	dispatch_dialog_event(&press);
	EXPECT_EQ(dialog->tracked_item, 1);
	// Disabling clears the tracked item at once, so the release that follows finds no press to
	// complete and starts no flash.
	set_dialog_item_enabled(dialog, 1, false);
	EXPECT_EQ(dialog->tracked_item, NONE);
	EXPECT_EQ(get_dialog_control(dialog, 1)->pressed, 0);
	action_queue_entry release = mouse_event(point.x, point.y, false, false);
	dispatch_dialog_event(&release);
	EXPECT_EQ(dispatches_until_hit(), 0);
}

TEST_F(DialogEvents, TheItemFilterCancelsClicks)
{
	dialog_data *dialog = new_dialog(
		SAMPLE_BUTTON_DIALOG, record_hit, [](dialog_data *, int16_t item) { return item != 2; }, int16_t(NONE), 0);
	// The filter returns false for item 2, which makes the click fail; other items pass.
	EXPECT_FALSE(click_dialog_item(dialog, nullptr, 2));
	EXPECT_TRUE(click_dialog_item(dialog, nullptr, 1));
}

// The modal run ---------------------------------------------------------------------

namespace
{
std::deque<action_queue_entry> scripted_input;
int main_loop_steps = 0;
int16_t state_seen_in_step = 0;

// The host's step: one entry of the script into the dialogs, then idle.
void scripted_main_idle(void)
{
	main_loop_steps += 1;
	// The state is put back before run_modal_dialog returns, so it has to be read from inside a
	// step.
	state_seen_in_step = get_game_data()->front_end_state;
	action_queue_entry event = {};
	// NONE marks the absence of a key; the zeroed entry would carry character 0 and key code 0.
	event.character = event.key_code = int16_t(NONE);
	// When the script has run out, empty entries follow, which lets a flash finish or the idle
	// budget run down.
	if (!scripted_input.empty())
	{
		event = scripted_input.front();
		scripted_input.pop_front();
	}
	dispatch_dialog_event(&event);
	idle_dialogs();
}
} // namespace

class ModalDialogRun : public DialogEvents
{
  protected:
	void SetUp() override
	{
		DialogEvents::SetUp();
		scripted_input.clear();
		main_loop_steps = 0;
		set_dialog_main_idle_procedure(scripted_main_idle);
		// The value 2 differs from the 6 seen during a run, so a state that was not restored would
		// show.
		get_game_data()->front_end_state = 2;
	}
};

TEST_F(ModalDialogRun, ReturnsTheHitItemAfterPumpingTheHostStep)
{
	dialog_data *below = open_buttons();
	dialog_data *dialog = open_buttons();
	// Both dialogs have a default item, so the 3 returned shows that Return went to the one opened
	// later.
	set_dialog_default_item(below, 1);
	set_dialog_default_item(dialog, 3);
	scripted_input = {no_input(), key_event(_dialog_return_key)};
	EXPECT_EQ(run_modal_dialog(), 3);
	// The flash of a push button: the key's step, then nine more.
	EXPECT_EQ(main_loop_steps, 2 + 9);
	EXPECT_EQ(state_seen_in_step, 6);
	EXPECT_EQ(get_game_data()->front_end_state, 2);
	EXPECT_EQ(get_modal_dialog(), nullptr);
	EXPECT_EQ(hit_dialog, dialog) << "only the modal dialog takes events";
}

TEST_F(ModalDialogRun, AnIdleBudgetOfTenEndsAfterElevenSteps)
{
	new_dialog(SAMPLE_BUTTON_DIALOG, record_hit, nullptr, 10, 0);
	EXPECT_EQ(run_modal_dialog(), NONE);
	// Ten empty steps use up the budget and the eleventh ends the run.
	EXPECT_EQ(main_loop_steps, 11);
	EXPECT_TRUE(hits.empty()) << "the modal dialog's own time-out does not fire";
}

TEST_F(ModalDialogRun, TypingIntoAnEditEndsTheRunWithItsItem)
{
	open_focus_dialog();
	scripted_input = {key_event(_key_a, 'A')};
	// Item 3 has the focus, and its hit comes in the dispatch of the key, so one step is enough.
	EXPECT_EQ(run_modal_dialog(), 3);
	EXPECT_EQ(main_loop_steps, 1);
}

TEST_F(ModalDialogRun, ANestedRunOrARunWithoutADialogHalts)
{
	// This check needs an empty dialog list, so it must come before open_buttons.
	EXPECT_FATAL(run_modal_dialog(), "first_dialog");
	open_buttons();
	// The step starts a second run while the first is still going, and the check on the modal
	// dialog stops it.
	set_dialog_main_idle_procedure([] { run_modal_dialog(); });
	EXPECT_FATAL(run_modal_dialog(), "!the_modal_dialog");
}
