/*
 * Keeps a one-line text buffer and its selection as byte offsets, edits both in response to key
 * events, and draws the result in up to three pieces. Fields come from new_edittext, go back
 * through dispose_edittext, and carry a cookie in between that the public functions working on a
 * field check first. Keys go to a backspace, arrow or insert helper, and both deletion paths end
 * in remove_bytes. Typed characters must pass the character, length and width limits, while
 * set_edittext_text replaces the buffer without them. Drawing reads the same offsets, so text
 * shown as bullets keeps one byte for each stored byte.
 */
#include "bitmap_dialogs/bitmap_edittext.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"

namespace
{
// Written over the live cookie on disposal, so that check_edittext can tell a released field from
// a live one.
constexpr uint32_t DISPOSED_EDITTEXT_COOKIE = four_cc("bad ");
constexpr uint32_t DEFAULT_EDITTEXT_TEXT_FLAGS = _text_vertically_centered_flag | _text_shadow_flag;
constexpr uint16_t BOX_TRANSPARENCY = 0x8000;
constexpr uint16_t BOX_FILL_TRANSPARENCY = 0x5555;
constexpr uint16_t HIGHLIGHT_TRANSPARENCY = 0x4000;

// Halts on a null pointer or on a record whose cookie isn't the live one, which covers memory that
// was not set up by new_edittext and fields already disposed.
void check_edittext(const edittext_data *edit)
{
	if (edit && edit->cookie == EDITTEXT_COOKIE) return;
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "Edit at %p is bad!", static_cast<const void *>(edit));
	vhalt(reason);
}

// Counts bytes, not characters: a double-byte pair counts as 2. The scan stops at 255, so the
// result leaves room for a terminator in a buffer of MAXIMUM_EDITTEXT_LENGTH.
int16_t text_length(const edittext_data *edit)
{
	return int16_t(strnlen(edit->text, MAXIMUM_EDITTEXT_LENGTH - 1));
}

// Gives NONE while the interface definition isn't loaded. Drawing and measuring test for NONE
// before they use the font.
int16_t interface_font_or_none(void)
{
	return interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
}

// Steps a local copy of the index back by one whole character, so a caret doesn't land inside a
// multi-byte character. At 0 there is nothing before it and it stays at 0.
int16_t previous_character_index(const edittext_data *edit, int16_t index)
{
	if (index <= 0) return 0;
	get_previous_character(edit->text, &index);
	return index;
}

// Stops at the end of the text; without this test the step would read on past the terminator.
int16_t next_character_index(const edittext_data *edit, int16_t index)
{
	if (index >= text_length(edit)) return text_length(edit);
	get_next_character(edit->text, &index);
	return index;
}

// Closes the gap by moving the tail down and leaves the caret where the removed bytes began. Needs
// start <= end <= text length.
void remove_bytes(edittext_data *edit, int16_t start, int16_t end)
{
	const int16_t length = text_length(edit);
	// The extra 1 carries the terminator along. Removing 1 to 3 from "hello" moves 5 - 3 + 1 = 3
	// bytes and leaves "hlo". The ranges can overlap, hence memmove.
	std::memmove(edit->text + start, edit->text + end, size_t(length - end + 1));
	edit->selection_start = edit->selection_end = start;
}

// A selection is removed as a whole; with a bare caret the character before it goes. Returns false
// when the caret is at the start and nothing can be removed.
bool handle_backspace(edittext_data *edit)
{
	if (edit->selection_start != edit->selection_end)
	{
		delete_edittext_selection(edit);
		return true;
	}
	if (edit->selection_start == 0) return false;
	remove_bytes(edit, previous_character_index(edit, edit->selection_start), edit->selection_start);
	return true;
}

// Left moves the start of the selection and right moves its end, each by one character. Without
// shift the other edge follows and the selection collapses to a caret; with shift it stays put and
// the selection grows. The result is true even when the caret is already at the edge of the text.
bool handle_arrow(edittext_data *edit, const action_queue_entry *event, bool left)
{
	if (edit->flags & _edittext_no_arrow_keys_flag) return false;
	const bool shift = test_action_flag(event, _edittext_shift_flag);
	if (left)
	{
		edit->selection_start = previous_character_index(edit, edit->selection_start);
		if (!shift) edit->selection_end = edit->selection_start;
	}
	else
	{
		edit->selection_end = next_character_index(edit, edit->selection_end);
		if (!shift) edit->selection_start = edit->selection_end;
	}
	return true;
}

// Tests a character against the current text, so insert_character removes the selection before
// asking. A numeric field takes digits and a minus sign at any position.
bool character_fits(const edittext_data *edit, char character)
{
	if (edit->flags & _edittext_numeric_flag && character != '-' && (character < '0' || character > '9')) return false;
	const int16_t length = text_length(edit);
	// With a maximum_length of 10, a text of 7 bytes accepts one more (8 < 9) and a text of 8
	// refuses it (9 >= 9).
	if (length + 1 >= edit->maximum_length - 1) return false;
	if ((edit->flags & _edittext_no_width_limit_flag) || edit->font == NONE) return true;
	// Measures the text with the character appended at the end, wherever the caret is. The width
	// must stay under the field's width less 2 pixels.
	char widened[MAXIMUM_EDITTEXT_LENGTH + 1];
	std::memcpy(widened, edit->text, size_t(length));
	widened[length] = character;
	widened[length + 1] = 0;
	return get_text_width(edit->font, int16_t(NONE), widened) < rectangle2d_width(&edit->bounds) - 2;
}

// The selection goes first, so its bytes don't count against the length and width limits and the
// caret is a single offset.
bool insert_character(edittext_data *edit, char character)
{
	delete_edittext_selection(edit);
	if (!character_fits(edit, character)) return false;
	const int16_t length = text_length(edit), caret = edit->selection_start;
	// Shifts the tail and its terminator up by one byte to open a slot at the caret.
	std::memmove(edit->text + caret + 1, edit->text + caret, size_t(length - caret + 1));
	edit->text[caret] = character;
	edit->selection_start = edit->selection_end = int16_t(caret + 1);
	return true;
}

// Draws a piece of the shown text from the pen onwards.
void draw_piece(bitmap_definition *destination, point2d *pen, const rectangle2d *box, int16_t font,
	const rgb_color *color, const char *shown, int16_t start, int16_t end, uint32_t text_flags)
{
	// An empty range or a missing font leaves the pen untouched, so the next piece starts at the
	// same place.
	if (end <= start || font == NONE) return;
	char piece[MAXIMUM_EDITTEXT_LENGTH];
	std::memcpy(piece, shown + start, size_t(end - start));
	piece[end - start] = 0;
	draw_text(destination, pen, box, box, font, int16_t(NONE), color, piece, int32_t(text_flags), 0);
}

// Measures a slice of the shown text. The slice is copied because the width function takes a
// terminated string; callers keep it to 255 bytes at most, which leaves room for the terminator.
int32_t piece_width(int16_t font, const char *shown, int16_t start, int16_t end)
{
	if (end <= start || font == NONE) return 0;
	char piece[MAXIMUM_EDITTEXT_LENGTH];
	std::memcpy(piece, shown + start, size_t(end - start));
	piece[end - start] = 0;
	return get_text_width(font, int16_t(NONE), piece);
}
} // namespace

// Returns null when the memory can't be had. The record is zeroed first, so the field starts with
// empty text and the caret at 0; the font may be NONE until set_edittext_style supplies one.
edittext_data *new_edittext(const rectangle2d *bounds, uint16_t flags, int32_t maximum_length)
{
	vassert(maximum_length >= 0 && maximum_length < MAXIMUM_EDITTEXT_LENGTH,
		"maximum_length>=0 && maximum_length<MAXIMUM_EDITTEXT_LENGTH");
	edittext_data *edit = static_cast<edittext_data *>(new_checked_pointer_here(sizeof(edittext_data)));
	if (!edit) return nullptr;
	*edit = edittext_data{};
	edit->cookie = EDITTEXT_COOKIE;
	get_dialog_color(&edit->color, 1);
	edit->font = interface_font_or_none();
	edit->text_flags = DEFAULT_EDITTEXT_TEXT_FLAGS;
	edit->flags = flags;
	edit->maximum_length = MAXIMUM_EDITTEXT_LENGTH;
	edit->bounds = *bounds;
	return edit;
}

void dispose_edittext(edittext_data *edit)
{
	check_edittext(edit);
	// Must come before the release, since the record can't be written afterwards.
	edit->cookie = DISPOSED_EDITTEXT_COOKIE;
	dispose_checked_pointer_here(edit);
}

// Limits the end to the text first and then the start to the end. With 5 bytes of text, 2 to
// EDITTEXT_SELECT_TO_END becomes 2 to 5, and 9 to EDITTEXT_SELECT_TO_END becomes a caret at 5.
// Offsets are taken as given and aren't moved to character boundaries.
void set_edittext_selection(edittext_data *edit, int32_t start, int32_t end)
{
	check_edittext(edit);
	start = std::max<int32_t>(start, 0);
	end = std::min<int32_t>(end, text_length(edit));
	start = std::min(start, end);
	edit->selection_start = int16_t(start);
	edit->selection_end = int16_t(end);
}

void get_edittext_selection(const edittext_data *edit, int16_t *start, int16_t *end)
{
	check_edittext(edit);
	*start = edit->selection_start;
	*end = edit->selection_end;
}

// Returns true when the field used the key and false when the caller may do something else with
// it, as with tab, a disabled arrow key or a refused character.
bool edittext_handle_key(edittext_data *edit, const action_queue_entry *event)
{
	check_edittext(edit);
	switch (event->key_code)
	{
	case NONE: return false;
	case _edittext_backspace_key: return handle_backspace(edit);
	case _edittext_tab_key: return false;
	case _edittext_left_arrow_key: return handle_arrow(edit, event, true);
	case _edittext_right_arrow_key: return handle_arrow(edit, event, false);
	default:
		if (event->character == NONE) return false;
		return insert_character(edit, char(event->character));
	}
}

// One bullet replaces each byte, so selection offsets into the real text are valid in the shown
// text too.
void get_edittext_shown_text(const edittext_data *edit, char shown[MAXIMUM_EDITTEXT_LENGTH])
{
	check_edittext(edit);
	const int16_t length = text_length(edit);
	if (edit->flags & _edittext_password_flag)
		std::memset(shown, PASSWORD_BULLET_CHARACTER, size_t(length));
	else
		std::memcpy(shown, edit->text, size_t(length));
	shown[length] = 0;
}

// Draws the text before, inside and after the selection in that order, because the pen carries the
// horizontal position from one piece to the next.
void draw_edittext(edittext_data *edit, bitmap_definition *destination, bool has_focus)
{
	check_edittext(edit);
	char shown[MAXIMUM_EDITTEXT_LENGTH];
	get_edittext_shown_text(edit, shown);
	const int16_t length = text_length(edit);
	rectangle2d box = edit->bounds;
	const rgb_color black = {0, 0, 0, 0}, white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	if (!(edit->flags & _edittext_no_box_flag))
	{
		frame_rectangle(
			destination, &black, &box, nullptr, BOX_TRANSPARENCY, get_dialog_transparency_table(BOX_TRANSPARENCY));
		// The inset keeps the fill off the frame line. The text, caret and highlight use the inset
		// box as well; without a box they use the full bounds.
		inset_rectangle2d(&box, 1, 1);
		fill_rectangle(destination, &black, &box, nullptr, BOX_FILL_TRANSPARENCY,
			get_dialog_transparency_table(BOX_FILL_TRANSPARENCY));
	}
	const int16_t start = std::min(edit->selection_start, length), end = std::min(edit->selection_end, length);
	point2d pen = {0, 0};
	draw_piece(destination, &pen, &box, edit->font, &edit->color, shown, 0, start, edit->text_flags);
	if (has_focus && !(edit->flags & _edittext_no_caret_flag))
	{
		if (start == end)
		{
			// The visible flag is the blink state: clearing it hides the caret but leaves the text
			// as it is.
			if ((edit->flags & _edittext_caret_visible_flag) && edit->font != NONE)
			{
				const int16_t x = int16_t(box.left + pen.x + 1);
				const point2d top = {x, int16_t(box.top + pen.y)};
				const point2d bottom = {x, int16_t(top.y + get_font_height(edit->font))};
				draw_line(destination, &edit->color, 0, nullptr, &box, &top, &bottom);
			}
		}
		else
		{
			rectangle2d highlight = box;
			highlight.left = int16_t(box.left + pen.x + 1);
			// A selection that reaches the end of the text is highlighted to the right edge of the
			// box. Otherwise the highlight ends just after the selected text, cut at the box.
			if (end < length)
				highlight.right = int16_t(
					std::min<int32_t>(box.right, highlight.left + piece_width(edit->font, shown, start, end) + 1));
			fill_rectangle(destination, &white, &highlight, &box, HIGHLIGHT_TRANSPARENCY,
				get_dialog_transparency_table(HIGHLIGHT_TRANSPARENCY));
			// Drawn after the white fill so that it lies on top, in black and without the shadow.
			draw_piece(destination, &pen, &box, edit->font, &black, shown, start, end,
				edit->text_flags & ~uint32_t(_text_shadow_flag));
		}
	}
	else
	{
		draw_piece(destination, &pen, &box, edit->font, &edit->color, shown, start, end, edit->text_flags);
	}
	draw_piece(destination, &pen, &box, edit->font, &edit->color, shown, end, length, edit->text_flags);
}

// Cuts the text to fit and terminates it: a buffer of 4 receives "hel" from "hello". A length of 0
// or less leaves the buffer untouched.
void get_edittext_text(const edittext_data *edit, char *buffer, int32_t buffer_length)
{
	check_edittext(edit);
	if (buffer_length <= 0) return;
	const size_t count = std::min<size_t>(size_t(buffer_length - 1), size_t(text_length(edit)));
	std::memcpy(buffer, edit->text, count);
	buffer[count] = 0;
}

void set_edittext_text(edittext_data *edit, const char *text)
{
	check_edittext(edit);
	vassert(std::strlen(text) < MAXIMUM_EDITTEXT_LENGTH, "strlen(buffer)<MAXIMUM_EDITTEXT_LENGTH");
	std::strcpy(edit->text, text);
	// Old offsets could lie past the end of the new text, so the caret returns to the start.
	edit->selection_start = edit->selection_end = 0;
}

void set_edittext_bounds(edittext_data *edit, const rectangle2d *bounds)
{
	check_edittext(edit);
	edit->bounds = *bounds;
}

// Affects later typing only; text already longer than the new limit stays.
void set_edittext_maximum_length(edittext_data *edit, int32_t maximum_length)
{
	check_edittext(edit);
	vassert(maximum_length >= 0 && maximum_length < MAXIMUM_EDITTEXT_LENGTH,
		"max_length>=0 && max_length<MAXIMUM_EDITTEXT_LENGTH");
	edit->maximum_length = maximum_length;
}

void set_edittext_style(edittext_data *edit, int16_t font, uint32_t text_flags, const rgb_color *color)
{
	check_edittext(edit);
	edit->font = font;
	edit->text_flags = text_flags;
	edit->color = *color;
}

// Stores the time for whoever blinks the caret. draw_edittext looks at
// _edittext_caret_visible_flag instead, so that flag has to be switched as well.
void set_edittext_caret_time(edittext_data *edit, uint32_t time)
{
	check_edittext(edit);
	edit->caret_time = time;
}

uint32_t get_edittext_caret_time(const edittext_data *edit)
{
	check_edittext(edit);
	return edit->caret_time;
}

// Sets or clears every bit of the mask and leaves the other flags alone.
void set_edittext_flags(edittext_data *edit, uint32_t flags, bool set)
{
	check_edittext(edit);
	if (set)
		edit->flags |= flags;
	else
		edit->flags &= ~flags;
}

// True if at least one bit of the mask is set, not necessarily all of them.
bool edittext_flag_is_set(const edittext_data *edit, uint32_t flags)
{
	check_edittext(edit);
	return (edit->flags & flags) != 0;
}

void set_edittext_tracking(edittext_data *edit, int16_t tracking)
{
	check_edittext(edit);
	edit->tracking = tracking;
}

int16_t get_edittext_tracking(const edittext_data *edit)
{
	check_edittext(edit);
	return edit->tracking;
}

// Does nothing for a bare caret, so insert_character can call it without a test.
void delete_edittext_selection(edittext_data *edit)
{
	check_edittext(edit);
	if (edit->selection_start >= edit->selection_end) return;
	remove_bytes(edit, edit->selection_start, edit->selection_end);
}
