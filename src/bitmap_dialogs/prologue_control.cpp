/*
 * Rolls a block of text upward through a dialog item. set_prologue_text renders the text once into
 * an 8-bit coverage bitmap owned by the item's record, and each draw blends a window of that
 * bitmap, starting at the record's position, into the destination. scroll_prologue advances the
 * position one row per call and marks the roll finished some rows after the text has ended. Clicks
 * and keys only set a flag, so the owner has to poll prologue_was_clicked and
 * prologue_is_finished. The record must exist before any of the set, scroll or query functions is
 * called, as they assert it.
 */
#include "bitmap_dialogs/prologue_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/render_tables.h"
#include "engine/graphics/shapes.h"

namespace
{
// The cookie check catches an item whose extra data belongs to some other kind of control.
prologue_data *get_prologue_data(const dialog_data *dialog, int16_t item)
{
	prologue_data *data = static_cast<prologue_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "data");
	vassert(data->cookie == PROLOGUE_CONTROL_COOKIE, "data->cookie==PROLOGUE_CONTROL_COOKIE");
	return data;
}

intptr_t create_prologue(void)
{
	prologue_data *data = static_cast<prologue_data *>(new_checked_pointer_here(sizeof(prologue_data)));
	if (!data) return 0;
	*data = prologue_data{};
	data->cookie = PROLOGUE_CONTROL_COOKIE;
	data->font = int16_t(NONE);
	data->unused = NONE;
	// 255 is the highest value set_prologue_fade can store, so a new record starts unfaded.
	data->fade = 255;
	return reinterpret_cast<intptr_t>(data);
}

void dispose_prologue(void *extra_data)
{
	prologue_data *data = static_cast<prologue_data *>(extra_data);
	if (!data) return;
	// The bitmap goes first because the record holds the only pointer to it kept here. It is null
	// when no text was ever laid out.
	if (data->text_bitmap) dispose_bitmap(data->text_bitmap);
	dispose_checked_pointer_here(data);
}

void lay_out_prologue(const dialog_data *dialog, int16_t item, prologue_data *data)
{
	// A second layout would lose the bitmap already owned, so a record accepts text only once.
	vassert(!data->text_bitmap, "!data->text_bitmap");
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	const int32_t width = rectangle2d_width(&bounds);
	// With no width there is no bitmap, and draw_prologue then draws nothing.
	if (width <= 0) return;
	data->text_bitmap = new_bitmap(
		int16_t(width), PROLOGUE_TEXT_ROWS, int16_t(width), _bitmap_encoding_8bit, _no_row_address_table_flag);
	if (!data->text_bitmap) return;
	// Coverage is inverted: 255 means no text and 0 means solid text. Every row must be set to
	// empty first, since the text only touches its own pixels.
	for (int32_t row = 0; row < PROLOGUE_TEXT_ROWS; ++row)
		std::memset(bitmap_row_address(data->text_bitmap, row), PROLOGUE_EMPTY_COVERAGE, size_t(width));
	point2d pen = {0, 0};
	// Without text or a font the bitmap stays empty and the pen stays at 0, but an end is still
	// computed, so the roll can finish.
	if (data->text && data->font != NONE)
	{
		const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
		const rectangle2d whole = {0, 0, PROLOGUE_TEXT_ROWS, int16_t(width)};
		draw_text(data->text_bitmap, &pen, &whole, nullptr, data->font, 0, &white, data->text, _text_wrap_flag, 0);
	}
	// The pen's y is taken as the bottom of the text. With y 500 and a control 200 rows high, the
	// end is 500 - 200 + 20 = 320, which puts the text's bottom at control row 180, where the
	// lower fade zone begins. The upper clamp keeps end + PROLOGUE_END_MARGIN at 0x7FFE or less,
	// so a position stopped at 0x7FFF still passes it and the roll finishes.
	data->end = int16_t(std::clamp<int32_t>(
		pen.y - rectangle2d_height(&bounds) + PROLOGUE_FADE_ROWS, -0x8000, 0x7FFF - PROLOGUE_END_MARGIN - 1));
}

void draw_prologue(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const prologue_data *data = get_prologue_data(dialog, item);
	if (!data->text_bitmap) return;
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	blend_prologue_text(draw->destination, &bounds, data->text_bitmap, data->position, data->fade, &data->color);
}

// The destination's pixel format: 0 5-5-5, 1 5-6-5, 2 32-bit.
int16_t destination_pixel_format(const bitmap_definition *destination)
{
	if (destination->logical_bit_depth == 32 && destination->encoding == _bitmap_encoding_32bit) return 2;
	if (destination->logical_bit_depth == 16 && destination->encoding == _bitmap_encoding_565) return 1;
	// Any other depth or encoding fails this assertion, since blend_row has only the three
	// layouts.
	vassert(destination->logical_bit_depth == 16 && destination->encoding == _bitmap_encoding_555,
		"destination->logical_bit_depth == 16 && destination->encoding == _bitmap_encoding_555");
	return 0;
}

// One row's pixels blended through the transparency table, for one format.
template <int16_t FORMAT>
void blend_row(
	uint8_t *destination, const uint8_t *coverage, int32_t width, uint32_t pixel, int32_t opacity, const uint8_t *table)
{
	// The colour's five-bit components.
	uint32_t red, green, blue;
	// The transparency table is indexed by five-bit components, so 5-6-5 green gives up its lowest
	// bit and 32-bit components their lowest three.
	if constexpr (FORMAT == 0)
		red = (pixel >> 10) & 0x1F, green = (pixel >> 5) & 0x1F, blue = pixel & 0x1F;
	else if constexpr (FORMAT == 1)
		red = (pixel >> 11) & 0x1F, green = (pixel >> 6) & 0x1F, blue = pixel & 0x1F;
	else
		red = (pixel >> 19) & 0x1F, green = (pixel >> 11) & 0x1F, blue = (pixel >> 3) & 0x1F;
	constexpr int32_t bytes = FORMAT == 2 ? 4 : 2;
	for (int32_t x = 0; x < width; ++x)
	{
		const uint32_t p = coverage[x];
		// Empty pixels leave the background exactly as it was, without a round trip through five
		// bits.
		if (p == PROLOGUE_EMPTY_COVERAGE) continue;
		uint8_t *address = destination + ptrdiff_t(x) * bytes;
		if (p == 0)
		{
			if constexpr (FORMAT == 2)
			{
				std::memcpy(address, &pixel, 4);
			}
			else
			{
				const uint16_t narrow = uint16_t(pixel);
				std::memcpy(address, &narrow, 2);
			}
			continue;
		}
		// Picks one of 16 blend levels, lower for more solid text. With opacity 128 and coverage
		// 55, 128 * 200 is 25600, shifted down to 6, giving level 9. At full opacity the coverage
		// alone decides: 55 / 16 is level 3.
		const uint32_t level = opacity == 256 ? p / 16 : 15 - ((uint32_t(opacity) * (255 - p)) >> 12);
		// Each level is a 32 by 32 byte table, with the old component choosing the row and the
		// text's component the column.
		const uint8_t *levels = table + level * 1024;
		if constexpr (FORMAT == 2)
		{
			uint32_t old;
			std::memcpy(&old, address, 4);
			const uint32_t r = levels[((old >> 19) & 0x1F) * 32 + red];
			const uint32_t g = levels[((old >> 11) & 0x1F) * 32 + green];
			const uint32_t b = levels[((old >> 3) & 0x1F) * 32 + blue];
			const uint32_t blended = 0xFF000000u | r << 19 | g << 11 | b << 3;
			std::memcpy(address, &blended, 4);
		}
		else
		{
			uint16_t old;
			std::memcpy(&old, address, 2);
			constexpr int red_shift = FORMAT == 0 ? 10 : 11, green_shift = FORMAT == 0 ? 5 : 6;
			const uint32_t r = levels[((old >> red_shift) & 0x1F) * 32 + red];
			const uint32_t g = levels[((old >> green_shift) & 0x1F) * 32 + green];
			const uint32_t b = levels[(old & 0x1F) * 32 + blue];
			const uint16_t blended = uint16_t(r << red_shift | g << green_shift | b);
			std::memcpy(address, &blended, 2);
		}
	}
}
} // namespace

int32_t get_prologue_row_opacity(int32_t row, int32_t height, int32_t fade)
{
	int32_t a = 256;
	// The first 19 rows ramp up and the last 19 ramp down. For a height of 200, rows 0 and 199 get
	// 12, rows 18 and 181 get 243, and rows 19 to 180 get the full 256. In a control too short for
	// both ramps, the top one wins.
	if (row < PROLOGUE_FADE_ROWS - 1)
		a = (row + 1) * 256 / PROLOGUE_FADE_ROWS;
	else if (row > height - PROLOGUE_FADE_ROWS)
		a = (height - row) * 256 / PROLOGUE_FADE_ROWS;
	return (a * fade) >> 8;
}

uint32_t get_prologue_pixel(const rgb_color *color, int16_t pixel_format)
{
	// Colour components are 16 bits wide and each format keeps their top bits. White becomes
	// 0x7FFF in 5-5-5, 0xFFFF in 5-6-5 and 0xFFFFFFFF in 32-bit, where the top byte is set for
	// every colour.
	switch (pixel_format)
	{
	case 0: return ((color->red >> 1) & 0x7C00) | ((color->green >> 6) & 0x3E0) | (color->blue >> 11);
	case 1: return (color->red & 0xF800) | ((color->green >> 5) & 0x7E0) | (color->blue >> 11);
	case 2:
		return 0xFF000000u | ((uint32_t(color->red) << 8) & 0xFF0000) | (color->green & 0xFF00) | (color->blue >> 8);
	default: vhalt("pixel_format"); return 0;
	}
}

void blend_prologue_text(bitmap_definition *destination, const rectangle2d *bounds, const bitmap_definition *text,
	int32_t position, int32_t fade, const rgb_color *color)
{
	const int16_t format = destination_pixel_format(destination);
	const uint32_t pixel = get_prologue_pixel(color, format);
	const uint8_t *table = get_transparency_table(0);
	const int32_t height = rectangle2d_height(bounds);
	// Only the part of the control inside the destination is written.
	const int32_t left = std::max<int32_t>(bounds->left, 0);
	// The coverage bitmap's width also limits the span, so a control wider than its laid-out text
	// never reads past a coverage row.
	const int32_t right = std::min<int32_t>({bounds->right, destination->width, bounds->left + text->width});
	if (right <= left) return;
	for (int32_t i = 0; i < height; ++i)
	{
		const int32_t r = i + position, y = bounds->top + i;
		// A negative position puts rows above the text's start in the window. At position -200 in
		// a control 200 rows high, r runs from -200 to -1 and nothing is drawn; one step later
		// text row 0 appears in the bottom row.
		if (r < 0 || r >= text->height || y < 0 || y >= destination->height) continue;
		const int32_t opacity = get_prologue_row_opacity(i, height, fade);
		// Columns cut off at the destination's left edge are skipped in the coverage too: bounds
		// starting at -5 begin at coverage column 5.
		const uint8_t *coverage = bitmap_row_address(text, r) + (left - bounds->left);
		uint8_t *row = bitmap_row_address(destination, y);
		switch (format)
		{
		case 0: blend_row<0>(row + ptrdiff_t(left) * 2, coverage, right - left, pixel, opacity, table); break;
		case 1: blend_row<1>(row + ptrdiff_t(left) * 2, coverage, right - left, pixel, opacity, table); break;
		default: blend_row<2>(row + ptrdiff_t(left) * 4, coverage, right - left, pixel, opacity, table); break;
		}
	}
}

intptr_t prologue_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// These two verbs come before the record check: create has no record yet, and dispose takes
	// its record from the verb's data rather than from the item.
	switch (verb)
	{
	case _control_verb_create: return create_prologue();
	case _control_verb_dispose: dispose_prologue(static_cast<control_dispose_data *>(data)->extra_data); return 0;
	default: break;
	}
	if (!get_dialog_item_extra_data(dialog, item)) return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_initialize:
	{
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		// Starts one control height before the text, so that it rolls in from below. This waits
		// for initialize because create is given no item whose bounds it could read.
		get_prologue_data(dialog, item)->position = int16_t(-rectangle2d_height(&bounds));
		return 0;
	}
	case _control_verb_click:
	case _control_verb_key: get_prologue_data(dialog, item)->clicked = 1; return 0;
	case _control_verb_focus: return 1;
	case _control_verb_draw: draw_prologue(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_prologue_text(
	dialog_data *dialog, int16_t item, int16_t value, const rgb_color *color, int16_t font, const char *text)
{
	prologue_data *data = get_prologue_data(dialog, item);
	data->value = value;
	data->color = *color;
	data->font = font;
	data->text = text;
	// Layout reads the font and text just stored, so it has to follow them. The colour plays no
	// part in it and is applied at each draw.
	lay_out_prologue(dialog, item, data);
	redraw_dialog_item(dialog, item);
}

void scroll_prologue(dialog_data *dialog, int16_t item)
{
	prologue_data *data = get_prologue_data(dialog, item);
	// Tested before the step, so the flag is set by the call after the one that passes the margin.
	// With end 320 and a start at -200, call 581 reaches 381 and call 582 sets it.
	if (data->position > data->end + PROLOGUE_END_MARGIN) data->finished = 1;
	// The position stops at the end of its range; the roll is finished long before.
	if (data->position < 0x7FFF) data->position = int16_t(data->position + 1);
	redraw_dialog_item(dialog, item);
}

void set_prologue_fade(dialog_data *dialog, int16_t item, uint16_t level)
{
	// Level 0 gives 255, 0x8000 gives 127 and 0xFFFF gives 0. Nothing is redrawn here; the new
	// value shows at the next draw, such as the one scroll_prologue requests.
	get_prologue_data(dialog, item)->fade = int16_t(255 - level / 256);
}

bool prologue_is_finished(const dialog_data *dialog, int16_t item)
{
	return get_prologue_data(dialog, item)->finished != 0;
}

bool prologue_was_clicked(const dialog_data *dialog, int16_t item)
{
	return get_prologue_data(dialog, item)->clicked != 0;
}
