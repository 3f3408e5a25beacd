// The editor's modal dialogs on the offscreen platform, driven as a person
// would: typing into their edits, choosing in their lists, pressing their
// buttons, and answering the boxes they show.
#include <functional>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "engine/data/engine_tag_fixture.h"
#include "qt_test_support.h"
#include "WinScarwick/Dialogs/editor_dialogs.h"

namespace
{
// The box a dialog shows next: its text is recorded and it is answered.
struct box_answerer
{
	// Stays empty when no box came up, which is how the tests tell a silent acceptance from a
	// complaint.
	std::vector<std::string> texts;
	QMessageBox::StandardButton answer = QMessageBox::Ok;

	// Must be called before the step that opens the box: that step blocks in the box's own event
	// loop, and the zero-delay timer queued here fires inside it. One call answers at most one
	// box. The timer holds a pointer to this object, so pending events have to be run before it
	// goes out of scope.
	void expect_box(void)
	{
		QTimer::singleShot(0,
			[this]
			{
				// The cast also rules out an ordinary dialog that happens to be the active modal
				// widget; nothing is recorded or closed then.
				QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
				if (!box) return;
				texts.push_back(box->text().toStdString());
				box->done(answer);
			});
	}
};

// The dialogs name each control with its decimal item number, so the number is the lookup key. The
// result is null when no child has both that name and the type T.
template <typename T> T *item(QWidget *dialog, int id)
{
	return dialog->findChild<T *>(QString::number(id));
}

// Runs the action inside the dialog's own modal loop once it shows.
void while_running(const std::function<void(QDialog *)> &action)
{
	// Queued before the call that runs the dialog, because that call does not return until the
	// dialog closes. The action is captured by copy, so the caller's temporary may be gone by
	// then. It has to press a closing button, or the modal loop goes on waiting.
	QTimer::singleShot(0,
		[action]
		{
			QDialog *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
			ASSERT_TRUE(dialog);
			action(dialog);
		});
}
}

class EditorDialogs : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		// The application must exist before any widget is made, and the dialogs are installed
		// last; TearDown undoes them first, while the tag fixture is still up.
		EngineTagTest::SetUp();
		ensure_qt_application();
		install_editor_dialogs();
	}

	void TearDown() override
	{
		remove_editor_dialogs();
		EngineTagTest::TearDown();
	}
};

TEST_F(EditorDialogs, TheValuePromptTakesValuesWithinItsBoundsOnly)
{
	struct typed_case
	{
		const char *typed;
		bool accepted;
		float value;
		const char *box;
	};
	// Both bounds are inclusive: -10 and 10 pass while 10.001 fails. A text that is no number, the
	// empty one included, gets a longer message that quotes it.
	const typed_case cases[] = {
		{"-10", true, -10.0f, nullptr},
		{"10", true, 10.0f, nullptr},
		{"1.5", true, 1.5f, nullptr},
		{"10.001", false, 0, "Please enter a value between -10.000 and 10.000\n"},
		{"abc", false, 0, "'abc' is not a number.\nPlease enter a value between -10.000 and 10.000\n"},
		{"", false, 0, "'' is not a number.\nPlease enter a value between -10.000 and 10.000\n"},
	};
	for (const typed_case &one : cases)
	{
		SCOPED_TRACE(one.typed);
		// The arguments are the starting value, the maximum and then the minimum, in that order.
		CPromptValueDlg dialog(nullptr, 2.0f, 10.0f, -10.0f);
		EXPECT_EQ(dialog.windowTitle(), "Enter the new value:");
		QLineEdit *edit = item<QLineEdit>(&dialog, VALUE_ITEM);
		ASSERT_TRUE(edit);
		EXPECT_EQ(edit->text(), "2.00");
		dialog.show();
		edit->setText(one.typed);
		box_answerer boxes;
		boxes.expect_box();
		item<QPushButton>(&dialog, DIALOG_OK_ITEM)->click();
		// Runs the timer left over when the value was accepted and no box opened; left queued, it
		// would fire after boxes is destroyed.
		process_pending_qt_events();
		EXPECT_EQ(dialog.result() == QDialog::Accepted, one.accepted);
		EXPECT_EQ(dialog.isVisible(), !one.accepted);
		if (one.accepted)
		{
			EXPECT_EQ(dialog.answer(), one.value);
			EXPECT_TRUE(boxes.texts.empty());
		}
		else
		{
			// A refused entry does not reach the answer, which still holds the starting 2.0.
			EXPECT_EQ(dialog.answer(), 2.0f);
			ASSERT_EQ(boxes.texts.size(), 1u);
			EXPECT_EQ(boxes.texts[0], one.box);
		}
	}
}

TEST_F(EditorDialogs, RunValuePromptHandsBackTheValueOrNothingOnCancel)
{
	float value = 0.0f;
	while_running(
		[](QDialog *dialog)
		{
			item<QLineEdit>(dialog, VALUE_ITEM)->setText("1.5");
			item<QPushButton>(dialog, DIALOG_OK_ITEM)->click();
		});
	// The maximum comes before the minimum here too.
	ASSERT_TRUE(run_value_prompt(&value, 10, -10));
	EXPECT_EQ(value, 1.5f);
	while_running(
		[](QDialog *dialog)
		{
			item<QLineEdit>(dialog, VALUE_ITEM)->setText("3");
			item<QPushButton>(dialog, DIALOG_CANCEL_ITEM)->click();
		});
	EXPECT_FALSE(run_value_prompt(&value, 10, -10));
	// The 3 typed before Cancel is dropped and the caller's variable keeps the 1.5 of the first
	// run.
	EXPECT_EQ(value, 1.5f);
}

TEST_F(EditorDialogs, TheTagPickerOpensOnlyAChosenTag)
{
	const tag mesh = four_cc("mesh");
	write_tag(mesh, "river", "x", 1, 11);
	tag_index hill = write_tag(mesh, "green hill", "x", 1, 11);
	// Belongs to another group, so the mesh list below must hold two rows, not three.
	write_tag(four_cc("medi"), "water", "x", 1, 1);
	CStandardGetTagDlg dialog(nullptr, "Select a mesh:", mesh, nullptr, nullptr);
	EXPECT_EQ(dialog.windowTitle(), "Select a mesh:");
	QListWidget *list = item<QListWidget>(&dialog, TAG_LIST_ITEM);
	ASSERT_TRUE(list);
	ASSERT_EQ(list->count(), 2);
	// Sorted by name.
	EXPECT_EQ(list->item(0)->text(), "green hill");
	EXPECT_EQ(list->item(1)->text(), "river");
	QPushButton *open = item<QPushButton>(&dialog, DIALOG_OK_ITEM);
	EXPECT_EQ(open->text(), "Open");
	EXPECT_FALSE(open->isEnabled());
	dialog.show();
	// Enter with nothing chosen does nothing.
	dialog.accept();
	EXPECT_TRUE(dialog.isVisible());
	// The refused accept also leaves the answer at NONE, so nothing is taken from the list until a
	// row is chosen.
	EXPECT_EQ(dialog.answer(), NONE);
	list->setCurrentRow(0);
	EXPECT_TRUE(open->isEnabled());
	open->click();
	EXPECT_EQ(dialog.result(), QDialog::Accepted);
	EXPECT_EQ(dialog.answer(), hill);
}

TEST_F(EditorDialogs, TheTagPickerListsOnlyWhatTheFilterKeepsAndCancelAnswersNone)
{
	const tag mesh = four_cc("mesh");
	write_tag(mesh, "river", "x", 1, 11);
	write_tag(mesh, "green hill", "xy", 2, 11);
	// The filter looks at the tag's size: river holds one byte and is dropped, green hill holds
	// two and stays.
	auto two_bytes = [](tag_index index, void *) { return tag_file_get_size(index) == 2; };
	while_running(
		[](QDialog *dialog)
		{
			QListWidget *list = item<QListWidget>(dialog, TAG_LIST_ITEM);
			EXPECT_EQ(list->count(), 1);
			EXPECT_EQ(list->item(0)->text(), "green hill");
			// A row is chosen before Cancel, so the NONE returned below comes from cancelling and
			// not from an empty selection.
			list->setCurrentRow(0);
			item<QPushButton>(dialog, DIALOG_CANCEL_ITEM)->click();
		});
	EXPECT_EQ(run_get_tag_dialog("Select a mesh:", mesh, two_bytes, nullptr), NONE);
}

TEST_F(EditorDialogs, ThePutTagDialogAsksBeforeReplacingANameInAnyCase)
{
	const tag mesh = four_cc("mesh");
	tag_index hill = write_tag(mesh, "Green Hill", "x", 1, 11);
	struct put_case
	{
		const char *typed;
		QMessageBox::StandardButton answer;
		bool asked, created;
	};
	// Names are matched without regard to case and with outer spaces trimmed, so the first three
	// rows all hit the stored tag. Blank text is refused without a question, and for the last two
	// rows the Yes goes unused because no box opens.
	const put_case cases[] = {
		{"green hill", QMessageBox::No, true, false},
		{"  Green Hill ", QMessageBox::No, true, false},
		{"GREEN HILL", QMessageBox::Yes, true, true},
		{"brand new", QMessageBox::Yes, false, true},
		{"   ", QMessageBox::Yes, false, false},
	};
	for (const put_case &one : cases)
	{
		SCOPED_TRACE(one.typed);
		CStandardPutTagDlg dialog(nullptr, "Name the mesh:", mesh, "new mesh", 11);
		QLineEdit *edit = item<QLineEdit>(&dialog, TAG_NAME_ITEM);
		EXPECT_EQ(edit->text(), "new mesh");
		EXPECT_EQ(edit->maxLength(), 31);
		EXPECT_FALSE(item<QListWidget>(&dialog, TAG_LIST_ITEM)->isEnabled());
		dialog.show();
		edit->setText(one.typed);
		// Read before the press, since a Yes remakes the tag. The question quotes the stored
		// spelling and not the typed one: typing "green hill" asks about 'Green Hill'.
		std::string stored_name = tag_file_get_name(hill);
		tag stored_id = tag_file_get_subgroup_tag(hill);
		box_answerer boxes;
		boxes.answer = one.answer;
		boxes.expect_box();
		item<QPushButton>(&dialog, DIALOG_OK_ITEM)->click();
		// Also drains the timer in the rows that show no box, before boxes is destroyed.
		process_pending_qt_events();
		EXPECT_EQ(boxes.texts.size(), one.asked ? 1u : 0u);
		if (one.asked)
		{
			EXPECT_EQ(boxes.texts[0], "Are you sure you want to replace '" + stored_name + "'?");
		}
		EXPECT_EQ(dialog.result() == QDialog::Accepted, one.created);
		EXPECT_EQ(dialog.answer() != NONE, one.created);
		if (one.created && one.asked)
		{
			// The same tag, made anew under the name typed.
			EXPECT_EQ(tag_file_get_subgroup_tag(dialog.answer()), stored_id);
			EXPECT_EQ(tag_file_get_size(dialog.answer()), 0);
			// Follows the remade tag, so that the rows after it read the name and id of the one
			// that now exists.
			hill = dialog.answer();
		}
	}
}

TEST_F(EditorDialogs, TheNamePromptKeepsAtMost255CharactersAndRefusesAnEmptyName)
{
	std::string long_name(300, 'n');
	// The room beyond PROMPT_NAME_BUFFER_SIZE lets an overlong name be handed in, so the cut to
	// 255 is the dialog's doing.
	char name[PROMPT_NAME_BUFFER_SIZE + 64];
	std::snprintf(name, sizeof(name), "%s", long_name.c_str());
	CPromptNameDlg dialog(nullptr, name);
	QLineEdit *edit = item<QLineEdit>(&dialog, NAME_ITEM);
	EXPECT_EQ(edit->text().size(), 255);
	dialog.show();
	// With the cursor at the end and the edit already full, the insert has no room and adds
	// nothing.
	edit->end(false);
	edit->insert("more");
	EXPECT_EQ(edit->text().size(), 255);
	edit->setText("");
	item<QPushButton>(&dialog, DIALOG_OK_ITEM)->click();
	// OK on an empty name leaves the dialog open, so the same dialog can go on to take a proper
	// name.
	EXPECT_TRUE(dialog.isVisible());
	edit->setText("Squad A");
	item<QPushButton>(&dialog, DIALOG_OK_ITEM)->click();
	EXPECT_EQ(dialog.result(), QDialog::Accepted);
	dialog.copy_name(name);
	EXPECT_STREQ(name, "Squad A");
}

TEST_F(EditorDialogs, TheLocationPromptShowsAndTakesCells)
{
	// A cell is 512 world units: 768 / 512 shows as 1.50, -512 / 512 as -1.00, and 100 / 512 =
	// 0.195 rounds to 0.20 for display.
	world_point3d point = {768, -512, 100};
	while_running(
		[](QDialog *dialog)
		{
			EXPECT_EQ(item<QLineEdit>(dialog, LOCATION_X_ITEM)->text(), "1.50");
			EXPECT_EQ(item<QLineEdit>(dialog, LOCATION_Y_ITEM)->text(), "-1.00");
			EXPECT_EQ(item<QLineEdit>(dialog, LOCATION_Z_ITEM)->text(), "0.20");
			item<QLineEdit>(dialog, LOCATION_X_ITEM)->setText("2");
			item<QLineEdit>(dialog, LOCATION_Y_ITEM)->setText("-0.5");
			item<QLineEdit>(dialog, LOCATION_Z_ITEM)->setText("0.001");
			item<QPushButton>(dialog, DIALOG_OK_ITEM)->click();
		});
	ASSERT_TRUE(run_location_prompt(&point));
	// The way back multiplies by 512: 2 gives 1024 and -0.5 gives -256. For z, 0.001 gives 0.512,
	// which ends as 0, so the fraction is cut off and not rounded up.
	EXPECT_EQ(point.x, 1024);
	EXPECT_EQ(point.y, -256);
	EXPECT_EQ(point.z, 0);
}

TEST_F(EditorDialogs, QuestionsAnswerWhatWasPressed)
{
	const std::pair<QMessageBox::StandardButton, prompt_answer> cases[] = {{QMessageBox::Yes, _prompt_answer_yes},
		{QMessageBox::No, _prompt_answer_no}, {QMessageBox::Cancel, _prompt_answer_cancel}};
	for (const auto &[button, answer] : cases)
	{
		box_answerer boxes;
		boxes.answer = button;
		// Queued first because the question below blocks until its box is answered.
		boxes.expect_box();
		EXPECT_EQ(ask_prompt_question("Save 'x' before closing?", "Warning", _prompt_buttons_yes_no_cancel), answer);
		ASSERT_EQ(boxes.texts.size(), 1u);
		EXPECT_EQ(boxes.texts[0], "Save 'x' before closing?");
	}
}
