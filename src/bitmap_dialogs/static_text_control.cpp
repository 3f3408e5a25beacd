/*
 * Keeps one text with its font, style, colour and flags in a record per control, and draws it in
 * the control's rectangle. The create verb fills the record from the dialog's own text and default
 * looks; the setters change it later and ask for a redraw. Setters and the getter assert that the
 * record exists, while drawing tolerates a missing one.
 */
#include "bitmap_dialogs/static_text_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"

namespace
{
constexpr uint32_t DEFAULT_STATIC_TEXT_FLAGS = _text_wrap_flag | _text_shadow_flag;
// Handed to draw_text while the item is disabled; an enabled item passes 0.
constexpr uint16_t DISABLED_TEXT_TRANSPARENCY = 0x8000;

static_text_data *get_static_text_data(const dialog_data *dialog, int16_t item)
{
	static_text_data *data = static_cast<static_text_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "extra_data");
	return data;
}

// strncpy writes no terminator when the text fills the whole length, so the last byte is set by
// hand: a 300-character text keeps its first 255. The text must not be null.
void copy_text(static_text_data *data, const char *text)
{
	std::strncpy(data->text, text, MAXIMUM_STATIC_TEXT_LENGTH);
	data->text[MAXIMUM_STATIC_TEXT_LENGTH] = 0;
}

intptr_t create_static_text(const control_create_data *create)
{
	static_text_data *data = static_cast<static_text_data *>(new_checked_pointer_here(sizeof(static_text_data)));
	// The handler passes this 0 on as its result, and drawing then finds no record and returns.
	if (!data) return 0;
	*data = static_text_data{};
	copy_text(data, create->text);
	get_dialog_color(&data->color, 0);
	// Without a loaded interface the font is NONE and nothing is drawn until set_static_text_style
	// supplies one.
	data->font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	data->style = int16_t(NONE);
	data->text_flags = DEFAULT_STATIC_TEXT_FLAGS;
	return reinterpret_cast<intptr_t>(data);
}

void draw_static_text(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	// A control whose record could not be made draws nothing.
	const static_text_data *data = static_cast<static_text_data *>(get_dialog_item_extra_data(dialog, item));
	if (!data || data->font == NONE || !data->text[0]) return;
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	// Looked up at each draw, so the text follows the item's enabled state without any change to
	// the record.
	const uint16_t transparency = dialog_item_is_enabled(dialog, item) ? 0 : DISABLED_TEXT_TRANSPARENCY;
	draw_text(draw->destination, nullptr, &bounds, &bounds, data->font, data->style, &data->color, data->text,
		int32_t(data->text_flags), transparency);
}
} // namespace

intptr_t static_text_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_static_text(static_cast<control_create_data *>(data));
	case _control_verb_draw: draw_static_text(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_static_text(dialog_data *dialog, int16_t item, const char *text)
{
	// The record takes its own copy, so the caller may reuse or free the text afterwards.
	copy_text(get_static_text_data(dialog, item), text);
	redraw_dialog_item(dialog, item);
}

void get_static_text(const dialog_data *dialog, int16_t item, char *buffer, int32_t length)
{
	const static_text_data *data = get_static_text_data(dialog, item);
	// With no room even for a terminator the buffer is left untouched.
	if (length <= 0) return;
	// One byte is reserved for the terminator: a length of 10 and a 20-character text give 9
	// characters and a zero.
	const size_t count = std::min<size_t>(size_t(length - 1), std::strlen(data->text));
	std::memcpy(buffer, data->text, count);
	buffer[count] = 0;
}

void set_static_text_style(
	dialog_data *dialog, int16_t item, int16_t font, int16_t style, const rgb_color *color, int32_t text_flags)
{
	static_text_data *data = get_static_text_data(dialog, item);
	if (font != NONE) data->font = font;
	data->style = style;
	if (color) data->color = *color;
	// The test for -1 comes before the conversion to unsigned; stored as it is, -1 would set every
	// flag.
	if (text_flags != -1) data->text_flags = uint32_t(text_flags);
	redraw_dialog_item(dialog, item);
}

void set_static_text_transparency(dialog_data *dialog, int16_t item, int16_t transparency)
{
	get_static_text_data(dialog, item)->transparency = transparency;
}
