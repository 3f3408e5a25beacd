// The unit status display ('STAT'): one line about a unit, its name and a
// second text at the left and, packed from the right edge leftwards, up to
// two numbered pictures and two rows of small marks. It knows nothing of
// units: its owner pushes texts, numbers and pictures into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	MONSTER_STATUS_TEXT_SIZE = 256,
	SIZEOF_MONSTER_STATUS_DATA = 546,
	MONSTER_STATUS_MARK_SEQUENCE = 2,
	// Pixels: the numbers' room, and the gaps after the title, a picture, a mark and a row.
	MONSTER_STATUS_NUMBER_WIDTH = 20,
	MONSTER_STATUS_TEXT_GAP = 10,
	MONSTER_STATUS_PICTURE_GAP = 10,
	MONSTER_STATUS_MARK_GAP = 2,
	MONSTER_STATUS_ROW_GAP = 10
};

// Memory only; the size the display has always had.
struct monster_status_data
{
	char title[MONSTER_STATUS_TEXT_SIZE];
	char subtitle[MONSTER_STATUS_TEXT_SIZE];
	int16_t second_row_count;
	int16_t first_row_count;
	int16_t mark_view; // NONE: no marks
	int16_t first_number;
	int16_t first_collection; // NONE: no first picture
	int16_t first_sequence;
	int16_t first_kept;
	int16_t second_collection; // NONE: no second picture
	int16_t second_sequence;
	int16_t second_kept;
	int16_t second_number;
	int16_t frame;
	int16_t status_collection; // of the marks, by the screen's resolution
	rgb_color color;
};
static_assert(sizeof(monster_status_data) == SIZEOF_MONSTER_STATUS_DATA);
static_assert(offsetof(monster_status_data, second_row_count) == 512);
static_assert(offsetof(monster_status_data, color) == 538);

inline constexpr tag MONSTER_STATUS_CONTROL_TYPE = four_cc("STAT");
// The marks' collection at 640 x 480, 800 x 600 and 1024 x 768.
inline constexpr tag MONSTER_STATUS_COLLECTION_TAGS[] = {four_cc("isb6"), four_cc("isb8"), four_cc("isb1")};

intptr_t monster_status_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
void set_monster_status_color(dialog_data *dialog, int16_t item, const rgb_color *color);
void set_monster_status_title(dialog_data *dialog, int16_t item, const char *text);
void set_monster_status_subtitle(dialog_data *dialog, int16_t item, const char *text);
void set_monster_status_marks(
	dialog_data *dialog, int16_t item, int16_t second_row_count, int16_t first_row_count, int16_t mark_view);
// No redraw.
void set_monster_status_frame(dialog_data *dialog, int16_t item, int16_t frame);
void set_monster_status_first_picture(
	dialog_data *dialog, int16_t item, int16_t number, int16_t collection, int16_t sequence, int16_t kept);
void set_monster_status_second_picture(
	dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence, int16_t kept, int16_t number);

// What a drawing placed, from the right: each picture's and mark's left edge
// in order, each number's box left edge, and where the text ended.
struct monster_status_layout
{
	int32_t text_end; // the pen's final x, from the control's left
	int32_t number_lefts[2];
	int32_t picture_lefts[2];
	int32_t first_row_marks, second_row_marks;
	int32_t last_x;
};
void draw_monster_status(bitmap_definition *destination, const monster_status_data *data, const rectangle2d *bounds,
	monster_status_layout *layout);
