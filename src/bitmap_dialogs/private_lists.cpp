/*
 * Keeps a scrolling list of rows, each an owned block of bytes with its own height, and handles
 * its selection, clicks, scroll bar and drawing. Rows carry their top in list coordinates, worked
 * out from the heights above them, and total height, hit testing and scrolling all read those
 * tops. Adding or removing rows therefore ends in after_rows_changed. The scroll position is
 * stored as a top row and a pixel offset into it. A press is remembered in tracking_part across
 * calls of private_list_click until clear_private_list_tracking ends it.
 */
#include "bitmap_dialogs/private_lists.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"

namespace
{
constexpr int16_t STANDARD_ROW_HEIGHT_WITHOUT_FONT = 12;
constexpr uint16_t FRAME_TRANSPARENCY = 0x8000;
constexpr uint16_t FILL_TRANSPARENCY = 0x5555;
constexpr int16_t INITIAL_HORIZONTAL_MARGIN = 1, INITIAL_VERTICAL_MARGIN = 2;
constexpr int16_t INITIAL_SCROLL_STEP = 4, INITIAL_PAGE_DIVISOR = 4;

struct private_lists_globals
{
	// Set only while a sort runs: the heap sort's comparison has no context.
	private_list_data *current_list_being_sorted;
};
private_lists_globals lists_globals = {nullptr};

void check_list(const private_list_data *list)
{
	if (!list || list->cookie != LIST_COOKIE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "List at %p is bad!", static_cast<const void *>(list));
		vhalt(reason);
	}
}

void check_row_index(const private_list_data *list, int16_t row)
{
	vassert(row >= 0 && row < list->actual_row_count, "row>=0 && row<list->actual_row_count");
}

// A font reporting a height of zero or less gets the fallback too, since rows without height could
// be neither seen nor clicked.
int16_t standard_line_height(int16_t font)
{
	if (font == NONE) return STANDARD_ROW_HEIGHT_WITHOUT_FONT;
	const int16_t height = get_font_height(font);
	return height > 0 ? height : STANDARD_ROW_HEIGHT_WITHOUT_FONT;
}

// Stacks the rows without gaps: heights 12, 12 and 20 give tops 0, 12 and 24.
void layout_private_list_rows(private_list_data *list)
{
	int32_t top = 0;
	for (int16_t n = 0; n < list->actual_row_count; ++n)
	{
		list->rows[n].top = top;
		top += list->rows[n].height;
	}
}

// Finds the first row that ends below the position. With rows 12 high, position 30 falls in row 2,
// which covers 24 to 36, and leaves an offset of 6. A position at or past the end of the last row
// changes nothing, so callers clamp first.
void set_private_list_scroll_position(private_list_data *list, int32_t position)
{
	for (int16_t n = 0; n < list->actual_row_count; ++n)
	{
		const list_row_data &row = list->rows[n];
		if (position < row.top + row.height)
		{
			list->top_visible_row = n;
			list->top_row_offset = position - row.top;
			return;
		}
	}
}

// The furthest position puts the end of the last row at the bottom of the view: a total of 240 in
// a view of 100 allows 0 to 140. A list that fits allows just 0.
int32_t clamp_scroll_position(const private_list_data *list, int32_t position)
{
	const int32_t limit =
		std::max<int32_t>(0, get_private_list_total_height(list) - get_private_list_visible_height(list));
	return std::clamp<int32_t>(position, 0, limit);
}

void scroll_private_list_to(private_list_data *list, int32_t position)
{
	set_private_list_scroll_position(list, clamp_scroll_position(list, position));
}

void update_private_list_scroll_bar(private_list_data *list)
{
	// An empty list keeps its flag and top row as they were; code that reads the scroll position
	// or handles the bar tests the row count itself.
	if (list->actual_row_count == 0) return;
	if (get_private_list_visible_height(list) < get_private_list_total_height(list))
	{
		list->flags |= _list_scroll_bar_live_flag;
	}
	else
	{
		// Once all rows fit, the view goes back to the start, as there is no bar left to scroll
		// back with.
		list->flags &= uint16_t(~_list_scroll_bar_live_flag);
		list->top_visible_row = 0;
		list->top_row_offset = 0;
	}
}

void after_rows_changed(private_list_data *list)
{
	// The layout comes first because the scroll bar decision needs the total height, which is read
	// from the last row's top.
	layout_private_list_rows(list);
	update_private_list_scroll_bar(list);
}

// Moves the rows to a larger array. The old one is released after the copy, so a failure leaves
// the list as it was. Pointers into the old array are no longer valid after success.
bool grow_row_slots(private_list_data *list)
{
	const int32_t count = int32_t(list->allocated_row_count) + PRIVATE_LIST_ROW_SLOT_GROWTH;
	// The slot count is stored in 16 bits, so growth stops before it would overflow.
	if (count > INT16_MAX) return false;
	auto *grown = static_cast<list_row_data *>(new_checked_pointer_here(int32_t(sizeof(list_row_data)) * count));
	if (!grown) return false;
	std::memcpy(grown, list->rows, sizeof(list_row_data) * size_t(list->allocated_row_count));
	// New slots take the height of slot 0, the list's standard height.
	const int16_t height = get_private_list_row_height(list);
	for (int32_t n = list->allocated_row_count; n < count; ++n) grown[n] = {nullptr, height, 0, 0, 0};
	dispose_checked_pointer_here(list->rows);
	list->rows = grown;
	list->allocated_row_count = int16_t(count);
	return true;
}

// Opens a gap and stores the row there; the caller must have ensured a free slot and must raise
// the count afterwards. The sorted search expects the existing rows to be in order already.
int16_t insert_private_list_row(private_list_data *list, const list_row_data &row)
{
	int16_t index = list->actual_row_count;
	if (list->sort_proc)
	{
		for (int16_t n = 0; n < list->actual_row_count; ++n)
		{
			const list_row_data &other = list->rows[n];
			// The new row goes before the first row that is not smaller, hence ahead of its
			// equals: adding 20 to 10, 20, 20, 30 gives index 1.
			if (list->sort_proc(row.data, row.length, other.data, other.length) <= 0)
			{
				index = n;
				break;
			}
		}
	}
	std::memmove(
		&list->rows[index + 1], &list->rows[index], sizeof(list_row_data) * size_t(list->actual_row_count - index));
	list->rows[index] = row;
	return index;
}

// With a sort procedure the new row may be anywhere: the first row with the same bytes.
int16_t find_added_row(const private_list_data *list, const void *data, int16_t length)
{
	for (int16_t n = 0; n < list->actual_row_count; ++n)
	{
		const list_row_data &row = list->rows[n];
		if (row.length == length && (length == 0 || std::memcmp(row.data, data, size_t(length)) == 0)) return n;
	}
	// The row count stands for no match, and the caller checks for it before scrolling.
	return list->actual_row_count;
}

int compare_private_list_rows(const void *a, const void *b)
{
	const private_list_data *list = lists_globals.current_list_being_sorted;
	vassert(list, "current_list_being_sorted");
	vassert(list->cookie == LIST_COOKIE, "current_list_being_sorted->cookie==LIST_COOKIE");
	vassert(list->sort_proc, "current_list_being_sorted->sort_proc");
	const auto *row_a = static_cast<const list_row_data *>(a);
	const auto *row_b = static_cast<const list_row_data *>(b);
	const int32_t result = list->sort_proc(row_a->data, row_a->length, row_b->data, row_b->length);
	return result > 0 ? 1 : (result < 0 ? -1 : 0);
}

// The bar lies inside the list's bounds along the right side, so row widths have to leave room for
// it.
rectangle2d get_scroll_bar_bounds(const private_list_data *list)
{
	rectangle2d bar = list->bounds;
	bar.left = int16_t(bar.right - PRIVATE_LIST_SCROLL_BAR_WIDTH);
	return bar;
}

// The part of the bar at y, from the top.
int16_t find_scroll_bar_part(const private_list_data *list, int16_t y)
{
	rectangle2d up, down, thumb;
	const bool has_thumb = get_private_list_scroll_bar_parts(list, &up, &down, &thumb);
	if (y < up.bottom) return _list_part_up_arrow;
	if (has_thumb)
	{
		if (y < thumb.top) return _list_part_page_up;
		if (y < thumb.bottom) return _list_part_thumb;
	}
	if (y < down.top) return _list_part_page_down;
	return _list_part_down_arrow;
}

// Maps the pointer's place along the track to the scroll range. With a total of 300, a view of
// 100, a track 80 high and the pointer 20 into it, the position is 200 * 20 / 80 = 50. Pointers
// beyond the track's ends are held at the ends.
void drag_thumb(private_list_data *list, int16_t y)
{
	const int32_t total = get_private_list_total_height(list), visible = get_private_list_visible_height(list);
	vassert(total > visible, "list_height>visible_list_height");
	const rectangle2d bar = get_scroll_bar_bounds(list);
	const int32_t track_top = bar.top + PRIVATE_LIST_THUMB_TRACK_MARGIN;
	const int32_t track_height = rectangle2d_height(&bar) - 2 * PRIVATE_LIST_THUMB_TRACK_MARGIN;
	// A bar too short for a track has nothing to drag along.
	if (track_height <= 0) return;
	const int32_t offset = std::clamp<int32_t>(y - track_top, 0, track_height);
	// The product is taken in 64 bits because a tall list times the offset could exceed 32.
	scroll_private_list_to(list, int32_t(int64_t(total - visible) * offset / track_height));
}

// Handles the bar's share of a press and returns whether the press belongs to the bar, in which
// case rows must not react to it.
bool private_list_scroll_bar_click(private_list_data *list, const point2d *point)
{
	if (list->actual_row_count == 0) return false;
	// A held thumb follows the pointer's height even when the pointer has left the bar.
	if (list->tracking_part == _list_part_thumb)
	{
		drag_thumb(list, point->y);
	}
	else
	{
		const rectangle2d bar = get_scroll_bar_bounds(list);
		if (point_in_rectangle2d(&bar, point))
		{
			const int16_t part = find_scroll_bar_part(list, point->y);
			// Once a press has begun on one part, other parts do not respond, and a press begun on
			// a row cannot scroll by crossing the bar. The first call on the thumb merely records
			// it, since scroll_private_list_by_part does nothing for that part; dragging starts
			// with the next call.
			if (list->tracking_part == _list_part_none || list->tracking_part == part)
			{
				list->tracking_part = part;
				scroll_private_list_by_part(list, part);
			}
		}
	}
	// This is a range test over the part values, so the order in which they are declared matters.
	return list->tracking_part >= _list_part_up_arrow && list->tracking_part <= _list_part_page_down;
}

// Clicks follow the rows where they are drawn: a short list anchored to the
// bottom is hit where it shows.
int32_t get_anchor_shift(const private_list_data *list)
{
	// For example, 36 pixels of rows in a view of 100 are moved down by 64. Drawing adds this
	// shift and hit testing subtracts it, so the two must change together.
	const int32_t total = get_private_list_total_height(list), visible = get_private_list_visible_height(list);
	return (list->flags & _list_anchored_to_bottom_flag) && total < visible ? visible - total : 0;
}

int16_t hit_test_rows(const private_list_data *list, const point2d *point)
{
	// Turns the point into list coordinates. With the bounds' top at 50, a margin of 2 and a
	// scroll position of 24, a click at 80 gives 80 - 52 + 24 = 52, which is row 4 when rows are
	// 12 high.
	const int32_t x = point->x - (list->bounds.left + list->horizontal_margin);
	const int32_t y = point->y - (list->bounds.top + list->vertical_margin) + get_private_list_scroll_position(list) -
		get_anchor_shift(list);
	// The margins and the scroll bar strip are not part of a row, so a click there counts as a
	// miss.
	const int32_t width = get_private_list_width(list) - 2 * list->horizontal_margin - PRIVATE_LIST_SCROLL_BAR_WIDTH;
	if (x < 0 || x >= width) return NONE;
	for (int16_t n = 0; n < list->actual_row_count; ++n)
	{
		const list_row_data &row = list->rows[n];
		if (y >= row.top && y < row.top + row.height) return n;
	}
	return NONE;
}

// Applies a new press to a row and returns true for a double click that completes on the row
// clicked before. The caller makes sure that no other part is being tracked.
bool select_clicked_row(private_list_data *list, int16_t row, uint16_t modifiers, bool double_click)
{
	bool hit = false;
	list->flags &= uint16_t(~_list_selection_modified_flag);
	// With click-to-deselect on, a click on a selected row clears it and is not reported as a
	// double click.
	if ((list->flags & _list_click_deselects_flag) && (list->rows[row].flags & _list_row_selected_flag))
	{
		select_private_list_row(false, row, list);
		list->tracking_part = _list_part_deselected_row;
		return false;
	}
	if (select_private_list_row(true, row, list))
	{
		if (modifiers & (_list_click_modifier_2 | _list_click_modifier_4)) list->flags |= _list_selection_modified_flag;
		hit = double_click && row == list->last_click_row;
	}
	// The press is recorded even when the row could not be selected, so dragging on to another row
	// does not select that one.
	list->tracking_part = _list_part_selected_row;
	return hit;
}

// Picks the picture of an arrow or thumb: 0 at rest, 1 while pressed, 2 when there is nothing to
// scroll.
int16_t part_view(const private_list_data *list, int16_t part)
{
	if (!(list->flags & _list_scroll_bar_live_flag)) return 2;
	return list->tracking_part == part ? 1 : 0;
}

void draw_scroll_bar(bitmap_definition *destination, const private_list_data *list)
{
	const int16_t collection = get_dialog_interface_collection();
	if (collection == NONE) return;
	const bool live = list->flags & _list_scroll_bar_live_flag;
	const rectangle2d bar = get_scroll_bar_bounds(list);
	if ((list->flags & _list_draws_scroll_bar_background_flag) &&
		collection_sequence_valid(collection, PRIVATE_LIST_SCROLL_BAR_BACKGROUND_SEQUENCE))
		draw_shape_border(destination, collection, PRIVATE_LIST_SCROLL_BAR_BACKGROUND_SEQUENCE, live ? 0 : 2, &bar,
			nullptr, nullptr, 0, 0);
	if (!collection_sequence_valid(collection, PRIVATE_LIST_SCROLL_BAR_SEQUENCE)) return;
	rectangle2d up, down, thumb;
	const bool has_thumb = get_private_list_scroll_bar_parts(list, &up, &down, &thumb);
	rectangle2d placed = bar;
	draw_shape_in_rectangle(destination, collection, PRIVATE_LIST_SCROLL_BAR_SEQUENCE,
		part_view(list, _list_part_up_arrow), 0, &placed, nullptr, nullptr, 0, 0, _shape_align_top_flag, 0);
	placed = bar;
	draw_shape_in_rectangle(destination, collection, PRIVATE_LIST_SCROLL_BAR_SEQUENCE,
		part_view(list, _list_part_down_arrow), 1, &placed, nullptr, nullptr, 0, 0, _shape_align_bottom_flag, 0);
	// When all rows fit there is no thumb, and the arrows stay in their inactive view.
	if (!has_thumb) return;
	placed = thumb;
	draw_shape_in_rectangle(destination, collection, PRIVATE_LIST_SCROLL_BAR_SEQUENCE,
		part_view(list, _list_part_thumb), 2, &placed, nullptr, nullptr, 0, 0, _shape_align_on_origin_flag, 0);
}

void draw_frame_and_fill(bitmap_definition *destination, const private_list_data *list)
{
	const rgb_color black = {0, 0, 0, 0};
	rectangle2d area = list->bounds;
	frame_rectangle(
		destination, &black, &area, nullptr, FRAME_TRANSPARENCY, get_dialog_transparency_table(FRAME_TRANSPARENCY));
	// The fill starts one pixel inside so that it does not blend over the frame.
	inset_rectangle2d(&area, 1, 1);
	fill_rectangle(
		destination, &black, &area, nullptr, FILL_TRANSPARENCY, get_dialog_transparency_table(FILL_TRANSPARENCY));
}

// Long lists pass the 16-bit range: 3000 rows of 12 pixels are 36000 high. Clamping keeps such
// coordinates at the limit instead of letting them wrap to the other side.
int16_t clamp_to_i16(int32_t value)
{
	return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// Hands each row that is at least partly in view to the drawing procedure with two rectangles: its
// full bounds and the part that may show.
void draw_rows(bitmap_definition *destination, const private_list_data *list, bool enabled)
{
	const int32_t position = get_private_list_scroll_position(list);
	const int32_t visible = get_private_list_visible_height(list);
	const int32_t width = get_private_list_width(list);
	// Adding dy takes list coordinates to the destination's coordinates.
	const int32_t dx = list->bounds.left,
				  dy = list->bounds.top + list->vertical_margin - position + get_anchor_shift(list);
	for (int16_t n = 0; n < list->actual_row_count; ++n)
	{
		const list_row_data &row = list->rows[n];
		// At position 30 in a view of 100, row 2 covering 24 to 36 shows only 30 to 36. With the
		// bounds' top at 50 and a margin of 2, dy is 22, so the row's bounds run from 46 to 58 and
		// the shown part from 52 to 58.
		const int32_t top = std::max(row.top, position), bottom = std::min(row.top + row.height, position + visible);
		if (top >= bottom || width <= 0) continue;
		rectangle2d bounds = {clamp_to_i16(row.top + dy), clamp_to_i16(dx + list->horizontal_margin),
			clamp_to_i16(row.top + row.height + dy),
			clamp_to_i16(dx + width - list->horizontal_margin - PRIVATE_LIST_SCROLL_BAR_WIDTH)};
		rectangle2d shown = {clamp_to_i16(top + dy), bounds.left, clamp_to_i16(bottom + dy), bounds.right};
		// The flags are changed in a copy, so drawing a disabled list leaves the rows' own enabled
		// state alone.
		uint16_t flags = row.flags;
		if (!enabled) flags &= uint16_t(~_list_row_enabled_flag);
		if (list->flags & _list_rows_keep_heights_flag) flags |= _list_row_keeps_height_flag;
		list->draw_proc(destination, &bounds, &shown, row.data, row.length, list->font, flags);
	}
}
} // namespace

// Returns an empty list without drawing or sort procedure, or null when either allocation fails.
// The caller owns the list and gives it back through dispose_private_list.
private_list_data *new_private_list(const rectangle2d *bounds, uint32_t options)
{
	auto *list = static_cast<private_list_data *>(new_checked_pointer_here(sizeof(private_list_data)));
	if (!list) return nullptr;
	*list = private_list_data{};
	list->rows = static_cast<list_row_data *>(
		new_checked_pointer_here(int32_t(sizeof(list_row_data)) * PRIVATE_LIST_INITIAL_ROW_SLOTS));
	if (!list->rows)
	{
		dispose_checked_pointer_here(list);
		return nullptr;
	}
	list->cookie = LIST_COOKIE;
	list->bounds = *bounds;
	// Only the low 16 bits of the options are kept, and the focus flag is set whatever the options
	// say.
	list->flags = uint16_t(options & 0xFFFF) | _list_takes_focus_flag;
	list->font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	list->allocated_row_count = PRIVATE_LIST_INITIAL_ROW_SLOTS;
	list->maximum_row_count = PRIVATE_LIST_DEFAULT_MAXIMUM_ROWS;
	list->last_click_row = NONE;
	list->tracking_part = _list_part_none;
	list->double_click_item = NONE;
	list->horizontal_margin = INITIAL_HORIZONTAL_MARGIN;
	list->vertical_margin = INITIAL_VERTICAL_MARGIN;
	list->scroll_step = INITIAL_SCROLL_STEP;
	list->page_divisor = INITIAL_PAGE_DIVISOR;
	const int16_t height = standard_line_height(list->font);
	// Unused slots get a height as well, because get_private_list_row_height reads slot 0 even in
	// an empty list.
	for (int16_t n = 0; n < PRIVATE_LIST_INITIAL_ROW_SLOTS; ++n) list->rows[n] = {nullptr, height, 0, 0, 0};
	return list;
}

void dispose_private_list(private_list_data *list)
{
	check_list(list);
	while (list->actual_row_count > 0) remove_private_list_row(int16_t(list->actual_row_count - 1), list);
	dispose_checked_pointer_here(list->rows);
	list->cookie = 0;
	dispose_checked_pointer_here(list);
}

// Copies the bytes into a new row and returns NONE for bad arguments or lack of memory. The result
// is the row count before the addition, except in a sorted list that scrolls to new rows, where it
// is the index at which the bytes were found.
int16_t add_private_list_row(const void *data, int16_t length, private_list_data *list, int16_t height, bool enabled)
{
	check_list(list);
	vassert(list->rows, "list->rows");
	if (length < 0 || height < 0 || (length > 0 && !data)) return NONE;
	// A row of no bytes still has a block of its own: a row without one is a fault.
	void *copy = new_checked_pointer_here(std::max<int32_t>(length, 1));
	// The copy is made before old rows are dropped, so failing here costs the list nothing.
	if (!copy) return NONE;
	if (length > 0) std::memcpy(copy, data, size_t(length));
	const list_row_data row = {copy, height, length, 0, uint16_t(enabled ? _list_row_enabled_flag : 0)};
	while (list->actual_row_count >= list->maximum_row_count) remove_private_list_row(0, list);
	// A full list has just made room by dropping rows from the front: with a maximum of 3, adding
	// D to A, B, C leaves B, C, D. In a sorted list, the row dropped is the first in sort order.
	vassert(list->actual_row_count <= list->maximum_row_count, "list->actual_row_count<=list->maximum_row_count");
	// Growing one slot early keeps a free slot behind the last row after the insertion.
	if (list->actual_row_count + 1 >= list->allocated_row_count && !grow_row_slots(list))
	{
		dispose_checked_pointer_here(copy);
		return NONE;
	}
	// Taken after the removals above, so it is the index of a row appended at the end.
	const int16_t count_before = list->actual_row_count;
	insert_private_list_row(list, row);
	++list->actual_row_count;
	after_rows_changed(list);
	if (!(list->flags & _list_scrolls_to_new_rows_flag)) return count_before;
	const int16_t target = list->sort_proc ? find_added_row(list, data, length) : int16_t(list->actual_row_count - 1);
	if (target < list->actual_row_count) scroll_private_list_to_row(target, list);
	return list->sort_proc ? target : count_before;
}

// Frees the row's bytes and closes the gap, so the rows after it move down by one index.
void remove_private_list_row(int16_t index, private_list_data *list)
{
	check_list(list);
	vassert(index < list->actual_row_count, "row_index<list->actual_row_count");
	vassert(index >= 0, "row_index>=0");
	list_row_data &row = list->rows[index];
	if (!row.data)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "Index: %d Actual count: %d", index, list->actual_row_count);
		vhalt(reason);
	}
	dispose_checked_pointer_here(row.data);
	std::memmove(
		&list->rows[index], &list->rows[index + 1], sizeof(list_row_data) * size_t(list->actual_row_count - index - 1));
	--list->actual_row_count;
	// The move leaves a second copy of the last row's pointer in this slot. Clearing it leaves the
	// block with one owner. The height stays, since slot 0 supplies the standard height of an
	// empty list.
	list_row_data &freed = list->rows[list->actual_row_count];
	freed.data = nullptr;
	freed.length = 0;
	freed.flags = 0;
	after_rows_changed(list);
	// The view may now reach past the end. With 20 rows of 12, a view of 100 and position 140,
	// removing the last row lowers the limit from 140 to 128, and the position is pulled back to
	// it.
	if (list->actual_row_count > 0 && get_private_list_total_height(list) > get_private_list_visible_height(list))
		scroll_private_list_to(list, get_private_list_scroll_position(list));
}

void remove_private_list_rows(int16_t count, int16_t first_index, private_list_data *list)
{
	// The index stays the same because the following rows slide into it. All the rows counted must
	// exist, as removal asserts on a bad index.
	for (int16_t n = 0; n < count; ++n) remove_private_list_row(first_index, list);
}

// The pointer refers to the slot, not to the row itself: adding, removing or sorting rows can put
// another row there or replace the array.
list_row_data *get_private_list_row(private_list_data *list, int16_t index)
{
	check_list(list);
	check_row_index(list, index);
	vassert(list->rows, "list->rows");
	return &list->rows[index];
}

// On entry *length is the buffer's capacity, and on return it is the row's length. Too small a
// buffer fails the assertion instead of cutting the data.
void get_private_list_row_data(private_list_data *list, int16_t index, void *buffer, int16_t *length)
{
	const list_row_data *row_data = get_private_list_row(list, index);
	vassert(*length >= row_data->length, "*length>=row_data->length");
	if (row_data->length > 0) std::memcpy(buffer, row_data->data, size_t(row_data->length));
	*length = row_data->length;
}

// Overwrites the bytes in place, so the length has to match. The row keeps its position even if
// the new bytes would sort elsewhere.
void set_private_list_row_data(private_list_data *list, int16_t index, const void *data, int16_t length)
{
	list_row_data *row_data = get_private_list_row(list, index);
	vassert(length == row_data->length, "length==row_data->length");
	if (length > 0) std::memmove(row_data->data, data, size_t(length));
}

int16_t get_private_list_row_count(const private_list_data *list)
{
	check_list(list);
	return list->actual_row_count;
}

// Gives the first match from the top. The match procedure receives the row's bytes before the key,
// then the lengths in the same order. On failure *index is not written.
bool find_private_list_row(
	const void *key, int16_t key_length, private_list_match_proc match, int16_t *index, const private_list_data *list)
{
	check_list(list);
	for (int16_t n = 0; n < list->actual_row_count; ++n)
	{
		const list_row_data &row = list->rows[n];
		// Without a procedure the row's bytes are compared with as many of the
		// key's; a key shorter than the row cannot match.
		const bool found = match
			? match(row.data, key, row.length, key_length)
			: row.length <= key_length && (row.length == 0 || std::memcmp(row.data, key, size_t(row.length)) == 0);
		if (found)
		{
			*index = n;
			return true;
		}
	}
	return false;
}

// At most one row is selected through this call, as selecting one first clears the others. The
// result tells whether the row may be selected, and it does so for a deselection too.
bool select_private_list_row(bool select, int16_t index, private_list_data *list)
{
	check_list(list);
	check_row_index(list, index);
	const bool selectable =
		(list->flags & _list_disabled_rows_selectable_flag) || (list->rows[index].flags & _list_row_enabled_flag);
	if (!select)
	{
		list->rows[index].flags &= uint16_t(~_list_row_selected_flag);
	}
	else if (selectable)
	{
		deselect_private_list_rows(list);
		list->rows[index].flags |= _list_row_selected_flag;
	}
	else if (!(list->flags & _list_miss_keeps_selection_flag))
	{
		deselect_private_list_rows(list);
	}
	return selectable;
}

void deselect_private_list_rows(private_list_data *list)
{
	check_list(list);
	for (int16_t n = 0; n < list->actual_row_count; ++n) list->rows[n].flags &= uint16_t(~_list_row_selected_flag);
}

// With search off, tests just the given row. With search on, scans from that row inclusive and
// leaves *start_row at the match, or at the row count when there is none. To go on, step past the
// match with advance_private_list_row, or the same row is found again.
bool find_next_selected_private_list_row(bool search, int16_t *start_row, const private_list_data *list)
{
	check_list(list);
	vassert(*start_row >= 0, "*start_row>=0");
	if (!search) return *start_row < list->actual_row_count && (list->rows[*start_row].flags & _list_row_selected_flag);
	for (; *start_row < list->actual_row_count; ++*start_row)
		if (list->rows[*start_row].flags & _list_row_selected_flag) return true;
	*start_row = list->actual_row_count;
	return false;
}

bool advance_private_list_row(int16_t *row, const private_list_data *list)
{
	check_list(list);
	vassert(list->rows, "list->rows");
	++*row;
	return *row < list->actual_row_count;
}

bool private_list_row_is_enabled(const private_list_data *list, int16_t index)
{
	check_list(list);
	check_row_index(list, index);
	return list->rows[index].flags & _list_row_enabled_flag;
}

// Changes the flag alone: a selected row that becomes disabled remains selected.
void set_private_list_row_enabled(private_list_data *list, int16_t index, bool enabled)
{
	list_row_data *row = get_private_list_row(list, index);
	if (enabled)
		row->flags |= _list_row_enabled_flag;
	else
		row->flags &= uint16_t(~_list_row_enabled_flag);
}

// With a null procedure the list still draws its frame and scroll bar but no rows.
void set_private_list_draw_proc(private_list_data *list, private_list_draw_proc proc)
{
	check_list(list);
	list->draw_proc = proc;
}

// Rows already present are not reordered. Since insertion expects sorted rows, a list that has
// some needs sort_private_list next.
void set_private_list_sort_proc(private_list_data *list, private_list_sort_proc proc)
{
	check_list(list);
	list->sort_proc = proc;
}

// Sorts whole row records, so selection and enabled flags travel with their rows. Without a sort
// procedure it does nothing. Heap sort is not stable, so equal rows may change order among
// themselves.
void sort_private_list(private_list_data *list)
{
	check_list(list);
	vassert(list->rows, "list->rows");
	if (!list->sort_proc) return;
	// The comparison finds its list through one shared pointer, so a sort procedure must not start
	// another sort.
	vassert(!lists_globals.current_list_being_sorted, "!lists_globals.current_list_being_sorted");
	lists_globals.current_list_being_sorted = list;
	heap_sort(list->rows, unsigned(list->actual_row_count), sizeof(list_row_data), compare_private_list_rows);
	lists_globals.current_list_being_sorted = nullptr;
	// The tops moved along with the rows and no longer match the new order.
	layout_private_list_rows(list);
}

// Reports the height in slot 0, which works for an empty list as well. Rows added with heights of
// their own may differ.
int16_t get_private_list_row_height(const private_list_data *list)
{
	check_list(list);
	return list->rows[0].height;
}

// Writes the height into used and unused slots alike, replacing heights that rows were added with.
void set_private_list_row_height(private_list_data *list, int16_t height)
{
	check_list(list);
	vassert(height >= 0, "height>=0");
	for (int16_t n = 0; n < list->allocated_row_count; ++n) list->rows[n].height = height;
	after_rows_changed(list);
}

int16_t get_private_list_width(const private_list_data *list)
{
	check_list(list);
	return int16_t(list->bounds.right - list->bounds.left);
}

void get_private_list_bounds(rectangle2d *bounds, const private_list_data *list)
{
	check_list(list);
	*bounds = list->bounds;
}

int16_t get_private_list_font(const private_list_data *list)
{
	check_list(list);
	return list->font;
}

void set_private_list_flags(private_list_data *list, uint16_t bits, bool on)
{
	check_list(list);
	if (on)
		list->flags |= bits;
	else
		list->flags &= uint16_t(~bits);
}

uint16_t test_private_list_flags(const private_list_data *list, uint16_t bits)
{
	check_list(list);
	return list->flags & bits;
}

// Enabled here means that the list may take the focus, as it does from creation on.
bool private_list_is_enabled(const private_list_data *list)
{
	return test_private_list_flags(list, _list_takes_focus_flag) != 0;
}

// Existing rows are not dropped at once. If 50 rows are present and the maximum becomes 20, the
// next addition removes 31 and adds its own.
void set_private_list_maximum_rows(private_list_data *list, int16_t count)
{
	check_list(list);
	vassert(count > 0, "count>0");
	list->maximum_row_count = count;
}

// A value of -1 keeps that margin. The vertical margin changes the visible height, but whether the
// bar is live is worked out again only when rows or their heights change.
void set_private_list_margins(private_list_data *list, int16_t horizontal, int16_t vertical)
{
	check_list(list);
	if (horizontal != -1) list->horizontal_margin = horizontal;
	if (vertical != -1) list->vertical_margin = vertical;
}

void set_private_list_scroll_step(private_list_data *list, int16_t pixels)
{
	check_list(list);
	list->scroll_step = pixels;
}

int16_t get_private_list_double_click_item(const private_list_data *list)
{
	check_list(list);
	return list->double_click_item;
}

void set_private_list_double_click_item(private_list_data *list, int16_t item)
{
	check_list(list);
	list->double_click_item = item;
}

// Has to be called when a press ends, because private_list_click does not reset the tracked part
// and accepts a new row press only when none is tracked.
void clear_private_list_tracking(private_list_data *list)
{
	check_list(list);
	list->tracking_part = _list_part_none;
}

int32_t get_private_list_scroll_position(const private_list_data *list)
{
	if (list->actual_row_count == 0) return 0;
	// A removal may leave the top row one past the end: its top is the end.
	const int32_t top = list->top_visible_row < list->actual_row_count ? list->rows[list->top_visible_row].top
																	   : get_private_list_total_height(list);
	return top + list->top_row_offset;
}

int32_t get_private_list_visible_height(const private_list_data *list)
{
	return rectangle2d_height(&list->bounds) - 2 * list->vertical_margin;
}

int32_t get_private_list_total_height(const private_list_data *list)
{
	if (list->actual_row_count == 0) return 0;
	const list_row_data &last = list->rows[list->actual_row_count - 1];
	return last.top + last.height;
}

// Scrolls by the least amount that shows the row and does nothing if it is already in full view.
// In a view of 100 at position 0, row 10 covering 120 to 132 gives position 32.
void scroll_private_list_to_row(int16_t index, private_list_data *list)
{
	check_list(list);
	check_row_index(list, index);
	const int32_t position = get_private_list_scroll_position(list), visible = get_private_list_visible_height(list);
	const list_row_data &row = list->rows[index];
	if (row.top < position)
		scroll_private_list_to(list, row.top);
	else if (row.top + row.height > position + visible)
		scroll_private_list_to(list, row.top + row.height - visible);
}

void scroll_private_list_by_part(private_list_data *list, int16_t part)
{
	check_list(list);
	const int32_t visible = get_private_list_visible_height(list);
	if (get_private_list_total_height(list) <= visible) return;
	// With the initial divisor of 4, a page step in a view of 100 is 25 pixels. A divisor of zero
	// or less makes it the whole view.
	const int32_t page = list->page_divisor > 0 ? visible / list->page_divisor : visible;
	int32_t delta = 0;
	switch (part)
	{
	case _list_part_up_arrow: delta = -list->scroll_step; break;
	case _list_part_down_arrow: delta = list->scroll_step; break;
	case _list_part_page_up: delta = -page; break;
	case _list_part_page_down: delta = page; break;
	default: return;
	}
	scroll_private_list_to(list, get_private_list_scroll_position(list) + delta);
}

// Fills in the arrows' rectangles in either case, but writes the thumb and returns true only when
// there is something to scroll.
bool get_private_list_scroll_bar_parts(
	const private_list_data *list, rectangle2d *up_arrow, rectangle2d *down_arrow, rectangle2d *thumb)
{
	check_list(list);
	const rectangle2d bar = get_scroll_bar_bounds(list);
	*up_arrow = bar;
	up_arrow->bottom = int16_t(bar.top + PRIVATE_LIST_ARROW_HEIGHT);
	*down_arrow = bar;
	down_arrow->top = int16_t(bar.bottom - PRIVATE_LIST_ARROW_HEIGHT);
	const int32_t total = get_private_list_total_height(list), visible = get_private_list_visible_height(list);
	if (visible >= total) return false;
	vassert(total >= 0, "list_height>=0");
	vassert(list->top_visible_row >= 0 && list->top_visible_row < list->actual_row_count,
		"list->top_visible_row>=0 && list->top_visible_row<list->actual_row_count");
	// Arrows and thumb have the same height, so the thumb can travel the bar's height less three
	// of them. With a travel of 60, a total of 300, a view of 100 and position 50, the offset is
	// 60 * 50 / 200 = 15; at the last position the thumb touches the lower arrow.
	const int32_t travel = rectangle2d_height(&bar) - 3 * PRIVATE_LIST_ARROW_HEIGHT;
	const int32_t offset = int32_t(int64_t(travel) * get_private_list_scroll_position(list) / (total - visible));
	*thumb = bar;
	thumb->top = clamp_to_i16(bar.top + offset + PRIVATE_LIST_ARROW_HEIGHT);
	thumb->bottom = clamp_to_i16(bar.top + offset + 2 * PRIVATE_LIST_ARROW_HEIGHT);
	rectangle2d inside;
	// In a bar under two arrows high the thumb sticks out; this is warned about, and the
	// rectangles are still returned.
	const bool fits = intersect_rectangle2d(thumb, &bar, &inside) && equal_rectangle2d(&inside, thumb);
	vwarn(fits, "equal_rectangle2d(thumb_bounds, &bounds)");
	return true;
}

// Handles one call of a press and returns true only when a double click lands on a row. The live
// scroll bar gets the point first, and rows react only if the bar does not claim the press.
bool private_list_click(private_list_data *list, const point2d *point, uint16_t modifiers, bool double_click)
{
	check_list(list);
	if ((list->flags & _list_scroll_bar_live_flag) && private_list_scroll_bar_click(list, point)) return false;
	if (list->flags & _list_ignores_row_clicks_flag) return false;
	const int16_t row = hit_test_rows(list, point);
	bool hit = false;
	if (row == NONE)
	{
		list->flags &= uint16_t(~_list_selection_modified_flag);
		if (!(list->flags & _list_miss_keeps_selection_flag)) deselect_private_list_rows(list);
	}
	else if (list->tracking_part == _list_part_none)
	{
		hit = select_clicked_row(list, row, modifiers, double_click);
	}
	// Remembers the row for the next click's double-click test. A miss stores NONE, so a click
	// beside the rows breaks the pair.
	if (!hit) list->last_click_row = row;
	return hit;
}

// The enabled argument affects the rows' flags alone; the frame and scroll bar look the same in a
// disabled list.
void draw_private_list(bitmap_definition *destination, private_list_data *list, bool enabled)
{
	check_list(list);
	if (list->flags & _list_draws_frame_flag) draw_frame_and_fill(destination, list);
	draw_scroll_bar(destination, list);
	if (list->draw_proc) draw_rows(destination, list, enabled);
}
