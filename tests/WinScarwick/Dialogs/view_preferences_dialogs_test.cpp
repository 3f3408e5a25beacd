// View Preferences, the colour button and the colour picker, run as a person
// would; and what the picker makes of the numbers typed into it.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimer>

#include "engine/graphics/editor_services.h"
#include "platform/qt/platform_qt.h"
#include "qt_test_support.h"
#include "scarwick/document/commands.h"
#include "scarwick/pictures/overhead_view.h"
#include "WinScarwick/Dialogs/view_preferences_dialogs.h"

namespace
{
// Finds a control by its item number, which is its object name in decimal. The result is null when
// no child of type T has that name, and most callers here use it unchecked.
template <typename T> T *item(QWidget *dialog, int id)
{
	return dialog->findChild<T *>(QString::number(id));
}

// What the person does in the dialog that shows next.
std::function<void(QDialog *)> person;

// The observer SetUp installs. It does nothing while person is empty, so a test can drive its
// dialog through while_modal instead.
void run_person(QDialog *dialog)
{
	if (person) person(dialog);
}

// Runs the action inside the next modal loop once its dialog shows.
void while_modal(const std::function<void(QDialog *)> &action)
{
	// A zero timer fires only when an event loop runs, so this must be called before the exec or
	// click that opens the dialog. The action is captured by copy because the timer fires after
	// while_modal has returned. Whatever the action itself refers to must live until the dialog
	// closes.
	QTimer::singleShot(0,
		[action]
		{
			QDialog *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
			// Returns from the timer's function only; the modal loop would go on without a button
			// press.
			ASSERT_TRUE(dialog);
			action(dialog);
		});
}
} // namespace

class ViewPreferencesDialogs : public testing::Test
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		install_platform_qt_hooks();
		register_view_preferences_dialogs();
		set_qt_modal_dialog_observer(run_person);
		// A whole copy, since the tests change the live preferences in place and TearDown writes
		// this copy back over them.
		saved = *get_view_preferences();
		person = nullptr;
	}

	// person goes first, as it may still refer to local variables of a test that has ended. The
	// two overhead colours are set apart from the saved preferences and go back to their defaults,
	// not to the values found at the start.
	void TearDown() override
	{
		person = nullptr;
		set_qt_modal_dialog_observer(nullptr);
		remove_view_preferences_dialogs();
		remove_platform_qt_hooks();
		*get_view_preferences() = saved;
		set_overhead_observer_color(DEFAULT_OVERHEAD_OBSERVER_COLOR);
		set_overhead_point_color(DEFAULT_OVERHEAD_POINT_COLOR);
	}

	// Writes the live preferences directly, without a dialog, to give a test its starting point.
	static void set_view(int16_t mode, bool media, bool objects, bool models)
	{
		view_preferences *preferences = get_view_preferences();
		preferences->wireframe_mode = mode;
		preferences->show_media = media;
		preferences->show_objects = objects;
		preferences->show_models = models;
	}

	view_preferences saved;
};

TEST(ColorPickerNumbers, PlainColoursKeepEachNumbersLowByte)
{
	struct plain_case
	{
		int32_t red, green, blue;
		uint32_t color;
	};
	// Red is the lowest byte of the result, then green, then blue, so 12, 34, 56 gives 0x38220C.
	// Numbers outside 0 to 255 wrap instead of being clamped: 300 is 0x12C and leaves 0x2C, which
	// is 44, and -1 leaves 0xFF.
	const plain_case cases[] = {
		{300, 0, 0, 44},
		{12, 34, 56, 0x38220C},
		{-1, 256, 511, 0xFF00FF},
		{255, 255, 255, 0xFFFFFF},
	};
	for (const plain_case &c : cases)
		EXPECT_EQ(plain_color_from_typed(c.red, c.green, c.blue), c.color) << c.red << " " << c.green << " " << c.blue;
}

TEST(ColorPickerNumbers, RecordsTakeEachNumberAsAHighByteAndTheirFlagsWhole)
{
	struct record_case
	{
		int32_t red, green, blue;
		bool reversed, tint, unused;
		rgb_color color;
	};
	// The low byte of each number becomes the high byte of a 16-bit channel, so 300 gives 0x2C00
	// and -1 gives 0xFF00. The flags add up from reversed 1, tint 2 and unused 4; reversed with
	// unused is 5.
	const record_case cases[] = {
		{255, 128, 1, false, false, false, {0xFF00, 0x8000, 0x0100, 0}},
		{0, 0, 0, true, false, true, {0, 0, 0, 5}},
		{300, -1, 2, false, true, false, {0x2C00, 0xFF00, 0x0200, 2}},
	};
	for (const record_case &c : cases)
	{
		// The record starts with other flag bits set, so the expected flags also prove that the
		// old ones are replaced, not merged.
		rgb_color color = {1, 2, 3, 0xFFF0};
		record_color_from_typed(c.red, c.green, c.blue, c.reversed, c.tint, c.unused, &color);
		EXPECT_EQ(color.red, c.color.red);
		EXPECT_EQ(color.green, c.color.green);
		EXPECT_EQ(color.blue, c.color.blue);
		EXPECT_EQ(color.flags, c.color.flags);
	}
	// The way back keeps only each channel's high byte: 0x12FF gives 0x12, and blue 0x00FF gives
	// 0.
	rgb_color start = {0x12FF, 0xAB00, 0x00FF, 0};
	EXPECT_EQ(plain_color_from_record(&start), 0x00AB12u);
}

TEST_F(ViewPreferencesDialogs, TheChoiceShowsTheWireframeModeAsItsItem)
{
	// The item is the mode plus one, because mode -1 takes the first place in the list. Modes 7
	// and -2 have no entry and give NONE.
	const std::pair<int16_t, int16_t> cases[] = {{-1, 0}, {0, 1}, {3, 4}, {7, int16_t(NONE)}, {-2, int16_t(NONE)}};
	for (const auto &[mode, item] : cases)
	{
		set_view(mode, false, false, false);
		EXPECT_EQ(get_view_preferences_choice().wireframe_item, item) << mode;
	}
	// Without an item the mode stays.
	set_view(7, false, false, false);
	// Carries NONE from mode 7, so applying it must leave the mode alone. Item 2 further down goes
	// the other way, to mode 1.
	view_preferences_choice choice = get_view_preferences_choice();
	apply_view_preferences_choice(&choice);
	EXPECT_EQ(get_view_preferences()->wireframe_mode, 7);
	choice.wireframe_item = 2;
	apply_view_preferences_choice(&choice);
	EXPECT_EQ(get_view_preferences()->wireframe_mode, 1);
}

TEST_F(ViewPreferencesDialogs, OkStoresWhatTheDialogShowsAndCancelNothing)
{
	struct dialog_case
	{
		const char *name;
		int16_t start_mode;
		int chosen_item; // -2: left as shown
		bool check; // every check box set to this
		uint32_t observer_color, point_color;
		int16_t button;
		int shown_item;
		int16_t mode;
		bool media;
		uint32_t stored_observer, stored_point;
	};
	// Start mode 1 shows item 2, and choosing item 3 stores mode 2. Mode 7 matches no entry, so
	// the list shows index -1 and OK keeps the 7. Item 0 is None and stores mode -1. The Cancel
	// row changes every control and must find the starting values again.
	const dialog_case cases[] = {
		{"OK with every change", 1, 3, true, 0x0000FF, 0x00FF00, 1, 2, 2, true, 0x0000FF, 0x00FF00},
		{"Cancel after every change", 1, 4, true, 0x0000FF, 0x00FF00, 2, 2, 1, false, DEFAULT_OVERHEAD_OBSERVER_COLOR,
			DEFAULT_OVERHEAD_POINT_COLOR},
		{"OK in mode 7 without an item", 7, -2, false, DEFAULT_OVERHEAD_OBSERVER_COLOR, DEFAULT_OVERHEAD_POINT_COLOR, 1,
			-1, 7, false, DEFAULT_OVERHEAD_OBSERVER_COLOR, DEFAULT_OVERHEAD_POINT_COLOR},
		{"OK with None", 3, 0, false, 0x111111, DEFAULT_OVERHEAD_POINT_COLOR, 1, 4, -1, false, 0x111111,
			DEFAULT_OVERHEAD_POINT_COLOR},
	};
	for (const dialog_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Objects start on while media and models start off, so a check box tied to the wrong
		// preference would show up in shown_objects.
		set_view(c.start_mode, false, true, false);
		set_overhead_observer_color(DEFAULT_OVERHEAD_OBSERVER_COLOR);
		set_overhead_point_color(DEFAULT_OVERHEAD_POINT_COLOR);
		// Neither a list index nor the -1 of an empty choice, so the check fails if the dialog
		// never ran.
		int shown_item = -3;
		bool shown_objects = false;
		uint32_t shown_observer = 0;
		// Capturing by reference is sound because the dialog opens and closes within this pass of
		// the loop, and the next pass replaces the function.
		person = [&](QDialog *dialog)
		{
			EXPECT_EQ(dialog->windowTitle(), "View Preferences");
			QComboBox *wireframe = item<QComboBox>(dialog, WIREFRAME_MODE_ITEM);
			ASSERT_TRUE(wireframe);
			EXPECT_EQ(wireframe->count(), 5);
			shown_item = wireframe->currentIndex();
			shown_objects = item<QCheckBox>(dialog, SHOW_OBJECTS_ITEM)->isChecked();
			shown_observer = item<CColorButton>(dialog, OVERHEAD_OBSERVER_COLOR_ITEM)->GetColor();
			if (c.chosen_item != -2) wireframe->setCurrentIndex(c.chosen_item);
			for (int id : {SHOW_MEDIA_ITEM, SHOW_OBJECTS_ITEM, SHOW_MODELS_ITEM})
				item<QCheckBox>(dialog, id)->setChecked(c.check);
			// Sets the button's colour directly; the picker it would open has its own tests below.
			item<CColorButton>(dialog, OVERHEAD_OBSERVER_COLOR_ITEM)->SetColor(c.observer_color);
			item<CColorButton>(dialog, OVERHEAD_POINT_COLOR_ITEM)->SetColor(c.point_color);
			item<QPushButton>(dialog, c.button)->click();
		};
		EXPECT_EQ(run_view_preferences_dialog(), c.button == 1);
		EXPECT_EQ(shown_item, c.shown_item);
		EXPECT_TRUE(shown_objects);
		EXPECT_EQ(shown_observer, DEFAULT_OVERHEAD_OBSERVER_COLOR);
		const view_preferences *preferences = get_view_preferences();
		EXPECT_EQ(preferences->wireframe_mode, c.mode);
		EXPECT_EQ(preferences->show_media != 0, c.media);
		// Compared with media on purpose: the loop above gives all the check boxes the same state,
		// and both preferences start off.
		EXPECT_EQ(preferences->show_models != 0, c.media);
		EXPECT_EQ(get_overhead_observer_color(), c.stored_observer);
		EXPECT_EQ(get_overhead_point_color(), c.stored_point);
	}
}

TEST_F(ViewPreferencesDialogs, ThePickerInPlainModeHidesItsFlagsAndMasksEachNumber)
{
	CCustomColorPickerDlg picker(nullptr, 0x00FF80u);
	EXPECT_EQ(picker.windowTitle(), "Color");
	// Neither picker has been shown yet, so isVisible would be false for every control.
	// isVisibleTo asks whether the group would appear once its dialog does.
	EXPECT_FALSE(item<QGroupBox>(&picker, COLOR_FLAGS_GROUP_ITEM)->isVisibleTo(&picker));
	EXPECT_EQ(item<QLineEdit>(&picker, COLOR_RED_ITEM)->text(), "128");
	EXPECT_EQ(item<QLineEdit>(&picker, COLOR_GREEN_ITEM)->text(), "255");
	EXPECT_EQ(item<QLineEdit>(&picker, COLOR_BLUE_ITEM)->text(), "0");
	rgb_color record = {0, 0, 0, 0};
	CCustomColorPickerDlg record_picker(nullptr, &record);
	// Without the flags the dialog is narrower.
	EXPECT_LT(picker.sizeHint().width(), record_picker.sizeHint().width());
	// Red 300 keeps its low byte 44, the "x" in green counts as 0 and blue stays at 0, so the
	// colour is 44.
	while_modal(
		[](QDialog *dialog)
		{
			item<QLineEdit>(dialog, COLOR_RED_ITEM)->setText("300");
			item<QLineEdit>(dialog, COLOR_GREEN_ITEM)->setText("x");
			item<QPushButton>(dialog, 1)->click();
		});
	EXPECT_EQ(picker.exec(), QDialog::Accepted);
	EXPECT_EQ(picker.GetColor(), 44u);
}

TEST_F(ViewPreferencesDialogs, ThePickerInRecordModeEditsTheChannelsAndFlags)
{
	struct record_case
	{
		const char *red;
		bool reversed, unused;
		int16_t button;
		rgb_color after;
	};
	// OK rewrites all three channels from the 8-bit numbers shown, so blue 0x00FF, shown as 0,
	// becomes 0x0000 although nobody typed in it. Cancel must leave the low bytes as they were,
	// 0x12FF included.
	const record_case cases[] = {
		{"16", false, true, 1, {0x1000, 0x8000, 0x0000, 4}},
		{"99", true, true, 2, {0x12FF, 0x8000, 0x00FF, 2}},
	};
	for (const record_case &c : cases)
	{
		SCOPED_TRACE(c.red);
		// Made anew for each row, because the picker edits the record through this pointer.
		rgb_color color = {0x12FF, 0x8000, 0x00FF, 2};
		CCustomColorPickerDlg picker(nullptr, &color);
		EXPECT_TRUE(item<QGroupBox>(&picker, COLOR_FLAGS_GROUP_ITEM)->isVisibleTo(&picker));
		EXPECT_EQ(item<QLineEdit>(&picker, COLOR_RED_ITEM)->text(), "18");
		EXPECT_EQ(item<QLineEdit>(&picker, COLOR_BLUE_ITEM)->text(), "0");
		EXPECT_FALSE(item<QCheckBox>(&picker, COLOR_IS_REVERSED_ITEM)->isChecked());
		EXPECT_TRUE(item<QCheckBox>(&picker, COLOR_USES_GLOBAL_TINT_ITEM)->isChecked());
		while_modal(
			[&c](QDialog *dialog)
			{
				item<QLineEdit>(dialog, COLOR_RED_ITEM)->setText(c.red);
				item<QCheckBox>(dialog, COLOR_IS_REVERSED_ITEM)->setChecked(c.reversed);
				item<QCheckBox>(dialog, COLOR_USES_GLOBAL_TINT_ITEM)->setChecked(false);
				item<QCheckBox>(dialog, COLOR_IS_UNUSED_ITEM)->setChecked(c.unused);
				item<QPushButton>(dialog, c.button)->click();
			});
		picker.exec();
		EXPECT_EQ(color.red, c.after.red);
		EXPECT_EQ(color.green, c.after.green);
		EXPECT_EQ(color.blue, c.after.blue);
		EXPECT_EQ(color.flags, c.after.flags);
	}
}

TEST_F(ViewPreferencesDialogs, TheColourButtonPicksAColourAndShowsItsSwatch)
{
	CColorButton button("   Edit Overhead Point Color...", nullptr);
	// The pixels tested at the end depend on this size; row 14 is half of its height.
	button.resize(220, 28);
	button.SetColor(0x0000FF);
	struct click_case
	{
		const char *red, *green, *blue;
		int16_t answer;
		uint32_t color;
	};
	// The second row is cancelled, so the button keeps the green from the first.
	const click_case cases[] = {{"0", "255", "0", 1, 0x00FF00}, {"255", "255", "255", 2, 0x00FF00}};
	for (const click_case &c : cases)
	{
		// Queued first, because click returns only after the picker it opens has closed.
		while_modal(
			[&c](QDialog *dialog)
			{
				EXPECT_EQ(dialog->windowTitle(), "Color");
				item<QLineEdit>(dialog, COLOR_RED_ITEM)->setText(c.red);
				item<QLineEdit>(dialog, COLOR_GREEN_ITEM)->setText(c.green);
				item<QLineEdit>(dialog, COLOR_BLUE_ITEM)->setText(c.blue);
				item<QPushButton>(dialog, c.answer)->click();
			});
		button.click();
		EXPECT_EQ(button.GetColor(), c.color);
	}
	// grab paints the button without showing it. In this format the pixels are opaque, so they
	// compare directly with qRgb.
	QImage grab = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
	// The swatch: 30 pixels from the frame's inside, the whole inside high.
	EXPECT_EQ(grab.pixel(10, 14), qRgb(0, 255, 0));
	EXPECT_EQ(grab.pixel(33, 14), qRgb(0, 255, 0));
	// The swatch ends somewhere after x = 33 and before x = 36.
	EXPECT_NE(grab.pixel(36, 14), qRgb(0, 255, 0));
}
