// The list control in a dialog: keyboard navigation and type-ahead as tables,
// clicks (hits only when the selection changes, double clicks hitting their
// item), the page keys, and the focus ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_dialogs/list_control.h"
#include "dialog_fixture.h"
#include "sample_list_dialog_data.h"

namespace
{
// The list's clock only moves when a test adds to this, so the gap between two keys is exact and
// no test has to wait.
uint32_t list_test_time = 0;
uint32_t list_test_clock(void)
{
	return list_test_time;
}

std::vector<int16_t> hits;
void record_hit(dialog_data *, int16_t item)
{
	hits.push_back(item);
}
} // namespace

class ListControl : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		// The clock is one global hook: TearDown has to take it back, or later fixtures would go
		// on reading list_test_time.
		set_list_control_clock(list_test_clock);
		list_test_time = 100000;
		hits.clear();
		dialog = new_dialog(SAMPLE_LIST_DIALOG, record_hit, nullptr, int16_t(NONE), 0);
		ASSERT_NE(get_list_control_list(dialog, 1), nullptr);
	}

	void TearDown() override
	{
		set_list_control_clock(nullptr);
		DialogTest::TearDown();
	}

	// An empty enabled vector means that every row is enabled; otherwise it needs at least as many
	// entries as strings, since enabled[n] is not range checked.
	void add_strings(const std::vector<std::string> &strings, const std::vector<bool> &enabled = {})
	{
		for (size_t n = 0; n < strings.size(); ++n)
			add_list_string(dialog, 1, strings[n].c_str(), enabled.empty() || enabled[n]);
	}

	// A press and release on a row, through the dialog manager.
	void click_row(int16_t row, bool double_click = false)
	{
		const private_list_data *list = get_list_control_list(dialog, 1);
		const int16_t x = int16_t(dialog->bounds.left + list->bounds.left + 10);
		// A row's top is measured within the list's content, so the scroll position is subtracted
		// to get its place on screen: a top of 30 scrolled by 10 is clicked 22 below the margin.
		// The row must exist and be scrolled into view for the click to land on it.
		const int16_t y = int16_t(dialog->bounds.top + list->bounds.top + list->vertical_margin + list->rows[row].top -
			get_private_list_scroll_position(list) + 2);
		action_queue_entry press = mouse_event(x, y, true, true);
		set_action_flag(&press, _list_double_click_flag, double_click);
		dispatch_dialog_event(&press);
		action_queue_entry release = mouse_event(x, y, false, false);
		dispatch_dialog_event(&release);
	}
};

TEST_F(ListControl, KeysMoveTheSelectionOverEnabledRows)
{
	// Rows 0 and 3 are disabled.
	add_strings({"a", "b", "c", "d", "e", "f"}, {false, true, true, false, true, true});
	struct key_case
	{
		int16_t selected; // NONE for none
		int16_t key;
		int16_t expected;
	};
	// With nothing selected, up goes to the first enabled row (1) and down to the last (5). Home
	// from row 3 stops at 1 because row 0 is disabled.
	const key_case cases[] = {
		{2, _list_up_key, 1},
		{4, _list_up_key, 2}, // skips disabled row 3
		{1, _list_up_key, 1}, // nothing enabled above
		{2, _list_down_key, 4},
		{5, _list_down_key, 5},
		{NONE, _list_up_key, 1},
		{NONE, _list_down_key, 5},
		{3, _list_home_key, 1},
		{1, _list_end_key, 5},
	};
	for (const key_case &one : cases)
	{
		// Each case sets its own starting selection, so the cases do not depend on their order.
		if (one.selected == NONE)
			deselect_all_list_rows(dialog, 1);
		else
			select_private_list_row(true, one.selected, get_list_control_list(dialog, 1));
		action_queue_entry key = key_event(one.key);
		// The key counts as handled even when the selection cannot move, as with up from row 1 or
		// down from row 5.
		EXPECT_TRUE(list_control_handle_key(dialog, 1, &key));
		EXPECT_EQ(get_list_selection(dialog, 1), one.expected) << "from " << one.selected << " key " << one.key;
	}
}

TEST_F(ListControl, HomeAndEndReachTheEdgeRowsWhenTheyAreEnabled)
{
	add_strings({"a", "b", "c"});
	// Starting in the middle makes both keys move the selection; from an edge, one of them would
	// pass without doing anything.
	select_list_row(dialog, 1, 1);
	action_queue_entry home = key_event(_list_home_key), end = key_event(_list_end_key);
	list_control_handle_key(dialog, 1, &home);
	EXPECT_EQ(get_list_selection(dialog, 1), 0);
	list_control_handle_key(dialog, 1, &end);
	EXPECT_EQ(get_list_selection(dialog, 1), 2);
}

TEST_F(ListControl, TypeAheadFindsTheFirstRowBeginningWithWhatWasTyped)
{
	add_strings({"Archers", "Abbey", "Bridge", "abyss", "Dwarves"});
	struct typed_case
	{
		uint32_t delay;
		char character;
		int16_t expected; // NONE: no match, the selection stays
		bool hit;
	};
	// The cases share one search and one clock, so their order matters. The pause is counted from
	// the last key, not from the start of the search: 'y' comes 2499 after 'a' but only 1999 after
	// 'B', and still extends "ab" to "aby". A pause of exactly 2000 starts afresh, so 'd' is not
	// read as "abyd".
	const typed_case cases[] = {
		{0, 'a', 0, true}, // "a": Archers
		{500, 'B', 1, true}, // "ab": Abbey, ignoring case
		{1999, 'y', 3, true}, // "aby": abyss
		{2000, 'd', 4, true}, // a new search: "d"
		{100, 'x', 4, false}, // "dx": nothing
		{2500, 'b', 2, true}, // "b"
	};
	for (const typed_case &one : cases)
	{
		// The delay is added before the key is sent, so it is the pause that comes ahead of this
		// character.
		list_test_time += one.delay;
		action_queue_entry key = key_event(10, one.character);
		// A miss returns false and leaves the selection alone: "dx" stays on Dwarves, row 4.
		EXPECT_EQ(list_control_handle_key(dialog, 1, &key), one.hit) << one.character;
		EXPECT_EQ(get_list_selection(dialog, 1), one.expected) << one.character;
	}
}

TEST_F(ListControl, RowsThatAreNotTextNeverMatch)
{
	const uint8_t binary[] = {'a', 1, 0};
	const char unterminated[] = {'a', 'b'};
	// The third argument is the row's size in bytes and the fourth the number of characters typed.
	// The first row fails although it begins with 'a' and ends in zero, because the byte 1 is not
	// text; the second fails because no terminator lies within its two bytes.
	EXPECT_FALSE(match_list_row_text(binary, "a", 3, 1));
	EXPECT_FALSE(match_list_row_text(unterminated, "a", 2, 1));
	// A size of 0 means that there is no text to look at, whatever the pointer refers to.
	EXPECT_FALSE(match_list_row_text("", "a", 0, 1));
	EXPECT_FALSE(match_list_row_text("ab", "abc", 3, 3));
	// The size of 4 includes the terminator, and the two typed characters match "AB" regardless of
	// case.
	EXPECT_TRUE(match_list_row_text("ABC", "ab", 4, 2));
	// The same bytes as a real row: the key handler must pass over it too, and so reports the key
	// as not handled.
	add_list_row(dialog, 1, binary, 3, -1, true);
	action_queue_entry key = key_event(10, 'a');
	EXPECT_FALSE(list_control_handle_key(dialog, 1, &key));
}

TEST_F(ListControl, AnEmptyListTakesNoKeys)
{
	action_queue_entry down = key_event(_list_down_key), letter = key_event(10, 'a');
	// With no rows the arrow is refused, unlike an arrow at the edge of a filled list, which is
	// taken without moving anything.
	EXPECT_FALSE(list_control_handle_key(dialog, 1, &down));
	EXPECT_FALSE(list_control_handle_key(dialog, 1, &letter));
}

TEST_F(ListControl, PageKeysScrollAndKeepTheSelection)
{
	for (int n = 0; n < 40; ++n) add_list_string(dialog, 1, ("row " + std::to_string(n)).c_str(), true);
	select_list_row(dialog, 1, 2);
	const private_list_data *list = get_list_control_list(dialog, 1);
	action_queue_entry down = key_event(_list_page_down_key), up = key_event(_list_page_up_key);
	EXPECT_TRUE(list_control_handle_key(dialog, 1, &down));
	// Page keys move the view and not the selection: the position goes to 25 and back to 0 while
	// row 2 stays selected, where home and end would have changed it.
	EXPECT_EQ(get_private_list_scroll_position(list), 25);
	EXPECT_TRUE(list_control_handle_key(dialog, 1, &up));
	EXPECT_EQ(get_private_list_scroll_position(list), 0);
	EXPECT_EQ(get_list_selection(dialog, 1), 2);
	// A list that needs no scrolling still takes them.
	remove_all_list_rows(dialog, 1);
	add_strings({"a"});
	EXPECT_TRUE(list_control_handle_key(dialog, 1, &down));
}

TEST_F(ListControl, AClickHitsTheListOnlyWhenTheSelectionChanges)
{
	add_strings({"a", "b", "c"});
	click_row(1);
	EXPECT_EQ(get_list_selection(dialog, 1), 1);
	EXPECT_EQ(hits, std::vector<int16_t>({1}));
	// Emptied so that the second click is judged alone.
	hits.clear();
	click_row(1);
	EXPECT_TRUE(hits.empty()) << "the row was selected already";
	// A double click on the same row hits the double-click item, not the list.
	set_list_double_click_item(dialog, 1, 2);
	click_row(1, true);
	// The double-click item shows a press flash before its hit is reported, so idle events are
	// sent for the length of the flash and one more.
	for (int poll = 0; poll < PRESS_FLASH_POLLS + 1; ++poll)
	{
		action_queue_entry idle = no_input();
		dispatch_dialog_event(&idle);
	}
	// Exactly one hit is expected: the list's own item, 1, must not appear beside it.
	EXPECT_EQ(hits, std::vector<int16_t>({2}));
}

TEST_F(ListControl, AListTakesTheFocusOnlyWhenItsFlagSaysSo)
{
	add_strings({"a", "b"});
	click_row(0);
	EXPECT_NE(get_dialog_focus_item(dialog), 1) << "a new list takes no focus";
	set_list_flag(dialog, 1, _list_takes_focus_flag, true);
	click_row(1);
	EXPECT_EQ(get_dialog_focus_item(dialog), 1);
	// A focused list takes the arrow keys from the dialog manager.
	action_queue_entry up = key_event(_list_up_key);
	// The key goes through the dialog manager rather than straight to the list's handler, so
	// moving from row 1 to 0 shows that the focus decides who gets it.
	dispatch_dialog_event(&up);
	EXPECT_EQ(get_list_selection(dialog, 1), 0);
}

TEST_F(ListControl, AFocusedListWithTheFlagShowsTwoRings)
{
	dialog_test_screen screen;
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 1, &bounds);
	// The rings lie outside the item, 4 and 3 pixels left of its bounds. Sampling at half its
	// height meets their vertical sides, away from the corners.
	const int outer_x = dialog->bounds.left + bounds.left - 4, inner_x = outer_x + 1;
	const int y = dialog->bounds.top + (bounds.top + bounds.bottom) / 2;
	draw_dialogs(screen.bitmap);
	// These colours are the reference for the second draw. The inner one must not be black
	// already, or finding black later would prove nothing.
	const uint16_t outer_before = screen.pixel(outer_x, y), inner_before = screen.pixel(inner_x, y);
	EXPECT_NE(inner_before, 0) << "no ring without the focus";
	set_list_flag(dialog, 1, _list_takes_focus_flag, true);
	ASSERT_TRUE(list_control_take_focus(dialog, 1));
	draw_dialogs(screen.bitmap);
	EXPECT_EQ(screen.pixel(inner_x, y), 0) << "the inner ring is solid black";
	EXPECT_NE(screen.pixel(outer_x, y), outer_before) << "the outer ring darkens";
	EXPECT_NE(screen.pixel(outer_x, y), 0) << "but only halfway";
}
