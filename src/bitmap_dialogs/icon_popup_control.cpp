/*
 * Lets the user press on a picture, drag over a grid of alternatives and release on a new one. The
 * extra data holds an ascending list of visible pictures, and three kinds of number must be kept
 * apart: a slot is a place in the grid, an entry is a position in that list, and a picture is the
 * index stored there. The control does nothing until set_icon_popup_shape has given it a usable
 * shape, which also rebuilds the list and the column count, so visibility, colours and columns are
 * set after it. Clicks move the hot slot, and a release turns it into the selected entry.
 */
#include "bitmap_dialogs/icon_popup_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/data/world.h"
#include "engine/graphics/shape_file.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"

namespace
{
constexpr uint16_t DISABLED_MODE = 0x8000;
constexpr int16_t HIGHLIGHT_BOX_OUTSET = 2;
const rgb_color white = {65535, 65535, 65535, 0};

// Hit testing, cell placement and drawing all take their bounds from here, so they agree on
// whether the popup is open.
rectangle2d current_bounds(const icon_popup_data *popup)
{
	return popup->open ? popup->open_bounds : popup->closed_bounds;
}

// Works out the open bounds from the grid, and must run again after a change of columns, rows,
// icon size or spacing. With 4 columns, 2 rows, 32 by 32 icons and spacing 2, the step is 34, the
// width 2 + 4 * 34 = 138 and the height 2 + 2 * 34 = 70. In narrow form 8 such columns give 8 * 34
// - 14 = 258, which is 8 icon widths plus one spacing.
void update_icon_popup_layout(icon_popup_data *popup)
{
	const int32_t step = popup->icon_width + popup->spacing;
	const int32_t width =
		popup->narrow ? popup->columns * step - 7 * popup->spacing : popup->spacing + popup->columns * step;
	const int32_t height = popup->spacing + popup->rows * (popup->icon_height + popup->spacing);
	// Left and top stay those of the closed control, so the grid opens to the right and downwards.
	popup->open_bounds = popup->closed_bounds;
	popup->open_bounds.right = int16_t(std::clamp<int32_t>(popup->closed_bounds.left + width, INT16_MIN, INT16_MAX));
	popup->open_bounds.bottom = int16_t(std::clamp<int32_t>(popup->closed_bounds.top + height, INT16_MIN, INT16_MAX));
}

// The owner is unknown until a shape is set or the first click arrives; before that there is no
// item to redraw.
void redraw(icon_popup_data *popup)
{
	if (popup->owner_dialog) redraw_dialog_item(popup->owner_dialog, popup->owner_item);
}

// Needs the owner to be set, which the click verb sees to. Callers switch the open field first, so
// the bounds given to the dialog match current_bounds.
void move_control(icon_popup_data *popup, const rectangle2d &bounds)
{
	set_dialog_item_bounds(popup->owner_dialog, popup->owner_item, &bounds);
	redraw(popup);
}

bool measure_icons(icon_popup_data *popup)
{
	// The highlight picture sets the cell size when its sequence exists, otherwise the icons' own
	// sequence does.
	const int16_t measured =
		popup->highlight_sequence != NONE && collection_sequence_valid(popup->collection, popup->highlight_sequence)
		? popup->highlight_sequence
		: popup->sequence;
	const bitmap_definition *bitmap = get_shape_bitmap(popup->collection, measured, 0, 0, nullptr, nullptr);
	if (!bitmap) return false;
	popup->icon_width = bitmap->width;
	popup->icon_height = bitmap->height;
	return popup->icon_width > 0 && popup->icon_height > 0;
}

// Multiplies in 32 bits and then limits the result to the range of a slot number: 12 frames in 3
// views give 36 pictures, and a missing sequence gives 0.
int16_t count_pictures(int16_t collection, int16_t sequence)
{
	const sequence_data *data = get_collection_sequence(collection, sequence);
	if (!data) return 0;
	return int16_t(std::clamp<int32_t>(int32_t(data->frames_per_view) * data->number_of_views, 0, INT16_MAX));
}

// The filter is asked about the picture, not the slot or the entry. The range check comes first
// because the entry is used as an index into the visible list.
bool picture_may_be_picked(const icon_popup_data *popup, int16_t slot)
{
	const int16_t entry = get_icon_popup_slot_entry(popup, slot);
	if (entry < 0 || entry >= popup->visible_count) return false;
	return !popup->filter_proc || popup->filter_proc(popup->visible_icon_indexes[entry]);
}

// Outside the bounds nothing is hot, so a release there keeps the old choice. A cell whose picture
// the filter refuses counts like a gap and leaves the earlier hot slot in place.
int16_t find_hot_slot(const icon_popup_data *popup, const point2d *point)
{
	const rectangle2d bounds = current_bounds(popup);
	if (!point_in_rectangle2d(&bounds, point)) return NONE;
	for (int16_t slot = 0; slot < popup->visible_count; ++slot)
	{
		const rectangle2d cell = get_icon_popup_cell(popup, slot);
		if (point_in_rectangle2d(&cell, point) && picture_may_be_picked(popup, slot)) return slot;
	}
	// A gap between cells keeps the cell that was hot.
	return popup->hot_slot;
}

void click_icon_popup(icon_popup_data *popup, const point2d *point, bool down)
{
	if (!popup->ready) return;
	if (down)
	{
		// The first press is tested against the closed bounds, where slot 0 holds the current
		// choice. Pressing and releasing on it without a drag therefore picks the same picture
		// again.
		const int16_t hot = find_hot_slot(popup, point);
		if (hot != popup->hot_slot)
		{
			popup->hot_slot = hot;
			redraw(popup);
		}
		if (!popup->open)
		{
			popup->open = 1;
			move_control(popup, popup->open_bounds);
		}
	}
	else if (popup->open)
	{
		// The slot must be turned into an entry while the old selected_entry still stands, since
		// the mapping depends on it. With no hot slot the choice is unchanged.
		if (popup->hot_slot != NONE) popup->selected_entry = get_icon_popup_slot_entry(popup, popup->hot_slot);
		popup->hot_slot = NONE;
		popup->open = 0;
		move_control(popup, popup->closed_bounds);
	}
}

// Returns the popup's address as the item's extra data, or 0 without memory, which the handler
// later meets as a null popup. The popup starts zeroed, so it is not ready and has no visible
// list.
intptr_t create_icon_popup(const control_create_data *create)
{
	auto *popup = static_cast<icon_popup_data *>(new_checked_pointer_here(sizeof(icon_popup_data)));
	if (!popup) return 0;
	*popup = icon_popup_data{};
	popup->cookie = ICON_POPUP_COOKIE;
	popup->collection = popup->sequence = popup->highlight_sequence = int16_t(NONE);
	popup->background_collection = popup->marker_collection = int16_t(NONE);
	popup->background_sequence = ICON_POPUP_BACKGROUND_SEQUENCE;
	popup->marker_sequence = ICON_POPUP_MARKER_SEQUENCE;
	popup->spacing = ICON_POPUP_SPACING;
	popup->hot_slot = int16_t(NONE);
	popup->owner_item = int16_t(NONE);
	popup->closed_bounds = popup->open_bounds = create->definition->bounds;
	// The draw procedure is never null: drawing calls it unchecked, and set_icon_popup_draw_proc
	// puts this default back when given null.
	popup->draw_proc = draw_icon_popup_icon;
	return reinterpret_cast<intptr_t>(popup);
}

void dispose_icon_popup(icon_popup_data *popup)
{
	if (!popup) return;
	// The visible list is a separate block owned by the popup, so it goes before the popup that
	// points to it.
	if (popup->visible_icon_indexes) dispose_checked_pointer_here(popup->visible_icon_indexes);
	popup->cookie = 0;
	dispose_checked_pointer_here(popup);
}

void draw_icon_popup(const dialog_data *dialog, int16_t item, icon_popup_data *popup, bitmap_definition *destination)
{
	if (!popup->ready) return;
	const uint16_t mode = dialog_item_is_enabled(dialog, item) ? 0 : DISABLED_MODE;
	const rectangle2d bounds = current_bounds(popup);
	const int16_t interface = get_dialog_interface_collection();
	if (interface != NONE && collection_sequence_valid(interface, popup->background_sequence))
		draw_shape_border(destination, interface, popup->background_sequence, 0, &bounds, &bounds, nullptr, mode, 0);
	// The drop-down marker belongs to the closed control alone and is aligned to its right edge.
	if (!popup->open && interface != NONE && collection_sequence_valid(interface, popup->marker_sequence))
	{
		rectangle2d placed = bounds;
		draw_shape_in_rectangle(destination, interface, popup->marker_sequence, 0, 0, &placed, &bounds, popup->colors,
			mode, 0, _shape_align_on_origin_flag | _shape_align_right_flag, 0);
	}
	// Closed, only slot 0 is drawn, which is the current choice; an empty visible list draws no
	// picture at all.
	const int16_t slots = popup->open ? popup->visible_count : std::min<int16_t>(popup->visible_count, 1);
	for (int16_t slot = 0; slot < slots; ++slot)
	{
		const rectangle2d cell = get_icon_popup_cell(popup, slot);
		const bool hot = slot == popup->hot_slot;
		// The highlight is painted before the picture so that the picture lies on top of it. The
		// negative inset grows the box by 2 on each side, and the popup's bounds clip it.
		if (hot && popup->highlight_sequence == NONE)
		{
			rectangle2d box = cell;
			inset_rectangle2d(&box, -HIGHLIGHT_BOX_OUTSET, -HIGHLIGHT_BOX_OUTSET);
			fill_rectangle(destination, &white, &box, &bounds, 0, nullptr);
		}
		else if (hot && collection_sequence_valid(popup->collection, popup->highlight_sequence))
		{
			rectangle2d placed = cell;
			draw_shape_in_rectangle(destination, popup->collection, popup->highlight_sequence, 0, 0, &placed, &bounds,
				popup->colors, mode, 0, _shape_align_on_origin_flag | _shape_align_left_flag, 0);
		}
		const int16_t entry = get_icon_popup_slot_entry(popup, slot);
		if (entry < 0 || entry >= popup->visible_count) continue;
		popup->draw_proc(destination, popup->collection, popup->sequence, popup->visible_icon_indexes[entry], &cell,
			&bounds, popup->colors, mode, popup->open != 0, hot);
	}
}
} // namespace

intptr_t icon_popup_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// Create and dispose come before the extra data is looked up: the first has yet to make it,
	// and the second receives the pointer in its own data.
	if (verb == _control_verb_create) return create_icon_popup(static_cast<control_create_data *>(data));
	if (verb == _control_verb_dispose)
	{
		dispose_icon_popup(static_cast<icon_popup_data *>(static_cast<control_dispose_data *>(data)->extra_data));
		return 0;
	}
	auto *popup = static_cast<icon_popup_data *>(get_dialog_item_extra_data(dialog, item));
	if (!popup) return verb == _control_verb_click ? 0 : default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_click:
	{
		if (!popup->owner_dialog)
		{
			popup->owner_dialog = dialog;
			popup->owner_item = item;
		}
		// The selection is read before and after the click, so the result is nonzero only for a
		// release that picks a different picture, not for opening or dragging.
		const int16_t before = get_icon_popup_selection(dialog, item);
		const action_queue_entry *event = static_cast<control_event_data *>(data)->event;
		const point2d point = {event->mouse_x, event->mouse_y};
		click_icon_popup(popup, &point, test_action_flag(event, _dialog_mouse_down_flag));
		return get_icon_popup_selection(dialog, item) != before;
	}
	case _control_verb_draw:
		draw_icon_popup(dialog, item, popup, static_cast<control_draw_data *>(data)->destination);
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

// Asserts that the popup exists, unlike the handler, which copes with a null one. The public
// functions that take a dialog item rely on it.
icon_popup_data *get_icon_popup_data(const dialog_data *dialog, int16_t item)
{
	auto *data = static_cast<icon_popup_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "data");
	vassert(data->cookie == ICON_POPUP_COOKIE, "data->cookie==ICON_POPUP_COOKIE");
	return data;
}

void set_icon_popup_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence,
	int16_t highlight_sequence, int16_t selected)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	// A shape that isn't valid leaves the earlier fields as they were and only clears ready and
	// open below.
	const bool valid = collection != NONE && collection_sequence_valid(collection, sequence);
	bool measured = false;
	if (valid)
	{
		popup->owner_dialog = dialog;
		popup->owner_item = item;
		popup->collection = collection;
		popup->sequence = sequence;
		popup->highlight_sequence = highlight_sequence;
		popup->spacing = ICON_POPUP_SPACING;
		popup->hot_slot = int16_t(NONE);
		// Measuring reads the collection and both sequences, so it follows them, and it precedes
		// the layout, which needs the icon size.
		measured = measure_icons(popup);
		popup->icon_count = count_pictures(collection, sequence);
		if (popup->visible_icon_indexes) dispose_checked_pointer_here(popup->visible_icon_indexes);
		// Room for every picture is taken at once, so showing a hidden one later never has to grow
		// the block. At least one element is requested even when there are no pictures.
		popup->visible_icon_indexes = static_cast<int16_t *>(
			new_checked_pointer_here(int32_t(sizeof(int16_t)) * std::max<int16_t>(popup->icon_count, 1)));
		popup->visible_count = popup->visible_icon_indexes ? popup->icon_count : int16_t(0);
		// All pictures start visible and in ascending order, so earlier hiding is forgotten and
		// entry and picture are equal for now. The binary search in set_icon_popup_icon_visible
		// depends on this order.
		for (int16_t n = 0; n < popup->visible_count; ++n) popup->visible_icon_indexes[n] = n;
		popup->selected_entry = std::clamp<int16_t>(selected, 0, std::max<int16_t>(popup->visible_count - 1, 0));
		// Aims at a square grid: 36 pictures give 6 columns, while 100 would give 10 and are held
		// to 8. Rows are not derived here; they come from set_icon_popup_rows.
		popup->columns = int16_t(
			std::clamp<int32_t>(integer_square_root(uint32_t(popup->icon_count)), 1, MAXIMUM_ICON_POPUP_COLUMNS));
		update_icon_popup_layout(popup);
	}
	popup->ready = valid && measured && popup->visible_icon_indexes;
	popup->open = 0;
}

void set_icon_popup_icons(dialog_data *dialog, int16_t item, const rgb_color *colors, int16_t count)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	if (!popup->ready) return;
	// A negative count copies nothing, and colours beyond the count keep their earlier values.
	const int16_t copied = std::clamp<int16_t>(count, 0, MAXIMUM_ICON_POPUP_COLORS);
	std::memcpy(popup->colors, colors, sizeof(rgb_color) * size_t(copied));
	redraw(popup);
}

void set_icon_popup_columns(dialog_data *dialog, int16_t item, int16_t columns)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	// A grid needs a column, or every slot would share one cell.
	popup->columns = std::max<int16_t>(columns, 1);
	update_icon_popup_layout(popup);
}

void set_icon_popup_rows(dialog_data *dialog, int16_t item, int16_t rows)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	popup->rows = std::max<int16_t>(rows, 0);
	update_icon_popup_layout(popup);
}

void set_icon_popup_narrow(dialog_data *dialog, int16_t item, bool narrow)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	popup->narrow = narrow;
	update_icon_popup_layout(popup);
}

int16_t get_icon_popup_icon_count(const dialog_data *dialog, int16_t item)
{
	return get_icon_popup_data(dialog, item)->icon_count;
}

// Gives a picture index, not a position in the visible list. Before a shape is set the list is
// empty and the answer is NONE.
int16_t get_icon_popup_selection(const dialog_data *dialog, int16_t item)
{
	const icon_popup_data *popup = get_icon_popup_data(dialog, item);
	if (popup->selected_entry < 0 || popup->selected_entry >= popup->visible_count) return NONE;
	return popup->visible_icon_indexes[popup->selected_entry];
}

// Finds the picture's position in the visible list: in {0, 2, 5}, picture 5 becomes entry 2. A
// picture that is hidden or unknown leaves the choice alone.
void set_icon_popup_selection(dialog_data *dialog, int16_t item, int16_t picture)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	for (int16_t entry = 0; entry < popup->visible_count; ++entry)
		if (popup->visible_icon_indexes[entry] == picture) popup->selected_entry = entry;
	redraw(popup);
}

void set_icon_popup_icon_visible(dialog_data *dialog, int16_t item, int16_t picture, bool visible)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	vassert(picture >= 0 && picture < popup->icon_count, "bitmap_index>=0 && bitmap_index<data->icon_count");
	vassert(popup->visible_icon_indexes, "data->visible_icon_indexes");
	// Entries shift when the list changes, so the choice is remembered as a picture and looked up
	// again afterwards.
	const int16_t chosen = get_icon_popup_selection(dialog, item);
	int16_t *list = popup->visible_icon_indexes;
	int16_t *end = list + popup->visible_count;
	int16_t *place = std::lower_bound(list, end, picture);
	const bool shown = place != end && *place == picture;
	if (visible && !shown)
	{
		// Opens a place that keeps the order: adding 3 to {0, 2, 5} gives {0, 2, 3, 5}. A picture
		// not yet shown means the list is shorter than icon_count, so the extra element fits.
		std::copy_backward(place, end, end + 1);
		*place = picture;
		++popup->visible_count;
	}
	else if (!visible && shown)
	{
		std::copy(place + 1, end, place);
		--popup->visible_count;
	}
	update_icon_popup_layout(popup);
	if (chosen != NONE) set_icon_popup_selection(dialog, item, chosen);
	// A hidden choice leaves the entry where it was, within the shorter list.
	popup->selected_entry =
		std::clamp<int16_t>(popup->selected_entry, 0, std::max<int16_t>(popup->visible_count - 1, 0));
}

void set_icon_popup_draw_proc(dialog_data *dialog, int16_t item, icon_popup_draw_proc proc)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	popup->draw_proc = proc ? proc : draw_icon_popup_icon;
	redraw(popup);
}

// The filter governs picking only; refused pictures are still drawn. Null lets every visible
// picture be picked.
void set_icon_popup_filter_proc(dialog_data *dialog, int16_t item, icon_popup_filter_proc proc)
{
	icon_popup_data *popup = get_icon_popup_data(dialog, item);
	popup->filter_proc = proc;
	redraw(popup);
}

// Columns are one icon width apart and rows one icon height plus spacing. With bounds at left 100
// and top 50, 32 by 32 icons, spacing 2 and 4 columns, slot 0 starts at 102, 52 and is 32 wide.
// Slot 5 is in column 1 of row 1, so it starts at 102 + 32 = 134, 52 + 34 = 86 and is 30 wide.
rectangle2d get_icon_popup_cell(const icon_popup_data *popup, int16_t slot)
{
	const rectangle2d bounds = current_bounds(popup);
	const int32_t columns = std::max<int16_t>(popup->columns, 1);
	const int32_t column = slot % columns, row = slot / columns;
	const int32_t left = bounds.left + popup->spacing + (slot > 0 ? column * popup->icon_width : 0);
	const int32_t top = bounds.top + popup->spacing + row * (popup->icon_height + popup->spacing);
	const int32_t width = slot > 0 ? popup->icon_width - popup->spacing : popup->icon_width;
	return {int16_t(top), int16_t(left), int16_t(top + popup->icon_height), int16_t(left + width)};
}

// Swaps the selected entry with the first, so the choice always sits in slot 0 and each entry
// still appears once. With entry 3 selected, slot 0 shows entry 3, slot 3 shows entry 0 and the
// others show their own.
int16_t get_icon_popup_slot_entry(const icon_popup_data *popup, int16_t slot)
{
	if (slot == 0) return popup->selected_entry;
	if (slot == popup->selected_entry) return 0;
	return slot;
}

void draw_icon_popup_icon(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t picture,
	const rectangle2d *cell, const rectangle2d *clip, const rgb_color *colors, uint16_t transfer_mode, bool, bool)
{
	rectangle2d placed = *cell;
	draw_shape_in_rectangle(destination, collection, sequence, int16_t(NONE), picture, &placed, clip, colors,
		transfer_mode, 0, _shape_align_on_origin_flag, 0);
}
