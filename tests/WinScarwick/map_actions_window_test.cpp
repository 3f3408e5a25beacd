// The Map Actions window over the sample map's document, used as a person
// would: rows selected in the lists, buttons clicked, the dialogs filled in
// and closed with OK or Cancel; what the map stores is checked afterwards.
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "scarwick/map_document_fixture.h"
#include "map_actions/map_actions.h"
#include "platform/qt/platform_qt.h"
#include "qt_test_support.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"
#include "scarwick/map_action_editing/map_actions_window.h"
#include "WinScarwick/Dialogs/map_action_dialogs.h"
#include "WinScarwick/map_actions_window.h"

namespace
{
// What the user does in one dialog. Each step in these tests ends by pressing OK or Cancel, which
// closes the dialog and lets the click that opened it return.
typedef std::function<void(QDialog *)> dialog_step;

// The plan for the dialogs of one test. Steps are queued before the click that opens the dialog,
// because that click comes back only when the dialog has closed; they are used from front to back.
struct dialog_script
{
	std::deque<dialog_step> steps;
	// The title of each dialog shown, expected or not, so a test can also check that none
	// appeared.
	std::vector<std::string> titles;
	// Dialogs that found no step left; TearDown requires 0.
	int unexpected = 0;
};

// Global because the dialog observer is a plain function without a context of its own. SetUp
// replaces it with an empty one for each test.
dialog_script script;

// Each dialog shown takes the next step; one nobody expected is cancelled.
void run_next_dialog_step(QDialog *dialog)
{
	script.titles.push_back(dialog->windowTitle().toStdString());
	if (script.steps.empty())
	{
		// The count is kept and the dialog closed, so a surplus dialog fails the test in TearDown
		// instead of leaving it waiting. Controls carry their item number as object name, here the
		// Cancel button's.
		script.unexpected += 1;
		dialog->findChild<QPushButton *>("2")->click();
		return;
	}
	// The step is copied out and removed before it runs, so a dialog opened from within a step
	// would take the next one.
	dialog_step step = script.steps.front();
	script.steps.pop_front();
	step(dialog);
}

template <typename widget> widget *child(QDialog *dialog, int16_t item)
{
	// Matches both the item number, used as object name, and the widget type; a control of another
	// type counts as missing. The failure is recorded here with the number.
	widget *found = dialog->findChild<widget *>(QString::number(item));
	EXPECT_TRUE(found) << "no control " << item;
	return found;
}

void press(QDialog *dialog, int16_t button)
{
	// Qt ignores click() on a disabled button, so a press that has no effect shows only in the
	// checks that follow.
	child<QPushButton>(dialog, button)->click();
}

void type_text(QDialog *dialog, int16_t item, const char *text)
{
	// Replaces the whole text and leaves the cursor at its end.
	child<QLineEdit>(dialog, item)->setText(QString::fromLatin1(text));
}

// Chooses the combo box item with that text as the user does.
void choose(QDialog *dialog, int16_t item, const char *text)
{
	QComboBox *combo = child<QComboBox>(dialog, item);
	int index = combo->findText(QString::fromLatin1(text));
	ASSERT_GE(index, 0) << text;
	combo->setCurrentIndex(index);
	// Changing the index from code does not send activated, which Qt keeps for choices made by the
	// user. Sending it by hand lets the dialog react, for instance by setting the expiration that
	// goes with a type.
	emit combo->activated(index);
}

dialog_step ok_with_name(const char *name)
{
	// Captures the pointer alone, so the name must still exist when the dialog opens; string
	// literals do.
	return [name](QDialog *dialog)
	{
		type_text(dialog, MAP_ACTION_NAME_ITEM, name);
		press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
	};
}

dialog_step cancel(void)
{
	return [](QDialog *dialog) { press(dialog, MAP_ACTION_DIALOG_CANCEL_ITEM); };
}

// Returns a copy, so a name taken before a move or a deletion can still be compared afterwards.
std::string action_name(int16_t index)
{
	return get_map_action_name(index);
}

// Opens the sample map under a real Map Actions window and plays the user's part: rows are
// selected through the selection model, buttons clicked, and dialogs handled by the queued script.
// Results are read from the stored actions and from the lists, so both sides are checked against
// each other.
class MapActionsWindowFixture : public MapDocumentFixture
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		MapDocumentFixture::SetUp();
		install_platform_qt_hooks();
		set_platform_message_box_hook(
			[](void *, const char *text, const char *, int)
			{
				// Message boxes are answered with OK at once and their text is kept in
				// document_prompts.
				document_prompts.boxes.push_back(text);
				return int(_message_box_ok);
			});
		register_map_action_dialogs();
		// Emptied before the observer is installed, so nothing left from an earlier test can
		// answer a dialog of this one.
		script = dialog_script{};
		set_qt_modal_dialog_observer(run_next_dialog_step);
		owner = std::make_unique<QWidget>();
		window = create_map_actions_window(owner.get());
		// If the map does not open, the test body is skipped, but TearDown still runs. The window
		// exists before the map does, which is why it is refreshed next.
		ASSERT_TRUE(open_sample_map_document());
		refresh_map_actions_window();
		// Clears the mark after opening, so a later document_changed() reports only what the test
		// did.
		set_document_changed(false);
	}

	void TearDown() override
	{
		// These two checks hold for every test in the fixture: no dialog may appear beyond the
		// script, and no queued step may be left unused. A test that queues nothing thereby also
		// checks that no dialog opened.
		EXPECT_EQ(script.unexpected, 0);
		EXPECT_TRUE(script.steps.empty());
		set_qt_modal_dialog_observer(nullptr);
		owner.reset();
		remove_platform_qt_hooks();
		MapDocumentFixture::TearDown();
	}

	QListWidget *list(int16_t item) const
	{
		return window->list(item);
	}

	// Selects rows first .. first + count - 1 of the list as a click and a
	// shift click would.
	void select_rows(int16_t item, int first, int count = 1)
	{
		QListWidget *widget = list(item);
		QAbstractItemModel *model = widget->model();
		// Both ends are included: first 2 with count 3 covers rows 2 to 4. The range is selected
		// in one call, so the window never sees a half-made selection.
		QItemSelection rows(model->index(first, 0), model->index(first + count - 1, 0));
		widget->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
	}

	void click(int16_t button)
	{
		QPushButton *widget = window->button(button);
		// Checked first because a click on a disabled button is silently dropped, and the test
		// would fail later in a less obvious place.
		ASSERT_TRUE(widget->isEnabled()) << button;
		widget->click();
	}

	bool enabled(int16_t item) const
	{
		// Looks for any kind of widget, so it serves lists as well as buttons. A control inside a
		// disabled parent counts as disabled too.
		return window->findChild<QWidget *>(QString::number(item))->isEnabled();
	}

	// Adds plain actions until the map has `count`.
	void fill_actions(int16_t count)
	{
		// Only ever adds: with count or more actions present, just the refresh remains. A failed
		// ASSERT leaves the function, which also ends a loop that could no longer make progress.
		while (get_map_action_count() < count)
		{
			int16_t index = add_map_action(int16_t(NONE));
			ASSERT_NE(index, NONE);
			char name[16];
			// Named after the index it was created at, so an action can be recognised after it has
			// moved.
			std::snprintf(name, sizeof(name), "a%d", int(index));
			ASSERT_TRUE(set_map_action_name(index, name));
		}
		refresh_map_actions_window();
	}

	int16_t find_parameter(int16_t action, tag field_name, int16_t type)
	{
		int16_t count = count_map_action_parameters(action, nullptr, nullptr);
		for (int16_t n = 0; n < count; ++n)
		{
			map_action_parameter parameter;
			get_map_action_parameter(&parameter, action, n);
			// The type has to match as well as the name, because a parameter can keep its name
			// while its type changes. The index returned is also the parameter's row in the list.
			if (parameter.field_name == field_name && parameter.type == type) return n;
		}
		return int16_t(NONE);
	}

	std::unique_ptr<QWidget> owner;
	CMapActionsWnd *window = nullptr;
};

TEST_F(MapActionsWindowFixture, TheListsShowNestingTypesAndInitiallyActiveActionsInBold)
{
	ASSERT_EQ(get_map_action_count(), 3);
	QListWidget *actions = list(MAP_ACTION_LIST_ITEM);
	ASSERT_EQ(actions->count(), 3);
	// The sample's first action waits and starts active; the third is nested once.
	EXPECT_EQ(actions->item(0)->text().toStdString(), "WAIT." + action_name(0));
	EXPECT_TRUE(actions->item(0)->font().bold());
	EXPECT_FALSE(actions->item(1)->font().bold());
	// Each nesting level puts three spaces before the name.
	EXPECT_EQ(actions->item(2)->text().toStdString().substr(0, 3), "   ");
	// Without a selection only Add works.
	EXPECT_TRUE(enabled(ADD_MAP_ACTION_ITEM));
	for (int16_t item : {EDIT_MAP_ACTION_ITEM, DELETE_MAP_ACTION_ITEM, DUPLICATE_MAP_ACTION_ITEM,
			 MOVE_MAP_ACTION_UP_ITEM, MOVE_MAP_ACTION_DOWN_ITEM, PARAMETER_LIST_ITEM, ADD_ELEMENT_ITEM})
		EXPECT_FALSE(enabled(item)) << item;

	select_rows(MAP_ACTION_LIST_ITEM, 0);
	EXPECT_EQ(get_selected_map_action(), 0);
	QListWidget *parameters = list(PARAMETER_LIST_ITEM);
	int16_t count = find_parameter(0, four_cc("coun"), _parameter_integer);
	ASSERT_NE(count, NONE);
	EXPECT_EQ(parameters->item(count)->text().toStdString(), " Count (coun, integer)");
	EXPECT_TRUE(parameters->item(count)->font().bold());
	select_rows(PARAMETER_LIST_ITEM, count);
	EXPECT_EQ(window->findChild<QLabel *>("1100")->text().toStdString(), "How many times it waits");
	// A required parameter cannot be edited away; an integer takes typed elements.
	EXPECT_FALSE(enabled(EDIT_PARAMETER_ITEM));
	EXPECT_FALSE(enabled(DELETE_PARAMETER_ITEM));
	EXPECT_TRUE(enabled(ADD_ELEMENT_ITEM));
	// No element is selected yet, so there is nothing to edit.
	EXPECT_FALSE(enabled(EDIT_ELEMENT_ITEM));
}

struct button_case
{
	const char *name;
	int first, count; // the rows selected; first -1 for none
	int16_t indent; // given to the selected actions first
	// Names the buttons that must be on; each other button in action_buttons must be off.
	std::set<int16_t> enabled;
};

TEST_F(MapActionsWindowFixture, TheActionButtonsFollowTheSelection)
{
	const std::set<int16_t> action_buttons = {ADD_MAP_ACTION_ITEM, DUPLICATE_MAP_ACTION_ITEM, EDIT_MAP_ACTION_ITEM,
		DELETE_MAP_ACTION_ITEM, MOVE_MAP_ACTION_UP_ITEM, MOVE_MAP_ACTION_DOWN_ITEM, INDENT_MAP_ACTION_ITEM,
		OUTDENT_MAP_ACTION_ITEM, ADD_PARAMETER_ITEM, ADD_CUSTOM_PARAMETER_ITEM};
	const int16_t add = ADD_MAP_ACTION_ITEM, duplicate = DUPLICATE_MAP_ACTION_ITEM, edit = EDIT_MAP_ACTION_ITEM,
				  remove = DELETE_MAP_ACTION_ITEM, up = MOVE_MAP_ACTION_UP_ITEM, down = MOVE_MAP_ACTION_DOWN_ITEM,
				  deeper = INDENT_MAP_ACTION_ITEM, shallower = OUTDENT_MAP_ACTION_ITEM, parameter = ADD_PARAMETER_ITEM,
				  custom = ADD_CUSTOM_PARAMETER_ITEM;
	// With six actions in rows 0 to 5, Up is off when the selection touches row 0 and Down when it
	// touches row 5. Left is off at level 0 and Right at level 5. Edit and the two parameter
	// buttons need exactly one action, while Duplicate and Delete also take a block.
	const button_case cases[] = {
		{"none", -1, 0, 0, {add}},
		{"the first, level 0", 0, 1, 0, {add, duplicate, edit, remove, down, deeper, parameter, custom}},
		{"the last, level 5", 5, 1, 5, {add, duplicate, edit, remove, up, shallower, parameter, custom}},
		{"a middle one, level 2", 3, 1, 2,
			{add, duplicate, edit, remove, up, down, deeper, shallower, parameter, custom}},
		{"a block from the top, level 0", 0, 3, 0, {add, duplicate, remove, down, deeper}},
		{"a block to the end, level 5", 3, 3, 5, {add, duplicate, remove, up, shallower}},
	};
	fill_actions(6);
	for (const button_case &test : cases)
	{
		SCOPED_TRACE(test.name);
		// The case before left its nesting behind, so every action goes back to level 0 first.
		for (int16_t n = 0; n < get_map_action_count(); ++n) set_map_action_indent(n, 0);
		for (int n = 0; n < test.count; ++n) set_map_action_indent(int16_t(test.first + n), test.indent);
		refresh_map_actions_window();
		if (test.first >= 0) select_rows(MAP_ACTION_LIST_ITEM, test.first, test.count);
		// Checks the whole set in both directions, so a button wrongly left on fails just like one
		// wrongly left off.
		for (int16_t button : action_buttons) EXPECT_EQ(enabled(button), test.enabled.count(button) == 1) << button;
	}
}

struct add_case
{
	const char *name;
	int first, count; // the selection before Add; first -1 for none
	int16_t expected_index;
};

TEST_F(MapActionsWindowFixture, AddPlacesTheNewActionAfterTheSelectionAndStoresWhatTheDialogSays)
{
	// The ten actions have indices 0 to 9. After a single selected row r the new action lands at r
	// + 1, so 3 gives 4 and 9 gives 10; with no row or several selected it ends at 0.
	const add_case cases[] = {
		{"nothing selected: first in the list", -1, 0, 0},
		{"action 3 of 10: right after it", 3, 1, 4},
		{"the last action: at the end", 9, 1, 10},
		{"several selected: first in the list, the top stops the moves", 2, 3, 0},
	};
	for (const add_case &test : cases)
	{
		SCOPED_TRACE(test.name);
		// Ten actions before each Add.
		while (get_map_action_count() > 10) remove_map_action(int16_t(get_map_action_count() - 1));
		// The first pass fills up from the sample's three. Later the trimmed list already holds
		// ten, and this call only brings the window up to date.
		fill_actions(10);
		if (test.first >= 0) select_rows(MAP_ACTION_LIST_ITEM, test.first, test.count);
		// Cleared in each pass, so the check at the end proves that this Add marked the document.
		set_document_changed(false);
		script.steps.push_back(
			[](QDialog *dialog)
			{
				// Typing goes to the name first, replacing it; never to OK.
				QWidget *first = dialog->nextInFocusChain();
				while (first != dialog && !(first->focusPolicy() & Qt::TabFocus)) first = first->nextInFocusChain();
				// The focus chain is a ring that leads back to the dialog, which ends the search.
				// The first widget that accepts Tab has to be the name field.
				EXPECT_EQ(first->objectName().toStdString(), "1004");
				EXPECT_EQ(
					child<QLineEdit>(dialog, MAP_ACTION_NAME_ITEM)->selectedText().toStdString(), NEW_MAP_ACTION_NAME);
				// The typed values are stored together on OK; the checks after the click look at
				// each of them.
				type_text(dialog, MAP_ACTION_NAME_ITEM, "fresh");
				choose(dialog, MAP_ACTION_TYPE_ITEM, "Wait");
				type_text(dialog, TRIGGER_TIME_LOWER_ITEM, "2");
				type_text(dialog, TRIGGER_TIME_UPPER_ITEM, "5");
				child<QCheckBox>(dialog, ONLY_INITIAL_DELAY_ITEM)->setChecked(true);
				press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
			});
		click(ADD_MAP_ACTION_ITEM);
		ASSERT_EQ(get_map_action_count(), 11);
		int16_t index = test.expected_index;
		EXPECT_EQ(action_name(index), "fresh");
		EXPECT_EQ(get_map_action_type(index), four_cc("wait"));
		const map_action *action = get_map_action(index);
		// The type's default expiration, "on successful execution".
		EXPECT_EQ(action->deactivation_mode, 2);
		// Times are stored at 30 per typed unit, and the upper bound as a distance from the lower
		// one: 2 and 5 become 2 * 30 = 60 and (5 - 2) * 30 = 90.
		EXPECT_EQ(action->trigger_time_lower_bound, 2 * 30);
		EXPECT_EQ(action->trigger_time_delta, 3 * 30);
		EXPECT_TRUE(action->flags & _map_action_only_initial_delay_flag);
		// The template's required parameter comes with it.
		EXPECT_NE(find_parameter(index, four_cc("coun"), _parameter_integer), NONE);
		// The new action is selected, wherever it was placed.
		EXPECT_EQ(get_selected_map_action(), index);
		EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->item(index)->text().toStdString(), "WAIT.fresh");
		EXPECT_TRUE(document_changed());
	}
}

TEST_F(MapActionsWindowFixture, CancellingAddLeavesTheActionsAndTheDocumentAlone)
{
	script.steps.push_back(cancel());
	click(ADD_MAP_ACTION_ITEM);
	EXPECT_EQ(get_map_action_count(), 3);
	EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->count(), 3);
	// Opening the dialog and backing out must not count as a change.
	EXPECT_FALSE(document_changed());
}

TEST_F(MapActionsWindowFixture, AnAddedActionIsSavedWithTheMapAndFoundAfterReopening)
{
	script.steps.push_back(ok_with_name("kept across saves"));
	click(ADD_MAP_ACTION_ITEM);
	ASSERT_TRUE(handle_menu_command(_command_save));
	ASSERT_TRUE(handle_menu_command(_command_close));
	// Closing the map empties the list without a refresh from the test, whereas reopening it below
	// is followed by one.
	EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->count(), 0);
	ASSERT_TRUE(open_sample_map_document());
	refresh_map_actions_window();
	ASSERT_EQ(get_map_action_count(), 4);
	// Nothing was selected when it was added, so it went to the front. It has no type, and its
	// list text therefore carries no prefix.
	EXPECT_EQ(action_name(0), "kept across saves");
	EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->item(0)->text().toStdString(), "kept across saves");
}

TEST_F(MapActionsWindowFixture, EditStoresTheDialogAndCancelAfterATypeChangeKeepsTheAction)
{
	select_rows(MAP_ACTION_LIST_ITEM, 1);
	// Copied by value; a pointer would show the action as it is after the edit, and the comparison
	// would prove nothing.
	const map_action before = *get_map_action(1);
	script.steps.push_back(
		[](QDialog *dialog)
		{
			// Choosing a type changes other fields of the dialog at once, but nothing may reach
			// the map until OK.
			choose(dialog, MAP_ACTION_TYPE_ITEM, "Wait");
			press(dialog, MAP_ACTION_DIALOG_CANCEL_ITEM);
		});
	click(EDIT_MAP_ACTION_ITEM);
	EXPECT_EQ(get_map_action(1)->type, before.type);
	EXPECT_EQ(get_map_action(1)->deactivation_mode, before.deactivation_mode);
	EXPECT_FALSE(document_changed());

	// Choosing a type resets the expiration to its default, also when editing;
	// a trigger time that is no number stores 0.
	QString shown_mode;
	script.steps.push_back(
		[&shown_mode](QDialog *dialog)
		{
			// The mode is chosen before the type on purpose: the type must override it. In the
			// opposite order the reset would not show.
			choose(dialog, EXPIRATION_MODE_ITEM, "on trigger");
			choose(dialog, MAP_ACTION_TYPE_ITEM, "Wait");
			// Read while the dialog is open. Capturing by reference works because the step runs
			// inside the click below.
			shown_mode = child<QComboBox>(dialog, EXPIRATION_MODE_ITEM)->currentText();
			type_text(dialog, MAP_ACTION_NAME_ITEM, "renamed");
			type_text(dialog, TRIGGER_TIME_LOWER_ITEM, "x");
			type_text(dialog, TRIGGER_TIME_UPPER_ITEM, "x");
			press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
		});
	click(EDIT_MAP_ACTION_ITEM);
	EXPECT_EQ(shown_mode.toStdString(), "on successful execution");
	EXPECT_EQ(action_name(1), "renamed");
	EXPECT_EQ(get_map_action_type(1), four_cc("wait"));
	EXPECT_EQ(get_map_action(1)->deactivation_mode, 2);
	EXPECT_EQ(get_map_action(1)->trigger_time_lower_bound, 0);
	EXPECT_EQ(get_map_action(1)->trigger_time_delta, 0);
	// Changing the type by Edit also brings the required parameters of the new type.
	EXPECT_NE(find_parameter(1, four_cc("coun"), _parameter_integer), NONE);
	EXPECT_TRUE(document_changed());
}

TEST_F(MapActionsWindowFixture, OkWithoutAChosenTypeOrModeKeepsTheCurrentOnes)
{
	select_rows(MAP_ACTION_LIST_ITEM, 1);
	const map_action before = *get_map_action(1);
	script.steps.push_back(
		[](QDialog *dialog)
		{
			// Index -1 is a combo box with nothing chosen. OK then has no entry to read and must
			// leave the stored values alone.
			child<QComboBox>(dialog, MAP_ACTION_TYPE_ITEM)->setCurrentIndex(-1);
			child<QComboBox>(dialog, EXPIRATION_MODE_ITEM)->setCurrentIndex(-1);
			press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
		});
	click(EDIT_MAP_ACTION_ITEM);
	EXPECT_EQ(get_map_action(1)->type, before.type);
	EXPECT_EQ(get_map_action(1)->deactivation_mode, before.deactivation_mode);
}

TEST_F(MapActionsWindowFixture, TheSpecialCharacterButtonsTypeIntoTheName)
{
	select_rows(MAP_ACTION_LIST_ITEM, 2);
	script.steps.push_back(
		[](QDialog *dialog)
		{
			type_text(dialog, MAP_ACTION_NAME_ITEM, "price ");
			// Pound, then section sign.
			press(dialog, 1119);
			// The characters go in at the cursor, which stands behind "price " after the text was
			// set.
			press(dialog, 1121);
			press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
		});
	click(EDIT_MAP_ACTION_ITEM);
	// Stored as Windows-1252 bytes.
	EXPECT_EQ(action_name(2), "price \xA3\xA7");
	// The list shows the two bytes as their Unicode characters, behind the three spaces of an
	// action nested once.
	EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->item(2)->text(), QString::fromUtf8("   price \u00A3\u00A7"));
}

TEST_F(MapActionsWindowFixture, EnterAndEscapeLeaveTheWindowOpen)
{
	// Shown first, since the visibility checked below would mean nothing for a window that was
	// never open.
	window->show();
	for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
	{
		QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
		QApplication::sendEvent(window, &press);
		EXPECT_TRUE(window->isVisible()) << key;
	}
	// Return and Enter must not press one of the window's buttons either, which would have opened
	// a dialog.
	EXPECT_EQ(script.titles.size(), 0u);
}

struct move_case
{
	const char *name;
	int first, count;
	int16_t button;
	// The row where the moved selection begins after one click.
	int expected_first;
};

TEST_F(MapActionsWindowFixture, MovesCarryOneActionOrABlockAndTheSelectionFollows)
{
	const move_case cases[] = {
		{"one down", 2, 1, MOVE_MAP_ACTION_DOWN_ITEM, 3},
		{"one up", 2, 1, MOVE_MAP_ACTION_UP_ITEM, 1},
		{"a block down", 2, 3, MOVE_MAP_ACTION_DOWN_ITEM, 3},
		{"a block up", 2, 3, MOVE_MAP_ACTION_UP_ITEM, 1},
	};
	fill_actions(8);
	for (const move_case &test : cases)
	{
		SCOPED_TRACE(test.name);
		// The cases run on the same list, each starting from the order the last one left. The
		// names are therefore read anew each time, before the click.
		std::vector<std::string> moved;
		for (int n = 0; n < test.count; ++n) moved.push_back(action_name(int16_t(test.first + n)));
		select_rows(MAP_ACTION_LIST_ITEM, test.first, test.count);
		click(test.button);
		// The block keeps its inner order: rows 2 to 4 moved down become 3 to 5, and the action
		// that was at 5 goes to 2.
		for (int n = 0; n < test.count; ++n) EXPECT_EQ(action_name(int16_t(test.expected_first + n)), moved[size_t(n)]);
		QList<QListWidgetItem *> selected = list(MAP_ACTION_LIST_ITEM)->selectedItems();
		ASSERT_EQ(selected.size(), test.count);
		EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->row(selected.front()), test.expected_first);
	}
	// A block at the top cannot move up; one at the bottom cannot move down.
	select_rows(MAP_ACTION_LIST_ITEM, 0, 2);
	// Of eight actions, rows 0 and 1 are the top block and rows 6 and 7 the bottom one.
	EXPECT_FALSE(enabled(MOVE_MAP_ACTION_UP_ITEM));
	EXPECT_TRUE(enabled(MOVE_MAP_ACTION_DOWN_ITEM));
	select_rows(MAP_ACTION_LIST_ITEM, 6, 2);
	EXPECT_TRUE(enabled(MOVE_MAP_ACTION_UP_ITEM));
	EXPECT_FALSE(enabled(MOVE_MAP_ACTION_DOWN_ITEM));
}

TEST_F(MapActionsWindowFixture, NestingStaysBetweenZeroAndFiveLevels)
{
	select_rows(MAP_ACTION_LIST_ITEM, 0);
	EXPECT_FALSE(enabled(OUTDENT_MAP_ACTION_ITEM));
	for (int level = 1; level <= 5; ++level)
	{
		// The helper requires an enabled button, so this also shows that Right stays available
		// from level 0 up to level 4.
		click(INDENT_MAP_ACTION_ITEM);
		EXPECT_EQ(get_map_action_indent(0), level);
	}
	EXPECT_FALSE(enabled(INDENT_MAP_ACTION_ITEM));
	// Five levels of three spaces put the type prefix at position 15.
	EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->item(0)->text().toStdString().find("WAIT."), size_t(15));
	// Several: the shallowest decides Left, the deepest Right.
	select_rows(MAP_ACTION_LIST_ITEM, 0, 3);
	// The three rows now stand at levels 5, 0 and 1. The 5 blocks Right and the 0 blocks Left,
	// although each could move in one direction alone.
	EXPECT_FALSE(enabled(INDENT_MAP_ACTION_ITEM));
	EXPECT_FALSE(enabled(OUTDENT_MAP_ACTION_ITEM));
	select_rows(MAP_ACTION_LIST_ITEM, 1, 2);
	click(INDENT_MAP_ACTION_ITEM);
	// Each selected action moves by one from its own level, 0 to 1 and 1 to 2, so the nesting
	// between them is kept.
	EXPECT_EQ(get_map_action_indent(1), 1);
	EXPECT_EQ(get_map_action_indent(2), 2);
	EXPECT_TRUE(document_changed());
}

TEST_F(MapActionsWindowFixture, DuplicatesLandRightAfterWhatTheyCopy)
{
	fill_actions(10);
	select_rows(MAP_ACTION_LIST_ITEM, 1);
	// Duplicating one action opens the dialog for it. The block further down is copied without
	// any, which is why no step is queued there.
	script.steps.push_back(ok_with_name("copy of one"));
	click(DUPLICATE_MAP_ACTION_ITEM);
	ASSERT_EQ(get_map_action_count(), 11);
	EXPECT_EQ(action_name(2), "copy of one");
	EXPECT_EQ(get_map_action_type(2), get_map_action_type(1));
	EXPECT_EQ(get_selected_map_action(), 2);

	// Actions 2 to 4 of ten copied: the copies at 5 to 7, selected, the
	// originals where they were.
	while (get_map_action_count() > 10) remove_map_action(int16_t(get_map_action_count() - 1));
	refresh_map_actions_window();
	std::vector<std::string> originals = {action_name(2), action_name(3), action_name(4)};
	std::string after = action_name(5);
	select_rows(MAP_ACTION_LIST_ITEM, 2, 3);
	click(DUPLICATE_MAP_ACTION_ITEM);
	ASSERT_EQ(get_map_action_count(), 13);
	for (int n = 0; n < 3; ++n)
	{
		EXPECT_EQ(action_name(int16_t(2 + n)), originals[size_t(n)]);
		// Copies keep the names of their originals: rows 2 to 4 hold the originals, 5 to 7 the
		// copies, and what was at 5 is now at 5 + 3 = 8.
		EXPECT_EQ(action_name(int16_t(5 + n)), originals[size_t(n)]);
	}
	EXPECT_EQ(action_name(8), after);
	// A block has no single index, so this value stands in for it; the first row and the count
	// describe the selection.
	EXPECT_EQ(get_selected_map_action(), SEVERAL_MAP_ACTIONS_SELECTED);
	EXPECT_EQ(get_first_selected_map_action(), 5);
	EXPECT_EQ(get_selected_map_action_count(), 3);
	EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->selectedItems().size(), 3);
}

TEST_F(MapActionsWindowFixture, DeleteAsksFirstAndSelectsTheActionBefore)
{
	fill_actions(6);
	std::string kept = action_name(2);
	select_rows(MAP_ACTION_LIST_ITEM, 2);
	// The answer must be in place before the click, because the question is asked and answered
	// within it.
	document_prompts.answers = {_prompt_answer_no};
	click(DELETE_MAP_ACTION_ITEM);
	EXPECT_EQ(get_map_action_count(), 6);
	ASSERT_EQ(document_prompts.questions.size(), 1u);
	EXPECT_EQ(document_prompts.questions[0], "Are you sure you want to delete '" + kept + "'?");

	document_prompts.answers = {_prompt_answer_yes};
	std::string next = action_name(3);
	click(DELETE_MAP_ACTION_ITEM);
	ASSERT_EQ(get_map_action_count(), 5);
	EXPECT_EQ(action_name(2), next);
	// The action behind moves up into row 2, while the selection goes to the one before, 2 - 1 =
	// 1.
	EXPECT_EQ(get_selected_map_action(), 1);

	select_rows(MAP_ACTION_LIST_ITEM, 1, 3);
	document_prompts.answers = {_prompt_answer_yes};
	click(DELETE_MAP_ACTION_ITEM);
	EXPECT_EQ(document_prompts.questions.back(), "Are you sure you want to delete these 3 map actions?");
	// Rows 1 to 3 of five are gone, which leaves two, and the selection goes to row 1 - 1 = 0.
	EXPECT_EQ(get_map_action_count(), 2);
	EXPECT_EQ(get_selected_map_action(), 0);

	// The last one gone: empty lists, only Add left.
	for (int n = 0; n < 2; ++n)
	{
		// Selects row 0 anew each time, so the test does not rely on where the selection goes when
		// the first action is deleted.
		select_rows(MAP_ACTION_LIST_ITEM, 0);
		document_prompts.answers = {_prompt_answer_yes};
		click(DELETE_MAP_ACTION_ITEM);
	}
	EXPECT_EQ(get_map_action_count(), 0);
	EXPECT_EQ(get_selected_map_action(), NONE);
	EXPECT_EQ(list(MAP_ACTION_LIST_ITEM)->count(), 0);
	EXPECT_TRUE(enabled(ADD_MAP_ACTION_ITEM));
	EXPECT_FALSE(enabled(DELETE_MAP_ACTION_ITEM));
	EXPECT_FALSE(enabled(DUPLICATE_MAP_ACTION_ITEM));
}

TEST_F(MapActionsWindowFixture, SelectingAnActionAddsTheRequiredParametersItsTemplateGained)
{
	// The 'prta' action without its required parameter, as an older map has it.
	int16_t teams = find_parameter(1, four_cc("tea1"), _parameter_integer);
	ASSERT_NE(teams, NONE);
	// Removed directly in the map, behind the window's back, so the refresh below is needed before
	// the row is selected.
	remove_map_action_parameter(1, teams);
	refresh_map_actions_window();
	select_rows(MAP_ACTION_LIST_ITEM, 1);
	EXPECT_NE(find_parameter(1, four_cc("tea1"), _parameter_integer), NONE);
	// Adding the missing parameter changes the map, even though the user only selected a row.
	EXPECT_TRUE(document_changed());
	int16_t count = count_map_action_parameters(1, nullptr, nullptr);
	// The detour over row 0 makes the second selection of row 1 a real change; the parameter must
	// not be added again.
	select_rows(MAP_ACTION_LIST_ITEM, 0);
	select_rows(MAP_ACTION_LIST_ITEM, 1);
	EXPECT_EQ(count_map_action_parameters(1, nullptr, nullptr), count);
}

// The parameter and element dialogs ------------------------------------------------

struct dialog_case
{
	const char *name;
	// True ends the dialog with OK, false with Cancel.
	bool ok;
};

TEST_F(MapActionsWindowFixture, ParameterAddTakesTheChosenTemplateLineAndCancelRemovesIt)
{
	select_rows(MAP_ACTION_LIST_ITEM, 0);
	int16_t before = count_map_action_parameters(0, nullptr, nullptr);
	// Cancel runs first, so the OK case starts from a map that must still be as it was.
	for (const dialog_case &test : {dialog_case{"cancel", false}, dialog_case{"ok", true}})
	{
		SCOPED_TRACE(test.name);
		std::vector<std::string> shown;
		QString comment;
		script.steps.push_back(
			[&, test](QDialog *dialog)
			{
				QComboBox *combo = child<QComboBox>(dialog, MAP_ACTION_TYPE_ITEM);
				for (int n = 0; n < combo->count(); ++n) shown.push_back(combo->itemText(n).toStdString());
				// The separator is no choice: the entry above it is taken.
				choose(dialog, MAP_ACTION_TYPE_ITEM, PARAMETER_CHOICE_SEPARATOR_TEXT);
				// Choosing the separator falls back to the entry above it, and the comment read
				// next has to belong to that entry.
				EXPECT_EQ(combo->currentText().toStdString(), "Facing");
				comment = child<QLabel>(dialog, PARAMETER_COMMENT_ITEM)->text();
				press(dialog, test.ok ? MAP_ACTION_DIALOG_OK_ITEM : MAP_ACTION_DIALOG_CANCEL_ITEM);
			});
		click(ADD_PARAMETER_ITEM);
		// The wait template's optional lines, the separator, then 'defa''s.
		std::vector<std::string> expected = {
			"Where", "Facing", PARAMETER_CHOICE_SEPARATOR_TEXT, "Activates", "Deactivates", "Links"};
		EXPECT_EQ(shown, expected);
		EXPECT_EQ(comment.toStdString(), "Which way the watcher looks");
		// The one expression covers both cases: no parameter more after Cancel, exactly one more
		// after OK.
		EXPECT_EQ(count_map_action_parameters(0, nullptr, nullptr), before + (test.ok ? 1 : 0));
	}
	int16_t facing = find_parameter(0, four_cc("faci"), _parameter_angle);
	ASSERT_NE(facing, NONE);
	EXPECT_EQ(get_selected_map_action_parameter(), facing);
	// An angle gets its elements from the view, never through Add.
	EXPECT_FALSE(enabled(ADD_ELEMENT_ITEM));
}

TEST_F(MapActionsWindowFixture, ATemplateWithoutOptionalLinesOffersTheDefaultChoicesAlone)
{
	select_rows(MAP_ACTION_LIST_ITEM, 1);
	std::vector<std::string> shown;
	script.steps.push_back(
		[&shown](QDialog *dialog)
		{
			QComboBox *combo = child<QComboBox>(dialog, MAP_ACTION_TYPE_ITEM);
			for (int n = 0; n < combo->count(); ++n) shown.push_back(combo->itemText(n).toStdString());
			press(dialog, MAP_ACTION_DIALOG_CANCEL_ITEM);
		});
	click(ADD_PARAMETER_ITEM);
	// This template has no optional lines, so the separator goes as well, since it would have
	// nothing to separate.
	EXPECT_EQ(shown, (std::vector<std::string>{"Activates", "Deactivates", "Links"}));
}

TEST_F(MapActionsWindowFixture, CustomParametersTakeNameAndTypeAndEditKeepsCancel)
{
	select_rows(MAP_ACTION_LIST_ITEM, 0);
	for (const dialog_case &test : {dialog_case{"cancel", false}, dialog_case{"ok", true}})
	{
		SCOPED_TRACE(test.name);
		script.steps.push_back(
			[test](QDialog *dialog)
			{
				type_text(dialog, MAP_ACTION_NAME_ITEM, "note");
				choose(dialog, MAP_ACTION_TYPE_ITEM, "string");
				press(dialog, test.ok ? MAP_ACTION_DIALOG_OK_ITEM : MAP_ACTION_DIALOG_CANCEL_ITEM);
			});
		click(ADD_CUSTOM_PARAMETER_ITEM);
		// The comparison with NONE must equal test.ok: absent after Cancel, present after OK.
		EXPECT_EQ(find_parameter(0, four_cc("note"), _parameter_string) != NONE, test.ok);
	}
	int16_t note = find_parameter(0, four_cc("note"), _parameter_string);
	EXPECT_EQ(get_selected_map_action_parameter(), note);
	EXPECT_EQ(list(PARAMETER_LIST_ITEM)->item(note)->text().toStdString(), " string note");

	// A string made through Add has no elements: its one item opens as
	// "<no string>", and OK stores that text.
	ASSERT_EQ(list(ELEMENT_LIST_ITEM)->count(), 1);
	select_rows(ELEMENT_LIST_ITEM, 0);
	QString shown;
	script.steps.push_back(
		[&shown](QDialog *dialog)
		{
			shown = child<QLineEdit>(dialog, ELEMENT_VALUE_ITEM)->text();
			press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
		});
	click(EDIT_ELEMENT_ITEM);
	EXPECT_EQ(shown.toStdString(), NO_STRING_TEXT);
	map_action_parameter stored;
	get_map_action_parameter(&stored, 0, note);
	// A string's count is its length with the terminating zero: 11 characters and the zero make
	// 12.
	EXPECT_EQ(stored.count, int16_t(std::strlen(NO_STRING_TEXT) + 1));
	EXPECT_STREQ(static_cast<const char *>(get_map_action_parameter_data(&stored)), NO_STRING_TEXT);

	// Edit with Cancel keeps the parameter; with OK its type changes.
	for (const dialog_case &test : {dialog_case{"cancel", false}, dialog_case{"ok", true}})
	{
		SCOPED_TRACE(test.name);
		script.steps.push_back(
			[test](QDialog *dialog)
			{
				EXPECT_EQ(child<QLineEdit>(dialog, MAP_ACTION_NAME_ITEM)->text().toStdString(), "note");
				choose(dialog, MAP_ACTION_TYPE_ITEM, "integer");
				press(dialog, test.ok ? MAP_ACTION_DIALOG_OK_ITEM : MAP_ACTION_DIALOG_CANCEL_ITEM);
			});
		click(EDIT_PARAMETER_ITEM);
		// Looked up under the new type: the name stays the same, so only the type tells whether
		// the edit was stored.
		EXPECT_EQ(find_parameter(0, four_cc("note"), _parameter_integer) != NONE, test.ok);
	}
	click(DELETE_PARAMETER_ITEM);
	EXPECT_EQ(find_parameter(0, four_cc("note"), _parameter_integer), NONE);
}

TEST_F(MapActionsWindowFixture, TypedElementsAreAddedEditedAndDeleted)
{
	select_rows(MAP_ACTION_LIST_ITEM, 0);
	int16_t count = find_parameter(0, four_cc("coun"), _parameter_integer);
	ASSERT_NE(count, NONE);
	select_rows(PARAMETER_LIST_ITEM, count);
	map_action_parameter parameter;
	get_map_action_parameter(&parameter, 0, count);
	// Counted before anything is added. As indices start at 0, this number is also the index of
	// the element that OK adds.
	int16_t elements = parameter.count;
	for (const dialog_case &test : {dialog_case{"cancel", false}, dialog_case{"ok", true}})
	{
		SCOPED_TRACE(test.name);
		script.steps.push_back(
			[test](QDialog *dialog)
			{
				type_text(dialog, ELEMENT_VALUE_ITEM, "42");
				press(dialog, test.ok ? MAP_ACTION_DIALOG_OK_ITEM : MAP_ACTION_DIALOG_CANCEL_ITEM);
			});
		click(ADD_ELEMENT_ITEM);
		get_map_action_parameter(&parameter, 0, count);
		EXPECT_EQ(parameter.count, elements + (test.ok ? 1 : 0));
	}
	EXPECT_EQ(get_selected_map_action_element(), elements);
	EXPECT_STREQ(get_map_action_element_text(0, count, elements), "42");
	script.steps.push_back(
		[](QDialog *dialog)
		{
			EXPECT_EQ(child<QLineEdit>(dialog, ELEMENT_VALUE_ITEM)->text().toStdString(), "42");
			type_text(dialog, ELEMENT_VALUE_ITEM, "7");
			press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
		});
	click(EDIT_ELEMENT_ITEM);
	EXPECT_STREQ(get_map_action_element_text(0, count, elements), "7");
	EXPECT_EQ(list(ELEMENT_LIST_ITEM)->item(elements)->text().toStdString().find('7') != std::string::npos, true);
	click(DELETE_ELEMENT_ITEM);
	get_map_action_parameter(&parameter, 0, count);
	// Back to the number from before, so Delete removed just the one element.
	EXPECT_EQ(parameter.count, elements);
}

TEST_F(MapActionsWindowFixture, ListElementsAreChosenAndNoChoiceKeepsTheValue)
{
	// An action link of the first action, chosen from the actions by name.
	int16_t links = add_map_action_parameter_of_type(0, _parameter_action_identifier, four_cc("actv"));
	ASSERT_NE(links, NONE);
	// The parameter was added straight to the map and has no row until the window is refreshed.
	refresh_map_actions_window();
	select_rows(MAP_ACTION_LIST_ITEM, 0);
	select_rows(PARAMETER_LIST_ITEM, links);
	std::vector<std::string> shown;
	script.steps.push_back(
		[&shown](QDialog *dialog)
		{
			QComboBox *combo = child<QComboBox>(dialog, ELEMENT_VALUE_ITEM);
			for (int n = 0; n < combo->count(); ++n) shown.push_back(combo->itemText(n).toStdString());
			// The actions follow the fixed choices, so + 0 is the first action and + 1 the second,
			// index 1.
			combo->setCurrentIndex(NUMBER_OF_FIXED_CHOICES + 1);
			press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
		});
	click(ADD_ELEMENT_ITEM);
	// The fixed choices and one entry for each of the sample's three actions.
	ASSERT_EQ(shown.size(), size_t(NUMBER_OF_FIXED_CHOICES + 3));
	// The initially active action's mark is shown as a star.
	EXPECT_EQ(shown[NUMBER_OF_FIXED_CHOICES][0], '*');
	int16_t linked;
	ASSERT_EQ(get_map_action_parameter_array(0, four_cc("actv"), _parameter_action_identifier, &linked, 1), 1);
	// The link stores the action's identifier, not its row in the combo box or its index.
	EXPECT_EQ(linked, get_map_action_identifier(1));

	select_rows(ELEMENT_LIST_ITEM, 0);
	script.steps.push_back(
		[](QDialog *dialog)
		{
			child<QComboBox>(dialog, ELEMENT_VALUE_ITEM)->setCurrentIndex(-1);
			press(dialog, MAP_ACTION_DIALOG_OK_ITEM);
		});
	click(EDIT_ELEMENT_ITEM);
	ASSERT_EQ(get_map_action_parameter_array(0, four_cc("actv"), _parameter_action_identifier, &linked, 1), 1);
	// With nothing chosen, OK leaves the link from the first half of the test in place.
	EXPECT_EQ(linked, get_map_action_identifier(1));
}

TEST_F(MapActionsWindowFixture, TheTypeListStartsWithNoneAndSortsTheTemplateNames)
{
	std::vector<std::string> names;
	for (int16_t n = 0; n < get_map_action_type_entry_count(); ++n) names.push_back(get_map_action_type_entry(n)->text);
	EXPECT_EQ(names,
		(std::vector<std::string>{"NONE", "Activate others", "Any action", "Excluded teams", "Game state test", "Lock",
			"Null", "On failure", "Player count test", "Score test", "Staggered release", "Tutorial test", "Victory",
			"Wait"}));
	EXPECT_EQ(get_map_action_type_entry(0)->type, tag(NONE));
	// NONE has entry 0 and the thirteen names follow in alphabetical order, so Victory is 12 and
	// Wait 13.
	EXPECT_EQ(find_map_action_type_entry(four_cc("wait")), 13);
	EXPECT_EQ(find_map_action_type_entry(four_cc("vict")), 12);
	// An unknown type gives NONE, not 0, which would be the entry for an action without a type.
	EXPECT_EQ(find_map_action_type_entry(four_cc("nope")), NONE);
	ASSERT_TRUE(handle_menu_command(_command_close));
	// Without a map the list is completely empty; even the NONE entry is gone.
	EXPECT_EQ(get_map_action_type_entry_count(), 0);
}
}
