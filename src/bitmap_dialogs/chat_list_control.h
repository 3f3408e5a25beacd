// The chat list ('chat'): the running chat of a lobby room or of a network
// game's setup, a list control whose rows carry the sender's name in a tag of
// the sender's colour and the message. Notices stand in a blue band and are
// wrapped over as many rows as they need; highlighted lines stand in a red
// band. New lines come in at the bottom and are scrolled into view; the oldest
// fall off after 64 rows. Names and texts come from peers and are cut to
// their fields before they are kept.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag CHAT_LIST_CONTROL_TYPE = four_cc("chat");

enum
{
	CHAT_VERTEX_COUNT = 6,
	CHAT_NAME_SIZE = 32,
	CHAT_TEXT_SIZE = 256,
	MAXIMUM_CHAT_ROWS = 64,
	CHAT_LIST_OPTIONS = 0x14,
	CHAT_TAG_WIDTH = 90,
	// A notice wraps within the control's width less this.
	CHAT_NOTICE_MARGIN = 24
};

enum : int16_t
{
	_chat_line = 0,
	_chat_highlighted_line,
	_chat_notice,
	NUMBER_OF_CHAT_LINE_KINDS
};

// A row of the list. Memory only.
struct chat_list_row_data
{
	int16_t kind;
	char sender_name[CHAT_NAME_SIZE];
	rgb_color sender_color;
	char text[CHAT_TEXT_SIZE];
};
static_assert(sizeof(chat_list_row_data) == 298);

intptr_t chat_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// A notice needs its text; any other kind than the three halts.
void add_chat_list_line(dialog_data *dialog, int16_t item, int16_t kind, const char *sender_name,
	const rgb_color *sender_color, const char *text);
void clear_chat_list(dialog_data *dialog, int16_t item);
void draw_chat_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible_bounds,
	const void *data, int16_t length, int16_t font, uint16_t row_flags);
