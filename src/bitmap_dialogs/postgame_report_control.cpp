/*
 * Draws the post-game text as a column of sections, each with a title and possibly a table beneath
 * it, and reports where a section lies. The strings come from one packed text and are read
 * strictly in order, so the drawing loop must take one string for each title and each cell.
 * Drawing and get_postgame_report_section_box both place sections through section_line_count and
 * section_box, which keeps their positions equal. The control's own record holds just a cookie and
 * three colours.
 */
#include "bitmap_dialogs/postgame_report_control.h"

#include <algorithm>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"
#include "engine/simulation/players/player_statistics.h"

namespace
{
enum
{
	TITLE_FONT = 3,
	LINE_FONT = 0
};

// Right edges are measured in pixels from the section's left side. A column count of 0 means that
// only the title is drawn.
struct report_section_layout
{
	int16_t column_count;
	int16_t right_edges[MAXIMUM_POSTGAME_REPORT_COLUMNS];
};

// Title, own units, veterans, enemy units, the damage line, the kills line.
constexpr report_section_layout report_sections[NUMBER_OF_POST_GAME_SECTIONS] = {
	{0, {}}, {4, {150, 200, 250, 330}}, {3, {230, 280, 330}}, {2, {150, 200}}, {0, {}}, {0, {}}};

const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};

// A failed allocation gives 0, and get_postgame_report_data later asserts on the missing record.
intptr_t create_postgame_report(void)
{
	auto *data = static_cast<postgame_report_data *>(new_checked_pointer_here(sizeof(postgame_report_data)));
	if (data) *data = {POSTGAME_REPORT_CONTROL_COOKIE, white, white, white};
	return reinterpret_cast<intptr_t>(data);
}

// A line count that only the program's own text can give: never more lines than strings.
int16_t section_line_count(const post_game_message_text *text, int16_t section)
{
	return int16_t(std::max<int16_t>(0, std::min<int16_t>(text->line_counts[section], POST_GAME_TEXT_SIZE / 2)));
}

// The height is the title plus the lines: 3 lines give 3 * 14 + 25 = 67. The width is fixed and
// does not depend on the bounds. Coordinates are clamped so that a long report cannot wrap around
// in 16 bits.
rectangle2d section_box(const rectangle2d *bounds, int32_t top, int16_t lines)
{
	const int32_t height = int32_t(lines) * POSTGAME_REPORT_LINE_HEIGHT + POSTGAME_REPORT_TITLE_HEIGHT;
	const int16_t y = int16_t(std::clamp<int32_t>(bounds->top + top, INT16_MIN, INT16_MAX));
	return {y, bounds->left, int16_t(std::clamp<int32_t>(y + height, INT16_MIN, INT16_MAX)),
		int16_t(bounds->left + POSTGAME_REPORT_SECTION_WIDTH)};
}

void draw_report_text(bitmap_definition *destination, const rectangle2d &cell, int16_t font_index,
	const rgb_color *color, const char *text, int32_t flags)
{
	const int16_t font = interface_definition_loaded() ? get_interface_font(font_index) : int16_t(NONE);
	// Without a font, or for an empty string, nothing is drawn; the caller has already read the
	// string by then.
	if (font == NONE || !text[0]) return;
	draw_text(destination, nullptr, &cell, &cell, font, int16_t(NONE), color, text, flags | _text_shadow_flag, 0);
}

void draw_postgame_report(const postgame_report_data *data, bitmap_definition *destination, const rectangle2d *bounds)
{
	const post_game_message_text *text = get_post_game_message_text();
	// The offset is the reading place in the packed text and runs on across sections, while y is
	// the distance from the top of the bounds to the next section.
	int32_t offset = 0, y = 0;
	for (int16_t section = 0; section < NUMBER_OF_POST_GAME_SECTIONS; ++section)
	{
		// A section whose bit is clear takes no space and has no strings to skip.
		if (!(text->sections & (1u << section))) continue;
		const int16_t lines = section_line_count(text, section);
		const rectangle2d box = section_box(bounds, y, lines);
		// A section with a title alone is 25 high, so the next one starts 35 below it.
		y += (box.bottom - box.top) + POSTGAME_REPORT_SECTION_GAP;
		draw_report_text(
			destination, box, TITLE_FONT, &data->title_color, get_next_post_game_message(text, &offset), 0);
		const report_section_layout &layout = report_sections[section];
		// The lines of such a section still add to its box height, but no strings are read for
		// them.
		if (layout.column_count == 0) continue;
		for (int16_t line = 0; line < lines; ++line)
			for (int16_t column = 0; column < layout.column_count; ++column)
			{
				const int16_t top =
					int16_t(box.top + POSTGAME_REPORT_TITLE_HEIGHT + line * POSTGAME_REPORT_LINE_HEIGHT);
				// Cells in a line share the left side and differ in their right edge. The first
				// column is left-aligned, and the others are pushed against their own edge.
				const rectangle2d cell = {top, box.left, int16_t(top + POSTGAME_REPORT_LINE_HEIGHT),
					int16_t(box.left + layout.right_edges[column])};
				// The string is fetched as an argument, so the offset advances even when the cell
				// draws nothing. Skipping the call for a cell would shift the texts after it.
				draw_report_text(destination, cell, LINE_FONT, line == 0 ? &data->first_line_color : &data->line_color,
					get_next_post_game_message(text, &offset), column == 0 ? 0 : _text_right_justified_flag);
			}
	}
}
} // namespace

intptr_t postgame_report_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_postgame_report();
	case _control_verb_draw:
	{
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		draw_postgame_report(
			get_postgame_report_data(dialog, item), static_cast<control_draw_data *>(data)->destination, &bounds);
		return 0;
	}
	default: return default_control_handler(verb, dialog, item, data);
	}
}

postgame_report_data *get_postgame_report_data(const dialog_data *dialog, int16_t item)
{
	auto *data = static_cast<postgame_report_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "data");
	vassert(data->cookie == POSTGAME_REPORT_CONTROL_COOKIE, "data->cookie==POSTGAME_REPORT_CONTROL_COOKIE");
	return data;
}

void set_postgame_report_colors(dialog_data *dialog, int16_t item, const rgb_color *title_color,
	const rgb_color *first_line_color, const rgb_color *line_color)
{
	postgame_report_data *data = get_postgame_report_data(dialog, item);
	if (title_color) data->title_color = *title_color;
	if (first_line_color) data->first_line_color = *first_line_color;
	if (line_color) data->line_color = *line_color;
	redraw_dialog_item(dialog, item);
}

// Repeats the placement loop of draw_postgame_report without reading strings. With bounds at top
// 40, section 0 without lines and section 2 with 3 lines, section 2 lies at 40 + 35 = 75 and ends
// at 142. The box is left untouched when the result is false.
bool get_postgame_report_section_box(int16_t section, const rectangle2d *bounds, rectangle2d *box)
{
	const post_game_message_text *text = get_post_game_message_text();
	int32_t y = 0;
	for (int16_t s = 0; s < NUMBER_OF_POST_GAME_SECTIONS; ++s)
	{
		if (!(text->sections & (1u << s))) continue;
		const rectangle2d placed = section_box(bounds, y, section_line_count(text, s));
		if (s == section)
		{
			*box = placed;
			return true;
		}
		y += (placed.bottom - placed.top) + POSTGAME_REPORT_SECTION_GAP;
	}
	return false;
}
