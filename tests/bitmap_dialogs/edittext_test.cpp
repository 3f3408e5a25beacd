// The edit-text engine as a table of key sequences (typing, deleting,
// selecting, moving the caret, the numeric and length limits, password
// bullets), and the edit-text control's focus clicks and caret blink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_edittext.h"
#include "bitmap_dialogs/edittext_control.h"
#include "dialog_fixture.h"
#include "engine/interface/keyboard.h"

namespace
{
// One key of a sequence: a typed character, or a key code with Shift or not.
struct edit_key
{
	int16_t key_code;
	// NONE for keys that type nothing, such as the arrows.
	int16_t character;
	bool shift;
};

// The key code is the same for every character, so what gets inserted can come only from the
// character field.
constexpr edit_key type(char character)
{
	return {_key_a, int16_t(character), false};
}
constexpr edit_key BACKSPACE = {_edittext_backspace_key, int16_t(NONE), false};
constexpr edit_key LEFT = {_edittext_left_arrow_key, int16_t(NONE), false};
constexpr edit_key RIGHT = {_edittext_right_arrow_key, int16_t(NONE), false};
constexpr edit_key SHIFT_LEFT = {_edittext_left_arrow_key, int16_t(NONE), true};
constexpr edit_key SHIFT_RIGHT = {_edittext_right_arrow_key, int16_t(NONE), true};
constexpr edit_key TAB = {_edittext_tab_key, int16_t(NONE), false};

struct edit_case
{
	const char *name;
	const char *text; // set first, caret at its end
	uint32_t flags;
	int32_t maximum_length; // 0: the default
	std::vector<edit_key> keys;
	// One entry per key, in step with keys. It must not be shorter, because the runner indexes it
	// by key number.
	std::vector<bool> consumed;
	const char *expected_text;
	// Equal values mean a caret with nothing selected.
	int16_t expected_start, expected_end;
};

// Being taken and changing something are separate results. Right at the end of the text is taken
// though nothing moves, while 'a' in a numeric field is not taken and still deletes the selected
// "2" of "12". Positions count from 0 before the first character: in "abc", Shift-left twice from
// 3 selects 1 to 3, so typing 'x' gives "ax" with the caret at 2, and a plain left goes to 0, one
// before the selection's start. A maximum length counts two more than can be typed, so 10 lets in
// 8.
const edit_case edit_cases[] = {
	{"typing inserts at the caret", "ab", 0, 0, {type('c'), LEFT, type('x')}, {true, true, true}, "abxc", 3, 3},
	{"Backspace removes the character before the caret", "abc", 0, 0, {BACKSPACE}, {true}, "ab", 2, 2},
	{"Backspace at the start is not taken", "abc", 0, 0, {LEFT, LEFT, LEFT, BACKSPACE}, {true, true, true, false},
		"abc", 0, 0},
	{"Shift-left twice selects, typing replaces", "abc", 0, 0, {SHIFT_LEFT, SHIFT_LEFT, type('x')}, {true, true, true},
		"ax", 2, 2},
	{"Backspace deletes a selection", "abcd", 0, 0, {SHIFT_LEFT, SHIFT_LEFT, BACKSPACE}, {true, true, true}, "ab", 2,
		2},
	{"left with a selection and no Shift collapses before it", "abc", 0, 0, {SHIFT_LEFT, SHIFT_LEFT, LEFT},
		{true, true, true}, "abc", 0, 0},
	{"Shift-right extends the end", "abc", 0, 0, {LEFT, LEFT, LEFT, SHIFT_RIGHT, SHIFT_RIGHT},
		{true, true, true, true, true}, "abc", 0, 2},
	{"right stops at the end", "ab", 0, 0, {RIGHT, RIGHT}, {true, true}, "ab", 2, 2},
	{"arrows off", "ab", _edittext_no_arrow_keys_flag, 0, {LEFT, RIGHT, type('c')}, {false, false, true}, "abc", 3, 3},
	{"Tab is never taken", "ab", 0, 0, {TAB}, {false}, "ab", 2, 2},
	{"numeric fields take digits and minus only", "", _edittext_numeric_flag, 0,
		{type('-'), type('4'), type('a'), type('2')}, {true, true, false, true}, "-42", 3, 3},
	{"a refused character still deletes the selection", "12", _edittext_numeric_flag, 0, {SHIFT_LEFT, type('a')},
		{true, false}, "1", 1, 1},
	{"a maximum length of 10 takes 8 characters", "", _edittext_no_width_limit_flag, 10,
		{type('1'), type('2'), type('3'), type('4'), type('5'), type('6'), type('7'), type('8'), type('9')},
		{true, true, true, true, true, true, true, true, false}, "12345678", 8, 8},
};

// A sequence from the table against a fresh engine record.
void run_edit_case(const edit_case &one)
{
	const rectangle2d bounds = {0, 0, 20, 200};
	edittext_data *edit = new_edittext(&bounds, uint16_t(one.flags), 255);
	ASSERT_NE(edit, nullptr);
	if (one.maximum_length) set_edittext_maximum_length(edit, one.maximum_length);
	set_edittext_text(edit, one.text);
	// The same end for both values gives an empty selection, which is the caret the sequences
	// start from.
	set_edittext_selection(edit, EDITTEXT_SELECT_TO_END, EDITTEXT_SELECT_TO_END);
	for (size_t n = 0; n < one.keys.size(); ++n)
	{
		action_queue_entry event = {};
		event.key_code = one.keys[n].key_code;
		event.character = one.keys[n].character;
		// The keys go straight to the engine and not through dialog dispatch, so the engine's own
		// Shift flag is set here, not the dialog's.
		set_action_flag(&event, _edittext_shift_flag, one.keys[n].shift);
		// A mismatch does not stop the sequence, so the later keys are still tried and the record
		// is still disposed of.
		EXPECT_EQ(edittext_handle_key(edit, &event), one.consumed[n]) << "key " << n;
	}
	char text[MAXIMUM_EDITTEXT_LENGTH];
	get_edittext_text(edit, text, sizeof(text));
	EXPECT_STREQ(text, one.expected_text);
	int16_t start, end;
	get_edittext_selection(edit, &start, &end);
	EXPECT_EQ(start, one.expected_start);
	EXPECT_EQ(end, one.expected_end);
	// No dialog owns this record, so the fixture's TearDown would not free it.
	dispose_edittext(edit);
}
} // namespace

class EditText : public DialogTest
{
};

TEST_F(EditText, KeySequences)
{
	for (const edit_case &one : edit_cases)
	{
		SCOPED_TRACE(one.name);
		run_edit_case(one);
	}
}

TEST_F(EditText, AFullFieldTakesNoMore)
{
	const rectangle2d bounds = {0, 0, 20, 200};
	// Without a width limit only the length can end the typing, however narrow the field is.
	edittext_data *edit = new_edittext(&bounds, _edittext_no_width_limit_flag, 255);
	int taken = 0;
	// More keys than the field can hold, so the last ones have to be turned away.
	for (int n = 0; n < 300; ++n)
	{
		action_queue_entry event = {};
		event.key_code = _key_a;
		event.character = 'z';
		taken += edittext_handle_key(edit, &event);
	}
	// The default limit follows the same rule as one that was set: two below the maximum can be
	// typed.
	EXPECT_EQ(taken, MAXIMUM_EDITTEXT_LENGTH - 2);
	// Larger than the longest text allowed, so a text that grew too long would show in the
	// comparison and not be cut by the buffer.
	char text[MAXIMUM_EDITTEXT_LENGTH + 8];
	get_edittext_text(edit, text, sizeof(text));
	EXPECT_EQ(std::string(text), std::string(MAXIMUM_EDITTEXT_LENGTH - 2, 'z'));
	// A small buffer gets what fits, terminated.
	char small[4];
	get_edittext_text(edit, small, sizeof(small));
	EXPECT_STREQ(small, "zzz");
	dispose_edittext(edit);
}

TEST_F(EditText, SelectionsAreKeptInsideTheText)
{
	const rectangle2d bounds = {0, 0, 20, 200};
	edittext_data *edit = new_edittext(&bounds, 0, 255);
	set_edittext_text(edit, "abc");
	struct selection_case
	{
		int32_t start, end;
		int16_t expected_start, expected_end;
	};
	// In the first case the start, 5, lies past both the text and the end. It is pulled back to
	// the end, giving a caret at 2; the two values are not swapped.
	const selection_case cases[] = {{5, 2, 2, 2}, {EDITTEXT_SELECT_FROM_START, EDITTEXT_SELECT_TO_END, 0, 3},
		{EDITTEXT_SELECT_TO_END, EDITTEXT_SELECT_TO_END, 3, 3}, {1, 2, 1, 2}};
	for (const selection_case &one : cases)
	{
		set_edittext_selection(edit, one.start, one.end);
		int16_t start, end;
		get_edittext_selection(edit, &start, &end);
		EXPECT_EQ(start, one.expected_start) << one.start << ".." << one.end;
		EXPECT_EQ(end, one.expected_end) << one.start << ".." << one.end;
	}
	dispose_edittext(edit);
}

TEST_F(EditText, APasswordShowsBullets)
{
	const rectangle2d bounds = {0, 0, 20, 200};
	edittext_data *edit = new_edittext(&bounds, _edittext_password_flag, 255);
	set_edittext_text(edit, "abc");
	// The call is given no buffer size, so the buffer must have room for the longest text.
	char shown[MAXIMUM_EDITTEXT_LENGTH];
	get_edittext_shown_text(edit, shown);
	// One bullet for each character, so the shown text has the same length as the real one.
	EXPECT_EQ(std::string(shown), std::string(3, char(PASSWORD_BULLET_CHARACTER)));
	char text[8];
	get_edittext_text(edit, text, sizeof(text));
	EXPECT_STREQ(text, "abc") << "the text itself stays";
	dispose_edittext(edit);
}

// The control -------------------------------------------------------------------

namespace
{
// The clock is installed as a plain function, so the time it returns has to live outside the
// tests. It stands still until a test moves it.
uint32_t fake_milliseconds = 0;
uint32_t fake_clock(void)
{
	return fake_milliseconds;
}
} // namespace

class EditTextControl : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		// Installed before any dialog is opened, so the caret times the controls note come from
		// this clock.
		set_edittext_control_clock(fake_clock);
		fake_milliseconds = 10000;
	}
	void TearDown() override
	{
		// Removed so that later tests do not run on a clock that stands still.
		set_edittext_control_clock(nullptr);
		DialogTest::TearDown();
	}
	// The cast is unchecked: the item must be an edit-text control.
	static edittext_data *edit_of(const dialog_data *dialog, int16_t item)
	{
		return static_cast<edittext_data *>(get_dialog_item_extra_data(dialog, item));
	}
};

TEST_F(EditTextControl, TheFirstClickSelectsAllAndTheSecondPutsTheCaretAtTheEnd)
{
	dialog_data *dialog = new_dialog(SAMPLE_EDIT_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	// The later checks depend on this. Item 1 does not have the focus yet, so the first click on
	// it both moves the focus there and selects its 8 characters.
	EXPECT_EQ(get_dialog_focus_item(dialog), 2) << "the last edit of the resource";
	EXPECT_TRUE(edittext_flag_is_set(edit_of(dialog, 1), _edittext_focus_frame_flag));
	EXPECT_TRUE(edittext_flag_is_set(edit_of(dialog, 2), _edittext_password_flag));
	click_at_item(dialog, 1);
	EXPECT_EQ(get_dialog_focus_item(dialog), 1);
	int16_t start, end;
	get_edittext_selection(edit_of(dialog, 1), &start, &end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 8);
	// The same click again, now on the item that has the focus, drops the selection and leaves the
	// caret after the last character.
	click_at_item(dialog, 1);
	get_edittext_selection(edit_of(dialog, 1), &start, &end);
	EXPECT_EQ(start, 8);
	EXPECT_EQ(end, 8);
}

TEST_F(EditTextControl, TheCaretBlinksHalfASecondOnAndOff)
{
	dialog_data *dialog = new_dialog(SAMPLE_EDIT_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	// Item 2 has the focus when the dialog opens. Emptying its selection gives it a caret that can
	// blink.
	set_edittext_control_selection(dialog, 2, EDITTEXT_SELECT_TO_END, EDITTEXT_SELECT_TO_END);
	struct blink_case
	{
		uint32_t elapsed;
		bool visible;
	};
	// The caret is visible in the first 500 of every 1000 milliseconds: 1000 starts a new round,
	// and 1700 is 700 into it, so hidden.
	const blink_case cases[] = {{0, true}, {499, true}, {500, false}, {999, false}, {1000, true}, {1700, false}};
	// Read after the selection is set and only once, so all the elapsed times count from the same
	// moment.
	const uint32_t start = get_edittext_caret_time(edit_of(dialog, 2));
	for (const blink_case &one : cases)
	{
		fake_milliseconds = start + one.elapsed;
		idle_dialogs();
		EXPECT_EQ(edittext_flag_is_set(edit_of(dialog, 2), _edittext_caret_visible_flag), one.visible) << one.elapsed;
	}
	// Only the focus item blinks.
	fake_milliseconds = get_edittext_caret_time(edit_of(dialog, 1));
	// This is elapsed time 0 for item 1, when a caret with the focus would be visible. It is
	// hidden for want of the focus, not because of the moment chosen.
	idle_dialogs();
	EXPECT_FALSE(edittext_flag_is_set(edit_of(dialog, 1), _edittext_caret_visible_flag));
}

TEST_F(EditTextControl, AResourceTextLongerThanTheFieldIsCut)
{
	const std::string long_text(400, 'q');
	write_resource(four_cc("long"), {0, 0, 100, 300}, {{four_cc("edit"), 1, 0, 0, {10, 10, 30, 290}, long_text}});
	dialog_data *dialog = new_dialog(four_cc("long"), nullptr, nullptr, int16_t(NONE), 0);
	char text[MAXIMUM_EDITTEXT_LENGTH + 8];
	get_edittext_control_text(dialog, 1, text, sizeof(text));
	// A text from a resource may fill the field up to its terminator, one character more than
	// typing can reach.
	EXPECT_EQ(std::strlen(text), size_t(MAXIMUM_EDITTEXT_LENGTH - 1));
}
