// The postgame report ('repo'): the text report of a single-player game laid
// out in sections, each a title over lines of columns, read from the
// post-game text the player statistics compose. The epilogue dialog holds it
// and gives it the colours of its picture.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag POSTGAME_REPORT_CONTROL_TYPE = four_cc("repo");
inline constexpr uint32_t POSTGAME_REPORT_CONTROL_COOKIE = four_cc("repo");

enum
{
	POSTGAME_REPORT_SECTION_WIDTH = 330,
	POSTGAME_REPORT_TITLE_HEIGHT = 25,
	POSTGAME_REPORT_LINE_HEIGHT = 14,
	POSTGAME_REPORT_SECTION_GAP = 10,
	MAXIMUM_POSTGAME_REPORT_COLUMNS = 4
};

// Memory only.
struct postgame_report_data
{
	uint32_t cookie;
	rgb_color title_color;
	rgb_color first_line_color; // the column headings
	rgb_color line_color;
};
static_assert(sizeof(postgame_report_data) == 28);

intptr_t postgame_report_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// A colour not given keeps its value.
void set_postgame_report_colors(dialog_data *dialog, int16_t item, const rgb_color *title_color,
	const rgb_color *first_line_color, const rgb_color *line_color);
postgame_report_data *get_postgame_report_data(const dialog_data *dialog, int16_t item);
// The section's box (its title and lines) when the report is drawn into `bounds`;
// false for a section the text does not hold.
bool get_postgame_report_section_box(int16_t section, const rectangle2d *bounds, rectangle2d *box);
