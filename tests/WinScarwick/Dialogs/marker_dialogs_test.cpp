// The marker dialogs on the toolkit, driven as a person would: what they
// show, what a click does, and what OK hands back.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "qt_test_support.h"
#include "scarwick/marker_editing_fixture.h"
#include "WinScarwick/Dialogs/marker_dialogs.h"

namespace
{
// Reports that nothing was snapped and leaves the values alone, so the test reads back what was
// loaded or typed.
bool no_snap(edit_marker_values *)
{
	return false;
}

TEST(EditMarkerDialog, ShowsTheValuesAndHandsBackTheTypedOnes)
{
	ensure_qt_application();
	edit_marker_values values;
	values.difficulty = 1;
	values.x = "2.00", values.y = "3.00", values.z = "0.00";
	values.yaw = "90";
	// The first two flags start in different states, so a mix-up between their boxes would show;
	// box 1024 is the one for flags[1].
	values.flags[0] = _check_checked;
	values.flags[1] = _check_indeterminate;
	CEditMarkerDlg dialog(nullptr, no_snap);
	dialog.load(values);
	QComboBox *difficulty = dialog.findChild<QComboBox *>("1017");
	ASSERT_NE(difficulty, nullptr);
	EXPECT_EQ(difficulty->count(), 3) << "no mixed item for one marker";
	EXPECT_EQ(difficulty->currentIndex(), 1);
	EXPECT_EQ(dialog.findChild<QLineEdit *>("1055")->text(), "2.00");
	// A standard three-state Qt box steps from partial to checked. This dialog has its own order,
	// partial to unchecked to checked, which the clicks below pin down.
	QCheckBox *stone = dialog.findChild<QCheckBox *>("1024");
	EXPECT_EQ(stone->checkState(), Qt::PartiallyChecked);
	// A click on an indeterminate box unchecks it; the next checks it.
	stone->click();
	EXPECT_EQ(stone->checkState(), Qt::Unchecked);
	stone->click();
	EXPECT_EQ(stone->checkState(), Qt::Checked);
	EXPECT_FALSE(dialog.findChild<QCheckBox *>("1028")->isEnabled());
	// Checking Relative puts the position to 0.
	dialog.findChild<QCheckBox *>("1123")->click();
	EXPECT_EQ(dialog.findChild<QLineEdit *>("1056")->text(), "0");
	dialog.findChild<QLineEdit *>("1021")->setText("45");
	edit_marker_values read;
	dialog.read(&read);
	EXPECT_TRUE(read.relative);
	// The "0" comes from checking Relative, not from typing; the loaded value was 3.00.
	EXPECT_EQ(read.y, "0");
	EXPECT_EQ(read.yaw, "45");
	// flags[1] reads checked after its two clicks, while flags[0] was never touched and comes back
	// as loaded.
	EXPECT_EQ(read.flags[1], _check_checked);
	EXPECT_EQ(read.flags[0], _check_checked);

	// Loading again into the same dialog must rebuild the list: several markers add a fourth item
	// for differing difficulties, and the mixed value selects it.
	values.multiple = true;
	values.difficulty = EDIT_MARKER_MIXED_DIFFICULTY;
	dialog.load(values);
	EXPECT_EQ(difficulty->count(), 4);
	EXPECT_EQ(difficulty->currentText(), "<mixed selection>");
}

TEST(MultiCheckboxDialog, ShowsOneBoxPerLabelAndReadsThem)
{
	ensure_qt_application();
	CMultiCheckboxDlg dialog(nullptr, "Model Tool Preferences", {"Show All", "Constrain to Grid"}, {true, true});
	EXPECT_EQ(dialog.windowTitle(), "Model Tool Preferences");
	// Item numbers follow the order of the labels: the second label has 1055, and with two labels
	// there is no 1056.
	QCheckBox *grid = dialog.findChild<QCheckBox *>("1055");
	ASSERT_NE(grid, nullptr);
	EXPECT_EQ(grid->text(), "Constrain to Grid");
	EXPECT_EQ(dialog.findChild<QCheckBox *>("1056"), nullptr);
	grid->click();
	// Both boxes started checked, so one click clears the second and leaves the first.
	EXPECT_EQ(dialog.states(), (std::vector<bool>{true, false}));
}

class MarkerDialogsFixture : public MarkerEditingFixture
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		MarkerEditingFixture::SetUp();
	}
};

TEST_F(MarkerDialogsFixture, TheEntryDialogShowsOnlyItsSectionsAndReadsThem)
{
	marker_palette_entry entry = *get_marker_palette_entry(_marker_unit, 0);
	// 0x11 sets bits 0 and 4. The flag boxes are numbered 1070 plus the bit, so 1070 and 1074 are
	// checked and 1071 is not.
	entry.flags = 0x11;
	// 0x5 sets bits 0 and 2; the netgame list has one row per bit, hence the check mark expected
	// on row 2.
	entry.unused_12 = 0x5;
	uint16_t sections;
	tag group;
	ASSERT_TRUE(get_marker_palette_entry_sections(_marker_unit, &sections, &group));
	CMarkerPaletteEntryDlg unit(nullptr, entry, sections, group);
	EXPECT_TRUE(unit.findChild<QCheckBox *>("1070")->isChecked());
	EXPECT_TRUE(unit.findChild<QCheckBox *>("1074")->isChecked());
	EXPECT_FALSE(unit.findChild<QCheckBox *>("1071")->isChecked());
	QListWidget *netgames = unit.findChild<QListWidget *>("1107");
	ASSERT_EQ(netgames->count(), NUMBER_OF_NETGAME_TYPES);
	EXPECT_EQ(netgames->item(2)->checkState(), Qt::Checked);
	EXPECT_EQ(netgames->item(13)->text(), "Custom");
	netgames->item(13)->setCheckState(Qt::Checked);
	unit.findChild<QLineEdit *>("1068")->setText("4");
	unit.findChild<QCheckBox *>("1070")->click();
	unit.read(&entry);
	// Clearing bit 0 turns flags 0x11 into 0x10, and checking row 13 adds 0x2000 to 0x5, giving
	// 0x2005. The bits that were not touched have to survive the read.
	EXPECT_EQ(entry.team_index, 4);
	EXPECT_EQ(entry.flags, 0x10);
	EXPECT_EQ(entry.unused_12, 0x2005);

	// The observer's shows the team alone, and is shorter.
	ASSERT_TRUE(get_marker_palette_entry_sections(_marker_observer, &sections, &group));
	CMarkerPaletteEntryDlg observer(nullptr, entry, sections, group);
	int visible = 0;
	// Neither dialog is ever shown, so isVisible would be false for every box; isHidden tells
	// which ones were hidden on purpose.
	for (QGroupBox *box : observer.findChildren<QGroupBox *>()) visible += !box->isHidden();
	EXPECT_EQ(visible, 1);
	// Hiding a group box does not mark its children as hidden, so the parent is asked as well.
	EXPECT_TRUE(observer.findChild<QComboBox *>("1066")->isHidden() ||
		observer.findChild<QComboBox *>("1066")->parentWidget()->isHidden());
	EXPECT_LT(observer.sizeHint().height(), unit.sizeHint().height());
}

TEST_F(MarkerDialogsFixture, ThePaletteDialogListsTheTypesEntriesAndEnablesItsButtons)
{
	CMarkerPaletteDlg dialog(nullptr, _marker_unit);
	EXPECT_EQ(dialog.windowTitle(), "Marker Palette for type: Unit");
	QTreeWidget *list = dialog.list_control();
	ASSERT_EQ(list->topLevelItemCount(), 2);
	EXPECT_EQ(list->columnCount(), 5);
	EXPECT_EQ(list->headerItem()->text(4), "Flags");
	QPushButton *edit = dialog.findChild<QPushButton *>("1014");
	QPushButton *remove = dialog.findChild<QPushButton *>("1013");
	EXPECT_FALSE(remove->isEnabled());
	// Selecting from code adds to the selection here, so the second call below leaves two rows
	// selected. Remove works on one or more rows, Edit on a single one.
	list->topLevelItem(0)->setSelected(true);
	EXPECT_TRUE(edit->isEnabled());
	EXPECT_TRUE(remove->isEnabled());
	list->topLevelItem(1)->setSelected(true);
	EXPECT_FALSE(edit->isEnabled()) << "Edit takes exactly one row";
	EXPECT_TRUE(remove->isEnabled());
	EXPECT_EQ(dialog.selected_rows().size(), 2u);

	CMarkerPaletteDlg models(nullptr, _marker_model);
	EXPECT_TRUE(models.findChild<QPushButton *>("1014")->isHidden()) << "the Model type has no entry editor";
}
}
