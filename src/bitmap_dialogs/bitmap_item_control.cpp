/*
 * Runs a dialog item that shows a private bitmap, a plain colour or a shape frame, tried in that
 * order when drawing. Its state lives in a record attached to the item as extra data, made and
 * released through the control handler. Setters change the record, and those that alter the
 * picture ask for a redraw. Choosing a shape resets the colour changes and any running fade, so
 * set_bitmap_item_color_changes and set_bitmap_item_flags belong after set_bitmap_item_shape.
 * During a fade, idle verbs cause redraws until the drawing code finds that the time is up.
 */
#include "bitmap_dialogs/bitmap_item_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"

namespace
{
constexpr int32_t DEFAULT_SHAPE_FLAGS = _shape_align_on_origin_flag;
// One above the largest 16-bit transparency. A shape at this value is skipped, since narrowing it
// to 16 bits would give 0, which is fully shown.
constexpr uint32_t HIDDEN_TRANSPARENCY = 0x10000;

uint32_t local_time_now(void)
{
	const game_data *game = get_game_data();
	return game ? uint32_t(game->local_time.load()) : 0;
}

// Halts if the item has no record or has one with a different cookie, such as the record of
// another kind of control. The handler tests for a missing record before it gets here.
bitmap_item_data *get_bitmap_item(const dialog_data *dialog, int16_t item)
{
	bitmap_item_data *data = static_cast<bitmap_item_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "data");
	if (data->cookie != BITMAP_ITEM_COOKIE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "cookie != 0x%x for item %d (was 0x%x) (at %p)", BITMAP_ITEM_COOKIE, item, data->cookie,
			static_cast<void *>(data));
		vhalt(reason);
	}
	return data;
}

// Clears both pointers after release, so a second call does nothing and drawing falls through to
// the colour or shape.
void drop_private_bitmap(bitmap_item_data *data)
{
	if (data->bitmap) dispose_bitmap(data->bitmap);
	if (data->drawing_table) dispose_collection_drawing_table(data->drawing_table);
	data->bitmap = nullptr;
	data->drawing_table = nullptr;
}

// Returns 0 when memory runs out. A new item has no collection, colour or text, so it draws
// nothing until a setter gives it content.
intptr_t create_bitmap_item(void)
{
	bitmap_item_data *data = static_cast<bitmap_item_data *>(new_checked_pointer_here(sizeof(bitmap_item_data)));
	if (!data) return 0;
	*data = bitmap_item_data{};
	data->cookie = BITMAP_ITEM_COOKIE;
	data->collection = data->sequence = int16_t(NONE);
	data->shape_flags = DEFAULT_SHAPE_FLAGS;
	return reinterpret_cast<intptr_t>(data);
}

void dispose_bitmap_item(void *extra_data)
{
	bitmap_item_data *data = static_cast<bitmap_item_data *>(extra_data);
	if (!data) return;
	drop_private_bitmap(data);
	data->cookie = 0;
	dispose_checked_pointer_here(data);
}

// Draws the current frame, with the one before it underneath while a fade runs. The fade takes the
// previous frame of the same sequence as the old picture, so frame 0 can't fade.
void draw_shape_with_fade(const dialog_data *dialog, int16_t item, bitmap_item_data *data, bitmap_definition *bitmap,
	const rectangle2d &bounds)
{
	if (!collection_sequence_valid(data->collection, data->sequence)) return;
	const void *colors = data->has_color_changes ? data->color_changes : nullptr;
	uint32_t transparency = uint32_t(std::max<int32_t>(data->transparency, 0));
	if (data->fade_start != 0 && data->frame != 0)
	{
		const uint32_t elapsed = local_time_now() - data->fade_start;
		// Ticks 0 to 30 belong to the fade, and at 30 the new frame is already at transparency 0.
		// From tick 31 the else branch ends the fade and stops the idle calls.
		if (elapsed < BITMAP_ITEM_FADE_TICKS + 1)
		{
			rectangle2d old_frame = bounds;
			// The old frame goes down first at transparency 0, and the new one is blended over it.
			// The cross-fade bit is this control's own and is masked out of the flags passed to
			// the shape drawing.
			draw_shape_in_rectangle(bitmap, data->collection, data->sequence, int16_t(NONE), int16_t(data->frame - 1),
				&old_frame, &bounds, colors, 0, 0, uint32_t(data->shape_flags & ~_bitmap_item_cross_fade_flag), 0);
			// Replaces the item's own transparency for as long as the fade lasts.
			transparency = get_bitmap_item_fade_transparency(elapsed);
		}
		else
		{
			control_data *control = get_dialog_control(dialog, item);
			if (control) control->flags &= uint16_t(~_control_wants_idle_flag);
			data->fade_start = 0;
		}
	}
	if (transparency >= HIDDEN_TRANSPARENCY) return;
	rectangle2d placed = bounds;
	draw_shape_in_rectangle(bitmap, data->collection, data->sequence, int16_t(NONE), data->frame, &placed, &bounds,
		colors, uint16_t(transparency), 0,
		uint32_t(data->shape_flags & ~_bitmap_item_cross_fade_flag) | _shape_return_bounds_flag, 0);
}

void draw_bitmap_item(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	bitmap_item_data *data = get_bitmap_item(dialog, item);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	if (data->bitmap)
	{
		const point2d corner = {bounds.left, bounds.top};
		copy_bitmap(draw->destination, &corner, data->bitmap, &bounds, data->drawing_table, 0, nullptr);
	}
	else if (data->collection == NONE)
	{
		// Clamped before narrowing, so a value of 0x10000 becomes 0xFFFF and doesn't wrap to 0.
		const uint16_t transparency = uint16_t(std::clamp<int32_t>(data->transparency, 0, 0xFFFF));
		if (data->has_color)
			fill_rectangle(draw->destination, &data->color, &bounds, nullptr, transparency,
				get_dialog_transparency_table(transparency));
	}
	else
	{
		draw_shape_with_fade(dialog, item, data, draw->destination, bounds);
	}
	if (data->text && data->text_font != NONE)
	{
		// The line under the item, one text line high: drawing clips to it.
		const rectangle2d line = {bounds.bottom, bounds.left,
			int16_t(std::min<int32_t>(bounds.bottom + get_font_height(data->text_font), 0x7FFF)), bounds.right};
		draw_text(draw->destination, nullptr, &line, nullptr, data->text_font, int16_t(NONE), &data->text_color,
			data->text, int32_t(data->text_flags), uint16_t(std::clamp<int32_t>(data->transparency, 0, 0xFFFF)));
	}
}
} // namespace

// Falls evenly from 0x10000 to 0: tick 0 gives 65536, tick 15 gives 65536 - 32768 = 32768 and tick
// 30 gives 0. Needs elapsed <= 30, as the unsigned result would wrap beyond that.
uint32_t get_bitmap_item_fade_transparency(uint32_t elapsed)
{
	return 0x10000 - (uint64_t(elapsed) * 65536) / BITMAP_ITEM_FADE_TICKS;
}

// Create and dispose come first because they don't look the record up on the item: one makes it,
// the other receives it in its data.
intptr_t bitmap_item_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_bitmap_item();
	case _control_verb_dispose: dispose_bitmap_item(static_cast<control_dispose_data *>(data)->extra_data); return 0;
	default: break;
	}
	// An item without a record gets the default behaviour; get_bitmap_item would halt on it.
	if (!get_dialog_item_extra_data(dialog, item)) return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_key:
	// Only whether the pointer is null matters here; what it points to isn't read.
	case _control_verb_focus: return get_bitmap_item(dialog, item)->accepts_focus != nullptr;
	case _control_verb_draw: draw_bitmap_item(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	// Each idle call redraws the item, which moves a running fade on to its next step.
	case _control_verb_idle: redraw_dialog_item(dialog, item); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_bitmap_item_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence, int16_t frame)
{
	bitmap_item_data *data = get_bitmap_item(dialog, item);
	// A private bitmap takes precedence in drawing and would hide the new shape.
	drop_private_bitmap(data);
	data->has_color = data->has_color_changes = 0;
	data->fade_start = 0;
	data->collection = collection;
	data->sequence = sequence;
	data->frame = frame;
	redraw_dialog_item(dialog, item);
}

void set_bitmap_item_color(dialog_data *dialog, int16_t item, const rgb_color *color)
{
	bitmap_item_data *data = get_bitmap_item(dialog, item);
	drop_private_bitmap(data);
	// With no collection the item draws its colour. A null colour then leaves only the text, if
	// there is one.
	data->collection = int16_t(NONE);
	data->has_color = color != nullptr;
	if (color) data->color = *color;
	redraw_dialog_item(dialog, item);
}

void set_bitmap_item_color_changes(dialog_data *dialog, int16_t item, const void *color_changes)
{
	bitmap_item_data *data = get_bitmap_item(dialog, item);
	// Copies COLOR_CHANGES_SIZE bytes, so the caller's buffer needn't outlive the call.
	std::memcpy(data->color_changes, color_changes, COLOR_CHANGES_SIZE);
	data->has_color_changes = 1;
	redraw_dialog_item(dialog, item);
}

// Replaces the whole flag set, the default alignment flag included. Passing the cross-fade flag
// starts a fade at once from the frame set before, so the shape must be set first.
void set_bitmap_item_flags(dialog_data *dialog, int16_t item, int32_t flags)
{
	bitmap_item_data *data = get_bitmap_item(dialog, item);
	data->shape_flags = flags;
	if ((flags & _bitmap_item_cross_fade_flag) && data->frame != 0)
	{
		get_dialog_control(dialog, item)->flags |= _control_wants_idle_flag;
		// Local time 0 means no fade runs; a fade starting then counts from 1.
		data->fade_start = std::max<uint32_t>(local_time_now(), 1);
	}
	redraw_dialog_item(dialog, item);
}

void set_bitmap_item_transparency(dialog_data *dialog, int16_t item, int32_t transparency)
{
	get_bitmap_item(dialog, item)->transparency = transparency;
	redraw_dialog_item(dialog, item);
}

void set_bitmap_item_focusable(dialog_data *dialog, int16_t item, const void *accepts_focus)
{
	get_bitmap_item(dialog, item)->accepts_focus = accepts_focus;
}

// The string must stay valid for as long as the item may draw it. No redraw is requested here, so
// the text appears at the item's next draw.
void set_bitmap_item_text(
	dialog_data *dialog, int16_t item, int16_t font, const rgb_color *color, const char *text, uint32_t text_flags)
{
	bitmap_item_data *data = get_bitmap_item(dialog, item);
	data->text_font = font;
	data->text_color = *color;
	data->text = text;
	data->text_flags = text_flags;
}

// Allocates a private bitmap with the size, row length and encoding of the current shape frame, to
// be reached through get_bitmap_item_bitmap. The item then lets go of its shape, so a second call
// without a new shape in between leaves it without a picture.
void set_bitmap_item_bitmap(dialog_data *dialog, int16_t item)
{
	bitmap_item_data *data = get_bitmap_item(dialog, item);
	drop_private_bitmap(data);
	const bitmap_definition *frame = data->collection == NONE
		? nullptr
		: get_shape_bitmap(data->collection, data->sequence, int16_t(NONE), data->frame, nullptr, nullptr);
	if (frame)
	{
		data->bitmap = new_bitmap(frame->width, frame->height,
			frame->bytes_per_row > 0 ? frame->bytes_per_row : frame->width, frame->encoding, 0);
		data->drawing_table = new_collection_drawing_table(data->collection, nullptr, true);
		// Keeps both or neither: drawing uses the bitmap together with its table.
		if (!data->bitmap || !data->drawing_table) drop_private_bitmap(data);
	}
	// Must follow the lookups above, which need the collection to find the frame and build the
	// table.
	data->collection = int16_t(NONE);
	data->has_color = 0;
	redraw_dialog_item(dialog, item);
}

bitmap_definition *get_bitmap_item_bitmap(const dialog_data *dialog, int16_t item)
{
	return get_bitmap_item(dialog, item)->bitmap;
}
