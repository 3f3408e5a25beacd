// Dialog controls by id: modify_control per control class, values, texts,
// numbers, radio groups and combo boxes (plain, owner-drawn, from tables).
#include <cstring>
#include <string>

#include <QStandardItemModel>

#include "dialog_control_fixture.h"
#include "expect_fatal.h"

TEST_F(DialogControlFixture, ModifyControlEnablesAndDisablesEveryClass)
{
	// The slider is left out because modify_control halts on that class, as a later test checks.
	for (int16_t id : {_test_push_button, _test_check_box, _test_combo_box, _test_edit, _test_static})
	{
		SCOPED_TRACE(id);
		modify_control(handle(), id, _control_disabled, NONE);
		EXPECT_FALSE(item<QWidget>(id)->isEnabled());
		modify_control(handle(), id, _control_enabled, NONE);
		EXPECT_TRUE(item<QWidget>(id)->isEnabled());
		// Any other state changes nothing.
		modify_control(handle(), id, 7, NONE);
		EXPECT_TRUE(item<QWidget>(id)->isEnabled());
	}
}

// NONE as the value means that the check is left as it is, so a control can be disabled without
// losing its state.
TEST_F(DialogControlFixture, ModifyControlSetsAButtonsCheckAndKeepsItForNone)
{
	modify_control(handle(), _test_check_box, _control_enabled, 1);
	EXPECT_EQ(get_dialog_control_value(handle(), _test_check_box), 1);
	modify_control(handle(), _test_check_box, _control_disabled, NONE);
	EXPECT_FALSE(item<QCheckBox>(_test_check_box)->isEnabled());
	EXPECT_EQ(get_dialog_control_value(handle(), _test_check_box), 1);
	// A check box reads back 2 as well as 0 and 1, so its value must not be treated as a plain yes
	// or no.
	modify_control(handle(), _test_check_box, _control_enabled, 2);
	EXPECT_EQ(get_dialog_control_value(handle(), _test_check_box), 2);
	modify_control(handle(), _test_check_box, _control_enabled, 0);
	EXPECT_EQ(get_dialog_control_value(handle(), _test_check_box), 0);
	modify_control(handle(), _test_push_button, _control_highlighted, NONE);
	EXPECT_TRUE(item<QPushButton>(_test_push_button)->isDown());
}

// The two directions count differently: modify_control takes positions from one, while
// get_dialog_control_value answers from zero. Setting 3 selects the third string and reads back as
// 2.
TEST_F(DialogControlFixture, ModifyControlSelectsComboBoxItemsFromOne)
{
	for (const char *text : {"first", "second", "third"}) add_combo_box_string(handle(), _test_combo_box, text);
	modify_control(handle(), _test_combo_box, _control_enabled, 1);
	EXPECT_EQ(get_dialog_control_value(handle(), _test_combo_box), 0);
	modify_control(handle(), _test_combo_box, _control_enabled, 3);
	EXPECT_EQ(get_dialog_control_value(handle(), _test_combo_box), 2);
	EXPECT_EQ(item<QComboBox>(_test_combo_box)->currentText(), "third");
}

TEST_F(DialogControlFixture, ModifyControlLeavesEditAndStaticTextsAlone)
{
	set_dialog_item_text(handle(), _test_edit, "kept");
	set_dialog_item_text(handle(), _test_static, "also kept");
	set_debug_output(true);
	// The value 5 would be a selection or a check for other classes; for an edit or a static it
	// must neither halt nor replace the text.
	modify_control(handle(), _test_edit, _control_highlighted, 5);
	modify_control(handle(), _test_static, _control_highlighted, 5);
	EXPECT_EQ(item<QLineEdit>(_test_edit)->text(), "kept");
	EXPECT_EQ(item<QLabel>(_test_static)->text(), "also kept");
}

TEST_F(DialogControlFixture, ModifyControlHaltsOnAMissingOrUnknownControl)
{
	// The expected messages are matched as patterns, which is why parentheses and question marks
	// in them are escaped.
	EXPECT_FATAL(modify_control(handle(), 4242, _control_enabled, NONE), "Control 4242 not found in dialog!");
	EXPECT_FATAL(modify_control(handle(), _test_slider, _control_enabled, NONE),
		"MOdify control doesn't work on type QSlider \\(1006\\)!");
	EXPECT_FATAL(modify_control(nullptr, _test_edit, _control_enabled, NONE), "dialog");
}

TEST_F(DialogControlFixture, AComboBoxWithoutASelectionHasNoValue)
{
	// The box is still empty here, so it has no current item. That halts instead of answering
	// NONE, which a caller could mistake for a position.
	EXPECT_FATAL(get_dialog_control_value(handle(), _test_combo_box), "selected_index != NONE");
	EXPECT_FATAL(get_dialog_control_value(handle(), _test_edit), "What is class Edit \\(1004\\)\\?");
	EXPECT_FATAL(get_dialog_control_value(handle(), 4242), "Dialog doesn't have control: 4242");
}

// The choice moves from 1012 to 1010, so the second loop also proves that the button chosen before
// was cleared and not just that the new one was set.
TEST_F(DialogControlFixture, RadioGroupLeavesExactlyTheChosenButtonChecked)
{
	select_dialog_radio_button(handle(), _test_first_radio, _test_last_radio, 1012);
	for (int16_t id = _test_first_radio; id <= _test_last_radio; ++id)
		EXPECT_EQ(get_dialog_control_value(handle(), id), id == 1012 ? 1 : 0) << id;
	select_dialog_radio_button(handle(), _test_first_radio, _test_last_radio, 1010);
	for (int16_t id = _test_first_radio; id <= _test_last_radio; ++id)
		EXPECT_EQ(get_dialog_control_value(handle(), id), id == 1010 ? 1 : 0) << id;
}

// Reading takes the number at the start of the text and ignores the rest: "12abc" gives 12, and
// "3.75" gives 3 as an integer but 3.75 as a real. Text without a leading number, or no text,
// gives 0 and does not halt.
TEST_F(DialogControlFixture, NumbersAndRealsReadAndWriteAsText)
{
	const struct
	{
		const char *text;
		int32_t number;
		double real;
	} cases[] = {{"12abc", 12, 12.0}, {"", 0, 0.0}, {"-7", -7, -7.0}, {"3.75", 3, 3.75}, {"abc", 0, 0.0}};
	for (const auto &one : cases)
	{
		set_dialog_item_text(handle(), _test_edit, one.text);
		EXPECT_EQ(get_dialog_item_number(handle(), _test_edit), one.number) << one.text;
		EXPECT_DOUBLE_EQ(get_dialog_item_real(handle(), _test_edit), one.real) << one.text;
	}
	// Reals are written with two decimals, so 3.14159 becomes "3.14" and the remaining digits are
	// lost on the way back.
	set_dialog_item_real(handle(), _test_edit, 3.14159f);
	EXPECT_EQ(item<QLineEdit>(_test_edit)->text(), "3.14");
	set_dialog_item_number(handle(), _test_edit, -42);
	EXPECT_EQ(item<QLineEdit>(_test_edit)->text(), "-42");
}

TEST_F(DialogControlFixture, ItemTextReadsEditsAndStaticsOnly)
{
	char buffer[DIALOG_ITEM_TEXT_SIZE];
	// The layer's texts hold one byte per character, while Qt holds Unicode. The byte E9 becomes é
	// in the label and comes back as one byte, so the length is 4 and not the 5 bytes of UTF-8.
	set_dialog_item_text(handle(), _test_static, "caf\xE9");
	EXPECT_EQ(item<QLabel>(_test_static)->text(), QString::fromUtf8("café"));
	EXPECT_EQ(get_dialog_item_text(handle(), _test_static, buffer), 4);
	EXPECT_STREQ(buffer, "caf\xE9");
	// The marker text shows that reading from a button returns 0 without writing to the buffer, so
	// a caller must not expect an empty string there.
	std::strcpy(buffer, "untouched");
	EXPECT_EQ(get_dialog_item_text(handle(), _test_push_button, buffer), 0);
	EXPECT_STREQ(buffer, "untouched");
	// A long text is cut at 255 characters.
	std::string long_text(300, 'x');
	set_dialog_item_text(handle(), _test_edit, long_text.c_str());
	EXPECT_EQ(get_dialog_item_text(handle(), _test_edit, buffer), 255);
	// A missing item's text is not set, and nothing halts.
	set_dialog_item_text(handle(), 4242, "nowhere");
}

TEST_F(DialogControlFixture, ItemsShowHideAndReportTheirClass)
{
	// A child widget counts as visible only when its window is shown too, so without this the
	// check after show_dialog_item would fail.
	dialog->show();
	hide_dialog_item(handle(), _test_edit);
	EXPECT_FALSE(item<QLineEdit>(_test_edit)->isVisible());
	show_dialog_item(handle(), _test_edit);
	EXPECT_TRUE(item<QLineEdit>(_test_edit)->isVisible());
	EXPECT_TRUE(dialog_item_class_is(handle(), _test_combo_box, "ComboBox"));
	EXPECT_FALSE(dialog_item_class_is(handle(), _test_combo_box, "Edit"));
	platform_control_rectangle rectangle;
	get_dialog_item_rectangle(handle(), _test_edit, &rectangle);
	QLineEdit *edit = item<QLineEdit>(_test_edit);
	// The rectangle is relative to the dialog, as x() of a direct child is, and not to the screen.
	EXPECT_EQ(rectangle.left, edit->x());
	EXPECT_EQ(rectangle.right - rectangle.left, edit->width());
	set_dialog_item_text(handle(), _test_edit, "select me");
	// A range beyond the text is cut to it, so these extremes select everything. The end is
	// exclusive: 0 to 6 selects the six letters of "select".
	select_dialog_item_text(handle(), _test_edit, -32768, 32767);
	EXPECT_EQ(edit->selectedText(), "select me");
	select_dialog_item_text(handle(), _test_edit, 0, 6);
	EXPECT_EQ(edit->selectedText(), "select");
	EXPECT_FATAL(
		select_dialog_item_text(handle(), _test_static, 0, 1), "dialog_item_class_is\\(dialog, item, \"Edit\"\\)");
	// Hiding a missing item halts, whereas setting the text of a missing item is ignored.
	EXPECT_FATAL(hide_dialog_item(handle(), 4242), "window");
}

TEST_F(DialogControlFixture, DefaultButtonMovesAndEnabledButtonsFlash)
{
	set_dialog_default_button(handle(), _test_push_button);
	EXPECT_TRUE(item<QPushButton>(_test_push_button)->isDefault());
	// The result tells whether the button was flashed. Afterwards the button must be up again, and
	// a disabled button or a control that is no button gives false.
	EXPECT_TRUE(flash_dialog_button(handle(), _test_push_button));
	EXPECT_FALSE(item<QPushButton>(_test_push_button)->isDown());
	modify_control(handle(), _test_push_button, _control_disabled, NONE);
	EXPECT_FALSE(flash_dialog_button(handle(), _test_push_button));
	EXPECT_FALSE(flash_dialog_button(handle(), _test_edit));
}

TEST_F(DialogControlFixture, OwnerDrawnComboBoxesKeepThePrefixAndShowTheText)
{
	// With 79 characters the text is the longest one accepted; 80 fails the strict length check
	// below.
	add_combo_box_string(handle(), _test_owner_drawn_combo_box, std::string(79, 'a').c_str());
	EXPECT_EQ(get_combo_box_count(handle(), _test_owner_drawn_combo_box), 1);
	QComboBox *combo_box = item<QComboBox>(_test_owner_drawn_combo_box);
	EXPECT_EQ(combo_box->itemText(0), QString(79, 'a'));
	char text[DIALOG_ITEM_TEXT_SIZE];
	// The stored text differs from the shown one: the hook returns it with the prefix 'E' that
	// add_combo_box_string put in front, while itemText gives the letters alone.
	get_platform_dialog_control_hooks()->get_combo_box_item_text(
		handle(), _test_owner_drawn_combo_box, 0, text, sizeof(text));
	EXPECT_EQ(text[0], 'E');
	EXPECT_FATAL(add_combo_box_string(handle(), _test_owner_drawn_combo_box, std::string(80, 'a').c_str()),
		"strlen\\(cstring\\)<TEMPORARY_COPY_LENGTH");
	clear_combo_box(handle(), _test_owner_drawn_combo_box);
	EXPECT_EQ(get_combo_box_count(handle(), _test_owner_drawn_combo_box), 0);
	EXPECT_FATAL(
		add_combo_box_string(handle(), _test_edit, "x"), "dialog_item_class_is\\(dialog, item, \"ComboBox\"\\)");
	EXPECT_FATAL(clear_combo_box(handle(), 4242), "combobox");
}

TEST(ComboBoxItemKinds, FollowThePrefix)
{
	EXPECT_EQ(get_combo_box_item_kind("Eenabled"), _combo_box_item_enabled);
	EXPECT_EQ(get_combo_box_item_kind("edisabled"), _combo_box_item_disabled);
	EXPECT_EQ(get_combo_box_item_kind("-"), _combo_box_item_separator);
	// A hyphen right after the prefix also makes a separator, so an enabled item cannot have "-"
	// as its text.
	EXPECT_EQ(get_combo_box_item_kind("E-"), _combo_box_item_separator);
	EXPECT_FATAL(get_combo_box_item_kind("Xbad"), "buffer\\[0\\]=='e'");
}

namespace
{
// A table in the machine's byte order: entry count, then per entry the item
// relative to the base, the string count and the prefixed strings.
std::vector<uint8_t> make_combo_box_table(const std::vector<std::pair<int16_t, std::vector<std::string>>> &entries)
{
	std::vector<uint8_t> bytes;
	// Copies the two bytes as they lie in memory, which gives the machine's byte order and needs
	// no alignment in the vector.
	auto word = [&](int16_t value)
	{
		uint8_t raw[2];
		std::memcpy(raw, &value, 2);
		bytes.insert(bytes.end(), raw, raw + 2);
	};
	word(int16_t(entries.size()));
	for (const auto &[relative_item, strings] : entries)
	{
		word(relative_item);
		word(int16_t(strings.size()));
		// The extra byte takes in the terminating zero. One entry with the string "Etext" thus
		// needs 2 bytes for the entry count, 2 for the item, 2 for the string count and 6 for the
		// text, 12 in all.
		for (const std::string &text : strings) bytes.insert(bytes.end(), text.c_str(), text.c_str() + text.size() + 1);
	}
	return bytes;
}
}

TEST_F(DialogControlFixture, TablesFillPlainBoxesWithoutDisabledItemsAndOwnerDrawnBoxesWithAll)
{
	// Registration is handed a pointer and a size, and nothing here takes the table back, so
	// static storage keeps the bytes valid after the test returns.
	static const std::vector<uint8_t> table =
		make_combo_box_table({{2, {"Eshown", "ehidden"}}, {3, {"Eshown", "edisabled", "-"}}});
	register_combo_box_table(300, table.data(), table.size());
	// Items are the base plus the entry's number: 1000 + 2 is the plain box and 1000 + 3 the
	// owner-drawn one. The result is the number of bytes walked, here 2 + 19 + 23 = 44, the whole
	// table.
	EXPECT_EQ(fill_combo_boxes_from_resource(handle(), 300, 1000), table.size());
	QComboBox *plain = item<QComboBox>(_test_combo_box);
	ASSERT_EQ(plain->count(), 1);
	EXPECT_EQ(plain->itemText(0), "shown");
	EXPECT_EQ(plain->currentIndex(), 0);
	QComboBox *owner_drawn = item<QComboBox>(_test_owner_drawn_combo_box);
	ASSERT_EQ(owner_drawn->count(), 3);
	EXPECT_EQ(owner_drawn->itemText(0), "shown");
	EXPECT_EQ(owner_drawn->itemText(1), "disabled");
	EXPECT_EQ(owner_drawn->currentIndex(), 0);
	// The disabled item cannot be chosen; the separator is a separator.
	auto *model = qobject_cast<QStandardItemModel *>(owner_drawn->model());
	ASSERT_NE(model, nullptr);
	EXPECT_TRUE(model->item(0)->isEnabled());
	EXPECT_FALSE(model->item(1)->isEnabled());
	EXPECT_FALSE(model->item(2)->isEnabled());
	// An unregistered table is no error: the result is 0 and nothing halts.
	EXPECT_EQ(fill_combo_boxes_from_resource(handle(), 301, 1000), 0u);
}

TEST_F(DialogControlFixture, TablesThatNameNoComboBoxOrRunShortHalt)
{
	// Offset 4 leads to 1004, the edit, which exists but is not a combo box.
	static const std::vector<uint8_t> wrong_item = make_combo_box_table({{4, {"Etext"}}});
	register_combo_box_table(302, wrong_item.data(), wrong_item.size());
	EXPECT_FATAL(fill_combo_boxes_from_resource(handle(), 302, 1000),
		"item_class\\(dialog, item\\) && dialog_item_class_is\\(dialog, item, \"ComboBox\"\\)");
	static std::vector<uint8_t> short_table = make_combo_box_table({{2, {"Etext"}}});
	// Dropping the last byte removes the zero that ends "Etext", leaving 11 of 12 bytes, so the
	// string has no end within the table.
	short_table.resize(short_table.size() - 1);
	register_combo_box_table(303, short_table.data(), short_table.size());
	EXPECT_FATAL(fill_combo_boxes_from_resource(handle(), 303, 1000), "end");
}
