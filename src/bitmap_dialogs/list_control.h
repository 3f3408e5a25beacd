// The list control ('list'): one list engine record placed in a dialog. It
// takes clicks (selection, double clicks, the scroll bar), keys (arrows,
// Home, End, the page keys and type-ahead) and draws the list with a focus
// ring. Every list-based control type is a thin handler that sets the
// drawing and sorting procedures and flags on its initialize verb and hands
// every verb on to list_control_handler.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/private_lists.h"

enum
{
	LIST_TYPE_AHEAD_BUFFER_SIZE = 32, // 31 characters and a terminator
	LIST_TYPE_AHEAD_TIMEOUT = 2000, // milliseconds
	LIST_FOCUS_RING_OUTSET = 4
};

// Key codes the list answers.
enum : int16_t
{
	_list_up_key = 72,
	_list_down_key = 73,
	_list_home_key = 77,
	_list_page_up_key = 78,
	_list_end_key = 80,
	_list_page_down_key = 81
};

// Action flags of a click beyond the dialog manager's own.
enum : int16_t
{
	_list_double_click_flag = 36,
	_list_modifier_1_flag = 40,
	_list_modifier_2_flag = 41,
	_list_modifier_4_flag = 42,
	_list_modifier_8_flag = 43
};

// The control's extra data.
struct list_control_data
{
	private_list_data *list;
	void *user_data;
};

intptr_t list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// The engine record of a list control (null for a control without one).
private_list_data *get_list_control_list(const dialog_data *dialog, int16_t item);

// A negative height, or any height without _list_rows_keep_heights_flag,
// becomes the standard row height. -1 when the row cannot be added.
int16_t add_list_row(dialog_data *dialog, int16_t item, const void *data, int16_t length, int16_t height, bool enabled);
int16_t add_list_string(dialog_data *dialog, int16_t item, const char *string, bool enabled);
void remove_list_row(dialog_data *dialog, int16_t item, int16_t row);
void remove_all_list_rows(dialog_data *dialog, int16_t item);
int16_t get_list_row_count(const dialog_data *dialog, int16_t item);
void get_list_row_data(const dialog_data *dialog, int16_t item, int16_t row, void *buffer, int16_t *length);
void set_list_row_data(dialog_data *dialog, int16_t item, int16_t row, const void *data, int16_t length);
void set_list_row_enabled(dialog_data *dialog, int16_t item, int16_t row, bool enabled);
bool list_row_is_enabled(const dialog_data *dialog, int16_t item, int16_t row);
int16_t get_list_selection(const dialog_data *dialog, int16_t item);
bool get_next_list_selection(const dialog_data *dialog, int16_t item, int16_t *start_row);
void select_list_row(dialog_data *dialog, int16_t item, int16_t row);
void deselect_all_list_rows(dialog_data *dialog, int16_t item);
void set_list_double_click_item(dialog_data *dialog, int16_t item, int16_t double_click_item);
void set_list_flag(dialog_data *dialog, int16_t item, uint16_t bits, bool on);
uint16_t test_list_flags(const dialog_data *dialog, int16_t item, uint16_t bits);
void set_list_draw_proc(dialog_data *dialog, int16_t item, private_list_draw_proc proc);
void set_list_sort_proc(dialog_data *dialog, int16_t item, private_list_sort_proc proc);
void sort_list(dialog_data *dialog, int16_t item);
void set_list_maximum_rows(dialog_data *dialog, int16_t item, int16_t count);
void set_list_margins(dialog_data *dialog, int16_t item, int16_t horizontal, int16_t vertical);
void set_list_scroll_step(dialog_data *dialog, int16_t item, int16_t pixels);
int16_t get_list_row_height(const dialog_data *dialog, int16_t item);
void set_list_row_height(dialog_data *dialog, int16_t item, int16_t height);
int16_t get_list_width(const dialog_data *dialog, int16_t item);
int16_t get_list_font(const dialog_data *dialog, int16_t item);
void set_list_user_data(dialog_data *dialog, int16_t item, void *user_data);
void *get_list_user_data(const dialog_data *dialog, int16_t item);
void dispose_list_control_data(dialog_data *dialog, int16_t item);
void clear_list_hot_row(dialog_data *dialog, int16_t item);
bool list_control_take_focus(dialog_data *dialog, int16_t item);

// The key verb's work: 1 when the key chose or scrolled (an item hit).
bool list_control_handle_key(dialog_data *dialog, int16_t item, const action_queue_entry *event);
// A row whose bytes are text (printable characters up to a terminator
// inside the row) matches when it begins with the key, ignoring case.
bool match_list_row_text(const void *row, const void *key, int16_t row_length, int16_t key_length);

// The millisecond clock type-ahead times by; tests set their own (null: the machine's).
typedef uint32_t (*list_control_clock_procedure)(void);
void set_list_control_clock(list_control_clock_procedure clock);
// Milliseconds by that clock (list controls that idle time themselves by it).
uint32_t get_list_control_time(void);
