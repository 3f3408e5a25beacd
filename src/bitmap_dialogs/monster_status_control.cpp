/*
 * Draws a status line for a monster: title and subtitle from the left, then numbers, pictures and
 * two rows of marks packed from the right edge towards the text. A single x position runs through
 * the whole right-hand part, and each piece drawn moves it left for the next, so the order of
 * drawing is the layout. The control's state is one record made on the create verb and kept as the
 * item's extra data. The setters change that record and, except for the frame, ask for a redraw;
 * they do nothing when the item has no record.
 */
#include "bitmap_dialogs/monster_status_control.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"

namespace
{
constexpr int32_t STATUS_TEXT_FLAGS = _text_shadow_flag;
constexpr int16_t TITLE_STYLE = 1, SUBTITLE_STYLE = 0;

// Picks the mark collection by the screen's resolution code. A code outside the table gives NONE,
// and the draw code then leaves the marks out.
int16_t status_collection_for_screen(void)
{
	const int16_t code = active_screen.resolution_code;
	if (code < 0 || code >= int16_t(std::size(MONSTER_STATUS_COLLECTION_TAGS))) return int16_t(NONE);
	return load_dialog_collection(MONSTER_STATUS_COLLECTION_TAGS[code]);
}

intptr_t create_monster_status(void)
{
	monster_status_data *data =
		static_cast<monster_status_data *>(new_checked_pointer_here(sizeof(monster_status_data)));
	if (!data) return 0;
	*data = monster_status_data{};
	// Zero would pass the draw code's tests against NONE and be used as a collection, so these
	// fields need NONE after the clearing above.
	data->mark_view = data->first_collection = data->second_collection = int16_t(NONE);
	// Chosen once, at creation; a later change of resolution does not alter it for this control.
	data->status_collection = status_collection_for_screen();
	data->color = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	return reinterpret_cast<intptr_t>(data);
}

// Null text empties the field. Longer text is cut to MONSTER_STATUS_TEXT_SIZE - 1 characters, and
// the last byte is set because strncpy leaves a full field unterminated.
void copy_status_text(char *field, const char *text)
{
	std::strncpy(field, text ? text : "", MONSTER_STATUS_TEXT_SIZE - 1);
	field[MONSTER_STATUS_TEXT_SIZE - 1] = 0;
}

// Draws a picture with its top-left at (x - width, top) and moves x past it;
// false when the frame does not exist.
bool draw_picture_leftwards(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t view,
	int32_t frame, int32_t top, int32_t *x)
{
	// frame is 32 bits wide so that a sum too large for int16_t is refused here: frame 32767 plus
	// mark 1 gives 32768, which the cast below would otherwise turn negative.
	if (collection == NONE || frame < 0 || frame > 0x7FFF || !collection_sequence_valid(collection, sequence))
		return false;
	const bitmap_definition *bitmap = get_shape_bitmap(collection, sequence, view, int16_t(frame), nullptr, nullptr);
	if (!bitmap) return false;
	*x -= bitmap->width;
	// x has already moved, so without a drawing table the picture is missing but its space is kept
	// and the result is still true.
	void *table = new_collection_drawing_table(collection, nullptr, true);
	if (table)
	{
		const point2d corner = {int16_t(*x), int16_t(top)};
		copy_bitmap(destination, &corner, bitmap, nullptr, table, 0, nullptr);
		dispose_collection_drawing_table(table);
	}
	return true;
}

// Gives the number a box of fixed width that ends at x. x moves by that width whatever the digits,
// and even when no interface is loaded and nothing is drawn, so the pieces further left keep their
// places.
void draw_number_leftwards(
	bitmap_definition *destination, int16_t number, const rectangle2d *bounds, const rgb_color *color, int32_t *x)
{
	if (interface_definition_loaded())
	{
		char text[16];
		std::snprintf(text, sizeof(text), "%d", number);
		const rectangle2d box = {bounds->top, int16_t(*x - MONSTER_STATUS_NUMBER_WIDTH), bounds->bottom, int16_t(*x)};
		draw_text(destination, nullptr, &box, nullptr, get_interface_font(0), int16_t(NONE), color, text,
			STATUS_TEXT_FLAGS, 0);
	}
	*x -= MONSTER_STATUS_NUMBER_WIDTH;
}

monster_status_data *get_monster_status(const dialog_data *dialog, int16_t item)
{
	return static_cast<monster_status_data *>(get_dialog_item_extra_data(dialog, item));
}
} // namespace

void draw_monster_status(bitmap_definition *destination, const monster_status_data *data, const rectangle2d *bounds,
	monster_status_layout *layout)
{
	// Positions start at NONE and counts at 0, so a piece that is not drawn can be told from one
	// that is.
	monster_status_layout placed = {0, {NONE, NONE}, {NONE, NONE}, 0, 0, 0};
	point2d pen = {0, 0};
	if (interface_definition_loaded())
	{
		const int16_t font = get_interface_font(0);
		if (data->title[0])
		{
			draw_text(
				destination, &pen, bounds, nullptr, font, TITLE_STYLE, &data->color, data->title, STATUS_TEXT_FLAGS, 0);
			// The gap is added only after a title, so a subtitle alone starts where the title
			// would have.
			pen.x = int16_t(pen.x + MONSTER_STATUS_TEXT_GAP);
		}
		if (data->subtitle[0])
			draw_text(destination, &pen, bounds, nullptr, font, SUBTITLE_STYLE, &data->color, data->subtitle,
				STATUS_TEXT_FLAGS, 0);
	}
	// Without a loaded interface this stays 0, and the pictures and marks are still drawn.
	placed.text_end = pen.x;
	int32_t x = bounds->right;
	const int32_t top = bounds->top;
	if (data->first_collection != NONE)
	{
		draw_number_leftwards(destination, data->first_number, bounds, &data->color, &x);
		placed.number_lefts[0] = x;
		// If the picture cannot be drawn, its left stays NONE and no picture gap is taken, but the
		// number's space stays used.
		if (draw_picture_leftwards(
				destination, data->first_collection, data->first_sequence, int16_t(NONE), data->frame, top, &x))
		{
			placed.picture_lefts[0] = x;
			x -= MONSTER_STATUS_PICTURE_GAP;
		}
	}
	if (data->second_collection != NONE)
	{
		// A second number of 0 is neither drawn nor given space, unlike the first number, which is
		// drawn even when it is 0.
		if (data->second_number != 0)
		{
			draw_number_leftwards(destination, data->second_number, bounds, &data->color, &x);
			placed.number_lefts[1] = x;
		}
		if (draw_picture_leftwards(
				destination, data->second_collection, data->second_sequence, int16_t(NONE), data->frame, top, &x))
		{
			placed.picture_lefts[1] = x;
			x -= MONSTER_STATUS_PICTURE_GAP;
		}
	}
	const int16_t marks = data->status_collection;
	if (data->mark_view != NONE && marks != NONE && collection_sequence_valid(marks, MONSTER_STATUS_MARK_SEQUENCE) &&
		get_sequence_count(marks, MONSTER_STATUS_MARK_SEQUENCE, _sequence_count_frames_per_view) > 0)
	{
		// The x at which marks have reached the text, with text_end counted from the left of
		// bounds.
		const int32_t limit = bounds->left + placed.text_end + MONSTER_STATUS_TEXT_GAP;
		const struct
		{
			// The rows take opposite views, 1 and 2: a mark_view of 1 gives the first row view 2
			// and the second view 1, and a mark_view of 2 swaps them.
			int16_t count, view;
			int32_t *drawn;
		} rows[] = {{data->first_row_count, int16_t(3 - data->mark_view), &placed.first_row_marks},
			{data->second_row_count, data->mark_view, &placed.second_row_marks}};
		for (int row = 0; row < 2; ++row)
		{
			for (int32_t mark = 0; mark < rows[row].count; ++mark)
			{
				// Each mark starts one frame after its neighbour: with frame 5, three marks use
				// frames 5, 6 and 7. A mark whose picture is missing is skipped without moving x
				// or being counted.
				if (!draw_picture_leftwards(destination, marks, MONSTER_STATUS_MARK_SEQUENCE, rows[row].view,
						int32_t(data->frame) + mark, top, &x))
					continue;
				*rows[row].drawn += 1;
				x -= MONSTER_STATUS_MARK_GAP;
				// Tested after the mark is drawn and the gap taken, and it ends only the current
				// row.
				if (x < limit) break;
			}
			// Depends on the count asked for, not on the marks drawn, so a first row of 0 adds no
			// gap before the second.
			if (row == 0 && rows[row].count > 0) x -= MONSTER_STATUS_ROW_GAP;
		}
	}
	placed.last_x = x;
	if (layout) *layout = placed;
}

intptr_t monster_status_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_monster_status();
	case _control_verb_draw:
		// Drawing is handled wholly here and not passed on to the default handler. An item without
		// a record draws nothing.
		if (const monster_status_data *status = get_monster_status(dialog, item))
		{
			rectangle2d bounds;
			get_dialog_item_bounds(dialog, item, &bounds);
			draw_monster_status(static_cast<control_draw_data *>(data)->destination, status, &bounds, nullptr);
		}
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_monster_status_color(dialog_data *dialog, int16_t item, const rgb_color *color)
{
	if (monster_status_data *data = get_monster_status(dialog, item))
	{
		// The colour is copied, so the caller's need not outlive the call, but the pointer must
		// not be null.
		data->color = *color;
		redraw_dialog_item(dialog, item);
	}
}

void set_monster_status_title(dialog_data *dialog, int16_t item, const char *text)
{
	if (monster_status_data *data = get_monster_status(dialog, item))
	{
		copy_status_text(data->title, text);
		redraw_dialog_item(dialog, item);
	}
}

void set_monster_status_subtitle(dialog_data *dialog, int16_t item, const char *text)
{
	if (monster_status_data *data = get_monster_status(dialog, item))
	{
		copy_status_text(data->subtitle, text);
		redraw_dialog_item(dialog, item);
	}
}

// The second row's count comes before the first's. All three numbers are int16_t, so the compiler
// will not notice a swap. A mark_view of NONE hides both rows.
void set_monster_status_marks(
	dialog_data *dialog, int16_t item, int16_t second_row_count, int16_t first_row_count, int16_t mark_view)
{
	if (monster_status_data *data = get_monster_status(dialog, item))
	{
		data->second_row_count = second_row_count;
		data->first_row_count = first_row_count;
		data->mark_view = mark_view;
		redraw_dialog_item(dialog, item);
	}
}

void set_monster_status_frame(dialog_data *dialog, int16_t item, int16_t frame)
{
	// Asks for no redraw, so the new frame shows at the next draw. Both pictures and the first
	// mark of each row start from it.
	if (monster_status_data *data = get_monster_status(dialog, item)) data->frame = frame;
}

void set_monster_status_first_picture(
	dialog_data *dialog, int16_t item, int16_t number, int16_t collection, int16_t sequence, int16_t kept)
{
	if (monster_status_data *data = get_monster_status(dialog, item))
	{
		data->first_number = number;
		data->first_collection = collection;
		data->first_sequence = sequence;
		data->first_kept = kept;
		redraw_dialog_item(dialog, item);
	}
}

// The number comes last here but first in set_monster_status_first_picture. A collection of NONE
// removes the picture and its number together.
void set_monster_status_second_picture(
	dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence, int16_t kept, int16_t number)
{
	if (monster_status_data *data = get_monster_status(dialog, item))
	{
		data->second_collection = collection;
		data->second_sequence = sequence;
		data->second_kept = kept;
		data->second_number = number;
		redraw_dialog_item(dialog, item);
	}
}
