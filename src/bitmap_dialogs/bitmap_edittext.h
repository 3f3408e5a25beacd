// The edit-text engine: a one-line text field that knows nothing of dialogs.
// It holds up to 255 characters, a selection, a rectangle, a font and colour
// and its edit flags; it applies one key event at a time and draws itself
// into any bitmap. Caret movement goes by whole characters (a double-byte
// pair or a mark-up token is one).
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/services/action_flags.h"

inline constexpr uint32_t EDITTEXT_COOKIE = four_cc("edit");

enum
{
	MAXIMUM_EDITTEXT_LENGTH = 256,
	PASSWORD_BULLET_CHARACTER = 0xA5,
	EDITTEXT_SELECT_TO_END = 0x7FFF,
	EDITTEXT_SELECT_FROM_START = -0x8000
};

// Edit flags.
enum : uint32_t
{
	_edittext_no_arrow_keys_flag = 0x1,
	_edittext_no_caret_flag = 0x2,
	_edittext_caret_visible_flag = 0x4,
	_edittext_password_flag = 0x8,
	_edittext_no_box_flag = 0x10,
	_edittext_focus_frame_flag = 0x20,
	_edittext_numeric_flag = 0x40,
	_edittext_no_width_limit_flag = 0x80
};

// Key codes the engine reads.
enum : int16_t
{
	_edittext_backspace_key = 29,
	_edittext_tab_key = 30,
	_edittext_left_arrow_key = 74,
	_edittext_right_arrow_key = 75,
	_edittext_shift_flag = 43
};

// Memory only.
struct edittext_data
{
	uint32_t cookie;
	char text[MAXIMUM_EDITTEXT_LENGTH];
	rgb_color color;
	int16_t font;
	uint32_t text_flags;
	uint32_t flags;
	int32_t maximum_length;
	int16_t selection_start;
	int16_t selection_end;
	rectangle2d bounds;
	uint32_t caret_time;
	int16_t tracking;
};

edittext_data *new_edittext(const rectangle2d *bounds, uint16_t flags, int32_t maximum_length);
void dispose_edittext(edittext_data *edit);
void set_edittext_selection(edittext_data *edit, int32_t start, int32_t end);
void get_edittext_selection(const edittext_data *edit, int16_t *start, int16_t *end);
void draw_edittext(edittext_data *edit, bitmap_definition *destination, bool has_focus);
bool edittext_handle_key(edittext_data *edit, const action_queue_entry *event);
void get_edittext_text(const edittext_data *edit, char *buffer, int32_t buffer_length);
void set_edittext_text(edittext_data *edit, const char *text);
void set_edittext_bounds(edittext_data *edit, const rectangle2d *bounds);
void set_edittext_maximum_length(edittext_data *edit, int32_t maximum_length);
void set_edittext_style(edittext_data *edit, int16_t font, uint32_t text_flags, const rgb_color *color);
void set_edittext_caret_time(edittext_data *edit, uint32_t time);
uint32_t get_edittext_caret_time(const edittext_data *edit);
void set_edittext_flags(edittext_data *edit, uint32_t flags, bool set);
bool edittext_flag_is_set(const edittext_data *edit, uint32_t flags);
void set_edittext_tracking(edittext_data *edit, int16_t tracking);
int16_t get_edittext_tracking(const edittext_data *edit);
void delete_edittext_selection(edittext_data *edit);
// What the field shows: the text, or as many bullets as it has bytes.
void get_edittext_shown_text(const edittext_data *edit, char shown[MAXIMUM_EDITTEXT_LENGTH]);
