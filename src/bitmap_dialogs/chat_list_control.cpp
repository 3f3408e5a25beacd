/*
 * Shows chat messages as rows of the general list control: the handler sets the list up,
 * add_chat_list_line turns a message into rows, and draw_chat_row paints them. Each row is one
 * chat_list_row_data handed over with its size, which the drawing side asserts. A notice is split
 * into rows when it is added, by the list's font and the item's width at that moment, and drawing
 * does not wrap it again. The other kinds take one row with a sender tag.
 */
#include "bitmap_dialogs/chat_list_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "engine/graphics/bitmap_text.h"

namespace
{
enum
{
	ROW_SIDE_INSET = 3,
	TEXT_GAP = 6,
	BAND_TRANSPARENCY = 0x8000
};

const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
const rgb_color band_colors[NUMBER_OF_CHAT_LINE_KINDS] = {{0, 0, 0, 0}, {0xFFFF, 0, 0, 0}, {0, 0, 0xFFFF, 0}};
constexpr int32_t TEXT_FLAGS = _text_vertically_centered_flag | _text_shadow_flag;

// At most size - 1 bytes of a text that may not end, then a terminator.
void copy_field(char *field, const char *text, size_t size)
{
	size_t length = 0;
	while (length < size - 1 && text[length]) ++length;
	std::memcpy(field, text, length);
	field[length] = 0;
}

void add_row(dialog_data *dialog, int16_t item, const chat_list_row_data &row)
{
	add_list_row(dialog, item, &row, sizeof(row), -1, true);
}

void initialize_chat_list(dialog_data *dialog, int16_t item)
{
	set_list_draw_proc(dialog, item, draw_chat_row);
	// The new height builds on the current one, so a second run on the same list would add 2 more.
	set_list_row_height(dialog, item, int16_t(get_list_row_height(dialog, item) + 2));
	set_list_flag(dialog, item, _list_takes_focus_flag | _list_draws_frame_flag, false);
	set_list_flag(dialog, item, _list_draws_scroll_bar_background_flag, true);
	set_list_margins(dialog, item, 1, 4);
	set_list_maximum_rows(dialog, item, MAXIMUM_CHAT_ROWS);
}

void draw_sender_tag(bitmap_definition *destination, const rectangle2d &tag_box, const rectangle2d *clip,
	const chat_list_row_data &row, int16_t font)
{
	const int16_t half_height = int16_t((tag_box.bottom - tag_box.top) / 2);
	const int16_t middle = int16_t((tag_box.top + tag_box.bottom) / 2);
	// The tag ends in an arrowhead: for a box 20 high the tip lies 9 to the right of the box and
	// is 2 high, around the middle.
	const int16_t point = int16_t(tag_box.right + half_height - 1);
	const point2d corners[CHAT_VERTEX_COUNT] = {{tag_box.left, tag_box.bottom}, {tag_box.left, tag_box.top},
		{tag_box.right, tag_box.top}, {point, int16_t(middle - 1)}, {point, int16_t(middle + 1)},
		{tag_box.right, tag_box.bottom}};
	fill_polygon(destination, &row.sender_color, clip, 0, nullptr, corners, CHAT_VERTEX_COUNT);
	rectangle2d name_clip = *clip;
	// The name is clipped to the box, so a long one does not run into the tip or the message.
	name_clip.left = std::max(name_clip.left, tag_box.left);
	name_clip.right = std::min(name_clip.right, tag_box.right);
	if (font != NONE && name_clip.left < name_clip.right)
		draw_text(
			destination, nullptr, &tag_box, &name_clip, font, int16_t(NONE), &white, row.sender_name, TEXT_FLAGS, 0);
}
} // namespace

intptr_t chat_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create:
		// The options are set before the list handler sees the create verb, so that it works with
		// them.
		static_cast<control_create_data *>(data)->definition->options = CHAT_LIST_OPTIONS;
		return list_control_handler(verb, dialog, item, data);
	case _control_verb_initialize:
		if (get_list_control_list(dialog, item)) initialize_chat_list(dialog, item);
		return 0;
	default: return list_control_handler(verb, dialog, item, data);
	}
}

void add_chat_list_line(dialog_data *dialog, int16_t item, int16_t kind, const char *sender_name,
	const rgb_color *sender_color, const char *text)
{
	assertion(kind >= 0 && kind < NUMBER_OF_CHAT_LINE_KINDS);
	// Zeroed first, so a sender, color or text not given stays empty or black.
	chat_list_row_data row = {};
	row.kind = kind;
	if (sender_name) copy_field(row.sender_name, sender_name, sizeof(row.sender_name));
	if (sender_color) row.sender_color = *sender_color;
	if (text) copy_field(row.text, text, sizeof(row.text));
	if (kind != _chat_notice)
	{
		add_row(dialog, item, row);
		return;
	}
	assertion(text);
	// The notice is wrapped from the copy cut to the field.
	char notice[CHAT_TEXT_SIZE];
	// Needed because row.text is overwritten by each piece while the rest is still to be read.
	std::memcpy(notice, row.text, sizeof(notice));
	const int16_t font = get_list_font(dialog, item);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	const int32_t width = rectangle2d_width(&bounds) - CHAT_NOTICE_MARGIN;
	const auto length = int16_t(std::strlen(notice));
	int16_t start = 0;
	// Each pass adds the piece from start to end, and the next begins at that end: a break at 30
	// in a notice of 50 gives 0 to 29, then 30 to 49. An empty notice still adds one row, and
	// without a font the whole notice goes into one.
	for (bool reached = false; !reached;)
	{
		int16_t end = length;
		reached = font == NONE || fit_text_line(font, int16_t(NONE), notice, width, start, &end);
		std::memcpy(row.text, notice + start, size_t(end - start));
		row.text[end - start] = 0;
		add_row(dialog, item, row);
		start = end;
	}
}

void clear_chat_list(dialog_data *dialog, int16_t item)
{
	remove_all_list_rows(dialog, item);
}

void draw_chat_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible_bounds,
	const void *data, int16_t length, int16_t font, uint16_t)
{
	assertion(length == sizeof(chat_list_row_data));
	chat_list_row_data row;
	// Working on a copy lets the terminators be forced without touching the list's own data.
	std::memcpy(&row, data, sizeof(row));
	row.sender_name[CHAT_NAME_SIZE - 1] = 0;
	row.text[CHAT_TEXT_SIZE - 1] = 0;
	// The kind indexes band_colors below, so it is checked first.
	if (row.kind < 0 || row.kind >= NUMBER_OF_CHAT_LINE_KINDS) return;
	rectangle2d inset = *row_bounds;
	inset.left = int16_t(inset.left + ROW_SIDE_INSET);
	inset.right = int16_t(inset.right - ROW_SIDE_INSET);
	inset.top = int16_t(inset.top + 1);
	if (row.kind != _chat_line)
		fill_rectangle(destination, &band_colors[row.kind], &inset, visible_bounds, BAND_TRANSPARENCY,
			get_dialog_transparency_table(BAND_TRANSPARENCY));
	rectangle2d text_box = inset;
	if (row.kind != _chat_notice)
	{
		rectangle2d tag_box = inset;
		tag_box.right = int16_t(inset.left + CHAT_TAG_WIDTH);
		draw_sender_tag(destination, tag_box, visible_bounds, row, font);
		text_box.left = int16_t(tag_box.right + TEXT_GAP);
	}
	if (font != NONE && text_box.left < text_box.right)
		draw_text(
			destination, nullptr, &text_box, visible_bounds, font, int16_t(NONE), &white, row.text, TEXT_FLAGS, 0);
}
