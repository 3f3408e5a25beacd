// The key binding field: a key shows its name and moves the focus on, a
// click takes the focus without a hit; and the password field's bullets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_edittext.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/keybinding_control.h"
#include "dialog_fixture.h"
#include "sample_list_dialog_data.h"

namespace
{
// The hit callback is a plain function, so what it records lives here at file scope; SetUp clears
// it or hits would carry over from the previous test.
std::vector<int16_t> key_hits;
void record_key_hit(dialog_data *, int16_t item)
{
	key_hits.push_back(item);
}
} // namespace

class KeyBinding : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		// The types must be registered before new_dialog builds the controls from them; the count
		// below stops the test if one of the four was not made.
		ASSERT_TRUE(register_sample_list_control_types());
		key_hits.clear();
		dialog = new_dialog(SAMPLE_KEYBINDING_DIALOG, record_key_hit, nullptr, int16_t(NONE), 0);
		ASSERT_EQ(count_dialog_controls(dialog), 4);
	}

	std::string text(int16_t item)
	{
		char buffer[MAXIMUM_EDITTEXT_LENGTH];
		get_edittext_control_text(dialog, item, buffer, sizeof(buffer));
		return buffer;
	}
};

TEST_F(KeyBinding, AKeyShowsItsNameAndMovesTheFocusOn)
{
	set_dialog_focus_item(dialog, 1);
	struct key_case
	{
		int16_t key_code, character;
		int16_t item;
		const char *name;
		int16_t focus_after;
	};
	// The rows run as one sequence: the key on item 1 leaves the focus on 2, where the second row
	// starts, so reordering them breaks the first check.
	const key_case cases[] = {
		{45, 'a', 1, "A", 2}, // the key's name, not the character typed
		{72, int16_t(NONE), 2, "Up Arrow", 3},
	};
	for (const key_case &one : cases)
	{
		ASSERT_EQ(get_dialog_focus_item(dialog), one.item);
		action_queue_entry key = key_event(one.key_code, one.character);
		EXPECT_TRUE(dispatch_dialog_event(&key));
		EXPECT_EQ(text(one.item), one.name);
		EXPECT_EQ(get_dialog_focus_item(dialog), one.focus_after);
	}
	EXPECT_EQ(key_hits, (std::vector<int16_t>{1, 2}));
	set_keybinding_key_name(dialog, 1, 2000);
	EXPECT_EQ(text(1), "<missing string>");
}

TEST_F(KeyBinding, AClickTakesTheFocusWithoutAHit)
{
	set_dialog_focus_item(dialog, 3);
	click_at_item(dialog, 2);
	EXPECT_EQ(get_dialog_focus_item(dialog), 2);
	// One idle pass gives a hit that was queued by the click the chance to arrive before the list
	// is checked.
	action_queue_entry idle = no_input();
	dispatch_dialog_event(&idle);
	EXPECT_TRUE(key_hits.empty());
}

TEST_F(KeyBinding, APasswordIsKeptButShownAsBullets)
{
	EXPECT_EQ(text(3), "hunter2");
	// The edit data is read directly because text() returns the password as kept, not as drawn.
	const edittext_data *edit = static_cast<edittext_data *>(get_dialog_item_extra_data(dialog, 3));
	char shown[MAXIMUM_EDITTEXT_LENGTH];
	get_edittext_shown_text(edit, shown);
	EXPECT_EQ(std::string(shown).find("hunter"), std::string::npos);
	// strlen counts bytes, so "hunter2" must give one byte per character.
	EXPECT_EQ(std::strlen(shown), 7u);
}
