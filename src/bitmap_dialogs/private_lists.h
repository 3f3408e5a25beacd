// The list engine: a scrollable list of variable-length rows inside a
// rectangle of a dialog. It owns a copy of every row's bytes, keeps the rows
// in insertion or sorted order, keeps a selection of at most one row, lays
// the rows out top to bottom, draws a scroll bar and hands each visible row
// to its owner's drawing procedure. It knows nothing of what a row means and
// never talks to the dialog manager: every list control wraps one of these.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"

inline constexpr uint32_t LIST_COOKIE = four_cc("list");

enum : int16_t
{
	PRIVATE_LIST_INITIAL_ROW_SLOTS = 10,
	PRIVATE_LIST_ROW_SLOT_GROWTH = 10,
	PRIVATE_LIST_DEFAULT_MAXIMUM_ROWS = 100,
	PRIVATE_LIST_SCROLL_BAR_WIDTH = 16,
	PRIVATE_LIST_ARROW_HEIGHT = 14,
	PRIVATE_LIST_THUMB_TRACK_MARGIN = 21,
	PRIVATE_LIST_SCROLL_BAR_SEQUENCE = 0,
	PRIVATE_LIST_SCROLL_BAR_BACKGROUND_SEQUENCE = 4
};

// List flags (the low 16 bits of the creation options; 0x2 is added at creation).
enum : uint16_t
{
	_list_scroll_bar_live_flag = 0x1, // kept by the engine: the rows are taller than the view
	_list_takes_focus_flag = 0x2,
	_list_anchored_to_bottom_flag = 0x4,
	_list_miss_keeps_selection_flag = 0x8,
	_list_scrolls_to_new_rows_flag = 0x10,
	_list_draws_frame_flag = 0x20,
	_list_draws_scroll_bar_background_flag = 0x40,
	_list_click_deselects_flag = 0x80,
	_list_draws_focus_ring_flag = 0x100,
	_list_selection_modified_flag = 0x200, // kept by the engine
	_list_disabled_rows_selectable_flag = 0x400,
	_list_rows_keep_heights_flag = 0x800,
	_list_ignores_row_clicks_flag = 0x1000,
	_list_data_changes_quietly_flag = 0x2000
};

// Row flags; the third only ever reaches the drawing procedure.
enum : uint16_t
{
	_list_row_selected_flag = 0x1,
	_list_row_enabled_flag = 0x2,
	_list_row_keeps_height_flag = 0x4
};

// What the current mouse press is doing.
enum : int16_t
{
	_list_part_none = -1,
	_list_part_up_arrow = 0,
	_list_part_down_arrow,
	_list_part_thumb,
	_list_part_page_up,
	_list_part_page_down,
	_list_part_deselected_row,
	_list_part_selected_row
};

// Modifier bits of a click.
enum : uint16_t
{
	_list_click_modifier_1 = 0x1,
	_list_click_modifier_2 = 0x2,
	_list_click_modifier_4 = 0x4,
	_list_click_shift = 0x8
};

typedef void (*private_list_draw_proc)(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags);
// Positive: A goes after B.
typedef int32_t (*private_list_sort_proc)(const void *a, int16_t length_a, const void *b, int16_t length_b);
typedef bool (*private_list_match_proc)(const void *row, const void *key, int16_t row_length, int16_t key_length);

// Memory only.
struct list_row_data
{
	void *data; // the engine's own copy
	int16_t height;
	int16_t length;
	int32_t top; // the heights of the rows before it
	uint16_t flags;
};

// Memory only. Row tops and the scroll position are 32-bit so that long lists
// of tall rows cannot wrap.
struct private_list_data
{
	uint32_t cookie;
	rectangle2d bounds; // dialog coordinates; the rightmost 16 pixels are the scroll bar
	uint16_t flags;
	int16_t font;
	int16_t actual_row_count;
	int16_t allocated_row_count;
	int16_t maximum_row_count;
	int16_t top_visible_row;
	int32_t top_row_offset;
	int16_t last_click_row;
	list_row_data *rows;
	private_list_draw_proc draw_proc;
	private_list_sort_proc sort_proc;
	int16_t tracking_part;
	int16_t double_click_item;
	int16_t horizontal_margin;
	int16_t vertical_margin;
	int16_t scroll_step;
	int16_t page_divisor;
};

// Null when memory runs out.
private_list_data *new_private_list(const rectangle2d *bounds, uint32_t options);
void dispose_private_list(private_list_data *list);

// The new row's index (see docs/bitmap_lists.md), or -1 when memory runs out or
// the length or height is negative; nothing is added then.
int16_t add_private_list_row(const void *data, int16_t length, private_list_data *list, int16_t height, bool enabled);
void remove_private_list_row(int16_t index, private_list_data *list);
void remove_private_list_rows(int16_t count, int16_t first_index, private_list_data *list);
list_row_data *get_private_list_row(private_list_data *list, int16_t index);
void get_private_list_row_data(private_list_data *list, int16_t index, void *buffer, int16_t *length);
void set_private_list_row_data(private_list_data *list, int16_t index, const void *data, int16_t length);
int16_t get_private_list_row_count(const private_list_data *list);
bool find_private_list_row(
	const void *key, int16_t key_length, private_list_match_proc match, int16_t *index, const private_list_data *list);

bool select_private_list_row(bool select, int16_t index, private_list_data *list);
void deselect_private_list_rows(private_list_data *list);
bool find_next_selected_private_list_row(bool search, int16_t *start_row, const private_list_data *list);
bool advance_private_list_row(int16_t *row, const private_list_data *list);
bool private_list_row_is_enabled(const private_list_data *list, int16_t index);
void set_private_list_row_enabled(private_list_data *list, int16_t index, bool enabled);

void set_private_list_draw_proc(private_list_data *list, private_list_draw_proc proc);
void set_private_list_sort_proc(private_list_data *list, private_list_sort_proc proc);
void sort_private_list(private_list_data *list);

int16_t get_private_list_row_height(const private_list_data *list);
void set_private_list_row_height(private_list_data *list, int16_t height);
int16_t get_private_list_width(const private_list_data *list);
void get_private_list_bounds(rectangle2d *bounds, const private_list_data *list);
int16_t get_private_list_font(const private_list_data *list);
void set_private_list_flags(private_list_data *list, uint16_t bits, bool on);
uint16_t test_private_list_flags(const private_list_data *list, uint16_t bits);
bool private_list_is_enabled(const private_list_data *list);
void set_private_list_maximum_rows(private_list_data *list, int16_t count);
void set_private_list_margins(private_list_data *list, int16_t horizontal, int16_t vertical);
void set_private_list_scroll_step(private_list_data *list, int16_t pixels);
int16_t get_private_list_double_click_item(const private_list_data *list);
void set_private_list_double_click_item(private_list_data *list, int16_t item);
void clear_private_list_tracking(private_list_data *list);

// Scrolling: the position is pixels from the top of the first row.
int32_t get_private_list_scroll_position(const private_list_data *list);
int32_t get_private_list_visible_height(const private_list_data *list);
int32_t get_private_list_total_height(const private_list_data *list);
void scroll_private_list_to_row(int16_t index, private_list_data *list);
// One step of an arrow or a page of the track, as a click on that part of the bar would.
void scroll_private_list_by_part(private_list_data *list, int16_t part);

// The scroll bar's parts in dialog coordinates; false when there is no thumb.
bool get_private_list_scroll_bar_parts(
	const private_list_data *list, rectangle2d *up_arrow, rectangle2d *down_arrow, rectangle2d *thumb);

// True when the click hit the double-click item.
bool private_list_click(private_list_data *list, const point2d *point, uint16_t modifiers, bool double_click);
void draw_private_list(bitmap_definition *destination, private_list_data *list, bool enabled);
