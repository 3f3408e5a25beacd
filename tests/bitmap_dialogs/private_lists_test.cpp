// The list engine: against a plain model under random operations, then the
// row limit, slot growth, sorted insertion, removal and the scroll position,
// clicks on rows (disabled rows, double clicks) and on the scroll bar.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bitmap_dialogs/private_lists.h"
#include "expect_fatal.h"
#include "private_list_model.h"

namespace
{
// A list whose visible height is `visible` (margins 2) with `rows` enabled rows of `height` pixels.
private_list_data *make_list(int16_t visible, int16_t rows, int16_t height, uint16_t options = 0)
{
	// The extra 4 pixels are the margins of 2 above and below, leaving `visible` pixels for rows.
	const rectangle2d bounds = {0, 0, int16_t(visible + 4), 200};
	private_list_data *list = new_private_list(&bounds, options);
	set_private_list_row_height(list, height);
	for (int16_t n = 0; n < rows; ++n)
	{
		// Each row holds one byte, its own index, so a test can tell which rows are left after
		// removals. The byte is a local, so later reads of a row's data count on the list having
		// copied it.
		const uint8_t byte = uint8_t(n);
		EXPECT_EQ(add_private_list_row(&byte, 1, list, height, true), n);
	}
	return list;
}

// Turns a row's top, counted from the start of the content, into a point one pixel inside the row
// on screen. Row 1 of 10-pixel rows, unscrolled with a margin of 2, gives y = 2 + 10 + 1 = 13. It
// takes no account of rows anchored to the bottom, whose test builds its points by hand.
point2d row_point(const private_list_data *list, int16_t row)
{
	return {int16_t(list->bounds.left + 10),
		int16_t(list->bounds.top + list->vertical_margin + list->rows[row].top -
			get_private_list_scroll_position(list) + 1)};
}

int16_t selected_row(const private_list_data *list)
{
	// The search starts at row 0 and writes its answer here; the result must be tested, or a list
	// with no selection would look as if row 0 were selected.
	int16_t row = 0;
	return find_next_selected_private_list_row(true, &row, list) ? row : int16_t(NONE);
}
} // namespace

TEST(PrivateLists, TheEngineAgreesWithAModelUnderRandomOperations)
{
	// The fixed seed repeats the same byte sequences, so a failing run number can be reproduced.
	std::mt19937 random(47);
	for (int run = 0; run < 300; ++run)
	{
		// Between 50 and 449 bytes, which the model turns into operations.
		std::vector<uint8_t> bytes(size_t(50 + random() % 400));
		for (uint8_t &byte : bytes) byte = uint8_t(random());
		EXPECT_EQ(private_list_model::run_private_list_model(bytes.data(), bytes.size()), "") << "run " << run;
	}
}

TEST(PrivateLists, TheRowLimitDropsTheFirstRowsAndSlotsGrowByTen)
{
	private_list_data *list = make_list(100, 9, 10);
	EXPECT_EQ(list->allocated_row_count, 10);
	const uint8_t ninth = 9;
	add_private_list_row(&ninth, 1, list, 10, true);
	EXPECT_EQ(list->allocated_row_count, 20) << "the tenth row grows the slots first";
	// These 91 rows follow the first 10, making 101 adds against a limit of 100.
	for (uint8_t n = 10; n < 101; ++n) add_private_list_row(&n, 1, list, 10, true);
	EXPECT_EQ(list->actual_row_count, 100);
	EXPECT_EQ(*static_cast<uint8_t *>(list->rows[0].data), 1) << "the 101st row removed row 0";
	set_private_list_maximum_rows(list, 5);
	const uint8_t last = 200;
	// The rows held bytes 1 to 100; with 200 added and only five kept, 97, 98, 99, 100 and 200
	// remain, and the new row is at index 4.
	EXPECT_EQ(add_private_list_row(&last, 1, list, 10, true), 4);
	EXPECT_EQ(list->actual_row_count, 5);
	EXPECT_EQ(*static_cast<uint8_t *>(list->rows[0].data), 97);
	EXPECT_EQ(add_private_list_row(&last, -1, list, 10, true), NONE) << "a negative length is refused";
	EXPECT_EQ(list->actual_row_count, 5);
	dispose_private_list(list);
}

TEST(PrivateLists, ASortedListPutsANewRowBeforeAnEqualOne)
{
	private_list_data *list = make_list(100, 0, 10);
	// The order must be set before the rows go in, since each add looks for its place by it.
	set_private_list_sort_proc(list, private_list_model::compare_rows);
	// Only the first byte is stored as data. The second decides whether the row is enabled, which
	// tells the two equal rows apart: the list ends as 1, 2 (disabled), 2, 3.
	const uint8_t rows[][2] = {{3, 0}, {1, 0}, {2, 0}, {2, 1}};
	for (const auto &row : rows) add_private_list_row(row, 1, list, 10, row[1] == 0);
	ASSERT_EQ(list->actual_row_count, 4);
	EXPECT_EQ(*static_cast<uint8_t *>(list->rows[1].data), 2);
	EXPECT_FALSE(list->rows[1].flags & _list_row_enabled_flag) << "the newer equal row comes first";
	EXPECT_EQ(*static_cast<uint8_t *>(list->rows[3].data), 3);
	// With the scroll flag the answer is where the new row went.
	set_private_list_flags(list, _list_scrolls_to_new_rows_flag, true);
	const uint8_t zero = 0;
	EXPECT_EQ(add_private_list_row(&zero, 1, list, 10, true), 0);
	dispose_private_list(list);
}

TEST(PrivateLists, RemovingTheLastRowKeepsTheScrollPositionUntilTheNextAdd)
{
	private_list_data *list = make_list(100, 30, 10);
	scroll_private_list_to_row(29, list);
	// Thirty rows of 10 make 300 pixels; with 100 in view the furthest scroll is 200, which puts
	// row 20 at the top.
	EXPECT_EQ(get_private_list_scroll_position(list), 200);
	EXPECT_EQ(list->top_visible_row, 20);
	remove_private_list_row(29, list);
	// 29 rows make 290 pixels, so the furthest position is now 190.
	EXPECT_EQ(get_private_list_scroll_position(list), 190) << "clamped to the shorter list";
	while (list->actual_row_count > 1) remove_private_list_row(0, list);
	const int16_t top = list->top_visible_row;
	const int32_t offset = list->top_row_offset;
	// Emptying the list leaves the stored top row and offset alone, while the reported position is
	// 0; the next add sets both to 0.
	remove_private_list_row(0, list);
	EXPECT_EQ(list->top_visible_row, top);
	EXPECT_EQ(list->top_row_offset, offset);
	EXPECT_EQ(get_private_list_scroll_position(list), 0);
	const uint8_t byte = 1;
	add_private_list_row(&byte, 1, list, 10, true);
	EXPECT_EQ(list->top_visible_row, 0);
	EXPECT_EQ(list->top_row_offset, 0);
	dispose_private_list(list);
}

TEST(PrivateLists, AClickOnADisabledRowFollowsTheListFlags)
{
	struct flag_case
	{
		uint16_t flags;
		int16_t selected;
	};
	// Row 0 is selected and disabled row 1 is clicked. With no flags the selection is cleared,
	// with the second case it stays on row 0, and with the third the disabled row itself is
	// selected.
	const flag_case cases[] = {
		{0, NONE}, {_list_miss_keeps_selection_flag, 0}, {_list_disabled_rows_selectable_flag, 1}};
	for (const flag_case &one : cases)
	{
		private_list_data *list = make_list(100, 3, 10, one.flags);
		set_private_list_row_enabled(list, 1, false);
		select_private_list_row(true, 0, list);
		const point2d point = row_point(list, 1);
		private_list_click(list, &point, 0, false);
		EXPECT_EQ(selected_row(list), one.selected) << "flags " << one.flags;
		dispose_private_list(list);
	}
}

TEST(PrivateLists, ADoubleClickCountsOnlyOnThePreviousSelectableRow)
{
	private_list_data *list = make_list(100, 3, 10);
	set_private_list_row_enabled(list, 2, false);
	struct click_case
	{
		int16_t row;
		bool double_click;
		bool hit;
		int16_t last_click_row;
	};
	// The list carries over from one case to the next. The double click on row 1 fails because the
	// click before it was on row 0; the one on row 2 fails although the row is the same, because
	// that row is disabled.
	const click_case cases[] = {
		{0, false, false, 0}, {0, true, true, 0}, {1, true, false, 1}, {2, false, false, 2}, {2, true, false, 2}};
	for (const click_case &one : cases)
	{
		// Ends the press, as a release would; otherwise the next click would count as a move of
		// the one still held.
		clear_private_list_tracking(list);
		const point2d point = row_point(list, one.row);
		EXPECT_EQ(private_list_click(list, &point, 0, one.double_click), one.hit) << one.row;
		EXPECT_EQ(list->last_click_row, one.last_click_row);
	}
	// A press held on a row does nothing more while it moves over others.
	const point2d other = row_point(list, 0);
	// Tracking is not cleared after the last case, so this is a move of the press on row 2 and row
	// 0 stays unselected.
	private_list_click(list, &other, 0, false);
	EXPECT_EQ(selected_row(list), NONE) << "the last press was on a disabled row";
	dispose_private_list(list);
}

TEST(PrivateLists, TheScrollBarsArrowsTrackAndThumb)
{
	// V = 100, T = 300 in a bar 200 high: P = 100 puts the thumb 79 pixels down.
	const rectangle2d bounds = {0, 0, 200, 200};
	private_list_data *list = new_private_list(&bounds, 0);
	// Vertical margins of 50 leave 100 of the 200 pixels for rows, the V of the figures above.
	set_private_list_margins(list, -1, 50);
	set_private_list_row_height(list, 10);
	for (uint8_t n = 0; n < 30; ++n) add_private_list_row(&n, 1, list, 10, true);
	ASSERT_TRUE(test_private_list_flags(list, _list_scroll_bar_live_flag));
	// Row 19 ends at 200, so bringing it into view scrolls to 200 - 100 = 100.
	scroll_private_list_to_row(19, list);
	ASSERT_EQ(get_private_list_scroll_position(list), 100);
	rectangle2d up, down, thumb;
	ASSERT_TRUE(get_private_list_scroll_bar_parts(list, &up, &down, &thumb));
	// The arrows and the thumb are each 14 high, so the thumb can travel 200 - 3 * 14 = 158
	// pixels; position 100 of 200 is halfway, 79, counted from below the up arrow.
	EXPECT_EQ(thumb.top, 79 + 14);
	EXPECT_EQ(thumb.bottom, 79 + 28);
	EXPECT_EQ(up.bottom, 14);
	EXPECT_EQ(down.top, 186);

	// A press on the up arrow scrolls a step, does nothing over the track, and
	// scrolls again back over the arrow; it never pages.
	const point2d on_arrow = {192, 5}, on_track = {192, 150};
	private_list_click(list, &on_arrow, 0, false);
	EXPECT_EQ(get_private_list_scroll_position(list), 96);
	// The press began on the arrow, so the track does not answer until tracking is cleared.
	private_list_click(list, &on_track, 0, false);
	EXPECT_EQ(get_private_list_scroll_position(list), 96);
	private_list_click(list, &on_arrow, 0, false);
	EXPECT_EQ(get_private_list_scroll_position(list), 92);
	clear_private_list_tracking(list);
	// Page down moves V / 4.
	private_list_click(list, &on_track, 0, false);
	// A quarter of 100 is 25, and 92 + 25 = 117.
	EXPECT_EQ(get_private_list_scroll_position(list), 117);
	clear_private_list_tracking(list);
	// Dragging the thumb to the bottom of the track shows the last rows.
	ASSERT_TRUE(get_private_list_scroll_bar_parts(list, &up, &down, &thumb));
	// The thumb moved with the page, so the point is taken from its new place. The y of 400 lies
	// well past the bar's end, and the drag must stop at 300 - 100 = 200.
	const point2d on_thumb = {192, int16_t(thumb.top + 2)}, far_below = {192, 400};
	private_list_click(list, &on_thumb, 0, false);
	EXPECT_EQ(list->tracking_part, _list_part_thumb);
	private_list_click(list, &far_below, 0, false);
	EXPECT_EQ(get_private_list_scroll_position(list), 200);
	dispose_private_list(list);
}

TEST(PrivateLists, ClicksFollowRowsAnchoredToTheBottom)
{
	private_list_data *list = make_list(100, 2, 10, _list_anchored_to_bottom_flag);
	// The two rows are drawn in the last 20 pixels of the view.
	const point2d on_last = {10, int16_t(2 + 100 - 5)}, above = {10, 5};
	// The view runs from 2 to 102, so row 1 covers 92 to 102 and y 97 falls inside it.
	private_list_click(list, &on_last, 0, false);
	EXPECT_EQ(selected_row(list), 1);
	clear_private_list_tracking(list);
	// The empty space above the rows counts as a miss, which clears the selection because the flag
	// that keeps it is not set.
	private_list_click(list, &above, 0, false);
	EXPECT_EQ(selected_row(list), NONE);
	dispose_private_list(list);
}

TEST(PrivateListsDeathTest, MisuseHalts)
{
	private_list_data *list = make_list(100, 2, 10);
	EXPECT_FATAL(remove_private_list_row(2, list), "row_index<list->actual_row_count");
	EXPECT_FATAL(get_private_list_row(list, -1), "row>=0 && row<list->actual_row_count");
	// A length of 0 offers no room for the row's single byte, so the call halts instead of cutting
	// the data short.
	int16_t length = 0;
	uint8_t buffer[1];
	EXPECT_FATAL(get_private_list_row_data(list, 0, buffer, &length), "\\*length>=row_data->length");
	// The copy shares its row pointers with the list, so it is spoiled to trip the cookie check
	// and never disposed; the original stays valid and frees the rows once.
	private_list_data copy = *list;
	copy.cookie = 0;
	EXPECT_FATAL(get_private_list_row_count(&copy), "List at 0x[0-9a-f]+ is bad!");
	dispose_private_list(list);
}
