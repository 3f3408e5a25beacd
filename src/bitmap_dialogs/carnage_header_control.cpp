/*
 * Draws the title strip of the statistics dialogs: a translucent background with either one
 * centred graph title or the column titles of a statistics table. The item's extra data holds a
 * type number and a flag saying which of the two kinds the number belongs to.
 * set_carnage_header_type stores both and asks for a redraw; the number is checked only while
 * drawing, where an unknown one halts.
 */
#include "bitmap_dialogs/carnage_header_control.h"

#include <cstdio>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/carnage_graph_control.h"
#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "cseries/assertions.h"
#include "cseries/checked_formatting.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"

namespace
{
const rgb_color black = {0, 0, 0, 0};
const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};

// May return null. Drawing then does nothing, while the setter and getter assert.
carnage_header_data *header_extra(const dialog_data *dialog, int16_t item)
{
	return static_cast<carnage_header_data *>(get_dialog_item_extra_data(dialog, item));
}

// Zeroed, so until a type is set the number is 0 and is read as a statistics type, not a graph.
intptr_t create_carnage_header(void)
{
	auto *extra = static_cast<carnage_header_data *>(new_checked_pointer_here(sizeof(carnage_header_data)));
	if (extra) *extra = carnage_header_data{};
	return reinterpret_cast<intptr_t>(extra);
}

// Callers carry on as if this cannot return, and the unreachable mark makes that a promise to the
// compiler: vhalt must not come back.
[[noreturn]] void halt_with_type(const char *format, int16_t type)
{
	char reason[TEMPORARY_TEXT_SIZE];
	format_data_text(reason, sizeof(reason), format, "d", int(type));
	vhalt(reason);
	__builtin_unreachable();
}

// Draws nothing without an interface font. A missing list or an index past its end gives an empty
// title; the caller has already ruled out negative types.
void draw_graph_title(bitmap_definition *destination, const rectangle2d &bounds, int16_t type)
{
	const int16_t font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	if (font == NONE) return;
	const int32_t list = load_string_list(CARNAGE_GRAPH_TITLES_STRING_LIST);
	char title[TEXT_BUFFER_SIZE];
	std::snprintf(title, sizeof(title), "%s",
		list != NONE && type < get_string_list_count(list) ? get_string_from_list(list, type) : "");
	draw_text(destination, nullptr, &bounds, &bounds, font, _bold_font_style, &white, title,
		_text_centered_flag | _text_vertically_centered_flag | _text_shadow_flag, 0);
}

void draw_carnage_header(dialog_data *dialog, int16_t item, bitmap_definition *destination)
{
	const carnage_header_data *extra = header_extra(dialog, item);
	if (!extra) return;
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	fill_rectangle(destination, &black, &bounds, nullptr, CARNAGE_HEADER_BACKGROUND_TRANSPARENCY,
		get_dialog_transparency_table(CARNAGE_HEADER_BACKGROUND_TRANSPARENCY));
	// The same number names different things under each kind, so the flag has to be tested before
	// the type.
	if (extra->graph)
	{
		if (extra->type < 0 || extra->type >= NUMBER_OF_CARNAGE_GRAPH_TYPES)
			halt_with_type("What kind of graph is %d", extra->type);
		draw_graph_title(destination, bounds, extra->type);
		return;
	}
	switch (extra->type)
	{
	case _carnage_stats_standings: draw_standings_titles(destination, &bounds); break;
	case _carnage_stats_ranking: draw_ranking_titles(destination, &bounds); break;
	default: halt_with_type("What kind of stats type is %d", extra->type);
	}
}
} // namespace

intptr_t carnage_header_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_carnage_header();
	case _control_verb_draw:
		draw_carnage_header(dialog, item, static_cast<control_draw_data *>(data)->destination);
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_carnage_header_type(dialog_data *dialog, int16_t item, int16_t type, bool graph)
{
	carnage_header_data *extra = header_extra(dialog, item);
	vassert(extra, "carnage_header_extra");
	extra->type = type;
	extra->graph = graph ? 1 : 0;
	redraw_dialog_item(dialog, item);
}

void get_carnage_header_type(const dialog_data *dialog, int16_t item, int16_t *type, bool *graph)
{
	const carnage_header_data *extra = header_extra(dialog, item);
	vassert(extra, "carnage_header_extra");
	*type = extra->type;
	*graph = extra->graph != 0;
}
